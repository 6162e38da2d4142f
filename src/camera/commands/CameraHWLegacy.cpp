// CCameraHW: the numbered commands of the older backs (six-byte READ(6) and WRITE(6) blocks
// with a class byte and a sub-code), and the data writes and store requests built on them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "camera/commands/CameraHW.h"
#include "devices/HWInterface.h"

namespace {

using Cdb = std::array<std::uint8_t, 10>;

constexpr std::uint8_t kRead6 = 0x08;
constexpr std::uint8_t kWrite6 = 0x0A;
constexpr std::uint32_t kLongestChunk = 0xFFFFFF;
constexpr int kRetries = 9;

struct SLegacyCommand {
    std::uint8_t opcode;
    std::uint8_t classByte;
    std::uint8_t subCode;
};

// The 66 numbered commands by index.
constexpr std::array<SLegacyCommand, 66> kCommands = {{
    {kRead6, 0x82, 0},    {kWrite6, 0x00, 0},   {kRead6, 0x01, 0},    {kRead6, 0x01, 1},    // 0-3
    {kRead6, 0x82, 1},    {kRead6, 0xE6, 128},  {kRead6, 0x82, 143},  {kRead6, 0x82, 2},    // 4-7
    {kRead6, 0xE6, 148},  {kRead6, 0xE6, 140},  {kRead6, 0xE6, 141},  {kWrite6, 0xE6, 23},  // 8-11
    {kWrite6, 0xE6, 169}, {kRead6, 0xE6, 22},   {kWrite6, 0xE6, 20},  {kWrite6, 0xE6, 21},  // 12-15
    {kWrite6, 0xE6, 2},   {kWrite6, 0xE6, 17},  {kWrite6, 0xE6, 142}, {kWrite6, 0xE6, 19},  // 16-19
    {kRead6, 0xE6, 118},  {kRead6, 0xE6, 144},  {kRead6, 0xE6, 145},  {kRead6, 0xE6, 146},  // 20-23
    {kRead6, 0xE6, 147},  {kWrite6, 0xE6, 162}, {kWrite6, 0xE6, 161}, {kRead6, 0x82, 28},   // 24-27
    {kRead6, 0x82, 29},   {kWrite6, 0x82, 26},  {kWrite6, 0x82, 27},  {kWrite6, 0x82, 160}, // 28-31
    {kWrite6, 0x82, 163}, {kWrite6, 0x82, 5},   {kWrite6, 0x82, 200}, {kWrite6, 0xE6, 165}, // 32-35
    {kWrite6, 0xE6, 167}, {kRead6, 0xE6, 166},  {kRead6, 0xE6, 168},  {kRead6, 0xE6, 171},  // 36-39
    {kWrite6, 0xE6, 170}, {kWrite6, 0xE6, 172}, {kWrite6, 0xE6, 173}, {kRead6, 0x82, 174},  // 40-43
    {kWrite6, 0xE6, 26},  {kWrite6, 0xE6, 45},  {kWrite6, 0xE6, 201}, {kRead6, 0x82, 202},  // 44-47
    {kRead6, 0xE6, 203},  {kWrite6, 0xE6, 210}, {kWrite6, 0xE6, 211}, {kWrite6, 0xE6, 212}, // 48-51
    {kWrite6, 0xE6, 213}, {kWrite6, 0xE6, 214}, {kWrite6, 0xE6, 215}, {kWrite6, 0xE6, 216}, // 52-55
    {kWrite6, 0xE6, 220}, {kWrite6, 0xE6, 221}, {kWrite6, 0xE6, 81},  {kWrite6, 0xE6, 80},  // 56-59
    {kWrite6, 0xE6, 87},  {kRead6, 0xE6, 83},   {kRead6, 0xE6, 84},   {kWrite6, 0xE6, 88},  // 60-63
    {kRead6, 0xE6, 90},   {kWrite6, 0xE6, 89},                                              // 64-65
}};

constexpr int kCommandStatusReply = 0;
constexpr int kCommandConnect = 1;
constexpr int kCommandTemperature = 8;
constexpr int kCommandPlain = 34;
constexpr int kCommandReadSettings = 39;
constexpr int kCommandWriteSettings = 40;
constexpr int kCommandPowerUpDefault = 41;
constexpr int kCommandCameraDelay = 9;
constexpr int kCommandPictureStart = 22;
constexpr int kCommandSelectSlot = 25;
constexpr int kCommandStoreSlot = 26;
constexpr int kCommandUploadStart = 29;
constexpr int kCommandUploadBlock = 30;
constexpr int kCommandActivateProgram = 31;
constexpr int kCommandActivateLogic = 32;
constexpr int kCommandType2Block = 33;
constexpr int kCommandShortTransfer = 37;
constexpr int kCommandPictureData = 64;
constexpr int kCommandReadPosition = 65;

// Commands go out at least this long after the previous one.
constexpr std::uint32_t kCommandSpacing = 17;
// The status reply is read this long after an activation.
constexpr std::uint32_t kActivationWait = 501;
constexpr std::uint32_t kProgramBlock = 0x8000;
constexpr std::uint32_t kLogicBlock = 0x6000;
constexpr std::size_t kUploadHeaderSize = 32;
constexpr std::size_t kStampHeaderSize = 64;
constexpr std::int32_t kRefusedImage = -4;

// The capture mode of a slot read or an upload, and the one a picture read needs.
constexpr std::int32_t kCaptureModeTransfer = 3;
constexpr std::int32_t kCaptureModePicture = 1;

Cdb LegacyCdb(int index, std::uint32_t length) {
    const SLegacyCommand& command = kCommands[static_cast<std::size_t>(index)];
    return {command.opcode,
            command.classByte,
            static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length),
            command.subCode,
            0,
            0,
            0,
            0};
}

