// CCameraHW: lifecycle, identification and connection, waiting, the claim and the trace.
// The commands themselves are in CameraHWCommands.cpp.
#include "camera/commands/CameraHW.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "camera/commands/CameraHWOwner.h"
#include "camera/commands/ModePageStatus.h"
#include "camera/storage/K40ImageDirectory.h"
#include "core/Mutex.h"
#include "devices/HWInterface.h"
#include "platform/Clock.h"
#include "platform/XdgFolders.h"
#include "settings/Progress.h"

namespace {

struct STableEntry {
    const char* text;
    std::uint8_t code;
};

constexpr STableEntry kVendors[] = {
    {"QUORAX", 0}, {"QLVRNSTP", 4}, {"QLVRN TP", 4}, {"LEICA", 3}, {"TORVENMA", 5},
};

constexpr STableEntry kProducts[] = {
    {"Pennath 300CPU", 1}, {"Pennath Family.", 2}, {"Leica Camera K40", 5}, {"DIGITAL-MODUL-R", 5},
    {"Merrowin", 6},       {"Calvex K71", 7},      {"Calvex", 3},
};

// An entry matches when all `width` characters are equal, or when the entry ends and the
// device's character there is a blank or a control character.
bool Matches(const char* entry, const std::uint8_t* device, std::size_t width, bool upperCase) {
    for (std::size_t i = 0; i < width; ++i) {
        if (entry[i] == '\0')
            return device[i] <= 32;
        std::uint8_t c = device[i];
        if (upperCase && c >= 'a' && c <= 'z')
            c = static_cast<std::uint8_t>(c - 'a' + 'A');
        if (c != static_cast<std::uint8_t>(entry[i]))
            return false;
    }
    return true;
}

bool IsDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

} // namespace

CCameraHW::CCameraHW(ICameraHWOwner* owner) : m_owner(owner) {}

CCameraHW::~CCameraHW() {
    SetTrace(false);
    m_statusPage.reset();
    m_commandLock.reset();
    OnBackReset();
}

void CCameraHW::SetCommandLock(std::unique_ptr<CXMutex> lock) {
    m_commandLock = std::move(lock);
}

void CCameraHW::UseSystemClock() {
    m_clock = GetSystemMillisecondClock();
}

std::uint32_t CCameraHW::Now() const {
    return m_clock != nullptr ? m_clock->Now() : 0;
}

std::uint32_t CCameraHW::GetTickCount() {
    return m_clock != nullptr ? m_clock->Now() : GetSystemMillisecondClock()->Now();
}

void CCameraHW::SetCameraBusy(bool busy) {
    if (m_owner != nullptr)
        m_owner->SetCameraBusy(busy);
}

bool CCameraHW::IsCameraBusyLocked() const {
    return m_owner != nullptr && m_owner->IsCameraBusyLocked();
}

std::uint16_t CCameraHW::TakeLastCommandStatus() {
    const std::uint16_t status = m_lastCommandStatus;
    m_lastCommandStatus = 0;
    return status;
}

bool CCameraHW::IsServedType() const {
    return m_backType == kBackCalvex || m_backType == kBackCalvexOld || m_backType == kBackLeica ||
           m_backType == kBackLater || m_backType == kBackLaterOld;
}

// ---- claim ----

bool CCameraHW::Claim() {
    bool claimed = false;
    if (m_interface != nullptr) {
        if (m_commandLock == nullptr)
            return true;
        m_commandLock->Lock(true);
        if (!m_busy) {
            m_busy = true;
            m_claimThread = std::this_thread::get_id();
            m_claimDepth = 1;
            claimed = true;
        } else if (m_claimDepth > 0 && m_claimThread == std::this_thread::get_id()) {
            ++m_claimDepth;
            claimed = true;
        }
        m_commandLock->Unlock();
    }
    if (!claimed)
        m_lastCommandStatus = 0xFFFF;
    return claimed;
}

void CCameraHW::Release() {
    if (m_commandLock == nullptr)
        return;
    m_commandLock->Lock(true);
    if (--m_claimDepth <= 0) {
        m_claimDepth = 0;
        m_busy = false;
        m_claimThread = {};
    }
    m_commandLock->Unlock();
}

