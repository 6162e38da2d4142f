// The back's neutral colour balance from a neutral shot, and the reduction of a colour cast: a
// shot of a fixed colour mix measured in 100 x 100 pixel cells, the cells' cast turned into
// gains and multiplied into the gain frame and the stored calibration file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/ShotStatistics.h"
#include "calibration/records/CalibrationWriter.h"
#include "camera/storage/CalibrationRecord.h"
#include "raw/corrections/ImageStatistics.h"

namespace {

constexpr int kCnCell = 100;
constexpr double kCnCoefficients[2][3] = {{0.3462, 0.4511, 0.3905}, {0.093914, 0.343339, 0.469609}};

} // namespace

bool CCameraCalibration::CalculateBackNeutral(double neutral[3], const double levels[3]) {
    const double* c = kCnCoefficients[variantFlag != 0 ? 1 : 0];
    for (int i = 0; i < 3; ++i)
        neutral[i] = levels[i] / c[i];
    const float* ref = lightParameters.data() + 19;
    if (variantFlag != 0 && ref[0] != 0 && ref[1] != 0 && ref[2] != 0 && ref[3] != 0) {
        neutral[0] /= ref[0] / 0.343;
        neutral[1] /= (double(ref[1]) + ref[2]) / 2.243;
        neutral[2] /= ref[3] / 1.535;
    }
    const double mean = (neutral[0] + neutral[1] + neutral[2]) / 3.0;
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        neutral[i] /= mean;
        // Both limits belong to the range, also when the division lands a rounding step off
        // them; NaN (no light at all) is outside.
        ok = ok && neutral[i] >= 0.85 - 1e-12 && neutral[i] <= 1.15 + 1e-12;
    }
    Log("CalculateBackNeutral(%.6f / %.6f / %.6f, %.6f / %.6f / %.6f)", neutral[0], neutral[1], neutral[2], levels[0],
        levels[1], levels[2]);
    return ok;
}

void CCameraCalibration::CastGridSize(int* across, int* down) const {
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    *across = std::max(0, right - left) / kCnCell;
    *down = std::max(0, bottom - top) / kCnCell;
}

bool CCameraCalibration::ReduceColourCast(double factor) {
    Log(" - - - - - - Reduce color cast calibration of camera back %s - - - - - - ", backName.data());
    shotFlags = 1;
    LightRecord& levels = lightRecords[kLightLevels];
    levels = {0, 84, 376, 74, 416, 0};
    ScaleLightRecord(levels.data(), 0.0);
    const float brightest = std::max({levels[1], levels[2], levels[3], levels[4]});
    integrationTime = static_cast<std::uint32_t>(brightest * (BackType() == 7 ? 0.12 : 1.0) + 100.0);
    if (progressCallback) progressCallback(progressContext, 200, "Cast Shot");
    if (!Shoot(-16, 200, 300, true, false, nullptr)) return false;
    CalibrationRecord* record = calibrationRecord;
    if (record == nullptr) return true;
    CalibrationHeader& h = record->header;
    if (h.version < 6 || gainFrame == nullptr || workFrame == nullptr) return false;
    if (progressCallback) progressCallback(progressContext, 500, "Calculate Cast");
    const int stride = RowLength();
    CopyGainFrame(*record, gainFrame, static_cast<std::size_t>(stride));
    const int dx = int(h.sensorLeft) - int(h.frameLeft), dy = int(h.sensorTop) - int(h.frameTop);

    int nx = 0, ny = 0;
    CastGridSize(&nx, &ny);
    if (nx <= 0 || ny <= 0) return false;
    std::vector<std::uint16_t> grid(std::size_t(nx) * std::size_t(ny) * 4);
    // The plain mean of each cell's pixels per colour, the grid centred as the other block
    // grids of the calibration are.
    if (!MeasureBlockGrid(*this, grid.data(), workFrame, nx, ny, kCnCell, 1, nullptr, nullptr)) return false;
    if (progressCallback) progressCallback(progressContext, 600, nullptr);
    EqualiseBlockChannels(grid.data(), nx * ny, nx, factor);
    WriteBlockGridText("CastGain.txt", *this, grid.data(), nx, ny, false, "Cast Gain");
    if (dy < 0 || dx < 0 || dy + h.height > RowCount() || dx + h.width > stride) return false;
    InterpolateBlockGrid(grid.data(), gainFrame + std::ptrdiff_t(dy) * stride + dx, stride, h.width, h.height, nx,
                         ny);
    SaveCalibrationFrame("castgain.raw", gainFrame, nullptr, 0);

    if (progressCallback) progressCallback(progressContext, 800, "Save Calibration");
    if (!OpenSection(calibrationFileName.data(), 0, 0)) return false;
    const std::uint32_t stored = GetSectionSize(0);
    // The stored length is the header's; a file that does not hold it is refused before the
    // image is built.
    if (stored < h.totalLength || h.totalLength == 0) {
        CloseSection(0);
        return false;
    }
    std::size_t capacity = std::size_t(h.gainBlackOffset) + std::size_t(h.width) * h.height * 4 + 4096;
    capacity = std::max<std::size_t>(capacity, h.totalLength);
    std::vector<std::uint8_t> image(capacity);
    std::uint32_t length = h.totalLength;
    bool read = false;
    if (h.compression != 0) {
        std::vector<std::uint8_t> source(h.totalLength);
        read = ReadSection(source.data(), h.totalLength, 0);
        length = read ? ExpandCalibrationTail(image.data(), image.size(), record, source.data(), source.size()) : 0;
    } else {
        read = ReadSection(image.data(), h.totalLength, 0);
    }
    CloseSection(0);
    if (!read || length == 0) return false;
    if (progressCallback) progressCallback(progressContext, 875, nullptr);
    if (!RewriteGainRows(record, image.data(), length, gainFrame, stride)) return false;
    if (h.compression != 0) {
        length = CompressCalibrationTail(image.data(), image.size(), record);
        if (length == 0) return false;
    }
    if (progressCallback) progressCallback(progressContext, 925, nullptr);
    if (!OpenSection(calibrationFileName.data(), 1, 0)) return false;
    if (progressCallback) progressCallback(progressContext, 950, nullptr);
    WriteSection(image.data(), length, 0);
    if (progressCallback) progressCallback(progressContext, 975, nullptr);
    CloseSection(0);
    return true;
}
