// CCameraHW: the SCSI commands of the backs: READ(10) and WRITE(10) of the back's data
// buffers, the vendor commands, mode pages with the ready wait, and the transfer sizes.
#include <algorithm>
#include <cstdio>
#include <string>

#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageCapture.h"
#include "camera/commands/ModePageDeviceID.h"
#include "camera/commands/ModePageDisplay.h"
#include "camera/commands/ModePageMemory.h"
#include "devices/HWInterface.h"
#include "platform/Clock.h"

namespace {

using Cdb = std::array<std::uint8_t, 10>;

constexpr std::uint8_t kRead10 = 0x28;
constexpr std::uint8_t kWrite10 = 0x2A;

// READ(10) and WRITE(10) of a back buffer: offset bits 24-28 in byte 1, the buffer id in
// byte 2, offset bits 16-0 in bytes 3-5, the length in bytes 6-8.
Cdb BufferCdb(std::uint8_t opcode, std::uint8_t bufferId, std::uint32_t offset, std::uint32_t length) {
    return {opcode,
            static_cast<std::uint8_t>((offset >> 24) & 0x1F),
            bufferId,
            static_cast<std::uint8_t>(offset >> 16),
            static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(offset),
            static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length),
            0};
}

std::uint32_t CommandEntry(const Cdb& cdb) {
    return (static_cast<std::uint32_t>(cdb[0]) << 24) | (static_cast<std::uint32_t>(cdb[1]) << 16) |
           (static_cast<std::uint32_t>(cdb[2]) << 8) | cdb[3];
}

std::uint32_t BufferEntry(std::uint8_t opcode, std::uint8_t bufferId, std::uint32_t length) {
    const auto middle = static_cast<std::uint8_t>(((length >> 8) & 0xFF) | ((length >> 16) & 0xFF));
    return (static_cast<std::uint32_t>(opcode) << 24) | (static_cast<std::uint32_t>(bufferId) << 16) |
           (static_cast<std::uint32_t>(middle) << 8) | (length & 0xFF);
}

std::uint8_t Elapsed255(std::uint32_t elapsed) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(elapsed, 255));
}

} // namespace

std::int16_t CCameraHW::Send(const Cdb& cdb, std::uint32_t length, void* data, bool async) {
    m_cdb = cdb;
    m_interface->fLastDataInCount = -1;
    return m_interface->SendCommand(m_cdb.data(), length, data, async);
}

// ---- data buffers ----

std::int16_t CCameraHW::Read10(std::uint8_t bufferId, std::uint32_t offset, std::uint32_t length, void* data,
                               bool async) {
    if (!IsServedType())
        return -1;
    CClaim claim(*this);
    if (!claim)
        return -1;
    Record(BufferEntry(kRead10, bufferId, length));
    std::int16_t status = Send(BufferCdb(kRead10, bufferId, offset, length), length, data, async);
    if (status < 0)
        std::fprintf(stderr, "Read10 res = %i\n", status);
    if (!async && status == 0 && m_interface->fLastStatus != 0 && m_interface->fLastStatus != kHwiStatusBusy)
        status = -1;
    return status;
}

std::int16_t CCameraHW::Write10(std::uint8_t bufferId, std::uint32_t offset, std::uint32_t length,
                                const void* data) {
    if (!IsServedType())
        return -1;
    CClaim claim(*this);
    if (!claim)
        return -1;
    Record(BufferEntry(kWrite10, bufferId, length));
    const std::uint32_t start = Now();
    const std::int16_t status =
        Send(BufferCdb(kWrite10, bufferId, offset, length), length, const_cast<void*>(data), false);
    if (status == 0 && length <= 999 && Now() - start >= 5001)
        return kCamCommandFailed; // a small write that took far too long
    if (m_interface->fLastStatus != 0)
        return -3;
    return status;
}

