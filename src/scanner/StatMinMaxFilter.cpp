#include "scanner/StatMinMaxFilter.h"

#include <algorithm>

namespace {

constexpr int kN = CStatMinMaxFilter::kListLength;

// Ascending list: the first entry drops out and v takes its place in order.
void InsertAscendingDropFirst(std::uint16_t* list, std::uint16_t v) {
    int i = 0;
    while (i + 1 < kN && list[i + 1] < v) {
        list[i] = list[i + 1];
        ++i;
    }
    list[i] = v;
}

// Descending list: the first entry drops out and v takes its place in order.
void InsertDescendingDropFirst(std::uint16_t* list, std::uint16_t v) {
    int i = 0;
    while (i + 1 < kN && list[i + 1] > v) {
        list[i] = list[i + 1];
        ++i;
    }
    list[i] = v;
}

// Descending list: the last entry drops out and v takes its place in order.
void InsertDescendingDropLast(std::uint16_t* list, std::uint16_t v) {
    int i = kN - 1;
    while (i > 0 && list[i - 1] < v) {
        list[i] = list[i - 1];
        --i;
    }
    list[i] = v;
}

} // namespace

CStatMinMaxFilter::CStatMinMaxFilter(std::uint16_t valuesPerLine) { Setup(valuesPerLine); }

void CStatMinMaxFilter::Setup(std::uint16_t valuesPerLine) {
    m_valuesPerLine = valuesPerLine;
    m_linesSeen = 0;
    m_high.assign(std::size_t(valuesPerLine) * kN, 0);
    m_low.assign(std::size_t(valuesPerLine) * kN, 0);
}

bool CStatMinMaxFilter::Filter(std::uint16_t* output, const std::uint16_t* input) {
    const std::uint32_t seen = m_linesSeen;
    if (seen < 2 * kN)
        ++m_linesSeen; // counting stops once the lists are full, so it never wraps
    for (std::uint32_t j = 0; j < m_valuesPerLine; ++j) {
        std::uint16_t* high = &m_high[std::size_t(j) * kN];
        std::uint16_t* low = &m_low[std::size_t(j) * kN];
        std::uint16_t v = input[j];
        if (seen < kN) {
            InsertAscendingDropFirst(high, v);
        } else if (seen < 2 * kN) {
            if (v > high[0]) {
                const std::uint16_t displaced = high[0];
                InsertAscendingDropFirst(high, v);
                v = displaced;
            }
            InsertDescendingDropLast(low, v);
        } else {
            std::uint16_t out = v;
            if (v > high[0]) {
                out = high[0];
                InsertAscendingDropFirst(high, v);
            } else if (v < low[0]) {
                out = low[0];
                InsertDescendingDropFirst(low, v);
            }
            output[j] = out;
        }
    }
    return seen >= 2 * kN;
}
