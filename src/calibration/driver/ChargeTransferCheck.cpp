#include "calibration/driver/ChargeTransferCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraCalibration.h"
#include "raw/corrections/SensorGeometry.h"

namespace {

template <typename T>
T TransferMedian3(T a, T b, T c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Writes the per-pair estimates as the report "DetectBadHCTE.txt".
void WriteTransferReport(CCameraCalibration& calibration, int firstColumn, const std::vector<double>& raw,
                         const std::vector<double>& smooth) {
    std::string text;
    char line[64];
    for (std::size_t k = 0; k < raw.size(); ++k) {
        std::snprintf(line, sizeof line, "%d\t%d\t%d\n", firstColumn + 2 * static_cast<int>(k),
                      static_cast<int>(raw[k] * 1000000.0), static_cast<int>(smooth[k] * 1000000.0));
        text += line;
    }
    std::FILE* file = nullptr;
    if (OpenCalibrationReport(calibration, "DetectBadHCTE.txt", file, "w")) {
        calibration.WriteSection(text.data(), static_cast<std::uint32_t>(text.size()), 0);
        calibration.CloseSection(0);
    } else if (file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

} // namespace

void RunningMedian7(double* output, const double* input, int count) {
    if (count <= 0)
        return;
    double window[7];
    for (int i = 0; i < count; ++i) {
        const int half = std::min({3, i, count - 1 - i});
        const int n = 2 * half + 1;
        std::copy(input + i - half, input + i + half + 1, window);
        std::nth_element(window, window + half, window + n);
        output[i] = window[half];
    }
}

bool DetectBadHCTE(std::string* log, CBlemish* detector, const std::uint16_t* samples, int rowLength) {
    if (detector == nullptr || detector->Calibration() == nullptr || samples == nullptr)
        return false;
    CCameraCalibration& calibration = *detector->Calibration();
    const SensorGeometry& g = detector->Geometry();
    const int width = std::min(g.width, rowLength), height = g.height;
    const int activeHeight = g.height - g.top - g.bottom;
    const int firstRow = (g.top + activeHeight / 4) & ~1;
    const int lastRow = (g.height - g.bottom - activeHeight / 4) & ~1;
    const int firstColumn = std::max(2, (g.left + 3) & ~1);
    const int endColumn = std::min(2 * ((g.width - g.right) / 2 - 1), width - 3);
    const int pairs = endColumn > firstColumn ? (endColumn - firstColumn + 1) / 2 : 0;
    std::vector<double> raw(static_cast<std::size_t>(pairs), 0.0),
        smooth(static_cast<std::size_t>(pairs), 0.0);

    auto at = [&](int r, int c) {
        return std::int32_t{samples[static_cast<std::size_t>(r) * rowLength + c]};
    };
    for (int k = 0; k < pairs; ++k) {
        const int b = firstColumn + 2 * k;
        double ring[5] = {0, 0, 0, 0, 0};
        double sum = 0.0;
        int blocks = 0;
        for (int centre = firstRow; centre < lastRow; centre += 100, ++blocks) {
            std::int32_t reds[3] = {0, 0, 0}, diffs[3] = {0, 0, 0};
            std::int64_t level = 0, lag = 0;
            int pair = 0;
            for (int r = centre - 50; r <= centre + 48; r += 2) {
                if (r < 0 || r + 1 >= height)
                    continue;
                const std::int32_t red = TransferMedian3(at(r, b - 2), at(r, b), at(r, b + 2));
                const std::int32_t greenRow = TransferMedian3(at(r, b - 1), at(r, b + 1), at(r, b + 3));
                const std::int32_t greenBelow =
                    TransferMedian3(at(r + 1, b - 2), at(r + 1, b), at(r + 1, b + 2));
                reds[pair % 3] = red;
                diffs[pair % 3] = greenRow - greenBelow;
                if (++pair >= 3) {
                    level += TransferMedian3(reds[0], reds[1], reds[2]);
                    lag += TransferMedian3(diffs[0], diffs[1], diffs[2]);
                }
            }
            if (level <= 0)
                return false;
            ring[blocks % 5] = static_cast<double>(lag) / static_cast<double>(level);
            if (blocks >= 4) {
                double sorted[5];
                std::copy(ring, ring + 5, sorted);
                std::nth_element(sorted, sorted + 2, sorted + 5);
                sum += sorted[2];
            }
        }
        raw[static_cast<std::size_t>(k)] = blocks > 4 ? sum / (blocks - 4) : 0.0;
    }

    // Smoothing, separately on each side of the meeting column of a split sensor.
    const int meeting = g.columnMarkA;
    int split = pairs;
    if (meeting > 0)
        for (int k = 0; k < pairs; ++k)
            if (firstColumn + 2 * k >= meeting) {
                split = k;
                break;
            }
    RunningMedian7(smooth.data(), raw.data(), split);
    RunningMedian7(smooth.data() + split, raw.data() + split, pairs - split);
    WriteTransferReport(calibration, firstColumn, raw, smooth);

    int zr0 = 0, zc0 = 0, zr1 = 0, zc1 = 0;
    GetSensorAreaRect(g, (g.areaFlags & 0x2000) ? 13 : -1, &zr0, &zc0, &zr1, &zc1, true);
    double maxStep = 0.0;
    int maxColumn = -1;
    for (int k = 1; k < pairs; ++k) {
        const int b = firstColumn + 2 * k;
        if (b < zc0 || b >= zc1)
            continue;
        if (meeting > 0 && std::abs(b - meeting) <= 5)
            continue;
        const double step =
            std::fabs(smooth[static_cast<std::size_t>(k)] - smooth[static_cast<std::size_t>(k - 1)]);
        if (maxColumn < 0 || step > maxStep) {
            maxStep = step;
            maxColumn = b;
        }
    }
    const bool passed = maxStep <= 0.001;
    if (log != nullptr) {
        auto value = [&](int k) {
            return smooth[static_cast<std::size_t>(std::clamp(k, 0, std::max(0, pairs - 1)))];
        };
        char text[256];
        std::snprintf(text, sizeof text, "DetectBadHCTE() max step(%d)=%.5f", maxColumn, maxStep);
        *log += text;
        if (pairs > 0) {
            if (meeting > 0 && split > 0 && split < pairs)
                std::snprintf(text, sizeof text, " [%.5f ... %.5f | %.5f ... %.5f]", value(1),
                              value(split - 2), value(split + 1), value(pairs - 2));
            else
                std::snprintf(text, sizeof text, " [%.5f ... %.5f]", value(1), value(pairs - 2));
            *log += text;
        }
        if (!passed)
            *log += " Failed (max step limit 0.001)!";
        *log += "\n";
    }
    return passed;
}
