// The 7216 x 5412 (39-megapixel) noisy mosaics of the noise benchmarks: each sample is made
// from its position and a draw of normal noise, in row order, from one generator seeded 58 so
// that every run sees the same mosaic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

constexpr int kMosaicWidth = 7216;
constexpr int kMosaicHeight = 5412;
constexpr std::size_t kMosaicSamples = std::size_t(kMosaicWidth) * kMosaicHeight;

class CNoisyMosaic {
public:
    explicit CNoisyMosaic(double sigma) : m_noise(0.0, sigma) {}

    // The mosaic with sample(x, y, noise) at (x, y), noise drawn afresh for each sample.
    template <class Sample>
    std::vector<std::uint16_t> Make(Sample sample) {
        std::vector<std::uint16_t> mosaic(kMosaicSamples);
        for (int y = 0; y < kMosaicHeight; ++y)
            for (int x = 0; x < kMosaicWidth; ++x)
                mosaic[std::size_t(y) * kMosaicWidth + x] = sample(x, y, m_noise(m_random));
        return mosaic;
    }

    // The generator, for further draws after Make (planted defects).
    std::mt19937& Random() { return m_random; }

private:
    std::mt19937 m_random{58};
    std::normal_distribution<double> m_noise;
};
