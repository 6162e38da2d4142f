#include "scanner/StatRollingAverage.h"

#include <numeric>

CStatRollingAverage::CStatRollingAverage() { Setup(); }

void CStatRollingAverage::Setup() {
    if (m_capacity != kCapacity) {
        m_capacity = kCapacity;
        m_ring.assign(kCapacity, 0.0);
    }
    m_position = 0;
    m_full = false;
}

void CStatRollingAverage::Add(double value) {
    m_ring[m_position] = value;
    if (++m_position >= m_capacity) {
        m_position = 0;
        m_full = true;
    }
}

double CStatRollingAverage::Mean() const {
    return std::accumulate(m_ring.begin(), m_ring.end(), 0.0) / m_capacity;
}
