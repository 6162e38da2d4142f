// CCameraHW: following the back's status (the status refresh and the flag word), the start
// of an exposure on each back family, the capture-done check, live video and the status
// values (temperature, orientation, supply voltages).
#include <algorithm>
#include <cmath>

#include "camera/commands/CameraHW.h"
#include "camera/commands/CameraHWOwner.h"
#include "camera/commands/ModePageCapture.h"
#include "camera/commands/ModePageLiveVideo.h"
#include "camera/commands/ModePageStatus.h"
#include "core/DateTime.h"
#include "devices/HWInterface.h"
#include "imagefiles/K40Date.h"

namespace {

std::uint16_t StatusBitsOf(const CModePage& page) {
    if (const auto* shortStatus = dynamic_cast<const CModePageShortStatus*>(&page))
        return shortStatus->GetStatusBits();
    if (const auto* status2 = dynamic_cast<const CModePageStatus2*>(&page))
        return status2->GetStatusBits();
    return 0;
}

std::uint8_t BankByteOf(const CModePage* page) {
    if (const auto* shortStatus = dynamic_cast<const CModePageShortStatus*>(page))
        return shortStatus->GetBankState();
    if (const auto* status2 = dynamic_cast<const CModePageStatus2*>(page))
        return status2->GetStateByte();
    return 0;
}

bool Before(std::uint32_t now, std::uint32_t time) {
    return static_cast<std::int32_t>(time - now) > 0;
}

} // namespace

int CCameraHW::ReadStatusPage(CModePage& page) {
    return ReadModePage(page, kPageStatus);
}

// ---- status refresh ----

int CCameraHW::RefreshStatus(int force, std::uint32_t maximumAge, CModePage* page) {
    if (m_interface == nullptr || !IsServedType())
        return kCamNotConnected;
    SBackState& s = m_state;
    const std::uint32_t now = Now();
    if (s.lastStatusRead != 0 && now - s.lastStatusRead < maximumAge && force != 1 && page == nullptr)
        return kCamOK;
    if (m_statusPage == nullptr) {
        if (m_backType == kBackLeica)
            m_statusPage = std::make_unique<CModePageStatus2>(false);
        else
            m_statusPage = std::make_unique<CModePageShortStatus>(8);
    }
    int result = kCamOK;
    if (m_backType == kBackLeica) {
        result = ReadStatusPage(*m_statusPage);
        if (result == kCamOK) {
            const std::uint16_t bits = StatusBitsOf(*m_statusPage);
            if (bits & 0x2) {
                s.pictureReady = true;
                m_exposureEnd = m_device.firmwareVersion < 133 ? now : now + 2000;
            }
            if (bits & 0x4)
                s.type5Status[0] = 1;
            if (bits & 0x10)
                s.type5SettingsChanged = true;
            if (bits & 0x40)
                s.type5Status[2] = 1;
            Patch(kPageStatus | 0x80, 0, BankByteOf(m_statusPage.get()), static_cast<std::uint8_t>(bits));
        }
    } else if (m_backType == kBackLater) {
        result = RefreshType7Status();
    } else {
        auto& status = static_cast<CModePageShortStatus&>(*m_statusPage);
        if (page != nullptr) {
            result = ReadStatusPage(*page);
            if (result == kCamOK)
                if (const auto* full = dynamic_cast<const CModePageShortStatus*>(page))
                    status.CopyStatusFrom(*full);
        } else {
            status.ClearState();
            result = ReadStatusPage(status);
        }
        if (result == kCamOK) {
            ApplyType3Bits(status);
            Patch(kPageStatus | 0x80, status.GetBackState(), status.GetBankState(),
                  static_cast<std::uint8_t>(status.GetStatusBits()));
        }
    }
    s.lastStatusRead = now != 0 ? now : 1;
    if (result != kCamOK) {
        TraceStatus(static_cast<std::uint16_t>(result));
        if (result == kCamStillBusy)
            SetTrace(false);
    }
    return result;
}

void CCameraHW::ApplyType3Bits(const CModePage& page) {
    const auto& status = static_cast<const CModePageShortStatus&>(page);
    SBackState& s = m_state;
    const std::uint16_t bits = status.GetStatusBits();
    const std::uint8_t backState = status.GetBackState();
    const std::uint16_t firmware = m_device.firmwareVersion;
    if (bits & 0x1)
        s.settingsDirty = s.exposureSeen = true;
    if ((bits & 0x2) && firmware > 119 && m_device.versionWords[0] > 21)
        s.pictureReady = true;
    if (bits & 0x4)
        s.shotHeld = true;
    if (bits & 0x8)
        s.previewFlags = {true, true};
    else
        s.previewFlags[0] = false;
    if ((bits & 0x10) && m_backType == kBackCalvex && firmware > 129)
        s.settingsDirty = true;
    if ((bits & 0x20) && m_backType == kBackCalvex && firmware > 135)
        s.liveFrame = true;
    const bool exposing = backState == 3 || backState == 5;
    if (exposing && s.backStateMemory != 1)
        s.settingsDirty = s.exposureSeen = true;
    s.backStateMemory = exposing ? 1 : 0;
}

