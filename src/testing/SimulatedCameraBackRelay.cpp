// The simulated back's relay page with the camera bus behind it, its bulk download statuses,
// the diagnostics areas (word texts, pattern memory of the SDRAM and the disk, EEPROM bytes)
// and self-tests that keep the back busy.
#include <algorithm>

#include "testing/ManualClock.h"
#include "testing/SimulatedCameraBack.h"

namespace {

// Field offsets of the relay page (from its code byte) by family.
struct SRelayLayout {
    std::size_t mode;
    std::size_t present;
    std::size_t length;
    std::size_t replyFlag;
    std::size_t replyLength;
    std::size_t data;
};

constexpr SRelayLayout kRelay3{7, 10, 11, 13, 14, 16};
constexpr SRelayLayout kRelay7{10, 13, 14, 16, 17, 19};
constexpr std::size_t kBulkStart = 51;
constexpr std::uint32_t kMiB = 1u << 20;

// Byte units of the offset field: the disk counts 512-byte blocks.
std::uint64_t Unit(std::uint8_t bufferId) {
    return bufferId == 73 ? 512 : 1;
}

// The block number of a 1 MiB piece of the test pattern, -1 when the piece is not one.
std::int64_t PatternBlock(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != kMiB)
        return -1;
    auto word = [&bytes](std::size_t k) {
        return static_cast<std::uint32_t>(bytes[4 * k]) | (bytes[4 * k + 1] << 8) | (bytes[4 * k + 2] << 16) |
               (static_cast<std::uint32_t>(bytes[4 * k + 3]) << 24);
    };
    const std::uint32_t first = word(0);
    if ((first & 0x3FFFF) != 0)
        return -1;
    for (std::size_t k = 1; k < kMiB / 4; ++k)
        if (word(k) != first + k)
            return -1;
    return first >> 18;
}

} // namespace

void CSimulatedCameraBack::LoadRelayPage(std::uint8_t version, bool ready) {
    const bool later = fFamily == 7 || fFamily == 8;
    std::vector<std::uint8_t> image(later ? 60 : 48, 0);
    image[0] = 0x2D;
    image[1] = static_cast<std::uint8_t>(image.size() - 2);
    image[3] = version;
    SetPage(0x2D, std::move(image));
    fRelayReady = ready;
    fRelayStarted = false;
}

void CSimulatedCameraBack::OnRelayWrite() {
    std::vector<std::uint8_t>& image = fPages[0x2D].image;
    const bool later = fFamily == 7 || fFamily == 8;
    const SRelayLayout& layout = later ? kRelay7 : kRelay3;
    if (image.size() < layout.data + 32)
        return;
    std::vector<std::vector<std::uint8_t>> replies;
    auto tell = [this, &replies](const SRelayEvent& event) {
        return fRelayBus ? fRelayBus(event, replies) : false;
    };
    if (image[4] != 0 && image[5] == 1)
        fRelayStarted = true;
    if (image[4] == 0)
        fRelayStarted = false;
    if (image[layout.mode] == 1 || image[layout.mode] == 2)
        tell({image[layout.mode] == 1 ? SRelayEvent::EKind::kWakeUpRaised : SRelayEvent::EKind::kWakeUpReleased, {}});
    if (image[layout.present] != 0) {
        const std::size_t length = image[layout.length];
        const auto begin = image.begin() + static_cast<std::ptrdiff_t>(layout.data);
        std::vector<std::uint8_t> message(begin, begin + static_cast<std::ptrdiff_t>(std::min<std::size_t>(length, 32)));
        std::uint8_t check = 0;
        for (std::size_t i = 0; i + 1 < message.size(); ++i)
            check ^= message[i];
        const bool good = length >= 4 && length <= 31 && message.size() == std::size_t{message[2]} + 4u &&
                          message.back() == check && image[layout.data + length] == 0xFF;
        if (!good) {
            ++fRelayFaults;
        } else {
            message.pop_back();
            fRelayMessages.push_back(message);
            fRelayStuck = !tell({SRelayEvent::EKind::kMessage, message});
            fRelayBusyLeft = fRelayBusyReads;
        }
    }
    if (later && image.size() > kBulkStart && image[kBulkStart] == 1) {
        ++fBulkStarts;
        fBulkRead = 0;
    }
    for (auto& reply : replies)
        fRelayReplies.push_back(std::move(reply));
}

