// The system clock through the C library and POSIX.
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/Clock.h"

SLocalTime GetLocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    SLocalTime result;
    if (localtime_r(&now, &local) == nullptr) {
        return result;
    }
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    return result;
}

std::uint32_t GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto milliseconds =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(milliseconds);
}

std::uint32_t CMillisecondClock::Now() {
    return GetTickCount();
}

void CMillisecondClock::Sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

CMillisecondClock* GetSystemMillisecondClock() {
    static CMillisecondClock clock;
    return &clock;
}
