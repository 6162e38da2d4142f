// The binary form of the image description, read and written back in both forms.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "core/KeyCoderPC.h"
#include "settings/ImageDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::CInputStream input(data, size);
    CImageDescription description;
    description.ReadFromStream(input.get());
    fuzz::COutputStream output;
    description.WriteToStream(output.get());
    CKeyCoderPC coder("", false);
    description.Encode(&coder);
    coder.GetDocumentText();
    return 0;
}
