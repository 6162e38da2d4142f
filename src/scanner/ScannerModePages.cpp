#include "scanner/ScannerModePages.h"

#include <cstring>

namespace {

// Page offset of a wire offset.
constexpr std::size_t At(std::size_t wireOffset) {
    return wireOffset - CModePage::kHeaderSize;
}

bool ValidColour(int colour) {
    return colour >= 0 && colour < 3;
}

constexpr std::uint32_t kCCDEmptyLength = 35;
constexpr std::uint32_t kFocusEmptyLength = 12;
constexpr std::size_t kConfField = 11;

} // namespace

std::uint16_t CModePageMainboard::GetShutter(int colour) const {
    return ValidColour(colour) ? Get16(At(13) + 2 * static_cast<std::size_t>(colour)) : 0;
}

void CModePageMainboard::SetShutter(int colour, std::uint16_t value) {
    if (ValidColour(colour))
        Set16(At(13) + 2 * static_cast<std::size_t>(colour), value);
}

std::uint16_t CModePageMainboard::GetOffset(int colour) const {
    return ValidColour(colour) ? Get16(At(19) + 2 * static_cast<std::size_t>(colour)) : 0;
}

void CModePageMainboard::SetOffset(int colour, std::uint16_t value) {
    if (ValidColour(colour))
        Set16(At(19) + 2 * static_cast<std::size_t>(colour), value);
}

// ---- CCD ----

CModePageCCD::CModePageCCD() : CModePage(0x21, 0) {
    CModePageCCD::SetDefaults();
}

void CModePageCCD::SetDefaults() {
    if (Resize(kCCDEmptyLength) != 0)
        return;
    std::memset(GetData() + 11, 0, kCCDEmptyLength - 11);
    SetCCDCenter(4000);
    SetSecondWord(0);
}

std::uint16_t CModePageCCD::GetFaultCount(int colour) const {
    return ValidColour(colour) ? Get16(At(15) + 2 * static_cast<std::size_t>(colour)) : 0;
}

std::int16_t CModePageCCD::PackFaults(const SPixelFaults& faults) {
    // Walk the list once to check that its counts match its length.
    const std::vector<std::int16_t>& list = faults.list;
    std::array<std::size_t, 3> counts{};
    std::size_t at = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        if (at >= list.size() || list[at] < 0)
            return 1;
        counts[c] = static_cast<std::size_t>(list[at]);
        at += 1 + 2 * counts[c];
    }
    if (at + 1 != list.size())
        return 1;
    const std::size_t total = counts[0] + counts[1] + counts[2];
    const std::size_t length = kCCDEmptyLength + 4 * total;
    if (length > 0xFFFFu + kHeaderSize || Resize(static_cast<std::uint32_t>(length)) != 0)
        return 1;
    std::size_t wire = 21;
    std::size_t from = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        Set16(At(15) + 2 * c, static_cast<std::uint16_t>(counts[c]));
        Set16(At(wire), static_cast<std::uint16_t>(faults.largest[c]));
        Set16(At(wire + 2), static_cast<std::uint16_t>(faults.limit[c]));
        wire += 4;
        ++from; // the count
        for (std::size_t i = 0; i < 2 * counts[c]; ++i, wire += 2)
            Set16(At(wire), static_cast<std::uint16_t>(list[from++]));
    }
    Set16(At(wire), static_cast<std::uint16_t>(list[from]));
    return 0;
}