// Command 37 carries its full length in the block but moves only the low byte of it.
std::uint32_t TransferLength(int index, std::uint32_t length) {
    return index == kCommandShortTransfer ? length % 256 : length;
}

std::array<std::uint8_t, 4> SlotParameter(std::uint32_t value, bool flag) {
    return {static_cast<std::uint8_t>(((value >> 24) & 0x0F) * 16 + (flag ? 1 : 0)),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

// The completion routine of an asynchronous numbered command; the sender learns of the end
// through the status poll.
void LegacyCompletion(void* /*argument*/, std::int16_t /*status*/) {}

} // namespace

int CCameraHW::SendLegacyCommand(std::uint32_t length, int index, void* data, bool async) {
    if (m_legacyBlocked)
        return -7;
    if (m_traceRing != nullptr) {
        // The index in the top byte, then the first data bytes as far as the length reaches.
        std::uint32_t entry = static_cast<std::uint32_t>(index) << 24;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        for (std::uint32_t i = 0; bytes != nullptr && i < 3 && i < length; ++i)
            entry |= static_cast<std::uint32_t>(bytes[i]) << (16 - 8 * i);
        Record(entry);
    }
    m_legacyPending.pending = false;
    CClaim claim(*this);
    if (!claim || !m_connected) {
        m_lastCommandStatus = 0xFFFF;
        return 255;
    }
    if (index == kCommandType2Block && m_backType != kBackLegacy2) {
        m_lastCommandStatus = 0xFFFF;
        return 252;
    }
    if (index < 0 || index >= static_cast<int>(kCommands.size())) {
        m_lastCommandStatus = 0xFFFF;
        return 253;
    }
    const Cdb cdb = LegacyCdb(index, length);
    const std::uint32_t transferLength = TransferLength(index, length);
    const bool spaced = m_clock != nullptr && (m_device.firmwareVersion < 5013 || m_device.firmwareVersion > 5026);
    for (int attempt = 0;; ++attempt) {
        if (spaced && m_hasLegacyTime)
            WaitUntil(nullptr, m_lastLegacyTime, kCommandSpacing);
        const std::int16_t status = Send(cdb, transferLength, data, async);
        if (spaced) {
            m_lastLegacyTime = Now();
            m_hasLegacyTime = true;
        }
        if ((static_cast<std::uint16_t>(status) & 0x8000) != 0) {
            TraceStatus(static_cast<std::uint16_t>(status));
            m_lastCommandStatus = static_cast<std::uint16_t>(status);
            if (m_interface->fLastStatus == kHwiStatusBusy) {
                // The busy back did not take the command: the status poll sends it again.
                m_legacyPending = {true, index, length, data, async};
                return 1;
            }
            const auto word = static_cast<std::uint16_t>(status);
            if ((word == 0xE10A || word == 0xE132) && attempt < kRetries)
                continue;
            return 254;
        }
        if (status == 0)
            return !async || m_interface->DataReady() ? 0 : 1;
        // An asynchronous command on its way; any other status (a check condition) failed.
        if (status == kHwiStatusPending || status == kHwiStatusBusy)
            return 1;
        m_lastCommandStatus = static_cast<std::uint16_t>(status);
        return 254;
    }
}

bool CCameraHW::ResendPendingLegacyCommand() {
    const SLegacyPending& pending = m_legacyPending;
    const std::int16_t status = Send(LegacyCdb(pending.index, pending.length),
                                     TransferLength(pending.index, pending.length), pending.data, pending.async);
    if (status < 0 && m_interface->fLastStatus == kHwiStatusBusy)
        return true;
    m_legacyPending.pending = false;
    return status > 0;
}

int CCameraHW::SendLegacyCommandAsync(int index, std::uint32_t length, void* data, void* argument) {
    if (m_interface == nullptr || !m_connected)
        return 255;
    if (index == kCommandStatusReply) {
        length = 6;
        m_cdb = LegacyCdb(index, length);
    } else if (index >= kCommandPictureStart && index <= kCommandPictureStart + 2) {
        m_cdb = LegacyCdb(index, length);
    }
    m_interface->SetCompletionHandler(&LegacyCompletion, argument);
    m_legacyBlocked = true;
    m_interface->fLastDataInCount = -1;
    const std::int16_t status = m_interface->SendCommand(m_cdb.data(), length, data, true);
    if ((static_cast<std::uint16_t>(status) & 0x8000) != 0)
        m_legacyBlocked = false;
    return status;
}

bool CCameraHW::GetLegacySlotRecord(LegacySlotRecord& record, bool slot1) const {
    if (!m_backInfo.valid)
        return false;
    record = m_legacySlots[slot1 ? 1 : 0];
    return record[0] != 255;
}

int CCameraHW::SelectLegacySlot(std::uint32_t value, bool slot1) {
    std::array<std::uint8_t, 4> parameter = SlotParameter(value, slot1);
    const int result = SendLegacyCommand(4, kCommandSelectSlot, parameter.data(), false);
    if (result == 0) {
        m_state.captureMode = kCaptureModeTransfer;
        m_legacySlotBytes = value;
        m_state.transferPosition = 0;
    }
    return result;
}

int CCameraHW::StoreLegacySlot(std::uint32_t value, bool slot1) {
    std::array<std::uint8_t, 4> parameter = SlotParameter(value, slot1);
    const int result = SendLegacyCommand(4, kCommandStoreSlot, parameter.data(), false);
    if (result != 0)
        return result;
    m_legacySlotBytes = 0;
    // The slot's record from the header of the data uploaded into it.
    const std::array<std::uint8_t, 32>& h = m_uploadHeader;
    LegacySlotRecord& r = m_legacySlots[slot1 ? 1 : 0];
    r = {};
    r[0] = h[7];
    for (std::size_t i = 0; i < 5; ++i)
        r[1 + i] = h[10 + i];
    const auto year = static_cast<std::uint16_t>(h[9] + 1900);
    r[6] = static_cast<std::uint8_t>(year);
    r[7] = static_cast<std::uint8_t>(year >> 8);
    if (slot1) {
        for (std::size_t i = 0; i < 4; ++i)
            r[8 + i] = h[15 + i];
    } else {
        r[8] = h[24] & 1;
        r[9] = (h[24] >> 1) & 1;
    }
    for (std::size_t i = 0; i < 4; ++i)
        r[12 + i] = h[19 + i];
    r[16] = h[30];
    r[17] = h[31];
    return result;
}

int CCameraHW::SetLegacyReadPosition(std::uint32_t position) {
    std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(position >> 8),
                                      static_cast<std::uint8_t>(position >> 16),
                                      static_cast<std::uint8_t>(position >> 24)};
    return SendLegacyCommand(4, kCommandReadPosition, bytes.data(), false);
}

