// Histograms of the luminance Y and the colour differences R - Y and B - Y of RGB pixels,
// with their percentile levels, for the film detector.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class CStatYccHistogram {
public:
    enum Row { kY = 0, kRminusY = 1, kBminusY = 2 };

    CStatYccHistogram() = default;
    virtual ~CStatYccHistogram() = default;

    // Y range lower .. upper (an upper of 0 means 16384), bins of 4 values.
    void Setup(std::int32_t upper, std::int32_t lower);
    void Begin();
    // Counts `count` pixels of interleaved R, G, B samples; outside a round the call makes a
    // round of its own.
    void Add(const std::uint16_t* rgb, std::uint32_t count);
    void End();
    // 0 when no more than a thirtieth of the pixels had Y in range.
    std::int32_t Percentile(std::uint32_t permille, int row) const;

    std::uint16_t BinCount(int row) const { return m_rows[row].count; }
    std::int16_t FirstBin(int row) const { return m_rows[row].first; }
    std::uint32_t Bin(int row, std::uint16_t index) const { return m_rows[row].bins[index]; }
    std::uint32_t Below() const { return m_below; }
    std::uint32_t Above() const { return m_above; }
    std::uint32_t FinalTotal() const { return m_finalTotal; }

private:
    struct HistogramRow {
        std::uint16_t count = 0;
        std::int16_t first = 0;
        std::vector<std::uint32_t> bins;
    };

    bool m_collecting = false;
    std::uint32_t m_total = 0;
    std::uint32_t m_finalTotal = 0;
    std::uint16_t m_maximum = 0;
    std::uint16_t m_width = 0;
    std::array<HistogramRow, 3> m_rows;
    std::uint32_t m_below = 0;
    std::uint32_t m_above = 0;
};
