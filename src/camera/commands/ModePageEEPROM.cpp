#include "camera/commands/ModePageEEPROM.h"

#include <algorithm>
#include <cmath>

namespace {

// Sign and magnitude: the top bit of the field is the sign, the rest the magnitude in
// units of 1/scale.
float FromSignMagnitude(std::uint32_t raw, std::uint32_t signBit, float scale) {
    const float magnitude = static_cast<float>(raw & (signBit - 1)) / scale;
    return (raw & signBit) != 0 ? -magnitude : magnitude;
}

// The inverse, rounding the magnitude half up and clamping it to the field.
std::uint32_t ToSignMagnitude(float value, std::uint32_t signBit, float scale) {
    if (std::isnan(value))
        return 0;
    const double magnitude = std::floor(std::fabs(static_cast<double>(value)) * scale + 0.5);
    const auto stored = static_cast<std::uint32_t>(std::min<double>(magnitude, signBit - 1));
    return value < 0 && stored != 0 ? (stored | signBit) : stored;
}

} // namespace

// Shared by the three pages: up to 4 characters of the signature, ending at a zero.
template <typename Page> static std::string SignatureAt(const Page& page, std::size_t offset) {
    std::string text;
    const std::uint8_t* data = page.GetData();
    for (std::size_t i = 0; i < 4 && page.Holds(offset + i, 1); ++i) {
        const char c = static_cast<char>(data[CModePage::kHeaderSize + offset + i]);
        if (c == '\0')
            break;
        text += c;
    }
    return text;
}

// The four signature bytes as they stand (a zero among them included), the first in the
// highest byte.
template <typename Page> static std::uint32_t SignatureNumberAt(const Page& page, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | (page.Holds(offset + i, 1) ? page.GetData()[CModePage::kHeaderSize + offset + i] : 0u);
    return value;
}

CModePageBackEEPROM::CModePageBackEEPROM() : CModePage(kPageEEPROM, 166) {}

float CModePageBackEEPROM::GetColumnC(int i) const {
    if (!InTable(i))
        return 0.0f;
    const std::uint8_t raw = Get8(68 + Index(i));
    return i == 0 ? static_cast<float>(raw) * 0.25f : FromSignMagnitude(raw, 0x80, 64.0f);
}

void CModePageBackEEPROM::SetColumnC(int i, float value) {
    if (!InTable(i))
        return;
    if (i == 0) {
        const double scaled = std::isnan(value) ? 0.0 : std::floor(static_cast<double>(value) * 4.0 + 0.5);
        Set8(68, static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0)));
    } else {
        Set8(68 + Index(i), static_cast<std::uint8_t>(ToSignMagnitude(value, 0x80, 64.0f)));
    }
}

float CModePageBackEEPROM::GetPiezoStuff(int index) const {
    return index == 0 || index == 1 ? FromSignMagnitude(Get16(84 + 2 * Index(index)), 0x8000, 256.0f) : 0.0f;
}

void CModePageBackEEPROM::SetPiezoStuff(int index, float value) {
    if (index == 0 || index == 1)
        Set16(84 + 2 * Index(index), static_cast<std::uint16_t>(ToSignMagnitude(value, 0x8000, 256.0f)));
}

std::string CModePageBackEEPROM::GetProductionSignature() const {
    return SignatureAt(*this, 95);
}

std::uint32_t CModePageBackEEPROM::GetSignatureNumber() const {
    return SignatureNumberAt(*this, 95);
}

