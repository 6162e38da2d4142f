#include "kernels/Histogram.h"

int CHistogram::FindClipLevel(std::int8_t percent, bool fromDark) const {
    // The fraction is held in single precision on purpose: 1 % of 100000 gives a limit of
    // 999, which is what stored levels were computed with.
    float fraction = 0.008f;
    if (percent != 0) {
        fraction = static_cast<float>(percent) / 100.0f;
        if (fraction < 0.0f)
            fraction = 0.0f;
    }
    std::uint32_t total = 0;
    for (std::uint32_t count : m_bins)
        total += count;
    // A 32-bit count times a 24-bit mantissa fits the 64-bit mantissa of long double
    // exactly, so the truncation sees the unrounded product.
    const auto limit =
        static_cast<std::uint32_t>(static_cast<long double>(total) * static_cast<long double>(fraction));

    const int step = fromDark ? 1 : -1;
    const int last = fromDark ? kBinCount - 1 : 0;
    int bin = fromDark ? 0 : kBinCount - 1;
    std::uint32_t running = m_bins[bin];
    while (running <= limit && bin != last) {
        bin += step;
        running += m_bins[bin];
    }
    return bin;
}
