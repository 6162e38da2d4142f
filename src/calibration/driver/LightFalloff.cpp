// The light falloff of the light box on the sensor, modelled from the geometry of the light
// source, and the level step between the two halves of a sensor read out through two outputs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/GainGrid.h"
#include "camera/commands/CameraHW.h"
#include "raw/corrections/ImageStatistics.h"

namespace {

constexpr double kLfDegrees = 3.14159265358979323846 / 180.0;

// The mean of the 3-tap same-colour medians of the columns [first, last] of one parity.
double LfParityMean(const std::uint16_t* row, int first, int last, int parity) {
    double sum = 0.0;
    int n = 0;
    for (int x = first; x <= last; ++x) {
        if ((x & 1) != parity) continue;
        sum += MedianOf3(row[x - 2], row[x], row[x + 2]);
        ++n;
    }
    return n > 0 ? sum / n : 0.0;
}

}  // namespace

float CCameraCalibration::LightSourceDistance() const {
    float d = lightParameters[7];
    if (BackType() == kBackLater && backHW != nullptr && !backHW->HasNoBackInfo()) {
        const int body = backHW->GetBodyCode();
        if (body == 16 || body == 18 || body == 21) d += 14.0f;
    }
    return d;
}

float CCameraCalibration::RelativeIllumination(float x, float y) const {
    const double d = LightSourceDistance();
    const double r = lightParameters[6] * kLfDegrees;
    const double a1 = lightParameters[4] * kLfDegrees, a2 = lightParameters[5] * kLfDegrees;
    const double z = std::sin(a1) * (std::sin(r) * y + std::cos(r) * x) + std::sin(a2) * (y * std::cos(r) - std::sin(r) * x) + d;
    const double width = lightParameters[0], height = lightParameters[1];
    const double offsetX = lightParameters[2], offsetY = lightParameters[3];
    constexpr int kAcross = 20, kDown = 15;
    double sum = 0.0;
    for (int j = 0; j < kDown; ++j) {
        const double cy = offsetY - height / 2 + height / 2 / kDown + j * height / kDown;
        for (int i = 0; i < kAcross; ++i) {
            const double cx = offsetX - width / 2 + width / 2 / kAcross + i * width / kAcross;
            const double h = std::hypot(x - cx, y - cy);
            const double distance = std::sqrt(h * h + z * z);
            sum += std::cos(std::atan(h / d)) / ((distance / d) * (distance / d));
        }
    }
    return static_cast<float>(sum / (kAcross * kDown));
}

bool CCameraCalibration::BuildFalloffGainFrame(float pitchX, float pitchY) {
    falloffGrid = std::make_shared<GainGrid>(sensorGeometry);
    GainGrid& grid = *falloffGrid;
    int across = 0, down = 0;
    float* cells = GetGainGridCells(grid, &across, &down);
    const int W = RowLength(), H = RowCount();
    auto cancelled = [this] { return progressCallback != nullptr && progressCallback(progressContext, -2, nullptr); };
    // Cell k stands at pixel (k - 1) x 32 + 16.
    for (int i = 0; i < down; ++i) {
        if (i % 100 == 0 && cancelled()) return false;
        const float y = pitchY * static_cast<float>((i - 1) * 32 + 16 - H / 2);
        for (int k = 0; k < across; ++k) {
            const float x = pitchX * static_cast<float>((k - 1) * 32 + 16 - W / 2);
            cells[static_cast<std::size_t>(i) * across + k] = RelativeIllumination(x, y);
        }
    }
    falloffMean = GainGridMean(grid);
    if (gainFrame == nullptr || W <= 0 || H <= 0) return true;
    const std::array<float, 6> slopes{lightParameters[13], lightParameters[14], lightParameters[15],
                                      lightParameters[16], lightParameters[17], lightParameters[18]};
    for (int j = 0; j < H; ++j) {
        if (j % 100 == 0 && cancelled()) return false;
        std::uint16_t* row = gainFrame + static_cast<std::size_t>(j) * W;
        for (int k = 0; k < W; ++k) {
            const int c = (j & 1) == (k & 1) ? ((j & 1) == 0 ? 0 : 2) : 1;
            const double g = GainGridGain(k, grid, j);
            const double v = g * ((static_cast<double>(j) / H - 0.5) * slopes[static_cast<std::size_t>(2 * c + 1)] + 1.0) *
                             ((static_cast<double>(k) / W - 0.5) * slopes[static_cast<std::size_t>(2 * c)] + 1.0);
            row[k] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
        }
    }
    return true;
}

void CCameraCalibration::MeasureStitch(double* meanStep, int* largestRowStep, double* largestSmoothed, int window) {
    const int s = sensorGeometry.columnMarkA;
    if (s <= 0 || workFrame == nullptr || s - 202 < 0 || s + 201 >= RowLength()) return;
    window = std::max(1, window);
    const bool file = OpenSection("Stitch.txt", 1, 0);
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    double sums[2][2] = {}, counts[2][2] = {};
    std::vector<double> ring(static_cast<std::size_t>(window), 0.0);
    int collected = 0, largest = 0;
    double largestSmooth = 0.0;
    for (int y = top; y < bottom; ++y) {
        const std::uint16_t* row = workFrame + static_cast<std::size_t>(y) * RowLength();
        double both = 0.0;
        for (int p = 0; p < 2; ++p) {
            const double step = LfParityMean(row, s + 2, s + 199, p) - LfParityMean(row, s - 200, s - 3, p);
            largest = std::max(largest, static_cast<int>(std::fabs(step)));
            sums[y & 1][p] += step;
            counts[y & 1][p] += 1.0;
            both += step;
        }
        ring[static_cast<std::size_t>(collected % window)] = both;
        ++collected;
        if (collected >= window) {
            double total = 0.0;
            for (const double v : ring) total += v;
            const double smoothed = total / (2.0 * window);
            largestSmooth = std::max(largestSmooth, std::fabs(smoothed));
            if (file && collected % window == 0) {
                char line[48];
                const int n = std::snprintf(line, sizeof line, "%d\t%d\n", y - window / 2,
                                            static_cast<int>(std::trunc(smoothed * 100.0)));
                WriteSection(line, static_cast<std::uint32_t>(n), 0);
            }
        }
    }
    if (file) CloseSection(0);
    double mean = 0.0;
    for (int r = 0; r < 2; ++r)
        for (int p = 0; p < 2; ++p) mean += counts[r][p] > 0 ? sums[r][p] / counts[r][p] : 0.0;
    if (meanStep != nullptr) *meanStep = mean / 4.0;
    if (largestRowStep != nullptr) *largestRowStep = largest;
    if (largestSmoothed != nullptr) *largestSmoothed = largestSmooth;
}