void CModePageBackEEPROM::SetProductionSignature(const std::string& text) {
    for (std::size_t i = 0; i < 4; ++i)
        Set8(95 + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

void CModePageBackEEPROM::SetProductionDate(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
    Set16(99, year);
    Set8(101, month);
    Set8(102, day);
}

SBackEEPROMTable CModePageBackEEPROM::GetTable() const {
    SBackEEPROMTable table;
    for (int i = 0; i < 16; ++i) {
        table.columnA[Index(i)] = GetColumnA(i);
        table.columnB[Index(i)] = GetColumnB(i);
        table.columnC[Index(i)] = GetColumnC(i);
    }
    table.piezo1 = GetPiezoStuff(0);
    table.piezo2 = GetPiezoStuff(1);
    table.valid = (GetTableFlags() & 1) != 0;
    table.secondForm = (GetTableFlags() & 2) != 0;
    return table;
}

void CModePageBackEEPROM::SetTable(const SBackEEPROMTable& table) {
    for (int i = 0; i < 16; ++i) {
        SetColumnA(i, table.columnA[Index(i)]);
        SetColumnB(i, table.columnB[Index(i)]);
        SetColumnC(i, table.columnC[Index(i)]);
    }
    SetPiezoStuff(0, table.piezo1);
    SetPiezoStuff(1, table.piezo2);
    Set8(125, static_cast<std::uint8_t>((table.valid ? 1 : 0) | (table.secondForm ? 2 : 0)));
    Set8(126, 0);
}

std::uint16_t CModePageBackEEPROM::ComputeCheckSum() const {
    std::uint16_t sum = 0;
    for (std::size_t i = kCheckSumFirst; i <= kCheckSumLast; ++i)
        sum = static_cast<std::uint16_t>(sum + Get8(i));
    return sum;
}

void CModePageBackEEPROM::UpdateCheckSum() {
    Set16(140, ComputeCheckSum());
}

bool CModePageBackEEPROM::IsProgrammed() const {
    for (std::size_t i = 8; i <= 102; ++i)
        if (Get8(i, 0xFF) != 0xFF)
            return true;
    return false;
}

void CModePageBackEEPROM::SetAllStatistics(const std::array<std::uint32_t, 5>& values) {
    if (values[0] == 0)
        for (std::size_t i = 127; i <= 139; ++i)
            Set8(i, 0);
    for (int i = 0; i < 5; ++i)
        SetStatistics(i, values[Index(i)]);
}

CModePageEEPROM::CModePageEEPROM(bool shortForm)
    : CModePage(kPageEEPROM, shortForm ? 64 : 0), m_shortForm(shortForm) {}

std::string CModePageEEPROM::GetProductionSignature() const {
    return SignatureAt(*this, 7);
}

std::uint32_t CModePageEEPROM::GetSignatureNumber() const {
    return SignatureNumberAt(*this, 7);
}

void CModePageEEPROM::SetProductionSignature(const std::string& text) {
    for (std::size_t i = 0; i < 4; ++i)
        Set8(7 + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

void CModePageEEPROM::SetProductionDate(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
    Set16(11, year);
    Set8(13, month);
    Set8(14, day);
}

void CModePageEEPROM::ClearStatistics() {
    for (std::size_t i = 0; i < 3; ++i)
        Set32(52 + 4 * i, 0);
}

bool CModePageEEPROM::GetTable(SEEPROMTable& table) const {
    if (m_shortForm || GetLength() < 158 || !Holds(149, 1))
        return false;
    for (std::size_t i = 0; i < 16; ++i) {
        table.columnA[i] = Get16(64 + 2 * i);
        table.columnB[i] = Get16(96 + 2 * i);
        table.columnC[i] = Get8(128 + i);
    }
    for (std::size_t i = 0; i < 3; ++i)
        table.values[i] = Get16(144 + 2 * i);
    return true;
}

CModePageLeicaEEPROM::CModePageLeicaEEPROM() : CModePage(kPageEEPROM, 64) {}

std::string CModePageLeicaEEPROM::GetProductionSignature() const {
    return SignatureAt(*this, 7);
}

std::uint32_t CModePageLeicaEEPROM::GetSignatureNumber() const {
    return SignatureNumberAt(*this, 7);
}

void CModePageLeicaEEPROM::SetProductionSignature(const std::string& text) {
    for (std::size_t i = 0; i < 4; ++i)
        Set8(7 + i, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

void CModePageLeicaEEPROM::SetProductionDate(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
    Set16(11, year);
    Set8(13, month);
    Set8(14, day);
}

void CModePageLeicaEEPROM::ClearStatistics() {
    for (std::size_t i = 0; i < 3; ++i)
        Set32(52 + 4 * i, 0);
}

std::uint16_t CModePageLeicaEEPROM::ComputeCheckSum() const {
    std::uint16_t sum = 0;
    for (std::size_t i = 4; i <= 48; ++i)
        sum = static_cast<std::uint16_t>(sum + Get8(i));
    return sum;
}

void CModePageLeicaEEPROM::Erase() {
    for (std::size_t i = 3; i <= 63; ++i)
        Set8(i, 0xFF);
}
