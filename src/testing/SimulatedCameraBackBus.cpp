#include "testing/SimulatedCameraBackBus.h"

namespace {

constexpr std::uint8_t kCamera = 0x84;

} // namespace

bool CSimulatedCameraBus::operator()(const CSimulatedCameraBack::SRelayEvent& event,
                                     std::vector<std::vector<std::uint8_t>>& replies) {
    using EKind = CSimulatedCameraBack::SRelayEvent::EKind;
    if (mode == EMode::kAbsent)
        return false;
    if (event.kind == EKind::kWakeUpRaised) {
        if (mode == EMode::kNormal)
            replies.push_back({wakeUpAddress, kCamera, 2, 0xE5, 0});
        return true;
    }
    if (event.kind != EKind::kMessage)
        return true;
    const std::vector<std::uint8_t>& m = event.message;
    if (m.size() < 4)
        return true;
    const std::uint8_t destination = m[0];
    const std::uint8_t source = m[1];
    const bool answers = mode != EMode::kBoot;
    // Flash data: [destination, source, length + 4, address (4, little-endian), data].
    if (inFlashMode && m.size() >= 8) {
        const std::uint32_t address = m[3] | (m[4] << 8) | (m[5] << 16) | (static_cast<std::uint32_t>(m[6]) << 24);
        flashWrites.emplace_back(address, std::vector<std::uint8_t>(m.begin() + 7, m.end()));
        const bool closing = address == 0xFFFFFFE4u;
        replies.push_back({source, destination, 1, closing ? closingStatus : flashStatus});
        if (closing) {
            inFlashMode = false;
            if (modeAfterFlash)
                mode = *modeAfterFlash;
        }
        return true;
    }
    switch (m[3]) {
    case 0xF6: // the wake-up acknowledge
        if (mode == EMode::kNormal && destination == kCamera)
            replies.push_back({wakeUpAddress, kCamera, 2, 0xE5, 0});
        return true;
    case 0xB1: {
        if (m.size() < 8)
            return true;
        tests.push_back({m[4], m[5], m[6], m[7]});
        if (!answers)
            return true;
        const auto it = testReplies.find(m[4]);
        const std::array<std::uint8_t, 3> r = it != testReplies.end() ? it->second : std::array<std::uint8_t, 3>{};
        replies.push_back(
            {source, destination, 5, 0xA1, static_cast<std::uint8_t>(wrongTestReply ? m[4] + 1 : m[4]), r[0], r[1], r[2]});
        return true;
    }
    case 0xC0: {
        if (m.size() < 16)
            return true;
        const int type = (m[4] >> 4) - 4;
        const std::uint32_t length = m[4] & 0x0F;
        const std::uint32_t address = (m[5] << 16) | (m[6] << 8) | m[7];
        std::vector<std::uint8_t> reply{source, destination, 2, 0xC1, 0};
        if (type == 3) {
            for (std::uint32_t i = 0; i < length && i < 8; ++i)
                memory[{destination, address + i}] = m[8 + i];
            reply[4] = memoryStatus != 0 ? memoryStatus : 0x30;
        } else {
            reply[4] = memoryStatus != 0 ? memoryStatus : 0x20;
            for (std::uint32_t i = 0; i < length; ++i) {
                const auto it = memory.find({destination, address + i});
                reply.push_back(it != memory.end() ? it->second : 0);
            }
            reply[2] = static_cast<std::uint8_t>(2 + length);
        }
        replies.push_back(reply);
        return true;
    }
    case 0x80:
        ++moduleInfoRequests;
        if (answers) {
            std::vector<std::uint8_t> reply{source, kCamera, 10, 0x81};
            reply.insert(reply.end(), moduleInfo.begin(), moduleInfo.end());
            replies.push_back(reply);
        }
        return true;
    case 0x7A:
        ++flashModeRequests;
        inFlashMode = true;
        replies.push_back({source, destination, 1, 0});
        return true;
    case 0xF0:
        ++resets;
        if (modeAfterReset)
            mode = *modeAfterReset;
        return true;
    default:
        return true;
    }
}