int CCameraHW::RefreshType7Status() {
    SBackState& s = m_state;
    const std::uint32_t now = Now();
    int result = kCamOK;
    bool read = false;
    std::uint16_t bits = 0;
    auto readStatus = [&] {
        result = ReadStatusPage(*m_statusPage);
        if (result == kCamOK) {
            bits = StatusBitsOf(*m_statusPage);
            read = true;
        }
        return result == kCamOK;
    };
    std::uint32_t& shotTime = s.shotIds[0];
    if (s.shotInProgress) {
        if (FindStoredShots(true) && s.queue.count > 0) {
            if (s.statusBit0) {
                s.pictureStored = s.pictureReady = s.queue.entries[0].ready != 0;
                shotTime = 0;
            } else if (readStatus()) {
                s.statusBit0 = (bits & 1) != 0;
            }
        } else {
            if (!s.statusBit0 || now - shotTime > 34999)
                shotTime = 0;
            if (shotTime == 0) {
                if (readStatus()) {
                    s.statusBit0 = (bits & 1) != 0;
                    s.shotInProgress = (bits & 0x6) != 0 && FindStoredShots(true) && s.queue.count > 0;
                }
                s.statusReadWanted = true;
            }
        }
    } else if (s.statusReadWanted) {
        if (readStatus()) {
            Patch(kPageStatus | 0x80, 0, BankByteOf(m_statusPage.get()), static_cast<std::uint8_t>(bits));
            s.statusReadWanted = (bits & 1) == 0;
            s.statusBit0 = (bits & 1) != 0;
            if (bits & 0x2) {
                s.shotInProgress = true;
                shotTime = now;
                m_exposureEnd = now + 1000;
            }
            if (bits & 0x4)
                s.pictureStored = true;
            SCardInfo& card = m_device.card;
            const bool present = (bits & 0x1000) != 0;
            if (card.readTime != 0 && present != card.cardPresent) {
                if (!present) {
                    card.readTime = now - 15001;
                } else if (!card.presenceNoted) {
                    card.presenceNoted = true;
                    card.readTime = now - 13000;
                }
            }
            if (m_device.versionWords[2] == 0) {
                RefreshDeviceInfo();
            } else {
                const bool pending = s.cardChanged || s.remoteSetupChanged || s.bodyChanged || s.bodyWritePending ||
                                     s.settingsChanged || s.pictureReady;
                if (!pending && (bits & 1) != 0 && (card.readTime == 0 || now - card.readTime > 15000)) {
                    const auto saved = card.figures;
                    ReadCardInfo();
                    if (card.figures != saved)
                        s.cardChanged = true;
                    RefreshDiskInfo(nullptr, true);
                }
            }
        }
    } else if (s.queue.count > 0) {
        s.pictureStored = s.pictureReady = s.queue.entries[0].ready != 0;
        shotTime = 0;
        m_exposureEnd = now + 1000;
        s.shotInProgress = true;
    } else {
        s.statusReadWanted = true;
    }
    if (read) {
        if (bits & 0x10)
            s.remoteSetupChanged = true;
        if (bits & 0x2000)
            s.bodyChanged = true;
        s.statusBit14 = (bits & 0x4000) != 0;
        s.calibrationValidated = (bits & 0x8) != 0;
        if ((bits & 0x20) && BodyControlCanRunLiveVideo()) {
            ++s.shotIds[4];
            s.liveFrame = true;
        }
        if (s.liveVideoOn)
            ++s.shotIds[5];
    }
    return result;
}

int CCameraHW::GetStatusFlags(std::uint32_t& flags, std::uint32_t& reserved, bool& pictureReady) {
    if (m_interface == nullptr)
        return kCamNotConnected;
    if (m_backType == kBackLegacy || m_backType == kBackLegacy2) {
        reserved = 0;
        return GetLegacyStatusFlags(flags, pictureReady);
    }
    const int result = RefreshStatus(0, 100, nullptr);
    if (result != kCamOK)
        return result;
    flags = 0;
    reserved = 0;
    pictureReady = false;
    SBackState& s = m_state;
    switch (m_backType) {
    case kBackCalvex:
    case kBackCalvexOld: {
        const auto& status = static_cast<const CModePageShortStatus&>(*m_statusPage);
        if (status.GetBankState() != 1)
            return kCamOK;
        const std::uint8_t backState = status.GetBackState();
        if (s.exposureSeen)
            flags |= 0x1;
        if (backState == 2 || backState == 3 || backState == 5 || backState == 6)
            flags |= 0x2;
        if (backState == 6)
            flags |= 0x8;
        if (backState == 1)
            flags |= 0x10;
        if (backState == 5)
            flags |= 0x20;
        if (s.settingsDirty)
            flags |= 0x400;
        if (static_cast<std::int8_t>(s.bodyChange[0]) > 1)
            flags |= 0x800;
        break;
    }
    case kBackLeica:
        if (BankByteOf(m_statusPage.get()) == 1)
            flags |= 0x2;
        if (s.exposureSeen)
            flags |= 0x1;
        if (s.type5SettingsChanged)
            flags |= 0x400;
        if (s.pictureReady && s.type5Status[0] != 0) {
            pictureReady = true;
            s.type5Status[0] = 0;
        }
        break;
    case kBackLater:
    case kBackLaterOld:
        flags |= 0x2;
        if (s.exposureSeen)
            flags |= 0x1;
        if (s.settingsChanged || s.bodyWritePending)
            flags |= 0x400;
        if (s.remoteSetupChanged || s.bodyChanged)
            flags |= 0x2000;
        if (s.cardChanged)
            flags |= 0x1000;
        break;
    default:
        return kCamNotConnected;
    }
    if (s.pictureReady)
        pictureReady = true;
    return kCamOK;
}

