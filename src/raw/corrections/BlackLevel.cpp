#include "raw/corrections/BlackLevel.h"

#include <vector>

std::uint16_t ComputeBlackLevel(const std::uint16_t* words, std::size_t count) {
    if (words == nullptr || count == 0)
        return 0;
    // The level is the frame's median: our reading of "the black level" of a black frame,
    // found by counting, one pass over the words.
    std::vector<std::size_t> histogram(65536, 0);
    for (std::size_t i = 0; i < count; ++i)
        ++histogram[words[i]];
    const std::size_t rank = (count - 1) / 2;
    std::size_t seen = 0;
    for (std::size_t level = 0; level < histogram.size(); ++level) {
        seen += histogram[level];
        if (seen > rank)
            return static_cast<std::uint16_t>(level);
    }
    return 0xFFFF;
}