void CSimulatedCameraBack::PatchRelayPage(std::vector<std::uint8_t>& image) {
    const bool later = fFamily == 7 || fFamily == 8;
    const SRelayLayout& layout = later ? kRelay7 : kRelay3;
    if (image.size() < layout.data + 32)
        return;
    const std::uint8_t ready = fRelayReady && fRelayStarted ? 1 : 0;
    image[6] = ready;
    if (later)
        std::fill_n(image.begin() + 7, 3, std::uint8_t{0});
    image[layout.present] = 0;
    if (fRelayReplies.empty()) {
        image[layout.replyFlag] = 0;
        image[layout.replyLength] = 0;
    } else {
        const std::vector<std::uint8_t>& reply = fRelayReplies.front();
        const std::size_t count = std::min<std::size_t>(reply.size(), 32);
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(layout.data), 32, std::uint8_t{0});
        std::copy_n(reply.begin(), count, image.begin() + static_cast<std::ptrdiff_t>(layout.data));
        image[layout.replyFlag] = 1;
        image[layout.replyLength] = static_cast<std::uint8_t>(reply.size());
        fRelayReplies.erase(fRelayReplies.begin());
    }
    if (later && image.size() >= 54) {
        image[kBulkStart] = 0;
        std::pair<std::uint8_t, std::uint8_t> status{0, 0};
        if (fBulkStarts > 0 && !fBulkStatuses.empty()) {
            status = fBulkStatuses[std::min(fBulkRead, fBulkStatuses.size() - 1)];
            ++fBulkRead;
        }
        image[52] = status.first;
        image[53] = status.second;
    }
}

bool CSimulatedCameraBack::RelayBusyNow() {
    if (fRelayStuck)
        return true;
    if (fRelayBusyLeft > 0) {
        --fRelayBusyLeft;
        return true;
    }
    return false;
}

void CSimulatedCameraBack::SetWordText(std::uint8_t bufferId, const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.resize((bytes.size() / 4 + 1) * 4, 0);
    for (std::size_t at = 0; at < bytes.size(); at += 4)
        std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    fBuffers[bufferId] = std::move(bytes);
}

bool CSimulatedCameraBack::PatternWrite(const SSimCommand& command) {
    const std::uint8_t id = command.cdb[2];
    if (id != 72 && id != 73)
        return false;
    const std::uint64_t at = std::uint64_t{SimCdbOffset(command.cdb)} * Unit(id);
    const std::int64_t block = PatternBlock(command.dataOutBytes);
    fPatternPieces[id][at] = block;
    if (id == 73)
        fDiskBytesWritten += command.dataOutBytes.size();
    return true;
}

bool CSimulatedCameraBack::PatternRead(const SSimCommand& command, SSimReply& reply) {
    const std::uint8_t id = command.cdb[2];
    if (id != 72 && id != 73)
        return false;
    // Bytes a test put into the buffer itself are read as any other buffer's.
    if (fPatternPieces[id].empty() && fBuffers.find(id) != fBuffers.end())
        return false;
    const std::uint64_t at = std::uint64_t{SimCdbOffset(command.cdb)} * Unit(id);
    const std::uint32_t length = SimCdbLength(command.cdb);
    reply.dataIn.assign(length, 0);
    const auto& pieces = fPatternPieces[id];
    const auto it = pieces.find(at);
    if (it != pieces.end() && it->second >= 0) {
        const std::uint32_t base = static_cast<std::uint32_t>(it->second) << 18;
        for (std::uint32_t k = 0; k < std::min(length, kMiB) / 4; ++k)
            for (int b = 0; b < 4; ++b)
                reply.dataIn[4 * k + static_cast<std::uint32_t>(b)] = static_cast<std::uint8_t>((base + k) >> (8 * b));
    }
    for (const auto& [offset, value] : fCorruptions[id])
        if (offset >= at && offset + 4 <= at + length)
            for (int b = 0; b < 4; ++b)
                reply.dataIn[offset - at + static_cast<std::uint64_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
    return true;
}

void CSimulatedCameraBack::SelfTest(std::uint8_t kind) {
    if (kind == 2) {
        // The gigabit data path copies the first 32 MiB of the memory behind themselves.
        auto& pieces = fPatternPieces[72];
        for (std::uint64_t n = 0; n < 32; ++n)
            if (const auto it = pieces.find(n * kMiB); it != pieces.end())
                pieces[0x2000000 + n * kMiB] = it->second;
    }
    if (const auto it = fSelfTestTimes.find(kind); it != fSelfTestTimes.end() && fClock != nullptr)
        fBusyUntil = fClock->Now() + it->second;
}

SSimReply CSimulatedCameraBack::RelayByteReply(const SSimCommand& command) {
    SSimReply reply;
    const auto it = fRelayBytes.find(command.cdb[4]);
    if (it == fRelayBytes.end()) {
        reply.dataIn = fRelayReply;
        return reply;
    }
    const std::size_t address = command.cdb[5];
    const std::size_t count = command.cdb[8];
    const std::size_t base = command.cdb[4] == 5 ? address * 2 : address;
    for (std::size_t i = 0; i < count; ++i)
        reply.dataIn.push_back(base + i < it->second.size() ? it->second[base + i] : 0);
    return reply;
}
