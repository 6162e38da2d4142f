// The tone curve base classes: CCurve maps 8-bit and 14-bit tone values and fills whole
// tables; CBufferedCurve keeps both tables and answers every mapping from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Streamable.h"

class CCurve : public CStreamable {
public:
    static constexpr int kSize8 = 256;
    static constexpr int kSize14 = 16384;
    static constexpr std::uint16_t kMax14 = 16383;

    CCurve() = default;
    CCurve(const CCurve& other);
    CCurve& operator=(const CCurve& other);
    ~CCurve() override = default;

    // Whole tables: the mapping of every input when the switch is on, else the identity.
    virtual void Fill8(std::uint8_t* table);
    virtual void Fill14(std::uint16_t* table);
    // Back to the initial curve.
    virtual void Reset() {}
    virtual std::uint8_t Map8(std::uint8_t value);
    virtual std::uint8_t Map14To8(std::uint16_t value);
    virtual std::uint16_t Map14(std::uint16_t value);
    // Prepare the tables that Map14 and Map8 read.
    virtual void Build14() {}
    virtual void Build8() {}
    // A text dump for debugging.
    virtual std::string Dump() { return {}; }
    virtual void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }

    bool IsEnabled() const { return m_enabled != 0; }

    // Keeps the current 8-bit mapping, so that an edit can later be shown as a delta.
    void TakeSnapshot8();
    // v + Map8(v) - snapshot(v) (or v + snapshot - Map8 when inverting), within 0..255.
    // Does nothing without a snapshot.
    void DeltaFromSnapshot8(std::uint8_t* destination, bool invert);

protected:
    std::uint8_t m_enabled = 1;
    std::unique_ptr<std::uint8_t[]> m_snapshot8;
};

class CBufferedCurve : public CCurve {
public:
    CBufferedCurve() = default;
    CBufferedCurve(const CBufferedCurve& other);
    CBufferedCurve& operator=(const CBufferedCurve& other);
    ~CBufferedCurve() override = default;

    // Table look-ups; before the matching build they answer the identity.
    std::uint8_t Map8(std::uint8_t value) override;
    std::uint8_t Map14To8(std::uint16_t value) override;
    std::uint16_t Map14(std::uint16_t value) override;
    void Build14() override;
    void Build8() override;
    void SetEnabled(bool enabled) override;

    bool IsValid8() const { return m_valid8; }
    bool IsValid14() const { return m_valid14; }
    const std::uint8_t* GetTable8() const { return m_table8.get(); }
    const std::uint16_t* GetTable14() const { return m_table14.get(); }

protected:
    void Invalidate() { m_valid8 = m_valid14 = false; }
    std::uint8_t* EnsureTable8();
    std::uint16_t* EnsureTable14();

    std::unique_ptr<std::uint8_t[]> m_table8;
    std::unique_ptr<std::uint16_t[]> m_table14;
    bool m_valid8 = false;
    bool m_valid14 = false;
};
