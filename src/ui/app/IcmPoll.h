// The state of the monitor profile poll that the application object holds: the counter that
// allows or suspends polling, the manual-reset event the poll thread waits on, the tick of
// the last trigger and the thread's handle. The process-wide poll mutex and the two profile
// names live in AppIcmPoll.cpp.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

struct ThreadHandleTag;

// Idle rounds trigger a poll no sooner than this after the previous trigger.
inline constexpr std::int64_t kICMPollIntervalMs = 10000;

class CIcmPollState {
public:
    CIcmPollState() = default;
    CIcmPollState(const CIcmPollState&) = delete;
    CIcmPollState& operator=(const CIcmPollState&) = delete;
    // A poll thread still running is stopped and waited for.
    ~CIcmPollState();
    // Wakes the poll thread, lets it leave its loop and waits until it has.
    void StopThread();
    // The manual-reset event: set stays set until reset; Wait returns false when the event
    // does not exist.
    void CreateEvent();
    void CloseEvent();
    bool HasEvent();
    bool SetEvent();
    void ResetEvent();
    bool WaitEvent();

    // The poll critical section guards the changes of the counter.
    std::mutex m_section;
    std::atomic<int> m_allowed{0};
    std::atomic<std::int64_t> m_lastTick{0};
    std::atomic<ThreadHandleTag*> m_thread{nullptr};
    // Set when the thread must leave (besides the quitting flag); the thread's end is
    // announced through m_ended.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::mutex m_endLock;
    std::condition_variable m_ended;
    // Seams: the monitor profile name of the current device and the tick count.
    std::function<std::u16string()> m_profileReader;
    std::function<std::int64_t()> m_tickSource;
    // Where the change goes (the preview window's 30317 unless set).
    std::function<void()> m_changeSink;

private:
    std::mutex m_eventLock;
    std::condition_variable m_eventChanged;
    bool m_eventExists = false;
    bool m_signalled = false;
};

// The process-wide poll mutex, held during one poll.
std::mutex& GetICMPollMutex();
// The stored profile name (the one the preview was told about) and the latest polled one.
std::u16string GetCurrentMonitorProfileName();
void SetCurrentMonitorProfileName(const std::u16string& name);
std::u16string GetPolledMonitorProfileName();
// The first colour profile associated with the current device (empty without a colour
// manager or a scanner reached through the scanner driver); it becomes the colour manager's
// current device profile name. countAsBusy marks the lookup for the poll.
std::u16string GetAssociateColorProfileFromCurrentDevice(bool countAsBusy);
bool IsColorProfileLookupRunning();
