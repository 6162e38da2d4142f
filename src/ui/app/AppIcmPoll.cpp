// The monitor profile poll: a worker at the lowest priority asks for the monitor profile of
// the current display at most every ten seconds while the user interface is idle, and tells
// the preview window when the profile's name changed. Work that must not overlap a poll
// brackets itself with SuspendICMPoll and ResumeICMPoll.
#include "core/AppState.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "platform/Clock.h"
#include "tasks/ThreadManager.h"
#include "ui/app/App.h"
#include "ui/app/IcmPoll.h"
#include "ui/frame/PreviewLinks.h"

namespace {

constexpr int kICMPollThreadPriority = -2;

std::mutex ICMPollMutex;
// The names are written by the poll thread while it holds the poll mutex; the lock lets
// other threads read them whole.
std::mutex gProfileNameLock;
std::u16string CurrentMonitorProfileName;
std::u16string PolledMonitorProfileName;

std::u16string IcmPollLowerCase(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    return text;
}

std::u16string ReadScreenProfileName() {
    return GetAssociateColorProfileFromCurrentDevice(true);
}

// Counter changes under the critical section.
void SuspendCounter(CIcmPollState& state) {
    std::lock_guard lock(state.m_section);
    while (state.m_allowed.load() > 0)
        state.m_allowed.fetch_sub(1);
}

void AllowCounter(CIcmPollState& state) {
    std::lock_guard lock(state.m_section);
    while (state.m_allowed.load() < 1)
        state.m_allowed.fetch_add(1);
}

} // namespace

// --- the state ---

CIcmPollState::~CIcmPollState() {
    StopThread();
}

void CIcmPollState::StopThread() {
    m_stop.store(true);
    SetEvent();
    std::unique_lock lock(m_endLock);
    m_ended.wait(lock, [this] { return !m_running.load(); });
}

void CIcmPollState::CreateEvent() {
    std::lock_guard lock(m_eventLock);
    m_eventExists = true;
    m_signalled = false;
    m_eventChanged.notify_all();
}

void CIcmPollState::CloseEvent() {
    std::lock_guard lock(m_eventLock);
    m_eventExists = false;
    m_signalled = false;
    m_eventChanged.notify_all();
}

bool CIcmPollState::HasEvent() {
    std::lock_guard lock(m_eventLock);
    return m_eventExists;
}

bool CIcmPollState::SetEvent() {
    std::lock_guard lock(m_eventLock);
    // A waiter also looks at the stop flag, so it is woken even without an event.
    m_eventChanged.notify_all();
    if (!m_eventExists)
        return false;
    m_signalled = true;
    return true;
}

void CIcmPollState::ResetEvent() {
    std::lock_guard lock(m_eventLock);
    m_signalled = false;
}

bool CIcmPollState::WaitEvent() {
    std::unique_lock lock(m_eventLock);
    // Without an event (between a restart's close and create) the thread waits for one.
    m_eventChanged.wait(lock, [this] { return (m_eventExists && m_signalled) || m_stop.load(); });
    return m_eventExists && m_signalled;
}

std::mutex& GetICMPollMutex() {
    return ICMPollMutex;
}

std::u16string GetCurrentMonitorProfileName() {
    std::lock_guard lock(gProfileNameLock);
    return CurrentMonitorProfileName;
}

void SetCurrentMonitorProfileName(const std::u16string& name) {
    std::lock_guard lock(gProfileNameLock);
    CurrentMonitorProfileName = name;
}

std::u16string GetPolledMonitorProfileName() {
    std::lock_guard lock(gProfileNameLock);
    return PolledMonitorProfileName;
}

// --- the application's side ---

bool CApp::InitICMPollEvent() {
    if (IsRestartInProgress())
        m_icmPoll.CloseEvent();
    m_icmPoll.CreateEvent();
    return m_icmPoll.HasEvent();
}

void CApp::CreateICMPollThread() {
    if (m_icmPoll.m_thread.load() != nullptr || m_icmPoll.m_running.load())
        return;
    m_icmPoll.m_stop.store(false);
    m_icmPoll.m_running.store(true);
    ThreadHandle handle = nullptr;
    if (StartManagedThread(&handle, "CPreview::CreateICMPollThread", &CApp::ICMPollThread, nullptr, this,
                           kICMPollThreadPriority, 0) == nullptr) {
        m_icmPoll.m_running.store(false);
        return;
    }
    if (m_icmPoll.m_running.load())
        m_icmPoll.m_thread.store(handle);
}

