#include "camera/commands/ModePageStatus.h"

#include <algorithm>
#include <cstring>

#include "imagefiles/K40Date.h"

namespace {

// The clock of both status pages: year (16-bit), month, day, hour, minute, second at 8 to 14.
constexpr std::size_t kClockOffset = 8;

} // namespace

CModePageShortStatus::CModePageShortStatus(std::uint16_t length) : CModePage(kPageStatus, length) {}

void CModePageShortStatus::CopyStatusFrom(const CModePageShortStatus& other) {
    std::uint8_t* to = GetData();
    const std::uint8_t* from = other.GetData();
    if (to == nullptr || from == nullptr)
        return;
    const std::size_t count = std::min<std::size_t>({15, GetCapacity(), other.GetCapacity()});
    std::memcpy(to, from, count);
}

void CModePageShortStatus::ClearState() {
    Set32(4, 0);
}

CModePageStatus::CModePageStatus(bool withADCVoltage) : CModePageShortStatus(withADCVoltage ? 28 : 24) {}

CK40_Date CModePageStatus::GetDate() const {
    CK40_Date date;
    date.Set(Get16(kClockOffset), Get8(kClockOffset + 2), Get8(kClockOffset + 3), Get8(kClockOffset + 4),
             Get8(kClockOffset + 5), Get8(kClockOffset + 6));
    return date;
}

void CModePageStatus::SetDate(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                              std::uint8_t minute, std::uint8_t second) {
    Set16(kClockOffset, year);
    Set8(kClockOffset + 2, month);
    Set8(kClockOffset + 3, day);
    Set8(kClockOffset + 4, hour);
    Set8(kClockOffset + 5, minute);
    Set8(kClockOffset + 6, second);
}

std::int16_t CModePageStatus::GetOrientation() const {
    const auto value = static_cast<std::int16_t>(Get16(15));
    if (value >= -23040)
        return value;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value + 0xA600));
}

std::uint16_t CModePageStatus::GetTemperature(int index) const {
    return index == 0 || index == 1 ? Get16(19 + 2 * index) : 0;
}

std::uint8_t CModePageStatus::GetAdapter() const {
    return GetVersion() == 0 ? 4 : Get8(23);
}

CModePageStatus2::CModePageStatus2(bool variable) : CModePage(kPageStatus, variable ? 0 : 39) {}

CK40_Date CModePageStatus2::GetDate() const {
    CK40_Date date;
    date.Set(Get16(kClockOffset), Get8(kClockOffset + 2), Get8(kClockOffset + 3), Get8(kClockOffset + 4),
             Get8(kClockOffset + 5), Get8(kClockOffset + 6));
    return date;
}

void CModePageStatus2::SetDate(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                               std::uint8_t minute, std::uint8_t second) {
    Set16(kClockOffset, year);
    Set8(kClockOffset + 2, month);
    Set8(kClockOffset + 3, day);
    Set8(kClockOffset + 4, hour);
    Set8(kClockOffset + 5, minute);
    Set8(kClockOffset + 6, second);
}

std::int32_t CModePageStatus2::GetOrientation() const {
    return static_cast<std::int16_t>(Get16(15)) * 64;
}

double CModePageStatus2::GetVoltage(int index) const {
    return index >= 0 && index < 8 ? Get16(23 + 2 * index) * 0.001 : 0.0;
}
