// CXRect: the program's streamable integer rectangle; right and bottom are exclusive.
// Its binary form is the version byte alone; its keyed form carries the edges.
#pragma once

#include <cstdint>

#include "core/Streamable.h"

class CXRect : public CStreamable {
public:
    CXRect() = default;
    CXRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
        : m_left(left), m_top(top), m_right(right), m_bottom(bottom) {}
    CXRect(const CXRect&) = default;
    CXRect& operator=(const CXRect&) = default;
    ~CXRect() override = default;

    // "streamableVersion", "Left", "Right", "Top", "Bottom".
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    bool IsEmpty() const { return !(m_left < m_right && m_top < m_bottom); }
    // The edges only; the version does not count.
    bool operator==(const CXRect& other) const;

    // Each edge times the factor, rounded half away from zero through single precision.
    void Scale(double factor);
    CXRect Scaled(double factor) const;
    // A copy whose edges are divided by the divisor, rounded as Scale rounds.
    CXRect Shrunk(double divisor) const;
    // The common part; it may be empty.
    void Intersect(const CXRect& other);
    // Widens a side shorter than 16 symmetrically, then cuts the rectangle to the bounds.
    void EnsureMinSize(CXRect bounds);

    std::int32_t m_left = 0;
    std::int32_t m_top = 0;
    std::int32_t m_right = 0;
    std::int32_t m_bottom = 0;
};
