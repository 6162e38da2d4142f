// A "Diffusion.bin" calibration file: read, then applied to a small frame and written back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "raw/corrections/DiffusionTileCalibration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    SDiffusionGeometry geometry{120, 100, 0, 0, 2, 2};
    CDiffusionTileCalibration calibration;
    calibration.Init(&geometry, false);
    if (!calibration.Read(data, size))
        return 0;
    // Frames beyond this size are not what the fuzzer is after.
    if (calibration.GetWriteSize() > (1u << 24))
        return 0;
    std::vector<std::uint16_t> frame(124 * 104, 1000);
    ApplyDiffusionCorrection(calibration, frame.data(), 124, nullptr);
    std::vector<std::uint8_t> out(calibration.GetWriteSize());
    calibration.Write(out.data(), out.size());
    return 0;
}
