// Black shots of a calibration run averaged into the dark frame, with the pixels whose dark
// level rises between the two reference frames and the column profile check; and the noise
// of a frame in tiles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"
#include "core/XRect.h"
#include "raw/corrections/ColumnCorrection.h"

namespace {

constexpr int kBsTile = 300;

std::int64_t BsMedian3(std::int64_t a, std::int64_t b, std::int64_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

} // namespace

CCameraCalibration::NoiseTiling CCameraCalibration::TileNoiseArea(int size, int marginLow, int marginHigh) {
    NoiseTiling t;
    const int extent = std::max(0, size - marginLow - marginHigh);
    t.count = extent / kBsTile;
    t.start = marginLow + (extent % kBsTile) / 2;
    t.end = t.start + t.count * kBsTile;
    return t;
}

bool CCameraCalibration::BlackColumnStepFails(const std::int64_t* columnSums, int rowCount, int firstColumn,
                                              int endColumn, int splitColumn, int* failedColumn) {
    for (int c = firstColumn; c < endColumn; ++c) {
        const std::int64_t m1 = BsMedian3(columnSums[c - 1], columnSums[c], columnSums[c + 1]);
        const std::int64_t m2 = BsMedian3(columnSums[c], columnSums[c + 1], columnSums[c + 2]);
        const std::int64_t delta = rowCount > 0 ? (m2 - m1) / rowCount : 0;
        if (delta > 15 || delta < -15) {
            Log("Black column %d has delta %d", c, static_cast<int>(delta));
            if (!(c >= splitColumn - 3 && c <= splitColumn + 3)) {
                if (failedColumn)
                    *failedColumn = c;
                return true;
            }
        }
    }
    return false;
}

bool CCameraCalibration::TakeBlackShots(int progressStart, int progressSpan) {
    shotNumber = 0;
    bool result = true;
    const int step = progressSpan / (blackShotCount + 3);
    int progress = progressStart;
    const int rangeStart = sensorGeometry.columnBands[2];
    // The power-supply temperature keeps its last value on backs that do not report it.
    double powerTemperature = 0.0;
    for (int i = 0; i < blackShotCount && result; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "Black shot # %d", i + 1);
        if (progressContext != nullptr && progressCallback && progressCallback(progressContext, -2, text))
            return false;
        result = Shoot(-1, progress, step, false, false, nullptr);
        int count = 0;
        const double top = MeasureAreaNoise(8, workFrame, &count);
        const double bottom = MeasureAreaNoise(9, workFrame, &count);
        Log("Noise: Top=%g Bottom=%g", top, bottom);
        if (result && dynamicColumnSteps) {
            const int left = sensorGeometry.columnBands[1] - sensorGeometry.columnBands[0];
            const int right = left + sensorGeometry.columnBands[3] - sensorGeometry.columnBands[2];
            const int topRow = sensorGeometry.rowBands[1] - sensorGeometry.rowBands[0];
            const int bottomRow = topRow + sensorGeometry.rowBands[3] - sensorGeometry.rowBands[2];
            const int width = right - left;
            if (width > 0 && bottomRow > topRow) {
                std::vector<std::uint16_t> hits(static_cast<std::size_t>(width), 0);
                std::uint16_t threshold = 0, hitCount = 0, variance = 0;
                const CXRect rect{left, topRow, right, bottomRow};
                if (DetectBadColumns(workFrame, RowLength(), nullptr, &variance, &threshold, &hitCount, rect,
                                     hits.data())) {
                    bool first = true;
                    for (int k = 0; k < width; ++k) {
                        const int column = rangeStart + k;
                        if (hits[static_cast<std::size_t>(k)] == 0 || column >= RowLength() ||
                            dynamicColumnSteps[column] != 0)
                            continue;
                        if (first)
                            Log("Dynamic column threshold %d", threshold);
                        first = false;
                        dynamicColumnSteps[column] = static_cast<std::int16_t>(hits[static_cast<std::size_t>(k)]);
                        Log("Dynamic column %d level=%d", column, hits[static_cast<std::size_t>(k)]);
                    }
                }
            }
        }
        if (i == 0)
            SaveCalibrationFrame("ShortBlack.tif", workFrame, nullptr, 0);
        double ccdTemperature = 0.0;
        if (backHW != nullptr && backHW->ReadTemperature(powerTemperature, ccdTemperature) != kCamOK) {
            int degrees = 0;
            backHW->GetTemperature(degrees);
            ccdTemperature = degrees;
        }
        Log("Temperature = %.2f(Power) %.2f(CCD)", powerTemperature, ccdTemperature);
        ++shotNumber;
        progress += step;
    }
    if (progressContext != nullptr && progressCallback && progressCallback(progressContext, -2, "Calculating black"))
        return false;
    const int type = BackType();
    const std::uint16_t* refA = nullptr;
    const std::uint16_t* refB = nullptr;
    const int adapter = backHW ? backHW->GetBodyCode() : 0;
    const bool noReferences = (type == kBackCalvex || type == kBackLater) && (adapter == 8 || adapter == 9);
    const std::size_t samples = FrameSamples();
    if (!noReferences && minMaxFrames) {
        refA = minMaxFrames.get();
        refB = minMaxFrames.get() + samples;
    }
    const int threshold = blemishState.sensorKind == 7 ? 1000 : 350;
    const int W = RowLength(), H = RowCount();
    std::vector<std::int64_t> columnSums(static_cast<std::size_t>(W) + 2, 0);
    std::int64_t runBad = 0;
    for (int r = 0; r < H && result; ++r) {
        if (r % 100 == 0 && progressContext != nullptr && progressCallback &&
            progressCallback(progressContext, -2, nullptr))
            return false;
        int rowBad = 0;
        for (int c = 0; c < W; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * W + c;
            // No shot: the dark frame stays 0 instead of dividing by zero.
            const std::uint16_t value =
                blackShotCount > 0 && sumFrame ? static_cast<std::uint16_t>(sumFrame[i] / blackShotCount) : 0;
            darkFrame[i] = value;
            columnSums[static_cast<std::size_t>(c)] += value;
            if (refA && r >= 20 && !IsBadPixel(c, r) && int(refB[i]) - int(refA[i]) > threshold) {
                SetBad(c, r, false);
                Log("Bad black(%ld, %ld) %d [%d %d]", static_cast<long>(c), static_cast<long>(r), value, refA[i],
                    refB[i]);
                ++rowBad;
                ++runBad;
            }
        }
        if (rowBad > 250 || runBad > 10 * static_cast<std::int64_t>(H)) {
            if (shotErrorStatus == 0)
                shotErrorStatus = 4;
            result = false;
        }
    }
    if (result)
        result = !BlackColumnStepFails(columnSums.data(), H, sensorGeometry.left + 2, W - sensorGeometry.right - 1,
                                       sensorGeometry.columnMarkA, nullptr);
    ProcessBadPixelNeighbours(darkFrame);
    if (!result && shotErrorStatus == 0)
        shotErrorStatus = 5;
    return result;
}