void CCameraHW::SetBusy(bool busy) {
    if (m_commandLock != nullptr)
        m_commandLock->Lock(true);
    m_busy = busy;
    m_claimThread = {};
    m_claimDepth = 0;
    if (m_commandLock != nullptr)
        m_commandLock->Unlock();
}

int CCameraHW::RunReleaseCallback(AsyncReadQueue* queue) {
    // Shots are released by the shot memory reading; nothing is held before it exists.
    (void)queue;
    m_lastReleaseResult = 0;
    return m_lastReleaseResult;
}

// ---- transport ----

void CCameraHW::SetInterface(CHWInterface* hwInterface) {
    if (hwInterface == m_interface)
        return;
    if (hwInterface == nullptr || m_interface == nullptr ||
        hwInterface->GetDeviceID().bus != m_interface->GetDeviceID().bus ||
        hwInterface->GetDeviceID().unit != m_interface->GetDeviceID().unit)
        m_connected = false;
    m_interface = hwInterface;
    m_busy = false;
    m_claimDepth = 0;
    m_claimThread = {};
}

void CCameraHW::DetachInterface() {
    if (m_interface != nullptr && m_connected)
        SetShootingTarget(0, false);
    m_backType = kBackNone;
    // The transport goes back to the scanner's command rules.
    if (m_interface != nullptr)
        m_interface->fCameraWord = 0;
    m_interface = nullptr;
    m_connected = false;
}

void CCameraHW::ApplyTypeToInterface() {
    if (m_interface == nullptr)
        return;
    const bool legacy = m_backType == kBackNone || m_backType == kBackLegacy || m_backType == kBackLegacy2;
    m_interface->fCameraWord = legacy ? 0 : 2;
    m_interface->SetIgnoreNoDataMarker(!legacy);
}

void CCameraHW::SetBackType(int type) {
    m_resetFlag = false;
    OnBackReset();
    const bool sameFamily = (m_backType == kBackCalvexOld && type == kBackCalvex) ||
                            (m_backType == kBackLaterOld && type == kBackLater);
    if (type != m_backType && !sameFamily) {
        m_statusPage.reset();
        CardDirectoryFree();
    }
    m_device.valid = false;
    m_backInfo.valid = false;
    SBackState& s = m_state;
    switch (type) {
    case kBackLegacy:
    case kBackLegacy2:
        s.captureValues[6] = 0; // the legacy extra delay
        break;
    case kBackCalvex:
    case kBackCalvexOld:
        s.pictureSize = 0x2082800;
        s.captureValues[0] = 900;
        s.firstShotId = 0;
        s.selectedSlot = -1;
        s.transferPosition = 0;
        s.busyCheckTime = 0;
        s.accumulatedWait = 0;
        s.shotHeld = s.liveFrame = s.liveSetup = false;
        s.settingsDirty = true;
        if (m_statusPage == nullptr)
            m_statusPage = std::make_unique<CModePageShortStatus>(8);
        s.slotSelected = false;
        s.shootingTarget = 0;
        s.fileCount = 0;
        s.bodyCode = 99;
        break;
    case kBackLeica:
        s.transferPosition = 0;
        s.busyCheckTime = 0;
        s.accumulatedWait = 0;
        s.type5Status = {};
        if (m_statusPage == nullptr)
            m_statusPage = std::make_unique<CModePageStatus2>(false);
        s.captureValue16 = 100;
        s.shootingTarget = 0;
        s.bodyCode = 99;
        break;
    case kBackLater:
    case kBackLaterOld:
        s.baseISO = s.isoLimit = 0;
        s.busyCheckTime = s.accumulatedWait = s.transferPosition = 0;
        ClearLaterBackFlags();
        s.firstShotId = 0;
        s.lastStatus2Read = 0;
        s.captureRegionKind = 0;
        s.captureMode = 0;
        s.shootingTarget = 0;
        s.bodyCode = 99;
        s.bodyModel = 0;
        if (m_statusPage == nullptr)
            m_statusPage = std::make_unique<CModePageShortStatus>(8);
        s.cardInfoTime = 0;
        s.bodySync = {};
        break;
    default:
        break;
    }
    s.lastStatusRead = 0;
    m_backType = type;
    ApplyTypeToInterface();
}

