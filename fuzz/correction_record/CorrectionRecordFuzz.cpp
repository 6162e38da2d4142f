// The binary form of the correction record, read and written back in both forms.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "core/KeyCoderPC.h"
#include "settings/ImageCorrection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::CInputStream input(data, size);
    CImageCorrection correction;
    correction.ReadFromStream(input.get());
    fuzz::COutputStream output;
    correction.WriteToStream(output.get());
    CKeyCoderPC coder("", false);
    correction.Encode(&coder);
    coder.GetDocumentText();
    return 0;
}