double CCameraCalibration::ComputeAreaVariance(int top, int left, int bottom, int right,
                                               const std::uint16_t* frame) const {
    const int W = RowLength();
    double sum = 0, squares = 0;
    std::int64_t n = 0;
    for (int y = top; y < RowCount() - bottom; ++y)
        for (int x = left; x < W - right; ++x) {
            const double v = frame[static_cast<std::size_t>(y) * W + x];
            sum += v;
            squares += v * v;
            ++n;
        }
    if (n < 2)
        return -1.0;
    return (squares - n * (sum / n) * (sum / n)) / double(n - 1);
}

bool CCameraCalibration::CheckNoise(const std::uint16_t* frame, bool lenient) {
    int count = 0;
    const double overall = MeasureAreaNoise(-1, frame, &count);
    const double limit = BackType() == kBackCalvex ? 500.0 : 700.0;
    const SensorGeometry& g = sensorGeometry;
    const NoiseTiling across = TileNoiseArea(g.width, g.left, g.right);
    const NoiseTiling down = TileNoiseArea(g.height, g.top, g.bottom);
    Log("Noise over all [%d %d %d %d] %.1f", down.start, across.start, down.end, across.end, overall);
    const int W = RowLength();
    double tileMax = 0, rowMax = 0;
    for (int ty = 0; ty < down.count; ++ty) {
        double rowSum = 0;
        int rowCount = 0;
        std::string line;
        for (int tx = 0; tx < across.count; ++tx) {
            const int y0 = down.start + ty * kBsTile, x0 = across.start + tx * kBsTile;
            double sum = 0, squares = 0;
            std::int64_t n = 0;
            for (int y = y0; y < y0 + kBsTile; ++y)
                for (int x = x0; x < x0 + kBsTile; ++x) {
                    if (!lenient && IsBadPixel(x, y))
                        continue;
                    const double v = frame[static_cast<std::size_t>(y) * W + x];
                    sum += v;
                    squares += v * v;
                    ++n;
                }
            const double variance = n >= 2 ? (squares - n * (sum / n) * (sum / n)) / double(n - 1) : -1.0;
            char text[16];
            if (n >= 2 && variance >= 0) {
                const double deviation = std::sqrt(variance);
                std::snprintf(text, sizeof text, "%7.1f", deviation);
                const bool skip = blemishState.sensorKind == 4 && tx == 0 && ty == 0;
                if (!skip)
                    tileMax = std::max(tileMax, deviation);
                rowSum += deviation;
                ++rowCount;
            } else {
                std::snprintf(text, sizeof text, "    0.0");
            }
            line += text;
            if (rowCount > 0)
                rowMax = std::max(rowMax, rowSum / rowCount);
        }
        LogText(line.c_str(), 1);
    }
    Log("Noise MAX %.1f  Row MAX %.1f", tileMax, rowMax);
    if (lenient)
        return overall <= limit && tileMax <= 5 * overall;
    if (overall > limit)
        return false;
    if (tileMax > limit && tileMax > 2.5 * overall)
        return false;
    if (rowMax > limit && rowMax > 2.5 * overall)
        return false;
    return true;
}
