// Histogram of one stream of 16-bit samples with a fixed bin width: the percentile levels
// and in-range share the film detector reads from each colour channel of a scan line.
#pragma once

#include <cstdint>
#include <vector>

class CStatHistogram {
public:
    CStatHistogram() = default;
    virtual ~CStatHistogram() = default;

    // Bins of `width` values from `lower` up to `upper`; a width of 0 leaves no bins.
    void Setup(std::int32_t upper, std::int32_t lower, std::int32_t width);
    void Begin();
    // Counts samples[0], samples[step], ... below index `count`. Outside a round the call
    // makes a round of its own.
    void Add(const std::uint16_t* samples, std::uint32_t count, std::uint32_t step);
    void End();

    // Share of the samples of the last round that fell inside the range, in percent.
    float InRangePercent() const;
    // Upper edge of the bin in which the cumulative count reaches permille / 1000 of the
    // in-range samples.
    std::int32_t Percentile(std::uint32_t permille) const;

    bool IsCollecting() const { return m_collecting; }
    std::uint16_t BinCount() const { return m_binCount; }
    std::int16_t FirstBin() const { return m_firstBin; }
    std::uint32_t Bin(std::uint16_t index) const { return m_bins[index]; }
    std::uint32_t Below() const { return m_below; }
    std::uint32_t Above() const { return m_above; }
    std::uint32_t Total() const { return m_total; }
    std::uint32_t FinalTotal() const { return m_finalTotal; }

private:
    bool m_collecting = false;
    std::uint16_t m_binCount = 0;
    std::uint16_t m_width = 0;
    std::int16_t m_firstBin = 0;
    std::vector<std::uint32_t> m_bins;
    std::uint32_t m_below = 0;
    std::uint32_t m_above = 0;
    std::uint32_t m_total = 0;
    std::uint32_t m_finalTotal = 0;
};
