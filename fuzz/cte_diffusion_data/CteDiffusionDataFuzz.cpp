// A calibration record's "CteDiffusionData" section: read, its tiles solved and written back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "raw/corrections/CteDiffusionCalibration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    CCteDiffusionCalibration calibration;
    calibration.Init(nullptr);
    if (!calibration.Read(data, size))
        return 0;
    double coefficients[16];
    const int across = calibration.GetTilesAcross(), down = calibration.GetTilesDown();
    for (int row = 0; row < down && row < 8; ++row)
        for (int column = 0; column < across && column < 8; ++column)
            calibration.GetTileCoefficients(column, row, coefficients);
    if (static_cast<std::int64_t>(across) * down <= 4096) {
        calibration.FitRows();
        calibration.Write();
    }
    return 0;
}