bool CModePageCCD::UnpackFaults(SPixelFaults& faults) const {
    faults = SPixelFaults{};
    std::size_t total = 0;
    for (int c = 0; c < 3; ++c)
        total += GetFaultCount(c);
    if (!Holds(At(kCCDEmptyLength - 2), 2) || !Holds(At(kCCDEmptyLength + 4 * total - 2), 2))
        return false;
    std::vector<std::int16_t> list;
    list.reserve(4 + 2 * total);
    std::size_t wire = 21;
    for (int c = 0; c < 3; ++c) {
        const std::uint16_t count = GetFaultCount(c);
        faults.largest[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(Get16(At(wire)));
        faults.limit[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(Get16(At(wire + 2)));
        wire += 4;
        list.push_back(static_cast<std::int16_t>(count));
        for (std::size_t i = 0; i < 2u * count; ++i, wire += 2)
            list.push_back(static_cast<std::int16_t>(Get16(At(wire))));
    }
    list.push_back(static_cast<std::int16_t>(Get16(At(wire))));
    faults.list = std::move(list);
    return true;
}

// ---- Drum ----

CModePageDrum::CModePageDrum() : CModePage(0x22, 91) {
    CModePageDrum::SetDefaults();
}

void CModePageDrum::SetDefaults() {
    if (GetLength() < GetFixedLength() + kHeaderSize && Resize(GetFixedLength() + kHeaderSize) != 0)
        return;
    for (std::size_t wire = 11; wire <= 31; wire += 4)
        Set32(At(wire), 0xFFFFFFFFu);
}

std::int32_t CModePageDrum::GetPosition(EDrumPosition field) const {
    return static_cast<std::int32_t>(Get32(At(static_cast<std::size_t>(field))));
}

void CModePageDrum::SetPosition(EDrumPosition field, std::int32_t value) {
    if (field == EDrumPosition::eTransportA || field == EDrumPosition::eTransportB)
        return;
    Set32(At(static_cast<std::size_t>(field)), static_cast<std::uint32_t>(value));
}

namespace {

// The wire offset of a drum value in a film format's set; 0 for a field the sets do not hold.
std::size_t FormatSetOffset(bool format7, EDrumPosition field) {
    switch (field) {
    case EDrumPosition::eHome:
    case EDrumPosition::eWhiteCalibration:
    case EDrumPosition::eBlackCalibration:
    case EDrumPosition::eFrameID:
        return (format7 ? 67u : 83u) + (static_cast<std::size_t>(field) - static_cast<std::size_t>(EDrumPosition::eHome));
    default:
        return 0;
    }
}

} // namespace

std::int32_t CModePageDrum::GetFormatPosition(bool format7, EDrumPosition field) const {
    const std::size_t wire = FormatSetOffset(format7, field);
    return wire ? static_cast<std::int32_t>(Get32(At(wire))) : 0;
}

void CModePageDrum::SetFormatPosition(bool format7, EDrumPosition field, std::int32_t value) {
    if (const std::size_t wire = FormatSetOffset(format7, field))
        Set32(At(wire), static_cast<std::uint32_t>(value));
}

// ---- Focus ----

CModePageFocus::CModePageFocus() : CModePage(0x23, 0) {
    CModePageFocus::SetDefaults();
}

void CModePageFocus::SetDefaults() {
    if (Resize(kFocusEmptyLength) == 0)
        Set8(At(11), 0);
}

int CModePageFocus::GetUsableEntryCount() const {
    const std::uint32_t length = GetLength();
    const std::uint32_t held = length > kFocusEmptyLength ? (length - kFocusEmptyLength) / 12 : 0;
    return static_cast<int>(std::min<std::uint32_t>(GetEntryCount(), held));
}

std::int16_t CModePageFocus::SetEntryCount(std::uint8_t count) {
    if (Resize(kFocusEmptyLength + 12u * count) != 0)
        return 1;
    Set8(At(11), count);
    return 0;
}

std::int32_t CModePageFocus::GetEntryValue(int entry, int value) const {
    if (entry < 0 || value < 0 || value > 2)
        return 0;
    return static_cast<std::int32_t>(Get32(At(12 + 12 * static_cast<std::size_t>(entry) + 4 * static_cast<std::size_t>(value))));
}

void CModePageFocus::SetEntryValue(int entry, int value, std::int32_t number) {
    if (entry < 0 || value < 0 || value > 2)
        return;
    Set32(At(12 + 12 * static_cast<std::size_t>(entry) + 4 * static_cast<std::size_t>(value)),
          static_cast<std::uint32_t>(number));
}

// ---- MotorConv ----

std::uint16_t CModePageMotorConv::GetWord(int index) const {
    return index >= 0 && index < 10 ? Get16(At(11) + 2 * static_cast<std::size_t>(index)) : 0;
}

// ---- Conf ----

CModePageConf::CModePageConf() : CModePage(0x26, 47) {
    CModePageConf::SetDefaults();
}

void CModePageConf::SetDefaults() {
    if (GetLength() < GetFixedLength() + kHeaderSize && Resize(GetFixedLength() + kHeaderSize) != 0)
        return;
    SetText(EConfText::eIdentity, "----------");
    SetText(EConfText::eScannerSerial, "");
    SetText(EConfText::eMainBoardSerial, "");
    SetText(EConfText::eCCDSerial, "");
}

std::string CModePageConf::GetText(EConfText field) const {
    const std::size_t wire = static_cast<std::size_t>(field);
    std::string text;
    for (std::size_t i = 0; i < kConfField && Holds(At(wire + i), 1); ++i) {
        const char ch = static_cast<char>(GetData()[wire + i]);
        if (ch == '\0')
            break;
        text += ch;
    }
    return text;
}

void CModePageConf::SetText(EConfText field, const std::string& text) {
    const std::size_t wire = static_cast<std::size_t>(field);
    for (std::size_t i = 0; i < kConfField; ++i)
        Set8(At(wire + i), i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}