void CCameraHW::ClearLaterBackFlags() {
    SBackState& s = m_state;
    s.queue = SShotQueue{};
    s.shotIds = {};
    s.exposureSeen = s.pictureReady = false;
    s.queueFinished = s.shotInProgress = s.pictureStored = false;
    s.bodyWritePending = s.remoteSetupChanged = s.statusBit14 = s.bodyChanged = false;
    s.liveFrame = s.liveFrameSeen = s.liveVideoOn = false;
    s.settingsChanged = s.cardChanged = s.statusBit0 = s.liveRestricted = false;
    s.statusReadWanted = true;
    s.singleExposure = true;
    m_device.card.readTime = 0;
}

// ---- identification ----

std::uint8_t CCameraHW::LookupVendor(const std::uint8_t* inquiry) {
    for (const STableEntry& entry : kVendors)
        if (Matches(entry.text, inquiry + 8, 8, true))
            return entry.code;
    return 255;
}

std::uint8_t CCameraHW::LookupProduct(const std::uint8_t* inquiry) {
    for (const STableEntry& entry : kProducts)
        if (Matches(entry.text, inquiry + 16, 16, false))
            return entry.code;
    return 0;
}

bool CCameraHW::ClassifyInquiry(const std::uint8_t* inquiry, bool keepType, bool& revisionZero) {
    revisionZero = false;
    const std::uint8_t vendor = LookupVendor(inquiry);
    const std::uint8_t product = LookupProduct(inquiry);
    std::size_t at = 32;
    while (at < kInquiryLength && !IsDigit(inquiry[at]))
        ++at;
    std::uint32_t revision = 0;
    for (; at < kInquiryLength && IsDigit(inquiry[at]); ++at)
        revision = std::min<std::uint32_t>(revision * 10 + (inquiry[at] - '0'), 1000000);

    int type = 0;
    if (vendor == 4)
        return false;
    if ((vendor == 0 || vendor == 3) && product == 5) {
        type = kBackLeica;
    } else if (vendor == 0 && product == 3) {
        type = revision < 100 ? kBackCalvexOld : kBackCalvex;
    } else if (vendor == 5 && product == 7) {
        type = revision < 100 ? kBackLaterOld : kBackLater;
        revisionZero = revision == 0;
    } else {
        return false;
    }
    if (!keepType || type != m_backType) {
        SetBackType(type);
        std::copy_n(inquiry, m_inquiry.size(), m_inquiry.begin());
    }
    return true;
}

bool CCameraHW::IdentifyBack(bool full) {
    if (m_interface == nullptr)
        return false;
    const int typeBefore = m_backType;
    const std::uint32_t start = Now();
    bool revisionZero = false;
    bool identified = false;
    do {
        if (revisionZero)
            WaitUntil(nullptr, Now(), 1000);
        // Only the bytes the back delivered count; the rest stays cleared.
        std::array<std::uint8_t, kInquiryLength> data{};
        m_interface->fLastDataInCount = -1;
        const bool answered = m_interface->CheckDevice(data.data(), kInquiryLength);
        const std::int32_t delivered = m_interface->fLastDataInCount;
        if (delivered >= 0 && static_cast<std::size_t>(delivered) < data.size())
            std::fill(data.begin() + delivered, data.end(), 0);
        revisionZero = false;
        identified = answered && ClassifyInquiry(data.data(), full, revisionZero);
    } while (revisionZero && Now() - start < 30000);

    if (full) {
        if (!identified || typeBefore != m_backType || !DeviceInfoUnchanged()) {
            m_backInfo.valid = false;
            m_device.valid = false;
            m_connected = false;
            return false;
        }
        if (m_connected && m_backInfo.valid && !VerifyBackInfo())
            m_backInfo.valid = false;
        if (m_device.valid && !m_backInfo.valid)
            ReadBackInfo();
    }
    return identified;
}

