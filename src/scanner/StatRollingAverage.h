// Mean of the last 200 values: the scanner's running dark level during a scan.
#pragma once

#include <cstdint>
#include <vector>

class CStatRollingAverage {
public:
    CStatRollingAverage();
    virtual ~CStatRollingAverage() = default;

    void Setup();
    void Add(double value);
    // Sum of all entries / capacity; meaningful once IsFull().
    double Mean() const;
    bool IsFull() const { return m_full; }

    static constexpr std::uint32_t kCapacity = 200;

private:
    std::uint32_t m_capacity = 0;
    std::vector<double> m_ring;
    std::uint32_t m_position = 0;
    bool m_full = false;
};