int CCameraHW::ReadStatusBits(std::uint32_t& flags) {
    SBackState& s = m_state;
    const bool inProgress = s.shotInProgress;
    const bool wanted = s.statusReadWanted;
    s.shotInProgress = false;
    s.statusReadWanted = true;
    if (m_backType == kBackLater || m_backType == kBackLaterOld)
        s.lastStatusRead = 0; // the later backs are always asked again
    std::uint32_t reserved = 0;
    bool ready = false;
    const int result = GetStatusFlags(flags, reserved, ready);
    s.shotInProgress = inProgress;
    s.statusReadWanted = wanted;
    return result;
}

void CCameraHW::GetStatusRecord(SBackState& record) {
    SBackState& s = m_state;
    if (m_backType == kBackLater) {
        const bool inProgress = s.shotInProgress;
        const bool wanted = s.statusReadWanted;
        s.shotInProgress = false;
        s.statusReadWanted = true;
        RefreshStatus(0, 500, nullptr);
        s.shotInProgress = inProgress;
        s.statusReadWanted = wanted;
    } else {
        RefreshStatus(0, 500, nullptr);
    }
    record = s;
}

// ---- status-2 path of the later backs ----

bool CCameraHW::RefreshStatus2() {
    if (m_backType != kBackLater)
        return true;
    SBackState& s = m_state;
    const std::uint32_t now = Now();
    const std::uint32_t last = s.shotIds[6];
    if (last == 0 || (s.status2Level < 70 && now - last > 5000) || now - last > 30000) {
        CModePageStatus2 page(false);
        if (ReadModePage(page, kPageStatus) == kCamOK)
            UpdateFromStatus2(page);
    }
    return !(s.shotIds[6] != 0 && s.status2Level < 50);
}

void CCameraHW::UpdateFromStatus2(const CModePage& page) {
    ApplyStatusBits(StatusBitsOf(page));
    if (m_backType == kBackLater) {
        if (const auto* status2 = dynamic_cast<const CModePageStatus2*>(&page))
            m_state.status2Level = status2->GetBatteryByte();
        const std::uint32_t now = Now();
        m_state.shotIds[6] = now != 0 ? now : 1;
    }
}

void CCameraHW::ApplyStatusBits(std::uint16_t bits) {
    if (m_backType != kBackLater)
        return;
    SBackState& s = m_state;
    s.statusBit0 = (bits & 0x1) != 0;
    if (bits & 0x2) {
        s.shotInProgress = true;
        s.shotIds[0] = Now();
        m_exposureEnd = Now() + 1000;
    }
    if (bits & 0x4)
        s.pictureStored = true;
    if (bits & 0x10)
        s.remoteSetupChanged = true;
    if ((bits & 0x20) && BodyControlCanRunLiveVideo()) {
        ++s.shotIds[4];
        s.liveFrame = true;
    }
    if (bits & 0x2000)
        s.bodyChanged = true;
    s.statusBit14 = (bits & 0x4000) != 0;
    s.calibrationValidated = (bits & 0x8) != 0;
}

// ---- the exposure ----

namespace {
// How long a type-7 back may stay busy after the start of a shot, and the rule for a black box
// whose shot delay is longer: the delay, a tenth more, and a margin.
constexpr std::uint32_t kStartShotWait = 40000;
constexpr std::uint32_t kStartShotWaitLongDelay = 30000;
constexpr std::uint32_t kStartShotWaitMargin = 10000;
} // namespace

bool CCameraHW::IsBlackBoxOwnerActive() {
    return BodyControlIsBlackBox() && m_owner != nullptr && m_owner->IsBlackBoxActive(nullptr);
}

