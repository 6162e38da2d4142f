// Outlier filter for dark lines: per column it holds back the 10 highest and the 10 lowest
// values seen and passes the others on, so that from the 21st line on every output value
// lies between them.
#pragma once

#include <cstdint>
#include <vector>

class CStatMinMaxFilter {
public:
    explicit CStatMinMaxFilter(std::uint16_t valuesPerLine);
    virtual ~CStatMinMaxFilter() = default;

    void Setup(std::uint16_t valuesPerLine);
    // True when an output line was written (from the 21st call after Setup on). Output and
    // input may be the same line.
    bool Filter(std::uint16_t* output, const std::uint16_t* input);

    static constexpr std::uint16_t kListLength = 10;

private:
    std::uint16_t m_valuesPerLine = 0;
    std::uint32_t m_linesSeen = 0;
    // Per column: high list ascending (first = smallest held high), low list descending
    // (first = largest held low).
    std::vector<std::uint16_t> m_high;
    std::vector<std::uint16_t> m_low;
};
