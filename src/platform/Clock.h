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

// A millisecond clock that its users read and wait through, so that a test can replace it
// and move time instead of sleeping. Differences of two readings are taken unsigned, which
// keeps them right across the wrap at 2^32.
class CMillisecondClock {
public:
    CMillisecondClock() = default;
    CMillisecondClock(const CMillisecondClock&) = delete;
    CMillisecondClock& operator=(const CMillisecondClock&) = delete;
    virtual ~CMillisecondClock() = default;

    // GetTickCount in this base.
    virtual std::uint32_t Now();
    // Lets about the given milliseconds pass; this base sleeps the calling thread.
    virtual void Sleep(std::uint32_t milliseconds);
};

// The process's system clock (the base class above).
CMillisecondClock* GetSystemMillisecondClock();
