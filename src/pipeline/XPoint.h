// CXPoint: the program's streamable integer point. Its binary form is the version byte
// alone; its keyed form carries the coordinates.
#pragma once

#include <cstdint>

#include "core/Streamable.h"

class CXPoint : public CStreamable {
public:
    CXPoint() = default;
    CXPoint(std::int32_t x, std::int32_t y) : m_x(x), m_y(y) {}
    CXPoint(const CXPoint&) = default;
    CXPoint& operator=(const CXPoint&) = default;
    ~CXPoint() override = default;

    // "streamableVersion", "PointX", "PointY".
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    bool operator==(const CXPoint& other) const { return m_x == other.m_x && m_y == other.m_y; }

    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
};