int CCameraHW::ReadLegacyImage(std::uint32_t& length, void* data, bool first) {
    const int started = first ? SendLegacyCommand(0, kCommandPictureStart, nullptr, false) : 0;
    if (length > kLongestChunk)
        length = kLongestChunk;
    if (started != 0 || m_state.captureMode != kCaptureModePicture || length == 0 || data == nullptr ||
        !IsLegacyFirmware6103())
        return -2;
    const int result = SendLegacyCommand(length, kCommandPictureData, data, true);
    if ((result == 0 || result == 1) && length >= 4)
        length -= 4;
    return result;
}

int CCameraHW::ReadLegacySlotChunk(bool& end, void* data, std::uint32_t& length, bool first, bool async) {
    // A selected slot is read like a picture: the first chunk opens the read (command 22),
    // every chunk is a data read (command 64). Slot data carry no position markers, so the
    // length comes back whole. The reads are clipped to the byte count of the selection.
    if (m_state.captureMode != kCaptureModeTransfer || m_legacySlotBytes == 0) {
        length = 0;
        return -2;
    }
    const std::uint32_t size = m_legacySlotBytes;
    std::uint32_t& position = m_state.transferPosition;
    if (first)
        position = 0;
    if (position >= size) {
        length = 0;
        end = true;
        return 0;
    }
    if (std::uint64_t{position} + length >= size) {
        length = size - position;
        end = true;
    }
    if (length == 0)
        return 0;
    if (data == nullptr || (first && SendLegacyCommand(0, kCommandPictureStart, nullptr, false) != 0)) {
        length = 0;
        return -2;
    }
    const int result = SendLegacyCommand(length, kCommandPictureData, data, async);
    if (result != 0 && result != 1) {
        length = 0;
        return -2;
    }
    position += length;
    return result;
}

