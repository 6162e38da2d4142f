// CPointCurve: the user-edited gradation curve of up to ten points, rasterised into its
// 8-bit and 14-bit tables as a straight-line chain (two points, or all on the diagonal) or
// as one Bezier curve with the points as its control points: the curve starts and ends at
// the end points and bends toward the others without passing through them. CCurvePoint is
// one of its points.
#pragma once

#include <array>
#include <cstdint>

#include "settings/Curve.h"
#include "tables/CoreRecordKeys.h"

class CPointCurve;

class CCurvePoint : public CStreamable {
public:
    CCurvePoint() = default;
    CCurvePoint(std::uint8_t x, std::uint8_t y, double dy = 1.0) : m_x(x), m_y(y), m_dy(dy) {}
    // A copy of the curve's point at `index`, or (0, 0, 1.0) outside the curve.
    CCurvePoint(const CPointCurve& curve, int index);
    CCurvePoint(const CCurvePoint&) = default;
    CCurvePoint& operator=(const CCurvePoint&) = default;
    ~CCurvePoint() override = default;

    // "X", "Y" and "DY" (its integer part), all as longs; no version key.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    bool operator==(const CCurvePoint& other) const {
        return m_x == other.m_x && m_y == other.m_y && m_dy == other.m_dy;
    }

    std::uint8_t m_x = 0;
    std::uint8_t m_y = 0;
    double m_dy = 1.0; // carried along; the curve mathematics does not use it
};

class CPointCurve : public CBufferedCurve {
public:
    static constexpr int kMaxPoints = kPointCurveMaxStoredPoints;
    static constexpr std::int8_t kVersion = 1;

    // Through (0, 0) and (255, 255).
    CPointCurve();
    CPointCurve(const CPointCurve&) = default;
    CPointCurve& operator=(const CPointCurve&) = default;
    ~CPointCurve() override = default;

    // Binary form: version, point count (16-bit), per point x, y and DY as single-precision
    // bits, then the selected index. A count outside 0..10 is refused (false) and the curve
    // is left as it was.
    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    std::int8_t GetVersion() override { return kVersion; }
    int GetClassTag() override { return eClassTagPointCurve; }
    // The object list "Points"; at most ten are read.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    void Fill8(std::uint8_t* table) override;
    void Fill14(std::uint16_t* table) override;
    void Reset() override;

    // The new point's index, or -1 when the curve is full or already has a point at x.
    int AddPoint(std::uint8_t x, std::uint8_t y, double dy = 1.0);
    void RemovePoint(int index);
    void SetPoint(int index, std::uint8_t x, std::uint8_t y);
    int FindPointByX(std::uint8_t x) const;
    // Refills the 8-bit table whatever its validity.
    void Rebuild8();

    int GetPointCount() const { return m_count; }
    const CCurvePoint& GetPoint(int index) const { return m_points[index]; }
    std::int16_t GetSelectedIndex() const { return m_selected; }
    void SetSelectedIndex(std::int16_t index) { m_selected = index; }
    bool IsSubtractive() const { return m_subtractive != 0; }
    void SetSubtractive(bool subtractive) { m_subtractive = subtractive ? 1 : 0; }
    bool operator==(const CPointCurve& other) const;

private:
    // Points read from a stored form: sorted by X with points of an X already taken dropped,
    // so that no table divides by a zero X distance; the selection stays within the points.
    void MakeStrictlyIncreasing();
    // Rasterises the points at `scale` (64 for 14 bits, 1 for 8 bits) into a table of
    // `maxValue` + 1 entries; a Bezier takes `steps` steps.
    template <typename T>
    void FillPoints(T* table, int scale, int maxValue, int steps, bool allowDiagonal) const;
    template <typename T>
    void FillBezier(T* table, int scale, int maxValue, int steps) const;

    std::array<CCurvePoint, kMaxPoints> m_points;
    std::int16_t m_count = 0;
    std::int16_t m_selected = -1;
    std::int16_t m_subtractive = 0;
    [[maybe_unused]] std::int32_t m_extra[3] = {0, 0, 0}; // stored by no form yet
};
