// The 256-bin histogram of one 8-bit channel and the search for its clip levels.
#pragma once

#include <cstdint>

class CHistogram {
public:
    static constexpr int kBinCount = 256;

    CHistogram() = default;
    virtual ~CHistogram() = default;

    // The level at which more than `percent` of all counts lie at or beyond it, walking
    // from the dark end (fromDark) or from the bright end. A percentage of 0 means 0.8 %.
    int FindClipLevel(std::int8_t percent, bool fromDark) const;

    std::uint32_t m_bins[kBinCount] = {};
};