void CApp::StopICMPollThread() {
    m_icmPoll.StopThread();
    m_icmPoll.CloseEvent();
}

void CApp::SetPreviewView(IPreviewViewLink* view) {
    // Every use of the view on the poll thread happens under the poll mutex.
    std::lock_guard lock(GetICMPollMutex());
    m_pPreviewView.Set(view);
}

void CApp::ResetColorManagerForCapture() {
    CImageData* data = GetImageData();
    if (auto* colors = data ? dynamic_cast<CICMColorManager*>(data->GetColorManager()) : nullptr)
        colors->ResetProfileCache(true);
}

bool CApp::SuspendICMPoll(bool wait) {
    SuspendCounter(m_icmPoll);
    if (!wait)
        return true;
    // The poll in progress holds the mutex until it is done.
    std::lock_guard lock(GetICMPollMutex());
    return true;
}

void CApp::ResumeICMPoll() {
    AllowCounter(m_icmPoll);
}

bool CApp::TriggerICMPoll() {
    return m_icmPoll.SetEvent();
}

void CApp::PollMonitorProfileWhenIdle() {
    if (IsAppQuitting() || m_icmPoll.m_allowed.load() <= 0)
        return;
    const std::int64_t now = m_icmPoll.m_tickSource ? m_icmPoll.m_tickSource() : static_cast<std::int64_t>(GetTickCount());
    if (now - m_icmPoll.m_lastTick.load() < kICMPollIntervalMs || !IsUIIdle())
        return;
    std::unique_lock lock(GetICMPollMutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return;
    lock.unlock();
    TriggerICMPoll();
    m_icmPoll.m_lastTick.store(now);
}

void CApp::PollMonitorProfileOnce() {
    std::lock_guard lock(GetICMPollMutex());
    TraceLog(eTraceColorManager, "ICMPollThread: Calling GetAssociateColorProfileFromCurrentDevice");
    try {
        const std::u16string name = m_icmPoll.m_profileReader ? m_icmPoll.m_profileReader() : ReadScreenProfileName();
        bool changed = false;
        {
            std::lock_guard names(gProfileNameLock);
            PolledMonitorProfileName = name;
            changed = !IsAppQuitting() && IcmPollLowerCase(name) != IcmPollLowerCase(CurrentMonitorProfileName);
            if (changed)
                CurrentMonitorProfileName = name;
        }
        if (changed) {
            if (m_icmPoll.m_changeSink) {
                m_icmPoll.m_changeSink();
            } else if (IPreviewWindowLink* preview = GetPreviewWindowLink()) {
                preview->PostMessage(kMonitorProfileChangedMessage, 0, 0);
            }
        }
    } catch (...) {
        // The next poll tries again.
    }
}

std::uint32_t CApp::ICMPollThread(void* param) {
    auto* app = static_cast<CApp*>(param);
    CIcmPollState& state = app->m_icmPoll;
    const auto leaving = [&state] { return IsAppQuitting() || state.m_stop.load(); };
    SuspendCounter(state);
    {
        std::lock_guard lock(GetICMPollMutex());
        try {
            std::lock_guard names(gProfileNameLock);
            if (CurrentMonitorProfileName.empty())
                CurrentMonitorProfileName = state.m_profileReader ? state.m_profileReader() : ReadScreenProfileName();
            PolledMonitorProfileName = CurrentMonitorProfileName;
        } catch (...) {
        }
    }
    while (!leaving()) {
        AllowCounter(state);
        if (!state.WaitEvent())
            continue;
        // Reset as soon as it is taken: a trigger that comes during the poll asks for another
        // one instead of being cleared unseen.
        state.ResetEvent();
        SuspendCounter(state);
        if (leaving())
            break;
        if (IsUIIdle())
            app->PollMonitorProfileOnce();
        if (leaving())
            break;
        AllowCounter(state);
    }
    state.m_thread.store(nullptr);
    ExitManagedThread(0, false);
    {
        std::lock_guard lock(state.m_endLock);
        state.m_running.store(false);
    }
    state.m_ended.notify_all();
    return 0;
}