int CCameraHW::ReadDataBuffer(std::uint32_t offset, std::uint8_t bufferId, void* data, std::uint32_t length,
                              bool async) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    auto judge = [async](std::int16_t status) {
        if (static_cast<std::uint16_t>(status) & 0x8000)
            return kCamCommandFailed;
        return async ? 1 : 0;
    };
    switch (m_backType) {
    case kBackCalvex:
        if (bufferId == 10 || bufferId == 11)
            offset = offset != 0 ? 1 : 0;
        return judge(Read10(bufferId, offset, length, data, async));
    case kBackLeica:
        return judge(Read10(bufferId, offset, length, data, async));
    case kBackLater:
        break;
    default:
        return kCamCommandFailed;
    }
    if (bufferId == 13 || bufferId == 8) {
        length = (length + 511) & ~511u;
        if (bufferId == 8) {
            m_state.transferPosition = length;
        } else if (m_device.firmwareVersion >= 176) {
            offset = m_state.transferPosition | 0x10000000u;
            m_state.transferPosition += length;
        }
    } else if (bufferId == 60 || bufferId == 63 || bufferId == 65 || bufferId == 80) {
        // These buffers are delivered only in pieces of 1024 bytes.
        while (length > 1024) {
            const int result = judge(Read10(bufferId, offset, 1024, bytes, async));
            if (result < 0)
                return result;
            offset += 1024;
            bytes += 1024;
            length -= 1024;
        }
    }
    return judge(Read10(bufferId, offset, length, bytes, async));
}

int CCameraHW::WriteBufferAndWait(const void* data, std::uint32_t offset, std::uint8_t bufferId,
                                  std::uint32_t length) {
    const std::int16_t status = Write10(bufferId, offset, length, data);
    if (status != 0)
        return status;
    if (bufferId <= 4)
        return kCamOK;
    if (bufferId == 138 && m_backType == kBackLeica) {
        // The flash of the Leica back takes about a millisecond per 350 bytes.
        const std::uint32_t start = Now();
        const std::uint32_t wait = length / 350;
        do {
            TickOnce();
        } while (m_clock != nullptr && Now() - start < wait);
    } else if (bufferId == 138 || bufferId >= 10) {
        TickFor(35);
    }
    return WaitReady(15000) != kCamOK ? -1 : kCamOK;
}

int CCameraHW::WriteCalibrationBuffer(int selector, std::uint32_t offset, const void* data,
                                      std::uint32_t length) {
    int result = kCamCommandFailed;
    if (m_backType == kBackCalvex && (selector == 8 || selector == 9))
        result = WriteBufferAndWait(data, 0, static_cast<std::uint8_t>(selector), length);
    else if (m_backType == kBackCalvex && (selector == 10 || selector == 11))
        result = WriteBufferAndWait(data, offset != 0 ? 1 : 0, static_cast<std::uint8_t>(selector), length);
    else if ((m_backType == kBackLeica || m_backType == kBackLater) && selector == 10)
        result = WriteBufferAndWait(data, offset, 138, length);
    return result == kCamOK ? kCamOK : kCamCommandFailed;
}

int CCameraHW::ReadIdentBuffer(std::uint32_t offset, std::uint32_t length, void* data) {
    if (m_backType != kBackCalvex)
        return kCamCommandFailed;
    return Read10(73, offset, length, data, true) < 0 ? kCamCommandFailed : 1;
}

// ---- mode pages and readiness ----

int CCameraHW::ReadModePage(CModePage& page, std::uint8_t code) {
    const std::uint32_t start = Now();
    Record(static_cast<std::uint32_t>(code | 0x80) << 24);
    CClaim claim(*this);
    if (!claim)
        return -1;
    const std::int16_t status = page.Read(m_interface, 0);
    int result = status == 0 || status == kHwiStatusAccepted ? kCamOK : kCamCommandFailed;
    if (m_traceRing != nullptr) {
        Patch(static_cast<std::uint8_t>(code | 0x80), static_cast<std::uint8_t>(result), Elapsed255(Now() - start),
              0);
        if (result == kCamOK && m_backType == kBackLater && code == kPageMemory) {
            if (const auto* memory = dynamic_cast<const CModePageMemory2*>(&page)) {
                const std::string text = std::to_string(static_cast<std::int32_t>(Now())) + " " + MemoryPageText(*memory);
                FlushTrace(text.c_str());
            }
        }
    }
    if (result == kCamOK && (page.GetData() == nullptr || page.GetLength() == 0))
        result = kCamCommandFailed;
    return result;
}

