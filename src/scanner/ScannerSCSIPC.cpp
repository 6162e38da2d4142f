#include "scanner/ScannerSCSIPC.h"

#include <atomic>
#include <new>

#include "core/DateTime.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "platform/StringConversions.h"
#include "platform/Clock.h"
#include "scanner/CatalogueFormat.h"
#include "settings/MessageFactory.h"

namespace {

std::atomic<IScannerServiceWindows*> g_serviceWindows{nullptr};

constexpr std::uint32_t kSecondsPerDay = 86400;

} // namespace

IScannerServiceWindows* GetScannerServiceWindows() {
    return g_serviceWindows.load(std::memory_order_acquire);
}

void SetScannerServiceWindows(IScannerServiceWindows* windows) {
    g_serviceWindows.store(windows, std::memory_order_release);
}

void CreateStreamFactory() {
    SetStreamFactory(nullptr);
    SetStreamFactory(new (std::nothrow) CStreamFactoryPC);
}

CScannerSCSIPC::CScannerSCSIPC(CMillisecondClock* clock)
    : fClock(clock != nullptr ? clock : GetSystemMillisecondClock()) {}

bool CScannerSCSIPC::IsKeyDown(std::uint8_t key) {
    if (key > kKeyShift)
        return false;
    // Ctrl, Alt and Delete together belong to the system: no key counts as held then.
    if (IsKeyHeld(eHeldKeyCtrl) && IsKeyHeld(eHeldKeyAlt) && IsKeyHeld(eHeldKeyDelete))
        return false;
    return IsKeyHeld(key);
}

void CScannerSCSIPC::ShowServiceWindow() {
    if (IScannerServiceWindows* windows = GetScannerServiceWindows())
        windows->ShowPreventiveMaintenanceWindow(this);
}

void CScannerSCSIPC::ScaleSamples(std::uint16_t* samples, std::uint32_t count) {
    if (samples == nullptr || GetGeneration() != 2)
        return;
    for (std::uint32_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::uint16_t>(samples[i] >> 2);
}

bool CScannerSCSIPC::CheckServiceDate(const std::uint8_t* record, std::int32_t& daysLeft, std::int32_t* percent) {
    if (record == nullptr || fInterface == nullptr || GetGeneration() != 2)
        return false;
    const CDateTime stored(static_cast<std::int16_t>(record[18] | (record[19] << 8)), record[17], record[16], 0, 0, 0);
    const std::uint32_t grace = record[20] | (record[21] << 8);
    const CDateTime now = GetCurrentDateTime();
    if (!(stored < now) || now.GetYear() >= 2101)
        return false;
    const auto elapsed = static_cast<std::uint32_t>(now.GetSeconds() - stored.GetSeconds());
    const std::int32_t left = static_cast<std::int32_t>(kServiceIntervalDays) - static_cast<std::int32_t>(elapsed / kSecondsPerDay);
    const std::int32_t g = left + static_cast<std::int32_t>(grace) <= 30 ? static_cast<std::int32_t>(grace) : 0;
    daysLeft = left;
    if (percent != nullptr)
        *percent = static_cast<std::int32_t>(elapsed / ((static_cast<std::uint32_t>(g) + kServiceIntervalDays) * 864u));
    return left + g < 1;
}

void CScannerSCSIPC::ShowMessage(std::int32_t id) {
    if (GetMessageFactory() == nullptr)
        return;
    AppMessageBox(Utf8StringToWide(GetCatalogueMessage(kSectionScannerErrors, id)), 16, 0, -1);
}

std::uint8_t CScannerSCSIPC::StartTimer(std::uint8_t timer, std::uint32_t ticks) {
    if (timer < kTimerCount) {
        fTimers[timer] = fClock->Now() + ticks * kTickMilliseconds;
        fStarted[timer] = true;
    }
    return timer;
}

bool CScannerSCSIPC::TimerExpired(std::uint8_t timer) {
    if (timer >= kTimerCount || !fStarted[timer])
        return true;
    // Signed difference, so that a deadline beyond the wrap of the tick count still holds.
    return static_cast<std::int32_t>(fClock->Now() - fTimers[timer]) > 0;
}

void CScannerSCSIPC::Idle() {
    fClock->Sleep(1);
}

bool CScannerSCSIPC::HandleStatus(std::uint16_t code, bool wait) {
    if (fOpticsKind != 2 || code != 0x8000)
        return false;
    if (wait) {
        Delay(5, false);
        InquireDevice();
    }
    return fInquiry[81] != 0;
}