int CCameraHW::GetLegacyStatusFlags(std::uint32_t& flags, bool& pictureReady) {
    // The flag word of the older backs (the reading is ours; they have no status page): a
    // connected back is ready (0x2), and busy storing (0x8) while it still refuses, as busy,
    // a numbered command it was sent (the status poll sends that again).
    flags = 0;
    pictureReady = false;
    if (!m_connected)
        return -1;
    flags = 0x2;
    if (m_legacyPending.pending && PollStatus())
        flags |= 0x8;
    if (m_state.exposureSeen)
        flags |= 0x1;
    pictureReady = m_state.pictureReady;
    return 0;
}

int CCameraHW::ReadLegacyCameraDelay(std::uint32_t& value) {
    std::array<std::uint8_t, 2> bytes{};
    const int result = SendLegacyCommand(2, kCommandCameraDelay, bytes.data(), false);
    if (result == 0) {
        value = static_cast<std::uint32_t>(bytes[0]) << 8 | bytes[1];
        m_cameraDelay = value;
    }
    return result;
}

int CCameraHW::ReadLegacyTemperature(int& degrees) {
    std::array<std::uint8_t, 4> bytes{};
    const int result = SendLegacyCommand(4, kCommandTemperature, bytes.data(), false);
    if (result != 0)
        return result;
    const int second = bytes[2] << 8 | bytes[3];
    int value = second;
    if (GetCCDType() == 3) {
        int first = bytes[0] << 8 | bytes[1];
        if (std::abs(first - second) > 10)
            first = second;
        value = (second + 2 * first) / 3;
    }
    degrees = value & 0x7FFF;
    return 0;
}

int CCameraHW::SendLegacyPlainCommand() {
    if (m_backType != kBackLegacy)
        return kCamWrongState;
    return SendLegacyCommand(0, kCommandPlain, nullptr, false);
}

int CCameraHW::ReadLegacySettings(std::array<std::uint8_t, 2>& values) {
    std::array<std::uint8_t, 4> bytes{};
    const int result = SendLegacyCommand(4, kCommandReadSettings, bytes.data(), false);
    if (result == 0)
        values = {bytes[0], bytes[1]};
    return result;
}

int CCameraHW::WriteLegacySettings(const std::array<std::uint8_t, 5>& values, std::uint8_t last) {
    std::array<std::uint8_t, 8> bytes{values[0], values[1], values[2], values[3], values[4], 0, 0, last};
    return SendLegacyCommand(8, kCommandWriteSettings, bytes.data(), false);
}

int CCameraHW::ConnectLegacyBack(int minimumFirmware) {
    m_device.versionWords[0] &= 0xFF00;
    int result = SendLegacyCommand(0, kCommandConnect, nullptr, false);
    if (result == 0)
        result = ReadDeviceInfo();
    if (result != 0) {
        m_connected = false;
        return result;
    }
    const std::uint16_t firmware = m_device.firmwareVersion;
    if (m_state.captureValues[6] == 0 && firmware <= 5011)
        m_state.captureValues[6] = 200; // the legacy extra delay
    if (firmware < minimumFirmware) {
        m_backInfo.firmwareValue = 0;
        return kCamWrongState;
    }
    Wait(nullptr, 250);
    result = ReadBackInfo();
    if (result != 0)
        return result;
    if ((firmware >= 5013 && firmware <= 5026) || firmware > 5999) {
        std::uint8_t powerUp = m_powerUpDefault ? 1 : 0;
        return SendLegacyCommand(1, kCommandPowerUpDefault, &powerUp, false);
    }
    return 0;
}

