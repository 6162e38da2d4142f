#include "settings/Curve.h"

#include <algorithm>
#include <cstring>

namespace {

template <typename T>
std::unique_ptr<T[]> CopyTable(const std::unique_ptr<T[]>& source, int size) {
    if (!source)
        return nullptr;
    auto copy = std::make_unique<T[]>(size);
    std::memcpy(copy.get(), source.get(), sizeof(T) * size);
    return copy;
}

} // namespace

CCurve::CCurve(const CCurve& other)
    : CStreamable(other), m_enabled(other.m_enabled), m_snapshot8(CopyTable(other.m_snapshot8, kSize8)) {}

CCurve& CCurve::operator=(const CCurve& other) {
    if (this != &other) {
        CStreamable::operator=(other);
        m_enabled = other.m_enabled;
        m_snapshot8 = CopyTable(other.m_snapshot8, kSize8);
    }
    return *this;
}

void CCurve::Fill8(std::uint8_t* table) {
    for (int v = 0; v < kSize8; ++v)
        table[v] = m_enabled ? Map8(static_cast<std::uint8_t>(v)) : static_cast<std::uint8_t>(v);
}

void CCurve::Fill14(std::uint16_t* table) {
    for (int v = 0; v < kSize14; ++v)
        table[v] = m_enabled ? Map14(static_cast<std::uint16_t>(v)) : static_cast<std::uint16_t>(v);
}

std::uint8_t CCurve::Map8(std::uint8_t value) {
    return value;
}

std::uint8_t CCurve::Map14To8(std::uint16_t value) {
    return static_cast<std::uint8_t>(Map14(value) / 64);
}

std::uint16_t CCurve::Map14(std::uint16_t value) {
    return value;
}

void CCurve::TakeSnapshot8() {
    if (!m_snapshot8)
        m_snapshot8 = std::make_unique<std::uint8_t[]>(kSize8);
    Fill8(m_snapshot8.get());
}

void CCurve::DeltaFromSnapshot8(std::uint8_t* destination, bool invert) {
    if (!m_snapshot8)
        return;
    for (int v = 0; v < kSize8; ++v) {
        const int mapped = Map8(static_cast<std::uint8_t>(v));
        const int snapshot = m_snapshot8[v];
        const int delta = invert ? v + snapshot - mapped : v + mapped - snapshot;
        destination[v] = static_cast<std::uint8_t>(std::clamp(delta, 0, 255));
    }
}

CBufferedCurve::CBufferedCurve(const CBufferedCurve& other)
    : CCurve(other), m_table8(CopyTable(other.m_table8, kSize8)),
      m_table14(CopyTable(other.m_table14, kSize14)), m_valid8(other.m_valid8), m_valid14(other.m_valid14) {}

CBufferedCurve& CBufferedCurve::operator=(const CBufferedCurve& other) {
    if (this != &other) {
        CCurve::operator=(other);
        m_table8 = CopyTable(other.m_table8, kSize8);
        m_table14 = CopyTable(other.m_table14, kSize14);
        m_valid8 = other.m_valid8;
        m_valid14 = other.m_valid14;
    }
    return *this;
}

std::uint8_t CBufferedCurve::Map8(std::uint8_t value) {
    return m_table8 ? m_table8[value] : value;
}

std::uint8_t CBufferedCurve::Map14To8(std::uint16_t value) {
    value = std::min(value, kMax14);
    return static_cast<std::uint8_t>((m_table14 ? m_table14[value] : value) >> 6);
}

std::uint16_t CBufferedCurve::Map14(std::uint16_t value) {
    value = std::min(value, kMax14);
    return m_table14 ? m_table14[value] : value;
}

std::uint8_t* CBufferedCurve::EnsureTable8() {
    if (!m_table8) {
        m_table8 = std::make_unique<std::uint8_t[]>(kSize8);
        for (int v = 0; v < kSize8; ++v)
            m_table8[v] = static_cast<std::uint8_t>(v);
    }
    return m_table8.get();
}

std::uint16_t* CBufferedCurve::EnsureTable14() {
    if (!m_table14) {
        m_table14 = std::make_unique<std::uint16_t[]>(kSize14);
        for (int v = 0; v < kSize14; ++v)
            m_table14[v] = static_cast<std::uint16_t>(v);
    }
    return m_table14.get();
}

void CBufferedCurve::Build14() {
    Fill14(EnsureTable14());
    m_valid14 = true;
}

void CBufferedCurve::Build8() {
    Fill8(EnsureTable8());
    m_valid8 = true;
}

void CBufferedCurve::SetEnabled(bool enabled) {
    const std::uint8_t value = enabled ? 1 : 0;
    if (value != m_enabled)
        Invalidate();
    m_enabled = value;
}
