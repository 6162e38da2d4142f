// CCameraHW: the numbered commands of the older backs (six-byte READ(6) and WRITE(6) blocks
// with a class byte and a sub-code), and the data writes and store requests built on them.
#include <array>
#include <cstdint>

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

constexpr int kCommandStoreData = 25;
constexpr int kCommandStoreFile = 26;
constexpr int kCommandUploadStart = 29;
constexpr int kCommandUploadBlock = 30;
constexpr int kCommandType2Block = 33;
constexpr int kCommandShortTransfer = 37;

std::array<std::uint8_t, 4> StoreParameter(std::uint32_t value, bool flag) {
    return {static_cast<std::uint8_t>(((value >> 24) & 0x0F) * 16 + (flag ? 1 : 0)),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

} // namespace

int CCameraHW::SendLegacyCommand(std::uint32_t length, int index, void* data, bool async) {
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
    const SLegacyCommand& command = kCommands[static_cast<std::size_t>(index)];
    const Cdb cdb{command.opcode,
                  command.classByte,
                  static_cast<std::uint8_t>(length >> 16),
                  static_cast<std::uint8_t>(length >> 8),
                  static_cast<std::uint8_t>(length),
                  command.subCode,
                  0,
                  0,
                  0,
                  0};
    Record(static_cast<std::uint32_t>(index) << 24);
    // Command 37 carries its full length in the block but moves only the low byte of it.
    const std::uint32_t transferLength = index == kCommandShortTransfer ? length % 256 : length;
    for (int attempt = 0;; ++attempt) {
        const std::int16_t status = Send(cdb, transferLength, data, async);
        if ((static_cast<std::uint16_t>(status) & 0x8000) != 0) {
            TraceStatus(static_cast<std::uint16_t>(status));
            m_lastCommandStatus = static_cast<std::uint16_t>(status);
            if (m_interface->fLastStatus == kHwiStatusBusy)
                return 1;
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

int CCameraHW::SendFlashCommand(std::uint32_t value, bool flag) {
    std::array<std::uint8_t, 4> parameter = StoreParameter(value, flag);
    return SendLegacyCommand(4, kCommandStoreData, parameter.data(), false);
}

int CCameraHW::SendFlashFileCommand(std::uint32_t value, bool flag) {
    std::array<std::uint8_t, 4> parameter = StoreParameter(value, flag);
    return SendLegacyCommand(4, kCommandStoreFile, parameter.data(), false);
}

int CCameraHW::WriteImageChunk(const void* data, std::uint32_t& length, bool start) {
    if (length > kLongestChunk)
        length = kLongestChunk;
    if (start) {
        const int result = SendLegacyCommand(0, kCommandUploadStart, nullptr, false);
        if (result != 0) {
            length = 0;
            return result;
        }
    }
    if (length == 0)
        return 0;
    return SendLegacyCommand(length, kCommandUploadBlock, const_cast<void*>(data), length > 4);
}