int CCameraHW::WriteModePage(CModePage& page, std::uint8_t code) {
    const std::uint32_t start = Now();
    Record(static_cast<std::uint32_t>(code | 0xC0) << 24);
    CClaim claim(*this);
    if (!claim)
        return kCamCommandFailed;
    if (page.Write(m_interface, 0, false) != 0)
        return kCamCommandFailed;
    Patch(static_cast<std::uint8_t>(code | 0xC0), 0, Elapsed255(Now() - start), 0);
    // The claim stays held: other threads are refused until the back is ready again.
    return WaitReady(5000, code == 0x2D && m_backType == kBackCalvex);
}

int CCameraHW::WaitReady(std::uint32_t limit, bool singleTick) {
    if (!IsServedType())
        return kCamWrongState;
    m_state.busyCheckTime = 0;
    const std::uint32_t start = Now();
    if (singleTick)
        TickOnce();
    else
        TickFor(35);
    for (;;) {
        int error = 0;
        const bool busy = IsBackBusy(error);
        if (error != 0)
            return error;
        if (!busy)
            break;
        TickOnce();
        if (Now() - start > limit)
            return kCamStillBusy;
    }
    if (!singleTick)
        TickFor(35);
    m_state.accumulatedWait += Now() - start;
    return kCamOK;
}

bool CCameraHW::IsBackBusy(int& error) {
    if (!IsServedType())
        return false;
    if (m_interface == nullptr) {
        error = kCamWrongState;
        return false;
    }
    const std::uint32_t now = Now();
    if (m_state.busyCheckTime != 0 && now - m_state.busyCheckTime < 35)
        return true;
    m_state.busyCheckTime = now != 0 ? now : 1;
    bool busy = false;
    if (ReadBusyState(busy) < 0)
        error = kCamCommandFailed;
    return busy;
}

int CCameraHW::ReadBusyState(bool& busy) {
    busy = false;
    CClaim claim(*this);
    if (!claim)
        return -1;
    Record(0xDF0000FFu);
    std::uint8_t reply[2] = {0, 0};
    const std::int16_t status = Send({0xDF, 0, 0, 0, 2, 0, 0, 0, 0, 0}, 2, reply, false);
    Patch(0xDF, reply[0], static_cast<std::uint8_t>(status), 0);
    if (status != 0)
        return status;
    if (m_interface->fLastStatus != 0)
        return -1;
    busy = reply[0] == 8;
    return kCamOK;
}

bool CCameraHW::PollStatus() {
    if (!m_connected)
        return false;
    CClaim claim(*this);
    if (!claim)
        return false;
    if (m_legacyPending.pending)
        return ResendPendingLegacyCommand();
    if (!m_interface->DataReady())
        return true;
    m_lastCommandStatus = static_cast<std::uint16_t>(m_interface->fLastStatus);
    if (m_lastCommandStatus != 0)
        TraceStatus(m_lastCommandStatus);
    return false;
}

// ---- vendor commands ----

int CCameraHW::RebootBack(std::uint8_t mode) {
    if (!IsServedType())
        return -1;
    CClaim claim(*this);
    if (!claim)
        return -1;
    const Cdb cdb{0xD0, 0, 0, mode, 0, 0, 0, 0, 0, 0};
    Record(CommandEntry(cdb));
    return Send(cdb, 0, nullptr, false) == 0 ? kCamOK : kCamCommandFailed;
}

