#include "settings/PointCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "tables/CoreRecordKeys.h"

namespace {

// Keys of a curve point; they belong to the point record alone.
constexpr char kCurvePointXKey[] = "X";
constexpr char kCurvePointYKey[] = "Y";
constexpr char kCurvePointDYKey[] = "DY";

// Entries from x0 to x1 inclusive on the line from y0 to y1, in integer arithmetic; the
// last entry is y1. Nothing is written for a segment that does not advance.
template <typename T>
void FillLine(T* table, int x0, int y0, int x1, int y1) {
    if (x1 <= x0)
        return;
    for (int j = x0; j <= x1; ++j)
        table[j] = static_cast<T>(y0 + (j - x0) * (y1 - y0) / (x1 - x0));
}

// The Bernstein basis of degree n-1 at t, evaluated as the B-spline of order n over the
// knots n x 0 and n x 1 with the Cox-de Boor recursion.
void CoxDeBoor(int n, double t, double* basis) {
    double knots[2 * CPointCurve::kMaxPoints];
    for (int i = 0; i < 2 * n; ++i)
        knots[i] = i < n ? 0.0 : 1.0;
    double level[2 * CPointCurve::kMaxPoints] = {};
    for (int i = 0; i < 2 * n - 1; ++i)
        level[i] = (knots[i] <= t && t < knots[i + 1]) ? 1.0 : 0.0;
    for (int k = 2; k <= n; ++k) {
        for (int i = 0; i < 2 * n - k; ++i) {
            double value = 0.0;
            const double left = knots[i + k - 1] - knots[i];
            if (left != 0.0)
                value += (t - knots[i]) / left * level[i];
            const double right = knots[i + k] - knots[i + 1];
            if (right != 0.0)
                value += (knots[i + k] - t) / right * level[i + 1];
            level[i] = value;
        }
    }
    for (int i = 0; i < n; ++i)
        basis[i] = level[i];
}

// The integer part of a point's DY for the keyed form, whose numbers are 32-bit: DY comes
// from files and may be of any size, so it is held in that range (a double beyond the
// range of long has no integer value at all).
long DYToLong(double dy) {
    if (!std::isfinite(dy))
        return 0;
    const double held =
        std::clamp(std::trunc(dy), static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return static_cast<long>(held);
}

} // namespace

CCurvePoint::CCurvePoint(const CPointCurve& curve, int index) {
    if (index >= 0 && index < curve.GetPointCount())
        *this = curve.GetPoint(index);
}

int CCurvePoint::Encode(CKeyCoder* coder) {
    coder->WriteLong(kCurvePointXKey, m_x);
    coder->WriteLong(kCurvePointYKey, m_y);
    coder->WriteLong(kCurvePointDYKey, DYToLong(m_dy));
    return 0;
}

int CCurvePoint::Decode(CKeyCoder* coder) {
    m_x = static_cast<std::uint8_t>(coder->ReadLong(kCurvePointXKey));
    m_y = static_cast<std::uint8_t>(coder->ReadLong(kCurvePointYKey));
    m_dy = static_cast<double>(coder->ReadLong(kCurvePointDYKey));
    return 0;
}

CPointCurve::CPointCurve() {
    Reset();
}

void CPointCurve::Reset() {
    m_count = 0;
    m_selected = -1;
    AddPoint(0, 0, 1.0);
    AddPoint(255, 255, 1.0);
    Invalidate();
    Rebuild8();
}

int CPointCurve::AddPoint(std::uint8_t x, std::uint8_t y, double dy) {
    if (m_count >= kMaxPoints || FindPointByX(x) >= 0)
        return -1;
    int index = 0;
    while (index < m_count && m_points[index].m_x <= x)
        ++index;
    for (int i = m_count; i > index; --i)
        m_points[i] = m_points[i - 1];
    m_points[index] = CCurvePoint(x, y, dy);
    ++m_count;
    Invalidate();
    return index;
}

void CPointCurve::RemovePoint(int index) {
    if (index < 0 || index >= m_count)
        return;
    for (int i = index; i < m_count - 1; ++i)
        m_points[i] = m_points[i + 1];
    --m_count;
    Invalidate();
}

void CPointCurve::SetPoint(int index, std::uint8_t x, std::uint8_t y) {
    if (index < 0 || index >= m_count)
        return;
    m_points[index].m_x = x;
    m_points[index].m_y = y;
    Invalidate();
    Rebuild8();
}

int CPointCurve::FindPointByX(std::uint8_t x) const {
    for (int i = 0; i < m_count; ++i)
        if (m_points[i].m_x == x)
            return i;
    return -1;
}

void CPointCurve::Rebuild8() {
    Fill8(EnsureTable8());
    m_valid8 = true;
}

template <typename T>
void CPointCurve::FillPoints(T* table, int scale, int maxValue, int steps, bool allowDiagonal) const {
    const int n = m_count;
    if (n < 2)
        return;
    // Point coordinates in table units. A segment's far end at 255 stands for the top
    // of the range; its near end is always scaled, so a curve starting at y 255 starts
    // at 255 x 64 in the 14-bit table.
    auto scaled = [&](int v) { return v * scale; };
    auto scaledEnd = [&](int v) { return v == 255 ? maxValue : v * scale; };

    bool linear = n == 2;
    if (!linear && allowDiagonal) {
        linear = std::all_of(m_points.begin(), m_points.begin() + n,
                             [](const CCurvePoint& p) { return p.m_x == p.m_y; });
    }
    if (linear) {
        for (int i = 0; i + 1 < n; ++i) {
            FillLine(table, scaled(m_points[i].m_x), scaled(m_points[i].m_y), scaledEnd(m_points[i + 1].m_x),
                     scaledEnd(m_points[i + 1].m_y));
        }
        return;
    }

    FillBezier(table, scale, maxValue, steps);
}

template <typename T>
void CPointCurve::FillBezier(T* table, int scale, int maxValue, int steps) const {
    const int n = m_count;
    double basis[kMaxPoints];
    const double step = 1.0 / steps;
    double t = 0.0;
    int previousX = 0;
    int previousY = 0;
    for (int i = 0; i < steps; ++i, t += step) {
        CoxDeBoor(n, t, basis);
        int x = 0;
        int y = 0;
        for (int k = 0; k < n; ++k) {
            // The running sums are truncated after every term, as the stored tables were.
            x = static_cast<int>(x + basis[k] * scale * m_points[k].m_x);
            y = static_cast<int>(y + basis[k] * scale * m_points[k].m_y);
        }
        x = std::clamp(x, 0, maxValue);
        y = std::clamp(y, 0, maxValue);
        if (i > 0 && x > previousX) {
            FillLine(table, previousX, previousY, x, y);
            previousX = x;
            previousY = y;
        }
    }
    if (previousX < maxValue)
        FillLine(table, previousX, previousY, maxValue, maxValue);
    else
        table[maxValue] = static_cast<T>(maxValue);
}

void CPointCurve::Fill8(std::uint8_t* table) {
    if (!m_enabled) {
        for (int v = 0; v < kSize8; ++v)
            table[v] = static_cast<std::uint8_t>(v);
        return;
    }
    FillPoints(table, 1, 255, 255, false);
}

void CPointCurve::Fill14(std::uint16_t* table) {
    if (!m_enabled) {
        for (int v = 0; v < kSize14; ++v)
            table[v] = static_cast<std::uint16_t>(v);
        return;
    }
    FillPoints(table, 64, kMax14, kMax14, true);
}

bool CPointCurve::ReadFromStream(CStream* stream) {
    const auto version = static_cast<std::int8_t>(::ReadByte(stream));
    const std::int16_t count = ::ReadShort(stream);
    // A curve has room for ten points; a larger (or negative) count is a damaged form.
    if (count < 0 || count > kMaxPoints)
        return false;
    std::array<CCurvePoint, kMaxPoints> points;
    for (int i = 0; i < count; ++i) {
        points[i].m_x = ::ReadByte(stream);
        points[i].m_y = ::ReadByte(stream);
        points[i].m_dy = ::ReadFloat(stream);
    }
    m_selected = ::ReadShort(stream);
    m_storedVersion = version;
    m_points = points;
    m_count = count;
    MakeStrictlyIncreasing();
    Invalidate();
    Rebuild8();
    return true;
}

void CPointCurve::MakeStrictlyIncreasing() {
    std::stable_sort(m_points.begin(), m_points.begin() + m_count,
                     [](const CCurvePoint& a, const CCurvePoint& b) { return a.m_x < b.m_x; });
    const auto end = std::unique(m_points.begin(), m_points.begin() + m_count,
                                 [](const CCurvePoint& a, const CCurvePoint& b) { return a.m_x == b.m_x; });
    const auto kept = static_cast<std::int16_t>(end - m_points.begin());
    for (int i = kept; i < m_count; ++i)
        m_points[static_cast<std::size_t>(i)] = CCurvePoint();
    m_count = kept;
    if (m_selected >= m_count)
        m_selected = -1;
}

void CPointCurve::WriteToStream(CStream* stream) {
    ::WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
    ::WriteShort(stream, m_count);
    for (int i = 0; i < m_count; ++i) {
        ::WriteByte(stream, m_points[i].m_x);
        ::WriteByte(stream, m_points[i].m_y);
        ::WriteFloat(stream, static_cast<float>(m_points[i].m_dy));
    }
    ::WriteShort(stream, m_selected);
}

int CPointCurve::Encode(CKeyCoder* coder) {
    CStreamable* objects[kMaxPoints];
    for (int i = 0; i < m_count; ++i)
        objects[i] = &m_points[i];
    coder->WriteObjectList(kPointCurvePointsKey, objects, m_count);
    return 0;
}

int CPointCurve::Decode(CKeyCoder* coder) {
    unsigned stored = 0;
    coder->ReadObjectList(kPointCurvePointsKey, nullptr, &stored);
    std::array<CCurvePoint, kMaxPoints> points;
    CStreamable* objects[kMaxPoints];
    for (int i = 0; i < kMaxPoints; ++i)
        objects[i] = &points[i];
    unsigned count = std::min<unsigned>(stored, kMaxPoints);
    if (count > 0)
        coder->ReadObjectList(kPointCurvePointsKey, objects, &count);
    m_points = points;
    m_count = static_cast<std::int16_t>(std::min<unsigned>(count, kMaxPoints));
    MakeStrictlyIncreasing();
    Invalidate();
    return 0;
}

bool CPointCurve::operator==(const CPointCurve& other) const {
    return m_count == other.m_count && m_enabled == other.m_enabled &&
           std::equal(m_points.begin(), m_points.begin() + m_count, other.m_points.begin());
}