int CCameraHW::StartCapture(int kind, int previewValue, int shotIndex, int shotCount, int interval,
                            bool secondFlag) {
    bool black = false;
    if (kind == 3) {
        black = true;
        kind = 2;
    }
    const bool single = shotCount < 2;
    std::int64_t delay = std::max<std::uint32_t>(m_shotDelay, 125);
    const std::uint32_t recharge = single ? 0 : m_minimumShotInterval;
    SBackState& s = m_state;
    int result = kCamOK;
    switch (m_backType) {
    case kBackCalvex: {
        if (static_cast<std::int8_t>(s.bodyChange[0]) > 0) {
            result = WriteCameraBody(false);
            if (result != kCamOK)
                return result;
        }
        if (single || shotIndex < 1) {
            CModePageCapture page;
            if (ReadModePage(page, kPageCapture) != kCamOK)
                return kCamCommandFailed;
            ProgramCaptureDelays(page);
            page.SetFlashRechargeTime(static_cast<std::uint16_t>(recharge));
            std::uint8_t sequence = 0;
            if ((kind == 0 || kind == 2) && single)
                sequence = kind == 2 ? 2 : 1;
            else
                sequence = shotCount == 16 ? 4 : 3;
            page.SetSequenceType(sequence);
            page.SetShotIndex(static_cast<std::uint8_t>(single ? 0 : shotIndex));
            if (previewValue >= 1) {
                page.SetPreviewScale(static_cast<std::uint8_t>(previewValue));
                s.previewWanted = true;
            } else {
                s.previewWanted = false;
            }
            result = WriteModePage(page, kPageCapture);
            if (result != kCamOK)
                return result;
        }
        if (BodyControlIsBlackBox())
            m_blackBox[0].pending = 0;
        const std::uint8_t flags = static_cast<std::uint8_t>((interval >= 0 ? 1 : 0) | (secondFlag ? 2 : 0));
        std::uint32_t shotId = 0;
        const int sent = SendStartShot(s.pictureSize, flags, &shotId);
        const std::int16_t status = m_interface != nullptr ? m_interface->fLastStatus : 0;
        if (sent != kCamOK || (status != 0 && status != kHwiStatusBusy))
            return kCamCommandFailed;
        const auto index = static_cast<std::size_t>(std::clamp(shotIndex, 0, 16));
        std::fill(s.shotIds.begin() + static_cast<std::ptrdiff_t>(index), s.shotIds.end(), 0u);
        s.shotIds[index] = shotId;
        s.transferPosition = 0;
        s.shotHeld = false;
        s.selectedSlot = -1;
        break;
    }
    case kBackLeica: {
        s.captureRegion = {};
        s.captureRegionKind = 0;
        CModePageLeicaCapture page;
        if (ReadModePage(page, kPageCapture) != kCamOK)
            return kCamNotConnected;
        const std::uint32_t shotDelay = static_cast<std::uint32_t>(delay) + (BodyControlIsBlackBox() ? 500 : 0);
        if (kind == 2)
            page.SetCapture(0, shotDelay, 100);
        else if (kind == 4)
            page.SetCapture(0x8001, shotDelay, 100);
        else
            page.SetCapture(1, shotDelay, static_cast<std::uint16_t>(m_owner != nullptr ? m_owner->GetISO() : 0));
        result = WriteModePage(page, kPageCapture);
        if (result != kCamOK)
            return result;
        result = SendStartShot(0, 0, nullptr);
        const SBlackBoxRecord& box = m_blackBox[1];
        if (result == kCamOK && box.pending != 0 && IsBlackBoxOwnerActive())
            m_owner->BlackBoxExposure(box.shares[0], box.shares[1], box.shares[2], box.shares[3], box.time, 0, 0);
        break;
    }
    case kBackLater: {
        if (kind == 5) {
            if (s.queue.count == 0)
                return kCamCommandFailed;
            const SQueuedShot& next = s.queue.entries[0];
            if (m_device.firmwareVersion >= 168 && s.singleExposure)
                s.pictureSize = next.ready != 0 ? next.value2 : 0;
            else
                s.pictureSize = next.value1;
            result = SendStartShot(next.slot, 0, nullptr);
        } else {
            CModePageCapture2 page(m_device.firmwareVersion >= 162);
            if (ReadModePage(page, kPageCapture) != kCamOK)
                return kCamNotConnected;
            if (IsBlackBoxOwnerActive())
                delay = m_shotDelay;
            page.SetShotDelay(static_cast<std::uint32_t>(delay));
            const std::uint32_t length = page.GetLength();
            if (length > 73) {
                std::uint32_t valueC = 0;
                const auto slots = static_cast<int>(m_device.slotCount);
                if (!single && interval >= 0 && shotCount > slots) {
                    const std::int64_t spread =
                        static_cast<std::int64_t>(shotCount - slots + 1) * interval / shotCount;
                    valueC = static_cast<std::uint32_t>(std::max<std::int64_t>(m_minimumShotInterval, spread));
                }
                page.SetSequenceValueC(static_cast<std::uint16_t>(std::min<std::uint32_t>(valueC, 0xFFFF)));
            }
            if (length > 75)
                page.SetSequenceValueD(static_cast<std::uint16_t>(kind == 0 ? previewValue : 0));
            s.singleExposure = shotCount < 4 || interval < 0;
            if (length > 63) {
                std::uint8_t mode = kind == 0 ? 2 : 1;
                if (shotCount == 16)
                    mode = interval < 0 ? 4 : 7;
                else if (shotCount == 4)
                    mode = interval < 0 ? 3 : 6;
                page.SetMultiShotMode(mode);
            }
            if (length > 64)
                page.SetShotIndex(static_cast<std::uint8_t>(single ? 0 : shotIndex));
            if (kind == 2) {
                page.SetCaptureKind(0);
            } else if (kind == 4) {
                page.SetCaptureKind(0x8001);
            } else if (kind == 1 || kind == 6) {
                page.SetCaptureKind(kind == 1 ? 1 : 2);
                page.SetISO(static_cast<std::uint16_t>(m_owner != nullptr ? m_owner->GetISO() : 0));
            }
            if (page.Holds(51, 4))
                page.SetCaptureFlags(page.GetCaptureFlags() & ~0x800u);
            result = WriteModePage(page, kPageCapture);
            if (result != kCamOK)
                return result;
            result = SendStartShot(0x8000, static_cast<std::uint8_t>(secondFlag || black ? 1 : 0), nullptr);
        }
        if (result == kCamOK) {
            const bool boxActive = IsBlackBoxOwnerActive();
            SBlackBoxRecord& box = m_blackBox[2];
            if (boxActive && box.pending != 0) {
                if (box.time > 0)
                    TickFor(static_cast<std::uint32_t>(box.time));
                m_owner->BlackBoxDone();
                box.pending = 0;
            }
            // The back is busy until the exposure has been taken in; a long black box
            // exposure is waited for as long as it lasts.
            std::uint32_t limit = kStartShotWait;
            if (boxActive && m_shotDelay > kStartShotWaitLongDelay)
                limit = m_shotDelay + m_shotDelay / 10 + kStartShotWaitMargin;
            WaitReady(limit);
            const std::uint32_t now = Now();
            s.lastStatusRead = now != 0 ? now : 1;
        }
        s.liveRestricted = false;
        break;
    }
    default:
        return kCamNotConnected;
    }
    if (result == kCamOK || result == 1) {
        const std::uint32_t now = Now();
        m_lastShotStart = now;
        if (m_backType == kBackLater && m_device.firmwareVersion >= 110)
            m_exposureEnd = now + 1000;
        else
            m_exposureEnd = now + GetTotalDelay(!single);
        s.captureState = 1;
    }
    return result;
}