int CCameraHW::SetShootingTarget(int target, bool cardFlag) {
    const std::uint16_t firmware = m_device.firmwareVersion;
    const bool allowed = (m_backType == kBackCalvex && firmware >= 162) ||
                         (m_backType == kBackLeica && firmware >= 114) || m_backType == kBackLater;
    if (!allowed)
        return -1;
    {
        CClaim claim(*this);
        if (!claim)
            return -1;
        const Cdb cdb{0xD1, 0, 0, static_cast<std::uint8_t>(target),
                      static_cast<std::uint8_t>(m_backType == kBackLater && cardFlag ? 1 : 0),
                      0, 0, 0, 0, 0};
        Record(CommandEntry(cdb));
        if (Send(cdb, 0, nullptr, false) != 0)
            return kCamCommandFailed;
    }
    if (m_backType == kBackLeica && target != 0) {
        CModePageLeicaCapture page;
        if (ReadModePage(page, kPageCapture) == kCamOK) {
            page.SetCaptureBasic(1, page.GetShotDelay(), 100);
            WriteModePage(page, kPageCapture);
        }
    }
    m_state.shootingTarget = target;
    if (m_backType == kBackLater && target != 0) {
        Wait(nullptr, 17);
        WaitReady(120000);
        RefreshDiskInfo(nullptr, false);
        const std::uint32_t now = Now();
        m_state.lastStatusRead = now != 0 ? now : 1;
        CModePageDisplaySetupCF display;
        if (ReadModePage(display, kPageDisplaySetup) == kCamOK) {
            display.SetApplyFlag(false);
            display.SetMessage(target > 1, "Shooting to ", "host disk");
            WriteModePage(display, kPageDisplaySetup);
        }
    }
    return kCamOK;
}

int CCameraHW::SendFirmwareControl(int kind, bool withData, void* data) {
    std::uint8_t opcode = 0;
    if (m_backType == kBackCalvex || m_backType == kBackCalvexOld || m_backType == kBackLeica)
        opcode = 0xD8;
    else if (m_backType == kBackLater || m_backType == kBackLaterOld)
        opcode = 0xE7;
    else
        return -1;
    std::uint32_t length = 0;
    if (withData) {
        if (kind == 1)
            length = 16384;
        else if (kind == 2 || kind == 3)
            length = 8192;
        else if (kind == 4)
            length = 32768;
        else if (kind >= 5 && kind <= 19)
            length = 65536;
        else
            return -1;
    }
    CClaim claim(*this);
    if (!claim)
        return opcode == 0xE7 ? kCamWrongState : -1;
    const Cdb cdb{opcode,
                  0,
                  static_cast<std::uint8_t>(withData ? 1 : 0),
                  static_cast<std::uint8_t>(kind),
                  0,
                  0,
                  0,
                  static_cast<std::uint8_t>(length),
                  static_cast<std::uint8_t>(length >> 8),
                  0};
    Record(CommandEntry(cdb));
    return Send(cdb, length, withData ? data : nullptr, false) == 0 ? kCamOK : kCamCommandFailed;
}

int CCameraHW::ReadBackWord(std::uint32_t& value) {
    value = 0;
    if (m_backType != kBackLater && m_backType != kBackLaterOld)
        return -1;
    CClaim claim(*this);
    if (!claim)
        return -1;
    const Cdb cdb{0xF0, 0, 0, 0, 0, 0, 0, 4, 0, 0};
    Record(CommandEntry(cdb));
    std::uint8_t reply[4] = {};
    if (Send(cdb, 4, reply, false) != 0)
        return kCamCommandFailed;
    value = reply[0] | (reply[1] << 8) | (reply[2] << 16) | (static_cast<std::uint32_t>(reply[3]) << 24);
    return kCamOK;
}

int CCameraHW::RelayByte(std::uint8_t* buffer, std::uint8_t index, std::uint8_t mode) {
    if (buffer == nullptr ||
        !(m_backType == kBackCalvex || m_backType == kBackCalvexOld || m_backType == kBackLeica ||
          m_backType == kBackLater))
        return -1;
    CClaim claim(*this);
    if (!claim)
        return -1;
    const std::uint32_t length = mode == 5 ? 2 : 1;
    const Cdb cdb{0xEE, 0, buffer[0], 0, mode, index, 0, 0, static_cast<std::uint8_t>(length), 0};
    Record(CommandEntry(cdb));
    return Send(cdb, length, buffer, false) == 0 ? kCamOK : kCamCommandFailed;
}