int CCameraHW::WriteLegacyBlock(const void* data, std::uint32_t& length, bool start) {
    if (length > kLongestChunk)
        length = kLongestChunk;
    m_state.captureMode = kCaptureModeTransfer;
    m_legacySlotBytes = 0;
    void* bytes = const_cast<void*>(data);
    if (m_backType == kBackLegacy2)
        return length == 0 ? 0 : SendLegacyCommand(length, kCommandType2Block, bytes, length > 4);
    if (start) {
        m_uploadHeaderPending = true;
        const int result = SendLegacyCommand(0, kCommandUploadStart, nullptr, false);
        if (result != 0) {
            length = 0;
            return result;
        }
    }
    if (length == 0)
        return 0;
    if (m_uploadHeaderPending) {
        m_uploadHeader = {};
        std::copy_n(static_cast<const std::uint8_t*>(data), std::min<std::size_t>(length, kUploadHeaderSize),
                    m_uploadHeader.begin());
        m_uploadHeaderPending = false;
    }
    return SendLegacyCommand(length, kCommandUploadBlock, bytes, length > 4);
}

int CCameraHW::WriteLegacyFirmwareStream(SLegacyUploadState& state, const void* data, std::uint32_t length,
                                         bool logicImage, bool first) {
    const std::uint32_t blockSize = logicImage ? kLogicBlock : kProgramBlock;
    const std::uint32_t bankSize = 4 * blockSize;
    const std::uint32_t fixedLimit = logicImage ? 4 * blockSize : 12 * blockSize;
    const std::uint8_t* next = nullptr;
    std::uint32_t rest = 0;
    if (first) {
        state = SLegacyUploadState{};
        state.block.assign(kProgramBlock, 0);
        next = static_cast<const std::uint8_t*>(data);
        rest = next != nullptr ? length : 0;
        static constexpr char kStamp[] = "Stamp,";
        static constexpr char kLogicText[] = "TamberFpga";
        if (rest >= 6 && std::memcmp(next, kStamp, 6) == 0) {
            if (rest < kStampHeaderSize) {
                state.status = kRefusedImage;
                return 0;
            }
            next += kStampHeaderSize;
            rest -= kStampHeaderSize;
        } else if (!logicImage || rest < 10 || std::memcmp(next, kLogicText, 10) != 0) {
            state.status = kRefusedImage;
            return 0;
        }
    } else {
        next = state.data;
        rest = state.remaining;
        if (state.block.size() < kProgramBlock)
            state.block.assign(kProgramBlock, 0);
    }
    // A type-2 back always takes its full banks; other backs take the image as it is.
    const bool type2 = m_backType == kBackLegacy2;
    const std::uint32_t limit = type2 ? fixedLimit : state.written + rest;
    if (state.status == 1 && !PollStatus())
        state.status = 0;
    bool finished = false;
    bool startBlock = first;
    while (state.status == 0) {
        if (state.bankSwitch) {
            std::uint8_t bank = logicImage ? 3 : static_cast<std::uint8_t>(state.written / bankSize - 1);
            std::uint32_t one = 1;
            state.status = WriteLegacyBlock(&bank, one, false);
            state.bankSwitch = false;
            continue;
        }
        if (state.written >= limit) {
            finished = true;
            break;
        }
        const std::uint32_t take = std::min(blockSize - state.fill, rest);
        if (take > 0)
            std::memcpy(state.block.data() + state.fill, next, take);
        next += take;
        rest -= take;
        state.fill += take;
        std::fill(state.block.begin() + state.fill, state.block.begin() + blockSize, 0);
        std::uint32_t written = blockSize;
        state.status = WriteLegacyBlock(state.block.data(), written, startBlock);
        startBlock = false;
        state.written += written;
        state.fill = 0;
        if (type2 && state.written % bankSize == 0)
            state.bankSwitch = true;
    }
    state.data = next;
    state.remaining = rest;
    if (finished)
        return 0;
    return state.status == 0 || state.status == 1 ? 1 : 0;
}

int CCameraHW::ActivateLegacyFirmware(bool logicImage, bool send) {
    if (send) {
        SendLegacyCommand(0, logicImage ? kCommandActivateLogic : kCommandActivateProgram, nullptr, true);
        m_activationTime = Now();
        m_activationNoted = true;
    }
    if (PollStatus())
        return 1;
    if (!m_activationNoted)
        return 0;
    if (Now() - m_activationTime < kActivationWait)
        return 1;
    m_activationNoted = false;
    const int result = SendLegacyCommand(6, kCommandStatusReply, m_legacyStatusReply.data(), true);
    // The back runs the new image: what it reports of itself is read again.
    m_backInfo.valid = false;
    if (!logicImage)
        m_device.valid = false;
    return result;
}
