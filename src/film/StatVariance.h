// Mean, variance and extremes of one channel (every third sample) of a line, optionally
// kept per index with running extremes over all stored measurements.
#pragma once

#include <cstdint>
#include <vector>

class CStatVariance {
public:
    CStatVariance() = default;
    virtual ~CStatVariance() = default;

    void Setup(std::uint16_t indices, std::uint32_t valuesPerLine);
    // Samples line[start + 3 j] for j below count / 3 (values per line / 3 when count is 0).
    void Measure(std::uint32_t count, const std::uint16_t* line, std::uint32_t start);
    // Samples line[3 j] for j below values per line / 3.
    void MeasureSigned(const std::int16_t* line);

    // The last measurement; all 0 when it had no samples.
    double Variance() const { return m_variance; }
    double Mean() const { return m_mean; }
    std::int32_t Maximum() const { return m_maximum; }
    std::int32_t Minimum() const { return m_minimum; }

    // Stored entries: indices 0 .. capacity - 4, then the summary slots (capacity - 3 is
    // 0, capacity - 2 the smallest and capacity - 1 the largest entry stored so far).
    std::uint16_t Capacity() const { return m_capacity; }
    std::int32_t StoredVariance(std::uint16_t index) const { return m_variances[index]; }
    std::int32_t StoredMean(std::uint16_t index) const { return m_means[index]; }
    std::int32_t StoredMaximum(std::uint16_t index) const { return m_maxima[index]; }
    std::int32_t StoredMinimum(std::uint16_t index) const { return m_minima[index]; }

private:
    template <typename Sample>
    void MeasureSamples(const Sample* samples, std::uint32_t k, double maxStart, double minStart, std::int32_t low,
                        std::int32_t high);
    void Store(std::int32_t low, std::int32_t high);

    std::uint32_t m_valuesPerLine = 0;
    std::uint16_t m_step = 3;
    std::uint16_t m_capacity = 0;
    std::uint16_t m_nextIndex = 0;
    double m_variance = 0.0;
    double m_mean = 0.0;
    std::int32_t m_maximum = 0;
    std::int32_t m_minimum = 0;
    // Entries hold 16-bit values (unsigned from Measure, signed from MeasureSigned); kept
    // wider so that the summary slots compare both kinds alike.
    std::vector<std::int32_t> m_variances;
    std::vector<std::int32_t> m_means;
    std::vector<std::int32_t> m_maxima;
    std::vector<std::int32_t> m_minima;
};
