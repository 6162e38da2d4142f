// The simulated back's calibration flash: buffer 138 in whole blocks, the appending buffers 10
// and 11 of type-3 backs, spoiled bytes on read-back and the validation after a reboot.
#include <algorithm>

#include "testing/ManualClock.h"
#include "testing/SimulatedCameraBack.h"

namespace {

constexpr std::uint8_t kSfFlashBuffer = 138;

} // namespace

bool CSimulatedCameraBack::FlashWrite(const SSimCommand& command, SSimReply& reply) {
    const std::uint8_t id = command.cdb[2];
    const std::vector<std::uint8_t>& data = command.dataOutBytes;
    if (id == kSfFlashBuffer && (fFamily == 5 || fFamily == 7)) {
        // The block size the back reports (a test may have changed it in the identity page).
        const std::uint32_t block = fFamily == 7 ? PageField(0x20, 29, 4) : fFacts.blockSize;
        if (block == 0 || data.size() % block != 0) {
            reply.status = 2;
            return true;
        }
        return false;  // kept by byte offset like any buffer
    }
    if (fFamily == 3 && (id == 10 || id == 11)) {
        std::vector<std::uint8_t>& buffer = fBuffers[id];
        if (SimCdbOffset(command.cdb) == 0)
            buffer.clear();
        buffer.insert(buffer.end(), data.begin(), data.end());
        return true;
    }
    return false;
}

bool CSimulatedCameraBack::FlashRead(const SSimCommand& command, SSimReply& reply) {
    const std::uint8_t id = command.cdb[2];
    const bool appending = fFamily == 3 && (id == 10 || id == 11);
    if (!appending && fSpoiled.count(id) == 0) return false;
    const std::vector<std::uint8_t>& buffer = fBuffers[id];
    std::size_t start = SimCdbOffset(command.cdb);
    if (appending) {
        std::size_t& position = fAppendRead[id];
        if (start == 0) position = 0;
        start = position;
        position += SimCdbLength(command.cdb);
    }
    const std::size_t end = std::min(buffer.size(), start + SimCdbLength(command.cdb));
    if (start < end) reply.dataIn.assign(buffer.begin() + std::ptrdiff_t(start), buffer.begin() + std::ptrdiff_t(end));
    for (std::uint32_t spoiled : fSpoiled[id])
        if (spoiled >= start && spoiled < end) reply.dataIn[spoiled - start] ^= 0xFF;
    return true;
}

void CSimulatedCameraBack::OnReboot() {
    ++fReboots;
    fRebootTime = fClock != nullptr ? fClock->Now() : 0;
}

void CSimulatedCameraBack::FlashStatusBits(std::vector<std::uint8_t>& statusPage) {
    const std::uint32_t now = fClock != nullptr ? fClock->Now() : 0;
    if (fValidates && fReboots > 0 && now - fRebootTime >= fValidationDelay)
        statusPage[6] |= 0x08;
    else
        statusPage[6] &= 0xF7;
}