int CCameraHW::Connect(int requestedTarget, int minimumFirmware) {
    if (m_interface == nullptr)
        return kCamNotConnected;
    if (!m_connected) {
        m_connected = IdentifyBack(false);
        if (m_connected && requestedTarget != 0 && m_backType == kBackLater)
            SetShootingTarget(requestedTarget, true);
        if (!m_connected)
            return kCamNotConnected;
    }
    const bool same = DeviceInfoUnchanged();
    const bool ok = same && VerifyBackInfo();
    if (m_backType == kBackLegacy2)
        return minimumFirmware != 0 ? kCamWrongState : kCamOK;
    if (same && ok)
        return kCamOK;

    m_device.valid = false;
    m_backInfo.valid = false;
    m_state.exposureSeen = false;
    m_state.pictureReady = false;
    OnBackReset();
    SBackState& s = m_state;
    switch (m_backType) {
    case kBackLegacy:
        return ConnectLegacyBack(minimumFirmware);
    case kBackCalvex: {
        s.selectedSlot = -1;
        s.bodyChange = {255, 0};
        s.bodyCode = 99;
        s.pendingBodyFlag = false;
        s.shotHeld = s.liveFrame = s.liveSetup = false;
        s.settingsDirty = true;
        int result = ReadDeviceInfo();
        if (result == kCamOK) {
            result = ReadBackInfo();
            // A picture left ready in the back is read through and dropped.
            if ((result == kCamOK || result == -1) && s.pictureReady) {
                DrainHeldShots();
                result = kCamOK;
            }
        }
        s.backStateMemory = 255;
        return result;
    }
    case kBackLeica: {
        const std::int32_t body = m_owner != nullptr ? m_owner->GetBodyCode() : 99;
        if (body != 132 && body != 133 && body != 250)
            s.type5SettingsChanged = true;
        s.bodyCode = 99;
        s.type5Status = {0, 1, 1};
        break;
    }
    case kBackLater:
        s.baseISO = s.isoLimit = 0;
        s.busyCheckTime = s.accumulatedWait = s.transferPosition = 0;
        ClearLaterBackFlags();
        s.firstShotId = 0;
        s.lastStatus2Read = 0;
        s.captureRegionKind = 0;
        s.captureMode = 0;
        // The shooting target stays: the back was just switched to it above, and the
        // identity reads below depend on it.
        s.bodyCode = 99;
        s.bodyModel = 0;
        s.cardInfoTime = 0;
        s.bodySync = {};
        s.bodyWritePending = true;
        break;
    default:
        return kCamNotConnected;
    }
    const int result = ReadDeviceInfo();
    if (result != kCamOK)
        return result;
    const int info = ReadBackInfo();
    return info == -1 ? kCamOK : info;
}

bool CCameraHW::FindBack(int requestedTarget) {
    while (!m_connected && m_interface != nullptr) {
        m_connected = IdentifyBack(false);
        m_backInfo.valid = false;
        if (!m_connected && !m_interface->NextDeviceID())
            break;
    }
    if (!m_backInfo.valid)
        Connect(requestedTarget, 0);
    return m_connected;
}

void CCameraHW::OnBackReset() {
    m_bodyTable.clear();
    m_bodyTableCounts[0] = m_bodyTableCounts[1] = 0;
    if (m_owner != nullptr)
        m_owner->OnBackReset();
}

// ---- waiting ----

void CCameraHW::WaitUntil(CProgress* progress, std::uint32_t start, std::uint32_t milliseconds) {
    if (m_clock == nullptr) {
        std::this_thread::yield();
        return;
    }
    while (m_clock->Now() - start < milliseconds) {
        if (progress != nullptr)
            progress->IsCancelled();
        if (m_owner != nullptr)
            m_owner->ServeWindows();
        m_clock->Sleep(1);
    }
}

void CCameraHW::Wait(CProgress* progress, std::uint32_t milliseconds) {
    WaitUntil(progress, Now(), milliseconds);
}

void CCameraHW::SetProgressRange(std::uint32_t milliseconds) {
    if (m_clock == nullptr) {
        m_rangeStart = m_rangeEnd = 0;
        return;
    }
    m_rangeStart = Now();
    m_rangeEnd = m_rangeStart + milliseconds;
}

