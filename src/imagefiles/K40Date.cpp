#include "imagefiles/K40Date.h"

#include <array>

#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "imagefiles/K40RecordLayout.h"
#include "tables/K40RecordKeys.h"

bool CK40_Date::ReadFromStream(CStream* stream) {
    m_year = static_cast<std::uint16_t>(ReadShort(stream));
    m_month = ReadByte(stream);
    m_day = ReadByte(stream);
    m_hour = ReadByte(stream);
    m_minute = ReadByte(stream);
    m_second = ReadByte(stream);
    return true;
}

void CK40_Date::WriteToStream(CStream* stream) {
    WriteShort(stream, static_cast<std::int16_t>(m_year));
    WriteByte(stream, m_month);
    WriteByte(stream, m_day);
    WriteByte(stream, m_hour);
    WriteByte(stream, m_minute);
    WriteByte(stream, m_second);
}

int CK40_Date::Encode(CKeyCoder* coder) {
    try {
        coder->WriteLong(kStreamableVersionKey, GetVersion());
        coder->WriteLong(kK40DateYearKey, m_year);
        coder->WriteLong(kK40DateMonthKey, m_month);
        coder->WriteLong(kK40DateDayKey, m_day);
        coder->WriteLong(kK40DateHourKey, m_hour);
        coder->WriteLong(kK40DateMinuteKey, m_minute);
        coder->WriteLong(kK40DateSecondKey, m_second);
    } catch (...) {
        // What was written stays written.
    }
    return 0;
}

int CK40_Date::Decode(CKeyCoder* coder) {
    try {
        m_storedVersion = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey) & 0xFF);
        m_year = static_cast<std::uint16_t>(coder->ReadLong(kK40DateYearKey));
        m_month = static_cast<std::uint8_t>(coder->ReadLong(kK40DateMonthKey));
        m_day = static_cast<std::uint8_t>(coder->ReadLong(kK40DateDayKey));
        m_hour = static_cast<std::uint8_t>(coder->ReadLong(kK40DateHourKey));
        m_minute = static_cast<std::uint8_t>(coder->ReadLong(kK40DateMinuteKey));
        m_second = static_cast<std::uint8_t>(coder->ReadLong(kK40DateSecondKey));
    } catch (...) {
        // The fields read so far keep their new values.
    }
    return 0;
}

void CK40_Date::Set(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                    std::uint8_t minute, std::uint8_t second) {
    m_year = year;
    m_month = month;
    m_day = day;
    m_hour = hour;
    m_minute = minute;
    m_second = second;
}

void CK40_Date::ParseText(std::string_view text) {
    std::array<unsigned long, 6> numbers{};
    std::size_t found = 0;
    std::size_t i = 0;
    while (found < numbers.size() && i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        unsigned long number = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            if (number < 100000000UL)
                number = number * 10 + static_cast<unsigned long>(text[i] - '0');
        numbers[found++] = number;
    }
    if (found < numbers.size())
        return;
    Set(static_cast<std::uint16_t>(numbers[0]), static_cast<std::uint8_t>(numbers[1]),
        static_cast<std::uint8_t>(numbers[2]), static_cast<std::uint8_t>(numbers[3]),
        static_cast<std::uint8_t>(numbers[4]), static_cast<std::uint8_t>(numbers[5]));
}

bool CK40_Date::operator==(const CK40_Date& other) const {
    return m_year == other.m_year && m_month == other.m_month && m_day == other.m_day &&
           m_hour == other.m_hour && m_minute == other.m_minute && m_second == other.m_second;
}

bool CK40_Date::ReadRecord(const CK40RecordReader& record, std::size_t& position) {
    if (!record.Fits(position, kRecordSize))
        return false;
    m_year = record.Word(position);
    m_month = record.Byte(position + 2);
    m_day = record.Byte(position + 3);
    m_hour = record.Byte(position + 4);
    m_minute = record.Byte(position + 5);
    m_second = record.Byte(position + 6);
    position += kRecordSize;
    return true;
}

bool CK40_Date::WriteRecord(CK40RecordWriter& record, std::size_t& position) const {
    if (!record.Fits(position, kRecordSize))
        return false;
    record.SetWord(position, m_year);
    record.SetByte(position + 2, m_month);
    record.SetByte(position + 3, m_day);
    record.SetByte(position + 4, m_hour);
    record.SetByte(position + 5, m_minute);
    record.SetByte(position + 6, m_second);
    position += kRecordSize;
    return true;
}