bool CCameraHW::CheckCaptureDone(int& percent, int& pending) {
    if (pending == 1 && !PollStatus())
        pending = 0;
    percent = 0;
    if (pending != 0)
        return false;
    SBackState& s = m_state;
    const std::uint32_t now = Now();
    if (Before(now, m_exposureEnd) && (m_backType == kBackCalvex || !s.pictureReady)) {
        RefreshStatus(0, 1000, nullptr);
        const std::uint32_t span = m_exposureEnd - m_lastShotStart;
        percent = span == 0 ? 0 : static_cast<int>(static_cast<std::uint64_t>(now - m_lastShotStart) * 100 / span);
        return false;
    }
    int error = 0;
    if (IsBackBusy(error)) {
        percent = 99;
        return false;
    }
    percent = 100;
    s.captureState = 1;
    if (m_backType == kBackCalvex && m_device.firmwareVersion >= 142) {
        CModePageCapture page;
        if (ReadModePage(page, kPageCapture) == kCamOK && page.GetStatusLastTakePicture() != 0) {
            RefreshStatus(1, 500, nullptr);
            if (GetBackState() == 3)
                pending = CModePageCapture::CaptureErrorFromFlags(page.GetStatusLastTakePicture());
        }
    } else if (m_backType == kBackLeica) {
        CModePageLeicaCapture page;
        if (ReadModePage(page, kPageCapture) == kCamOK) {
            s.captureValues[0] = page.GetPixelsPerLine();
            s.captureValues[1] = page.GetLines();
            s.captureValues[2] = page.GetPreviewPixelsPerLine();
            s.captureValues[3] = page.GetPreviewLines();
            s.pictureSize = page.GetPictureByteSize();
            s.captureValue16 = page.GetISO();
            s.captureValues[4] = page.GetCaptureValue();
        }
    } else if (m_backType == kBackLater) {
        CModePageCapture2 page(m_device.firmwareVersion >= 162);
        if (ReadModePage(page, kPageCapture) == kCamOK) {
            s.captureValues[0] = page.GetPixelsPerLine();
            s.captureValues[1] = page.GetLines();
            s.pictureSize = page.GetPictureByteSize();
        }
    }
    return true;
}

bool CCameraHW::IsPictureReady(bool checkInterval) {
    if (checkInterval && m_lastShotStart != 0 && Now() - m_lastShotStart < m_minimumShotInterval)
        return false;
    if (m_backType == kBackCalvex) {
        if (RefreshStatus(1, 500, nullptr) != kCamOK)
            return false;
        return GetBankState() == 1 && GetBackState() == 3;
    }
    if (m_backType == kBackLeica || m_backType == kBackLater) {
        if (RefreshStatus(1, 500, nullptr) != kCamOK)
            return false;
        return GetBankState() == 1;
    }
    return false;
}

bool CCameraHW::IsShotIntervalElapsed() const {
    return !(m_lastShotStart != 0 && Now() - m_lastShotStart < m_minimumShotInterval);
}

