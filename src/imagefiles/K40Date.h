// CK40_Date: the date and time that the camera backs write into their card records.
// A new date is 2002-08-19 13:21:58, the backs' own default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Streamable.h"

class CK40RecordReader;
class CK40RecordWriter;

class CK40_Date : public CStreamable {
public:
    CK40_Date() = default;
    CK40_Date(const CK40_Date&) = default;
    CK40_Date& operator=(const CK40_Date&) = default;
    ~CK40_Date() override = default;

    // Binary form: the year (16-bit), then month, day, hour, minute and second, one byte
    // each; no version byte.
    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    std::int8_t GetVersion() override { return 1; }
    // Keyed form: "streamableVersion", "Year", "Month", "Day", "Hour", "min", "sec".
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    void Set(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
             std::uint8_t second);
    // Takes the first six runs of decimal digits of the text as year, month, day, hour,
    // minute and second ("2004:05:06 07:08:09"); with fewer than six the date stays.
    void ParseText(std::string_view text);

    // The 7-byte record form (year 16-bit, then month, day, hour, minute, second) at a
    // running position of a card record; false, nothing read or written and the position
    // unmoved when the record ends before it.
    bool ReadRecord(const CK40RecordReader& record, std::size_t& position);
    bool WriteRecord(CK40RecordWriter& record, std::size_t& position) const;
    static constexpr std::size_t kRecordSize = 7;

    bool operator==(const CK40_Date& other) const;
    std::uint16_t GetYear() const { return m_year; }

    std::uint16_t m_year = 2002;
    std::uint8_t m_month = 8;
    std::uint8_t m_day = 19;
    std::uint8_t m_hour = 13;
    std::uint8_t m_minute = 21;
    std::uint8_t m_second = 58;
};
