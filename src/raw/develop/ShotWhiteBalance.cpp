#include "raw/develop/ShotWhiteBalance.h"

#include <algorithm>
#include <vector>

#include "core/XRect.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint16_t kMark = 0xFFFF;
constexpr int kProgressRows = 25;

std::uint16_t WhiteBalanced(std::uint16_t sample, double gain) {
    const double v = sample * gain;
    return v >= 65535.0 ? 65535 : static_cast<std::uint16_t>(v + 0.5);
}

int BayerPhase(int row, int column) { return 2 * (row & 1) + (column & 1); }

// A window of f samples centred on position k (k - c + 1 .. k + c), held inside [first, end).
int WindowStart(int k, int c, int f, int first, int end) { return std::clamp(k - c + 1, first, end - f); }

} // namespace

void ApplyWhiteBalanceGains(std::uint16_t* frame, int width, const CXRect& active, const std::array<double, 3>& gains,
                            std::uint16_t* developed, int developedPixels) {
    for (int row = active.m_top; row < active.m_bottom; ++row) {
        std::uint16_t* line = frame + static_cast<std::ptrdiff_t>(row) * width;
        // Colour index 0 red, 1 green, 2 blue: even rows red/green, odd rows green/blue.
        const double evenGain = gains[(row & 1) ? 1 : 0];
        const double oddGain = gains[(row & 1) ? 2 : 1];
        for (int column = active.m_left; column < active.m_right; ++column) {
            std::uint16_t& s = line[column];
            if (s != kMark)
                s = WhiteBalanced(s, (column & 1) ? oddGain : evenGain);
        }
    }
    if (!developed)
        return;
    for (int i = 0; i < developedPixels; ++i) {
        std::uint16_t* p = developed + 3 * static_cast<std::ptrdiff_t>(i);
        if (p[0] == kMark || p[1] == kMark || p[2] == kMark) {
            p[0] = p[1] = p[2] = kMark;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            p[c] = WhiteBalanced(p[c], gains[c]);
    }
}

bool BuildCustomFlatField(const std::uint16_t* frame, std::uint16_t* gainMap, int width, const CXRect& active,
                          CProgress* progress) {
    const int f = 2 * ((width / 16) / 2);
    const int c = f / 2;
    const int top = active.m_top, bottom = active.m_bottom, left = active.m_left, right = active.m_right;
    const int activeHeight = bottom - top, activeWidth = right - left;
    if (f <= 0 || activeHeight < f || activeWidth < f)
        return true;
    const auto rowOf = [&](int row) { return frame + static_cast<std::ptrdiff_t>(row) * width; };

    // First pass: global phase sums, and the column sums of each row parity over the first
    // window of rows.
    double phaseSums[4] = {};
    std::vector<double> columnSums[2] = {std::vector<double>(width, 0.0), std::vector<double>(width, 0.0)};
    for (int row = top; row < bottom; ++row) {
        if ((row - top) % kProgressRows == 0 && progress) {
            if (progress->IsCancelled())
                return false;
            progress->SetFraction(0.1 * (row - top) / activeHeight);
        }
        const std::uint16_t* line = rowOf(row);
        std::vector<double>& sums = columnSums[row & 1];
        const bool inFirstWindow = row < top + f;
        for (int column = left; column < right; ++column) {
            phaseSums[BayerPhase(row, column)] += line[column];
            if (inFirstWindow)
                sums[column] += line[column];
        }
    }
    double globalMeans[4];
    const double perPhase = static_cast<double>(activeHeight) * activeWidth / 4.0;
    for (int p = 0; p < 4; ++p)
        globalMeans[p] = phaseSums[p] / perPhase;
    globalMeans[1] = globalMeans[2] = (globalMeans[1] + globalMeans[2]) / 2.0;
    const double k = globalMeans[0] + globalMeans[1] + globalMeans[2] + globalMeans[3];
    const double windowPerPhase = static_cast<double>(f) * f / 4.0;

    // Second pass: the row window slides with the row, the column window along it.
    int windowTop = top;
    for (int row = top; row < bottom; ++row) {
        if ((row - top) % kProgressRows == 0 && progress) {
            if (progress->IsCancelled())
                return false;
            progress->SetFraction(0.1 + 0.9 * (row - top) / activeHeight);
        }
        for (const int wanted = WindowStart(row, c, f, top, bottom); windowTop < wanted; ++windowTop) {
            const std::uint16_t* leaving = rowOf(windowTop);
            const std::uint16_t* entering = rowOf(windowTop + f);
            std::vector<double>& leavingSums = columnSums[windowTop & 1];
            std::vector<double>& enteringSums = columnSums[(windowTop + f) & 1];
            for (int column = left; column < right; ++column) {
                leavingSums[column] -= leaving[column];
                enteringSums[column] += entering[column];
            }
        }
        // Local phase sums of the first column window.
        double local[4] = {};
        int windowLeft = left;
        for (int column = left; column < left + f; ++column) {
            local[column & 1] += columnSums[0][column];
            local[2 + (column & 1)] += columnSums[1][column];
        }
        std::uint16_t* gains = gainMap + static_cast<std::ptrdiff_t>(row) * width;
        const int rowPhase = 2 * (row & 1);
        for (int column = left; column < right; ++column) {
            for (const int wanted = WindowStart(column, c, f, left, right); windowLeft < wanted; ++windowLeft) {
                const int out = windowLeft, in = windowLeft + f;
                local[out & 1] -= columnSums[0][out];
                local[2 + (out & 1)] -= columnSums[1][out];
                local[in & 1] += columnSums[0][in];
                local[2 + (in & 1)] += columnSums[1][in];
            }
            const std::uint16_t g = gains[column];
            if (g < 4096)
                continue;
            const int phase = rowPhase + (column & 1);
            const double localMean = local[phase] / windowPerPhase;
            const double j = (local[0] + local[1] + local[2] + local[3]) / windowPerPhase;
            const double o = j * globalMeans[phase] * (g / 32768.0) / (k * localMean);
            if (o > 0.25 && o < 2.0)
                gains[column] = static_cast<std::uint16_t>(o * 32768.0);
        }
    }
    return true;
}