int CCameraHW::ResetCaptureSequence(int value) {
    if (m_backType == kBackCalvex) {
        if (value != 0)
            return kCamOK;
        CModePageCapture page;
        if (ReadModePage(page, kPageCapture) != kCamOK)
            return kCamCommandFailed;
        page.SetSequenceType(0);
        return WriteModePage(page, kPageCapture);
    }
    if (m_backType == kBackLater) {
        CModePageCapture2 page(m_device.firmwareVersion >= 162);
        if (ReadModePage(page, kPageCapture) != kCamOK)
            return kCamCommandFailed;
        if (page.GetLength() >= 64)
            page.SetMultiShotMode(static_cast<std::uint8_t>(value));
        return WriteModePage(page, kPageCapture);
    }
    return kCamNotConnected;
}

std::uint32_t CCameraHW::GetTotalDelay(bool multiShot) const {
    std::uint32_t total = m_shotDelay + m_cameraDelay;
    if (m_backType == kBackLegacy) {
        total += 51;
        if (m_device.firmwareVersion <= 5011)
            total += m_state.captureValues[6];
        if (multiShot)
            total += m_state.captureValues[5];
        total += 100;
    }
    return total;
}

std::uint32_t CCameraHW::GetFullDelay() {
    if (m_backType != kBackCalvex)
        return std::max<std::uint32_t>(m_shotDelay, 125);
    const SCaptureDelays delays = CaptureDelays();
    std::uint32_t post = delays.post;
    if (!m_settingsChanged) {
        CModePageCapture page;
        if (ReadModePage(page, kPageCapture) == kCamOK)
            post = page.GetPostDelay();
    }
    return m_cameraDelay + delays.exposure + post;
}

// ---- live video ----

int CCameraHW::SetLiveVideo(bool on) {
    SBackState& s = m_state;
    if (m_backType == kBackCalvex && m_device.firmwareVersion >= 136) {
        s.liveFrame = s.liveSetup = false;
        CModePageCapture page;
        if (on) {
            if (ReadModePage(page, kPageCapture) != kCamOK)
                return kCamCommandFailed;
            page.SetSequenceType(5);
            const int result = WriteModePage(page, kPageCapture);
            if (result != kCamOK)
                return result;
            Wait(nullptr, 50);
            return SetLiveVideoCommand(true);
        }
        const int result = SetLiveVideoCommand(false);
        if (ReadModePage(page, kPageCapture) != kCamOK)
            return kCamCommandFailed;
        page.SetSequenceType(0);
        const int written = WriteModePage(page, kPageCapture);
        return result != kCamOK ? result : written;
    }
    if (m_backType == kBackLater && BodyControlCanRunLiveVideo()) {
        const std::uint32_t called = Now();
        s.liveFrame = s.liveFrameSeen = false;
        CModePageLiveVideoCF page;
        if (ReadModePage(page, kPageLiveVideo) != kCamOK)
            return kCamWrongState;
        page.SetImageType(on ? 1 : 0);
        s.liveVideoOn = on;
        const int result = WriteModePage(page, kPageLiveVideo);
        // The next shot may start 4 s from now.
        m_lastShotStart = Now() - m_minimumShotInterval + 4000;
        if (on) {
            s.shotIds[4] = s.shotIds[5] = 0;
            s.shotIds[3] = called;
        } else {
            const std::uint32_t elapsed = called - s.shotIds[3];
            for (std::size_t i = 4; i <= 5; ++i)
                if (s.shotIds[i] != 0)
                    s.shotIds[i] = elapsed / s.shotIds[i];
        }
        return result;
    }
    return kCamWrongState;
}

bool CCameraHW::IsLiveFrameReady() {
    SBackState& s = m_state;
    bool answer = false;
    if (m_backType == kBackCalvex) {
        const bool before = s.liveFrame;
        RefreshStatus(1, 500, nullptr);
        if (!before)
            s.liveSetup = false;
        answer = s.liveFrame;
    } else if (m_backType == kBackLater) {
        if (!s.liveFrame)
            RefreshStatus(1, 0, nullptr);
        answer = s.liveFrame && s.liveFrameSeen;
        if (!s.liveFrameSeen) {
            s.liveFrameSeen = s.liveFrame;
            s.liveFrame = false;
        }
    }
    if (answer)
        s.captureState = 2;
    return answer;
}

// ---- shooting to the host ----

void CCameraHW::SetHostShooting(bool on, std::uint32_t rememberedSerial, int target, int typeIndex) {
    switch (typeIndex) {
    case 0: // types 3 and 4
    case 1:
        if (on) {
            if (m_backType == kBackCalvexOld && ReadDeviceInfo() == kCamOK)
                ReadBackInfo();
            m_state.exposureSeen = true;
            SetShootingTarget(1, false);
        } else {
            CardDirectoryFree();
            m_state.shootingTarget = 0;
        }
        break;
    case 2: // type 5
        if (on) {
            SetShootingTarget(1, false);
        } else {
            CardDirectoryFree();
            m_state.shootingTarget = 0;
        }
        break;
    case 4: // types 7 and 8
    case 5:
        if (on) {
            const bool cardFlag = !(rememberedSerial != 0 && rememberedSerial == GetSerialNumber());
            SetShootingTarget(m_backType == kBackLater ? target : 1, cardFlag);
        } else {
            CardDirectoryFree();
            m_state.shootingTarget = 0;
            m_device.card.readTime = 0;
        }
        break;
    default:
        break;
    }
}

