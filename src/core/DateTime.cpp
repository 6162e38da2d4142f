// CDateTime: binary and keyed forms, the current time and comparisons.
#include <ctime>

#include "platform/Clock.h"

#include "core/DateTime.h"
#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "tables/CoreRecordKeys.h"

CDateTime::CDateTime(std::int16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                     std::uint8_t minute, std::uint8_t second)
    : m_year(year), m_month(month), m_day(day), m_hour(hour), m_minute(minute), m_second(second) {}

bool CDateTime::ReadFromStream(CStream* stream) {
    m_storedVersion = static_cast<std::int8_t>(ReadByte(stream));
    m_year = ReadShort(stream);
    m_month = ReadByte(stream);
    m_day = ReadByte(stream);
    m_hour = ReadByte(stream);
    m_minute = ReadByte(stream);
    m_second = ReadByte(stream);
    if (m_storedVersion > 1) {
        ReadByte(stream); // reserved
    }
    return true;
}

void CDateTime::WriteToStream(CStream* stream) {
    WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
    WriteShort(stream, m_year);
    WriteByte(stream, m_month);
    WriteByte(stream, m_day);
    WriteByte(stream, m_hour);
    WriteByte(stream, m_minute);
    WriteByte(stream, m_second);
    WriteByte(stream, 0); // reserved
}

int CDateTime::Encode(CKeyCoder* coder) {
    coder->WriteLong(kDateTimeYearKey, m_year);
    coder->WriteLong(kDateTimeMonthKey, m_month);
    coder->WriteLong(kDateTimeDayKey, m_day);
    coder->WriteLong(kDateTimeHourKey, m_hour);
    coder->WriteLong(kDateTimeMinuteKey, m_minute);
    coder->WriteLong(kDateTimeSecondKey, m_second);
    return 0;
}

int CDateTime::Decode(CKeyCoder* coder) {
    m_year = static_cast<std::int16_t>(coder->ReadLong(kDateTimeYearKey));
    m_month = static_cast<std::uint8_t>(coder->ReadLong(kDateTimeMonthKey));
    m_day = static_cast<std::uint8_t>(coder->ReadLong(kDateTimeDayKey));
    m_hour = static_cast<std::uint8_t>(coder->ReadLong(kDateTimeHourKey));
    m_minute = static_cast<std::uint8_t>(coder->ReadLong(kDateTimeMinuteKey));
    m_second = static_cast<std::uint8_t>(coder->ReadLong(kDateTimeSecondKey));
    return 0;
}

CDateTime CDateTime::Now() {
    const SLocalTime now = GetLocalTimeNow();
    return CDateTime(static_cast<std::int16_t>(now.year), static_cast<std::uint8_t>(now.month),
                     static_cast<std::uint8_t>(now.day), static_cast<std::uint8_t>(now.hour),
                     static_cast<std::uint8_t>(now.minute), static_cast<std::uint8_t>(now.second));
}

int CDateTime::GetDateNumber() const {
    return m_year * 10000 + m_month * 100 + m_day;
}

int CDateTime::GetSecondOfDay() const {
    return m_hour * 3600 + m_minute * 60 + m_second;
}

std::int64_t CDateTime::ToTime64() const {
    if (m_day < 1 || m_day > 31 || m_month < 1 || m_month > 12 || m_year < 1900 || m_hour > 23 ||
        m_minute > 59 || m_second > 59)
        return 0;
    std::tm time{};
    time.tm_sec = m_second;
    time.tm_min = m_minute;
    time.tm_hour = m_hour;
    time.tm_mday = m_day;
    time.tm_mon = m_month - 1;
    time.tm_year = m_year - 1900;
    time.tm_isdst = -1;
    std::time_t seconds = std::mktime(&time);
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

bool CDateTime::operator==(const CDateTime& other) const {
    return GetDateNumber() == other.GetDateNumber() && GetSecondOfDay() == other.GetSecondOfDay();
}

bool CDateTime::operator<(const CDateTime& other) const {
    const int date = GetDateNumber();
    const int otherDate = other.GetDateNumber();
    if (date != otherDate) {
        return date < otherDate;
    }
    return GetSecondOfDay() < other.GetSecondOfDay();
}
