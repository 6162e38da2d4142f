// The system clock: the current local calendar time and a millisecond tick count.
#pragma once

#include <cstdint>

// A local calendar time broken into fields, with the full year and months from 1.
struct SLocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0; // 60 for a leap second
};

// The current time in the local time zone (whole seconds).
SLocalTime GetLocalTimeNow();

// Milliseconds since an arbitrary fixed point (the system's start), wrapping at 2^32;
// steady, unaffected by changes of the wall clock.
std::uint32_t GetTickCount();