void CCameraHW::UpdateProgressFraction() {
    if (m_progress == nullptr || m_rangeEnd == m_rangeStart)
        return;
    const double fraction =
        static_cast<double>(Now() - m_rangeStart) / static_cast<double>(m_rangeEnd - m_rangeStart);
    m_progress->SetFraction(std::clamp(fraction, 0.0, 1.0));
}

void CCameraHW::TickOnce() {
    UpdateProgressFraction();
    if (m_progress != nullptr)
        m_progress->IsCancelled();
    if (m_owner != nullptr)
        m_owner->ServeWindows();
    if (m_clock != nullptr)
        m_clock->Sleep(1);
}

void CCameraHW::TickFor(std::uint32_t milliseconds) {
    const std::uint32_t start = Now();
    do {
        TickOnce();
    } while (m_clock != nullptr && Now() - start < milliseconds);
}

// ---- trace ----

std::string CCameraHW::TraceFilePath() {
    const std::string data = GetXdgDataHome();
    if (data.empty())
        return {};
    const std::string folder = data + "/Vantrel/Firmware";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder + "/CameraHW";
}

void CCameraHW::AppendTraceText(const char* text) {
    const std::string path = TraceFilePath();
    if (path.empty())
        return;
    if (std::FILE* file = std::fopen(path.c_str(), "a+")) {
        std::fputs(text, file);
        std::fclose(file);
    }
}

void CCameraHW::SetTrace(bool on) {
    if (on) {
        if (m_traceRing == nullptr)
            m_traceRing = std::make_unique<std::uint32_t[]>(kTraceRingSize);
        m_traceWritten = 0;
        m_traceFlushed = 0;
        AppendTraceText("Start\r");
        if (m_backType == kBackCalvex && m_interface != nullptr)
            m_interface->fCameraWord = 25;
    } else if (m_traceRing != nullptr) {
        FlushTrace(nullptr);
        AppendTraceText("Stop\r");
        m_traceRing.reset();
    }
}

void CCameraHW::Record(std::uint32_t entry) {
    if (m_traceRing == nullptr)
        return;
    if (m_traceWritten != 0 && m_traceWritten % kTraceRingSize == 0)
        FlushTrace(nullptr);
    m_traceRing[m_traceWritten % kTraceRingSize] = entry;
    ++m_traceWritten;
}

void CCameraHW::Patch(std::uint8_t expectedTop, std::uint8_t byte2, std::uint8_t byte1, std::uint8_t byte0) {
    if (m_traceRing == nullptr || m_traceWritten == 0)
        return;
    std::uint32_t& entry = m_traceRing[(m_traceWritten - 1) % kTraceRingSize];
    if ((entry >> 24) == expectedTop)
        entry = (static_cast<std::uint32_t>(expectedTop) << 24) | (static_cast<std::uint32_t>(byte2) << 16) |
                (static_cast<std::uint32_t>(byte1) << 8) | byte0;
}

int CCameraHW::TraceStatus(std::uint16_t status) {
    if (m_traceRing == nullptr)
        return 0;
    Record(0xFF000000u | status);
    if (m_traceWritten % kTraceRingSize == 0) {
        FlushTrace(nullptr);
        return 0;
    }
    return 1;
}

void CCameraHW::FlushTrace(const char* text) {
    if (m_traceRing == nullptr)
        return;
    const std::string path = TraceFilePath();
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "a+");
    if (file == nullptr) {
        m_traceFlushed = m_traceWritten;
        return;
    }
    // At most one ring's worth is ever waiting: Record flushes before it wraps.
    if (m_traceWritten - m_traceFlushed > kTraceRingSize)
        m_traceFlushed = m_traceWritten - kTraceRingSize;
    for (; m_traceFlushed != m_traceWritten; ++m_traceFlushed)
        std::fprintf(file, "0x%08x\r", m_traceRing[m_traceFlushed % kTraceRingSize]);
    if (text != nullptr)
        std::fprintf(file, "%s\r", text);
    std::fclose(file);
}
