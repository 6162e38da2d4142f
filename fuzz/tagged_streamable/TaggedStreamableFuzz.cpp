// Tagged objects: the class tag, then the binary form of a new object of that class; what
// was made is written back tagged and keyed.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/Streamable.h"
#include "settings/TaggedStreamable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::CInputStream input(data, size);
    std::unique_ptr<CStreamable> object(ReadTaggedStreamable(input.get()));
    if (!object)
        return 0;
    fuzz::COutputStream output;
    WriteTaggedStreamable(output.get(), object.get());
    CKeyCoderPC coder("", false);
    coder.WriteObject("Object", object.get());
    coder.GetDocumentText();
    return 0;
}
