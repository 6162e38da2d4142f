// CDateTime: a calendar date and time in local time, whole seconds, no time zone, as
// stored in image settings, capture records and logs.
#pragma once

#include <cstdint>

#include "core/Streamable.h"

class CDateTime : public CStreamable {
public:
    // Stored version 0 and every field 0.
    CDateTime() = default;
    CDateTime(std::int16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
              std::uint8_t second);
    CDateTime(const CDateTime&) = default;
    CDateTime& operator=(const CDateTime&) = default;
    ~CDateTime() override = default;

    // Binary form: version, year (16-bit), month, day, hour, minute, second and a
    // reserved 0 byte. A reader takes the reserved byte only from versions above 1, so
    // a version-1 value reads back 8 of its 9 bytes; it is stored length-prefixed.
    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    std::int8_t GetVersion() override { return 1; }
    // Keyed form: "Year", "Month", "Day", "Hour", "Minute", "Second", with no
    // "streamableVersion"; decoding leaves the stored version as it is.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    // The current local time, stored version 0.
    static CDateTime Now();

    std::int16_t GetYear() const { return m_year; }
    void SetYear(std::int16_t year) { m_year = year; }
    std::uint8_t GetMonth() const { return m_month; }
    void SetMonth(std::uint8_t month) { m_month = month; }
    std::uint8_t GetDay() const { return m_day; }
    void SetDay(std::uint8_t day) { m_day = day; }
    std::uint8_t GetHour() const { return m_hour; }
    void SetHour(std::uint8_t hour) { m_hour = hour; }
    std::uint8_t GetMinute() const { return m_minute; }
    void SetMinute(std::uint8_t minute) { m_minute = minute; }
    std::uint8_t GetSecond() const { return m_second; }
    void SetSecond(std::uint8_t second) { m_second = second; }

    // year * 10000 + month * 100 + day
    int GetDateNumber() const;
    // hour * 3600 + minute * 60 + second
    int GetSecondOfDay() const;
    // Seconds since 1 January 1970 of the date-time read as local time (daylight saving as
    // the system decides); days past the month's end run into the next month. 0 when a field
    // is out of range or the time lies before 1970.
    std::int64_t ToTime64() const;
    // The same count as the scanner's service reminder takes it: 0 for an invalid date.
    std::int64_t GetSeconds() const { return ToTime64(); }

    // Same date number and second of day; the stored version does not count.
    bool operator==(const CDateTime& other) const;
    // Earlier date, or the same date and an earlier second of the day.
    bool operator<(const CDateTime& other) const;

private:
    std::int16_t m_year = 0;
    std::uint8_t m_month = 0;
    std::uint8_t m_day = 0;
    std::uint8_t m_hour = 0;
    std::uint8_t m_minute = 0;
    std::uint8_t m_second = 0;
};
