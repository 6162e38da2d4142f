// A clock that only moves when a test (or a wait through it) moves it: each Sleep advances
// the time by the slept milliseconds at once, so waits run without sleeping. Safe to read
// and move from several threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Clock.h"

class CManualClock : public CMillisecondClock {
public:
    explicit CManualClock(std::uint32_t start = 0) : fNow(start) {}

    std::uint32_t Now() override { return fNow.load(); }
    void Sleep(std::uint32_t milliseconds) override { fNow.fetch_add(milliseconds); }

    void Set(std::uint32_t now) { fNow.store(now); }
    void Advance(std::uint32_t milliseconds) { fNow.fetch_add(milliseconds); }

private:
    std::atomic<std::uint32_t> fNow;
};
