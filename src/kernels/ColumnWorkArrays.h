// The per-column working arrays of one line length that the row correction of camera shots
// reads: a flag per column, where each defective column's repair starts (the start map) and
// its raw and scaled offsets. The defective-column list of the raw corrections fills them.
#pragma once

#include <cstdint>
#include <vector>

class CColumnWorkArrays {
public:
    // m_lineLength values each.
    std::vector<std::uint8_t> m_flags;
    std::vector<std::uint16_t> m_startMap;
    std::vector<std::uint16_t> m_scaledOffsets;
    std::vector<std::uint16_t> m_rawOffsets;
    std::int32_t m_lineLength = 0;
};