int CCameraHW::SendDiagnostic(std::uint8_t kind) {
    if (m_backType != kBackCalvex && m_backType != kBackLeica && m_backType != kBackLater)
        return -1;
    if (m_backType != kBackCalvex && kind == 3)
        kind = 5;
    CClaim claim(*this);
    if (!claim)
        return -1;
    const Cdb cdb{0x1D, 0, kind, 0, 0, 0, 0, 0, 0, 0};
    Record(CommandEntry(cdb));
    if (Send(cdb, 0, nullptr, false) != 0)
        return kCamCommandFailed;
    if (kind == 4 || kind == 7 || kind == 8)
        return kCamOK;
    return WaitReady(5000);
}

int CCameraHW::SendStartShot(std::uint32_t argument, std::uint8_t flags, std::uint32_t* shotId) {
    Cdb cdb{0xE1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::uint32_t length = 0;
    std::uint8_t reply[4] = {};
    switch (m_backType) {
    case kBackCalvex:
        cdb[1] = static_cast<std::uint8_t>((argument >> 24) & 0x1F);
        cdb[2] = flags & 3;
        cdb[3] = static_cast<std::uint8_t>(argument >> 16);
        cdb[4] = static_cast<std::uint8_t>(argument >> 8);
        cdb[5] = static_cast<std::uint8_t>(argument);
        cdb[8] = 4;
        length = 4;
        break;
    case kBackLeica:
        break;
    case kBackLater:
        if ((argument & 0x8000) == 0) {
            cdb[2] = static_cast<std::uint8_t>(argument);
            cdb[4] = 1;
        }
        break;
    default:
        return kCamWrongState;
    }
    CClaim claim(*this);
    if (!claim)
        return kCamWrongState;
    Record(CommandEntry(cdb));
    if (Send(cdb, length, length != 0 ? reply : nullptr, false) != 0)
        return kCamCommandFailed;
    if (shotId != nullptr && length != 0)
        *shotId = reply[0] | (reply[1] << 8) | (reply[2] << 16) | (static_cast<std::uint32_t>(reply[3]) << 24);
    return kCamOK;
}

int CCameraHW::DeleteFile(std::uint32_t fileId, std::uint32_t backId) {
    Cdb cdb{0xE2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::uint8_t ids[8] = {};
    std::uint32_t length = 0;
    if (m_backType == kBackCalvex) {
        cdb[8] = 8;
        length = 8;
        for (int i = 0; i < 4; ++i) {
            ids[i] = static_cast<std::uint8_t>(backId >> (8 * i));
            ids[4 + i] = static_cast<std::uint8_t>(fileId >> (8 * i));
        }
    } else if (m_backType == kBackLeica || m_backType == kBackLater) {
        cdb[4] = static_cast<std::uint8_t>(fileId >> 8);
        cdb[5] = static_cast<std::uint8_t>(fileId);
    } else {
        return -1;
    }
    CClaim claim(*this);
    if (!claim)
        return -1;
    Record(CommandEntry(cdb));
    if (Send(cdb, length, length != 0 ? ids : nullptr, false) != 0)
        return kCamCommandFailed;
    return WaitReady(5000);
}

int CCameraHW::CompactCard() {
    if (m_backType != kBackCalvex || m_device.firmwareVersion < 135)
        return -1;
    CClaim claim(*this);
    if (!claim)
        return -1;
    const Cdb cdb{0xE5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Record(CommandEntry(cdb));
    if (Send(cdb, 8, nullptr, false) != 0)
        return kCamCommandFailed;
    return WaitReady(5000);
}

int CCameraHW::SetCardFileFlag(std::uint16_t index, std::uint8_t value) {
    if (m_backType != kBackLater || !m_connected || m_device.firmwareVersion < 134)
        return -1;
    CClaim claim(*this);
    if (!claim)
        return -1;
    const Cdb cdb{0xE5, 0, 0, value, static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index),
                  0, 0, 0, 0};
    Record(CommandEntry(cdb));
    return Send(cdb, 8, nullptr, false) == 0 ? kCamOK : kCamCommandFailed;
}

int CCameraHW::FreeHeldSlots(bool useCommand) {
    if (!useCommand) {
        if (m_backType != kBackCalvex)
            return kCamWrongState;
        RefreshStatus(0, 500, nullptr);
        int result = 1;
        if (m_state.shotHeld) {
            m_state.shotHeld = false;
            m_state.pictureReady = false;
            std::unique_ptr<CModePage> page;
            if (ReadMemory3(page)) {
                auto& memory = static_cast<CModePageMemory&>(*page);
                bool changed = false;
                for (int i = 0; i < memory.GetSlotCount(); ++i) {
                    const std::uint8_t state = memory.GetSlot(i).state;
                    if (state == eSlotHolding) {
                        memory.SetSlotState(i, eSlotFree);
                        changed = true;
                    } else if (state == eSlotFilling) {
                        result = 1;
                    }
                }
                if (changed)
                    result = WriteModePage(memory, kPageMemory);
            }
        }
        return result;
    }
    if (m_backType != kBackCalvex || m_device.firmwareVersion < 134)
        return kCamWrongState;
    CClaim claim(*this);
    if (!claim)
        return kCamWrongState;
    const Cdb cdb{0xE6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Record(CommandEntry(cdb));
    return Send(cdb, 0, nullptr, false) == 0 ? kCamOK : kCamCommandFailed;
}

int CCameraHW::SetLiveVideoCommand(bool on) {
    if (m_backType != kBackCalvex)
        return kCamWrongState;
    CClaim claim(*this);
    if (!claim)
        return kCamWrongState;
    const Cdb cdb{0xE7, 0, static_cast<std::uint8_t>(on ? 1 : 0), 0, 0, 0, 0, 0, 0, 0};
    Record(CommandEntry(cdb));
    if (Send(cdb, 0, nullptr, false) != 0)
        return kCamCommandFailed;
    if (!on && m_device.firmwareVersion >= 144 && WaitReady(7000) != kCamOK)
        return kCamCommandFailed;
    return kCamOK;
}

// ---- transfer sizes ----

std::uint32_t CCameraHW::GetMaxTransferSize() {
    if (m_connected && m_interface != nullptr) {
        std::uint32_t limit = 0xFFFFFFFFu;
        if (m_backType == kBackCalvex || m_backType == kBackLater)
            limit = 2048000;
        else if (m_backType == kBackLeica)
            limit = 0x100000;
        const std::int32_t own = m_interface->GetMaxTransferSize();
        if (own > 0 && static_cast<std::uint32_t>(own) < limit)
            return static_cast<std::uint32_t>(own) & ~2047u;
        return limit;
    }
    return m_backType == kBackLater ? 2048000 : 0;
}

std::uint32_t CCameraHW::GetDiskBlockSize() {
    if (m_backType == kBackCalvex)
        return 0x21000;
    if (m_backType == kBackLater) {
        CModePageDeviceID2 page;
        return ReadModePage(page, kPageDeviceID) == kCamOK ? page.GetStorageBlockSize() : 0;
    }
    return 2048;
}

std::uint32_t CCameraHW::GetDiskBlockLimit() {
    if (m_backType == kBackCalvex)
        return 73;
    if (m_backType == kBackLater) {
        CModePageDeviceID2 page;
        return ReadModePage(page, kPageDeviceID) == kCamOK ? page.GetStorageBlockLimit() : 0;
    }
    return 100;
}

std::uint32_t CCameraHW::GetTransferChunkSize() {
    if (m_interface == nullptr)
        return 0;
    if (m_backType == kBackCalvex)
        return 14 * 135168;
    if (m_backType != kBackLater)
        return 512 * 2048;
    const std::uint32_t block = GetDiskBlockSize();
    return block == 0 ? 0 : GetMaxTransferSize() / block * block;
}