// ---- status values ----

int CCameraHW::ReadSupplyVoltages(std::uint32_t& statusFlags, std::array<std::int16_t, 8>& millivolts) {
    const int result = ReadStatusBits(statusFlags);
    if (result != kCamOK)
        return result;
    if (m_backType != kBackLater) {
        millivolts = {};
        return kCamOK;
    }
    CModePageStatus2 page(false);
    if (ReadModePage(page, kPageStatus) != kCamOK)
        return kCamCommandFailed; // the values are stale: say so
    UpdateFromStatus2(page);
    for (int i = 0; i < 8; ++i)
        millivolts[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(page.GetVoltage(i) * 1000.0));
    return kCamOK;
}

void CCameraHW::SetSettingsChanged(bool flag) {
    if (m_backType == kBackCalvex)
        m_state.settingsDirty = flag;
    else if (m_backType == kBackLeica)
        m_state.type5SettingsChanged = flag;
    else if (m_backType == kBackLater)
        m_state.settingsChanged = flag;
}

int CCameraHW::ReadTemperature(double& sensor) {
    double powerSupply = 0.0;
    return ReadTemperature(powerSupply, sensor);
}

int CCameraHW::ReadTemperature(double& powerSupply, double& sensor) {
    if (m_backType == kBackCalvex) {
        CModePageStatus page(false);
        const int result = RefreshStatus(1, 0, &page);
        if (result != kCamOK)
            return result;
        powerSupply = page.GetTemperature(0) / 256.0;
        sensor = page.GetTemperature(1) / 256.0;
        return kCamOK;
    }
    if (m_backType == kBackLeica || m_backType == kBackLater) {
        CModePageStatus2 page(false);
        if (ReadModePage(page, kPageStatus) != kCamOK)
            return kCamCommandFailed;
        UpdateFromStatus2(page);
        sensor = page.GetSensorTemperature() / 256.0;
        return kCamOK;
    }
    return kCamNotAvailable;
}

int CCameraHW::GetTemperature(int& degrees) {
    if (m_legacyBlocked) {
        // An asynchronous legacy command holds the back: the last reading stands.
    } else if (m_backType == kBackLegacy) {
        int value = 0;
        const int result = ReadLegacyTemperature(value);
        if (result != 0)
            return result;
        m_temperature = static_cast<std::int16_t>(value);
    } else if (m_backType == kBackCalvex) {
        CModePageStatus page(false);
        const int result = RefreshStatus(1, 0, &page);
        if (result != kCamOK)
            return result;
        m_temperature = page.GetSensorDegrees();
    } else if (m_backType == kBackLeica || m_backType == kBackLater) {
        double sensor = 0.0;
        const int result = ReadTemperature(sensor);
        if (result != kCamOK)
            return result;
        m_temperature = static_cast<std::int16_t>(sensor + 0.5);
    }
    degrees = m_temperature;
    return kCamOK;
}

int CCameraHW::GetOrientation() {
    if (m_backType == kBackCalvex) {
        CModePageStatus page(false);
        if (RefreshStatus(1, 0, &page) != kCamOK)
            return 0;
        return page.GetOrientation() / 64;
    }
    if (m_backType == kBackLater) {
        CModePageStatus2 page(false);
        if (ReadModePage(page, kPageStatus) != kCamOK)
            return 0;
        std::int32_t value = page.GetOrientation();
        const int ccd = GetCCDType();
        if (ccd == 4 || ccd == 6)
            value = (value + 5760) % 23040;
        return value / 64;
    }
    return 0;
}

int CCameraHW::GetBankState() const {
    if (m_backType != kBackCalvex && m_backType != kBackLeica && m_backType != kBackLater)
        return 0;
    return BankByteOf(m_statusPage.get());
}

int CCameraHW::GetBackState() const {
    if (m_backType != kBackCalvex)
        return 0;
    const auto* status = dynamic_cast<const CModePageShortStatus*>(m_statusPage.get());
    return status != nullptr ? status->GetBackState() : 0;
}

int CCameraHW::GetAdapter() {
    if (m_backType == kBackCalvex) {
        CModePageStatus page(false);
        if (RefreshStatus(0, 500, &page) != kCamOK)
            return 0;
        return page.GetAdapter();
    }
    if (m_backType == kBackLater)
        return GetBodyAdapterCode();
    return 0;
}

int CCameraHW::GetBackDateTime(CDateTime& dateTime) {
    CK40_Date date;
    if (m_backType == kBackCalvex) {
        CModePageStatus page(false);
        if (RefreshStatus(1, 0, &page) != kCamOK)
            return kCamWrongState;
        date = page.GetDate();
    } else if (m_backType == kBackLeica || m_backType == kBackLater) {
        CModePageStatus2 page(false);
        if (ReadModePage(page, kPageStatus) != kCamOK)
            return kCamWrongState;
        date = page.GetDate();
    } else {
        return kCamWrongState;
    }
    dateTime.SetYear(static_cast<std::int16_t>(date.m_year));
    dateTime.SetMonth(date.m_month);
    dateTime.SetDay(date.m_day);
    dateTime.SetHour(date.m_hour);
    dateTime.SetMinute(date.m_minute);
    dateTime.SetSecond(date.m_second);
    return kCamOK;
}

