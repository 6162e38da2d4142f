// Takes the custom white balance from arbitrary bytes read as a camera raw file: the capture
// record's sizes, margins and sample layout against the stored sample count, then the cells.
#include <array>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "camera/capture/CustomWhite.h"
#include "imagefiles/RawImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::WriteScratchFile("white.ruvr", data, size);
    CRawImageFile file(fuzz::ScratchFileSpec("white.ruvr"));
    std::array<double, 3> gains{};
    ComputeRawFileWhite(file, gains);
    return 0;
}
