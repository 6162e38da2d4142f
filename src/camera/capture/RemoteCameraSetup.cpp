#include "camera/capture/RemoteCameraSetup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/DateTime.h"

namespace {

bool IsLeapYear(long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

long DaysInMonth(long year, long month) {
    static const long days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year))
        return 29;
    return days[month - 1];
}

// A field read with base-10 strtol: non-numeric text gives 0; far out-of-range numbers
// saturate, which the range checks refuse.
long ReadClockField(const std::string& field) {
    errno = 0;
    const long value = std::strtol(field.c_str(), nullptr, 10);
    return value;
}

} // namespace

bool ParseRemoteCameraClock(const std::string& text, CDateTime& clock, std::string& why) {
    if (text.empty()) {
        why = "empty clock text";
        return false;
    }
    long fields[6] = {0, 0, 0, 0, 0, 0};
    std::size_t start = 0;
    for (int i = 0; i < 6 && start <= text.size(); ++i) {
        if (i == 5) {
            fields[i] = ReadClockField(text.substr(start));
            break;
        }
        const std::size_t colon = text.find(':', start);
        if (colon == std::string::npos) {
            fields[i] = ReadClockField(text.substr(start));
            break;
        }
        fields[i] = ReadClockField(text.substr(start, colon - start));
        start = colon + 1;
    }
    const long year = fields[0], month = fields[1], day = fields[2];
    const long hour = fields[3], minute = fields[4], second = fields[5];
    char reason[96];
    if (year < 0 || year > 32767)
        std::snprintf(reason, sizeof reason, "year %ld out of range", year);
    else if (month < 1 || month > 12)
        std::snprintf(reason, sizeof reason, "month %ld out of range", month);
    else if (day < 0 || day > DaysInMonth(year, month))
        std::snprintf(reason, sizeof reason, "day %ld not in month %ld", day, month);
    else if (hour < 0 || hour > 23)
        std::snprintf(reason, sizeof reason, "hour %ld out of range", hour);
    else if (minute < 0 || minute > 59)
        std::snprintf(reason, sizeof reason, "minute %ld out of range", minute);
    else if (second < 0 || second > 59)
        std::snprintf(reason, sizeof reason, "second %ld out of range", second);
    else {
        clock = CDateTime(static_cast<std::int16_t>(year), static_cast<std::uint8_t>(month),
                          static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(hour),
                          static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second));
        why.clear();
        return true;
    }
    why = reason;
    return false;
}

std::string FormatRemoteCameraClock(const CDateTime& clock) {
    char text[64];
    std::snprintf(text, sizeof text, "%u:%u:%u:%u:%u:%u", static_cast<unsigned>(clock.GetYear()),
                  static_cast<unsigned>(clock.GetMonth()), static_cast<unsigned>(clock.GetDay()),
                  static_cast<unsigned>(clock.GetHour()), static_cast<unsigned>(clock.GetMinute()),
                  static_cast<unsigned>(clock.GetSecond()));
    return text;
}

SRemoteCaptureTypeStep DecideRemoteCaptureType(long requested, int current, bool liveVideo, int selection) {
    SRemoteCaptureTypeStep step;
    if (!IsRemoteCaptureType(requested))
        return step;
    const int type = static_cast<int>(requested);
    step.action = SRemoteCaptureTypeStep::eApply;
    if (type != current) {
        step.liveVideo = type == kRemoteLiveVideoType;
        step.type = step.liveVideo ? 0 : type;
        return step;
    }
    step.type = type;
    if (type != 0) {
        if ((type == 1 || type == 2) && liveVideo)
            return step; // the mark is cleared
        step.action = SRemoteCaptureTypeStep::eNothing;
        step.liveVideo = liveVideo;
        return step;
    }
    if (selection == 0)
        return step;
    if (selection == 1 && liveVideo)
        return step;
    step.action = SRemoteCaptureTypeStep::eNothing;
    step.liveVideo = liveVideo;
    return step;
}
