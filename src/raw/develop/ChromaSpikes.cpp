#include <algorithm>

#include "raw/develop/ShotImageDevelopment.h"

namespace {

constexpr int kSpikeReach = 3;

int SpikeSample(const std::uint16_t* p) {
    return static_cast<std::int16_t>(*p);
}

// Whether a colour difference of the pixel is a strict local extreme of its sign against the
// two pixels `along` samples before and after it.
bool IsChromaSpike(const std::uint16_t* pixel, std::ptrdiff_t along) {
    for (int k = 1; k <= 2; ++k) {
        const int f = SpikeSample(pixel + k);
        const int a = SpikeSample(pixel - along + k), b = SpikeSample(pixel + along + k);
        if ((f > 0 && f > a && f > b) || (f < 0 && f < a && f < b))
            return true;
    }
    return false;
}

} // namespace

bool SuppressChromaSpikes(std::uint16_t* pixel, std::ptrdiff_t along, std::ptrdiff_t across, std::ptrdiff_t rowSamples) {
    bool changed = false;
    for (int k = 1; k <= 2; ++k) {
        const int f = SpikeSample(pixel + k);
        int sum = 0;
        for (int dy = -kSpikeReach; dy <= kSpikeReach; ++dy) {
            const std::uint16_t* row = pixel + dy * rowSamples + k;
            for (int dx = -kSpikeReach; dx <= kSpikeReach; ++dx)
                sum += SpikeSample(row + 3 * dx);
        }
        const int e = sum / 49;
        const int n1 = SpikeSample(pixel - along + k), n2 = SpikeSample(pixel + along + k);
        const int p1 = SpikeSample(pixel - along + across + k), p2 = SpikeSample(pixel + along + across + k);
        int candidate = f;
        if (f > 0 && 2 * e < f && n1 < f)
            candidate = std::min(f, std::max((n2 + p2) / 2, (p1 + n1) / 2));
        else if (f < 0 && f < 2 * e && n1 > f)
            candidate = std::max(f, std::min((p1 + n1) / 2, (n2 + p2) / 2));
        if (candidate != f) {
            pixel[k] = static_cast<std::uint16_t>(static_cast<std::int16_t>(candidate));
            changed = true;
        }
    }
    return changed;
}

void RunChromaSpikePasses(std::uint16_t* pixels, int width, int height) {
    const std::ptrdiff_t rowSamples = static_cast<std::ptrdiff_t>(width) * 3;
    const std::ptrdiff_t steps[2][2] = {{3 * kSpikeReach, -rowSamples}, {kSpikeReach * rowSamples, -3}};
    for (const auto& step : steps)
        for (int y = kSpikeReach; y < height - kSpikeReach; ++y) {
            std::uint16_t* p = pixels + y * rowSamples + 3 * kSpikeReach;
            for (int x = kSpikeReach; x < width - kSpikeReach; ++x, p += 3)
                if (IsChromaSpike(p, step[0]))
                    SuppressChromaSpikes(p, step[0], step[1], rowSamples);
        }
}
