#include "core/XRect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/KeyCoder.h"
#include "tables/PreferenceKeys.h"

namespace {

// Goes through single precision like the stored geometry always did; out-of-range
// values are held at the integer limits instead of being undefined.
std::int32_t RoundThroughFloat(double value) {
    const float stored = static_cast<float>(value);
    double rounded = stored < 0 ? double(stored) - 0.5 : double(stored) + 0.5;
    if (std::isnan(rounded))
        return 0;
    rounded = std::trunc(rounded);
    if (rounded >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

} // namespace

int CXRect::Encode(CKeyCoder* coder) {
    coder->WriteLong(kStreamableVersionKey, GetVersion());
    coder->WriteLong(kXRectLeftKey, m_left);
    coder->WriteLong(kXRectRightKey, m_right);
    coder->WriteLong(kXRectTopKey, m_top);
    coder->WriteLong(kXRectBottomKey, m_bottom);
    return 0;
}

int CXRect::Decode(CKeyCoder* coder) {
    m_storedVersion = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey) & 0xFF);
    m_left = static_cast<std::int32_t>(coder->ReadLong(kXRectLeftKey));
    m_right = static_cast<std::int32_t>(coder->ReadLong(kXRectRightKey));
    m_top = static_cast<std::int32_t>(coder->ReadLong(kXRectTopKey));
    m_bottom = static_cast<std::int32_t>(coder->ReadLong(kXRectBottomKey));
    return 0;
}

bool CXRect::operator==(const CXRect& other) const {
    return m_left == other.m_left && m_top == other.m_top && m_right == other.m_right &&
           m_bottom == other.m_bottom;
}

void CXRect::Scale(double factor) {
    m_left = RoundThroughFloat(m_left * factor);
    m_top = RoundThroughFloat(m_top * factor);
    m_right = RoundThroughFloat(m_right * factor);
    m_bottom = RoundThroughFloat(m_bottom * factor);
}

CXRect CXRect::Scaled(double factor) const {
    CXRect result(*this);
    result.Scale(factor);
    return result;
}

CXRect CXRect::Shrunk(double divisor) const {
    CXRect result(*this);
    result.m_left = RoundThroughFloat(m_left / divisor);
    result.m_top = RoundThroughFloat(m_top / divisor);
    result.m_right = RoundThroughFloat(m_right / divisor);
    result.m_bottom = RoundThroughFloat(m_bottom / divisor);
    return result;
}

void CXRect::Intersect(const CXRect& other) {
    m_left = std::max(m_left, other.m_left);
    m_top = std::max(m_top, other.m_top);
    m_right = std::min(m_right, other.m_right);
    m_bottom = std::min(m_bottom, other.m_bottom);
}

void CXRect::EnsureMinSize(CXRect bounds) {
    // 64-bit so that far-apart or inverted edges cannot overflow; the bounds cut the
    // result back into range.
    std::int64_t left = m_left, top = m_top, right = m_right, bottom = m_bottom;
    if (right - left < 16) {
        const std::int64_t grow = (left - right + 17) / 2;
        left -= grow;
        right += grow;
    }
    if (bottom - top < 16) {
        const std::int64_t grow = (top - bottom + 17) / 2;
        top -= grow;
        bottom += grow;
    }
    m_left = static_cast<std::int32_t>(std::max<std::int64_t>(left, bounds.m_left));
    m_top = static_cast<std::int32_t>(std::max<std::int64_t>(top, bounds.m_top));
    m_right = static_cast<std::int32_t>(std::min<std::int64_t>(right, bounds.m_right));
    m_bottom = static_cast<std::int32_t>(std::min<std::int64_t>(bottom, bounds.m_bottom));
}