int CCameraHW::SetBackDateTime(const CDateTime& dateTime) {
    CK40_Date date;
    date.Set(static_cast<std::uint16_t>(dateTime.GetYear()), dateTime.GetMonth(), dateTime.GetDay(),
             dateTime.GetHour(), dateTime.GetMinute(), dateTime.GetSecond());
    if (m_backType == kBackCalvex) {
        CModePageStatus page(false);
        if (RefreshStatus(1, 0, &page) != kCamOK)
            return kCamWrongState;
        page.SetDate(date.m_year, date.m_month, date.m_day, date.m_hour, date.m_minute, date.m_second);
        return WriteModePage(page, kPageStatus);
    }
    if (m_backType == kBackLeica || m_backType == kBackLater) {
        CModePageStatus2 page(false);
        if (ReadModePage(page, kPageStatus) != kCamOK)
            return kCamWrongState;
        page.SetDate(date.m_year, date.m_month, date.m_day, date.m_hour, date.m_minute, date.m_second);
        return WriteModePage(page, kPageStatus);
    }
    return kCamWrongState;
}

int CCameraHW::SetupLiveVideo(SLiveVideoSetup& setup) {
    if (m_backType == kBackCalvex && m_device.firmwareVersion >= 136) {
        CModePageLiveVideo page;
        if (ReadModePage(page, kPageLiveVideo) != kCamOK)
            return kCamOutOfRange;
        int subsampling = std::max(setup.subsampling, 1);
        std::uint8_t imageType = subsampling >= 2 ? 3 : 1;
        if (setup.doubleMode) {
            imageType = 7;
            subsampling *= 2;
        }
        // Crop words: columns shifted past the 34 leading sensor columns, the size scaled by
        // the subsampling.
        const std::array<std::uint16_t, 4> crop{
            static_cast<std::uint16_t>(std::clamp(setup.originX + 34, 0, 0xFFFF)),
            static_cast<std::uint16_t>(std::clamp(setup.originY, 0, 0xFFFF)),
            static_cast<std::uint16_t>(std::clamp(setup.width * subsampling, 0, 0xFFFF)),
            static_cast<std::uint16_t>(std::clamp(setup.height * subsampling, 0, 0xFFFF))};
        page.SetFormat(imageType, crop, static_cast<std::uint8_t>(std::min(subsampling, 255)));
        page.SetExposureTime(setup.exposure);
        const int result = WriteModePage(page, kPageLiveVideo);
        if (result != kCamOK)
            return result;
        m_state.liveSetup = true;
        CModePageLiveVideo answer;
        if (ReadModePage(answer, kPageLiveVideo) != kCamOK)
            return kCamCommandFailed;
        setup.byteSize = answer.GetPictureByteSize();
        setup.pixelsPerLine = answer.GetPixelsPerLine();
        setup.lines = answer.GetImageLines();
        setup.darkLines = answer.GetDarkLines();
        return kCamOK;
    }
    if (m_backType == kBackLater && BodyControlCanRunLiveVideo()) {
        CModePageLiveVideoCF page;
        if (ReadModePage(page, kPageLiveVideo) != kCamOK)
            return kCamOutOfRange;
        const int subsampling = std::clamp(setup.subsampling, 1, 255);
        if (page.GetImageType() == 0 || page.GetSubsamplingCount() != subsampling)
            m_state.liveFrame = m_state.liveFrameSeen = false;
        // The frame stays inside the sensor's picture columns, right of the dark columns.
        const int ccd = GetCCDType();
        const int firstColumn = GetFirstColumn(ccd, true) + GetDarkColumnCount(ccd);
        const int lastColumn = GetLastDarkColumn(ccd);
        const int start = std::clamp(firstColumn + setup.originX, firstColumn, std::max(firstColumn, lastColumn));
        const int width = std::clamp(setup.width * subsampling, 0, std::max(0, lastColumn - start));
        page.SetCrop(static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(width),
                     static_cast<std::uint8_t>(subsampling));
        page.SetExposureTime(setup.exposure);
        if (m_device.firmwareVersion >= 179 && m_device.firmwareVersion <= 197 && subsampling == 1)
            m_state.liveRestricted = true;
        const int result = WriteModePage(page, kPageLiveVideo);
        if (result != kCamOK)
            return result;
        CModePageLiveVideoCF answer;
        if (ReadModePage(answer, kPageLiveVideo) != kCamOK)
            return kCamCommandFailed;
        setup.byteSize = answer.GetPictureByteSize();
        setup.pixelsPerLine = answer.GetPixelsPerLine();
        setup.lines = answer.GetImageLines();
        setup.darkLines = answer.GetDarkLines();
        return kCamOK;
    }
    return kCamOutOfRange;
}
