#include "testing/SimulatedCameraBack.h"

#include <algorithm>

#include "testing/ManualClock.h"

namespace {

std::uint32_t Length3(const std::vector<std::uint8_t>& cdb) {
    return cdb.size() >= 9 ? (static_cast<std::uint32_t>(cdb[6]) << 16) | (cdb[7] << 8) | cdb[8] : 0;
}

std::uint32_t BufferOffset(const std::vector<std::uint8_t>& cdb) {
    return (static_cast<std::uint32_t>(cdb[1] & 0x1F) << 24) | (static_cast<std::uint32_t>(cdb[3]) << 16) |
           (cdb[4] << 8) | cdb[5];
}

void PutLE32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

CSimulatedCameraBack::CSimulatedCameraBack(CManualClock* clock)
    : CSimulatedDevice(6, "QUORAX", "Calvex", "135"), fClock(clock) {
    SetInquiry("QUORAX  ", "Calvex          ", "135");
}

void CSimulatedCameraBack::SetInquiry(const std::string& vendor, const std::string& product,
                                      const std::string& revision) {
    fInquiry.assign(96, 0);
    fInquiry[0] = 6;
    std::copy_n(vendor.begin(), std::min<std::size_t>(vendor.size(), 8), fInquiry.begin() + 8);
    std::copy_n(product.begin(), std::min<std::size_t>(product.size(), 16), fInquiry.begin() + 16);
    std::copy_n(revision.begin(), std::min<std::size_t>(revision.size(), 64), fInquiry.begin() + 32);
}

void CSimulatedCameraBack::SetPage(std::uint8_t code, std::vector<std::uint8_t> page, std::uint32_t delivered) {
    fPages[code] = {std::move(page), delivered};
}

std::vector<SSimCommand> CSimulatedCameraBack::CommandsWithOpcode(std::uint8_t opcode) const {
    std::vector<SSimCommand> found;
    for (const SSimCommand& command : Received())
        if (!command.cdb.empty() && command.cdb[0] == opcode)
            found.push_back(command);
    return found;
}

SSimReply CSimulatedCameraBack::Execute(const SSimCommand& command) {
    Record(command);
    if (fHook)
        fHook(command);
    SSimReply reply;
    if (fVanished || command.cdb.empty()) {
        reply.status = -1;
        return reply;
    }
    const std::uint8_t opcode = command.cdb[0];
    if (fClock != nullptr)
        if (const auto it = fDurations.find(opcode); it != fDurations.end())
            fClock->Advance(it->second);
    if (fTimeOuts[opcode]) {
        fTimeOuts[opcode] = false;
        if (fClock != nullptr)
            fClock->Advance(20000);
        reply.status = -1;
        return reply;
    }
    if (const auto it = fFailures.find(opcode); it != fFailures.end()) {
        reply.status = it->second;
        if (reply.status == 2)
            reply.sense = SenseData(4, 0x44);
        fFailures.erase(it);
        return reply;
    }
    switch (opcode) {
    case 0x12:
        reply.dataIn.assign(fInquiry.begin(),
                            fInquiry.begin() + std::min<std::size_t>({fInquiryDelivered, command.dataLength,
                                                                      fInquiry.size()}));
        return reply;
    case 0x5A:
        return ModeSense(command);
    case 0x55:
        return ModeSelect(command);
    case 0x28:
        return BufferRead(command);
    case 0x2A:
        return BufferWrite(command);
    case 0xDF:
        return BusyQuery();
    case 0xE1:
        if (command.dataLength >= 4)
            PutLE32(reply.dataIn, fShotId);
        return reply;
    case 0xF0:
        PutLE32(reply.dataIn, fBackWord);
        return reply;
    case 0xEE:
        reply.dataIn = fRelayReply;
        return reply;
    case 0xD8:
    case 0xE7:
        reply.dataIn.assign(command.dataLength, 0);
        return reply;
    case 0x00:
    case 0x1D:
    case 0xD0:
    case 0xD1:
    case 0xE2:
    case 0xE5:
    case 0xE6:
        return reply;
    default:
        reply.status = 2;
        reply.sense = SenseData(5, 0x20);
        return reply;
    }
}

SSimReply CSimulatedCameraBack::ModeSense(const SSimCommand& command) {
    SSimReply reply;
    const auto it = fPages.find(command.cdb[2]);
    if (it == fPages.end()) {
        reply.status = 2;
        reply.sense = SenseData(5, 0x24);
        return reply;
    }
    const SPage& page = it->second;
    std::vector<std::uint8_t> wire(8, 0);
    wire[0] = static_cast<std::uint8_t>(page.image.size());
    wire[1] = static_cast<std::uint8_t>(page.image.size() >> 8);
    wire.insert(wire.end(), page.image.begin(), page.image.end());
    std::size_t count = std::min<std::size_t>(wire.size(), Length3(command.cdb));
    if (page.delivered != 0)
        count = std::min<std::size_t>(count, page.delivered);
    wire.resize(count);
    reply.dataIn = std::move(wire);
    return reply;
}

SSimReply CSimulatedCameraBack::ModeSelect(const SSimCommand& command) {
    SSimReply reply;
    if (command.dataOutBytes.size() < 9) {
        reply.status = 2;
        reply.sense = SenseData(5, 0x26);
        return reply;
    }
    const std::uint8_t code = command.dataOutBytes[8];
    fPages[code].image.assign(command.dataOutBytes.begin() + 8, command.dataOutBytes.end());
    return reply;
}

SSimReply CSimulatedCameraBack::BufferRead(const SSimCommand& command) {
    SSimReply reply;
    const std::vector<std::uint8_t>& buffer = fBuffers[command.cdb[2]];
    const std::uint32_t offset = BufferOffset(command.cdb);
    const std::uint32_t length = Length3(command.cdb);
    if (offset < buffer.size())
        reply.dataIn.assign(buffer.begin() + offset,
                            buffer.begin() + std::min<std::size_t>(buffer.size(), std::size_t{offset} + length));
    return reply;
}

SSimReply CSimulatedCameraBack::BufferWrite(const SSimCommand& command) {
    std::vector<std::uint8_t>& buffer = fBuffers[command.cdb[2]];
    const std::uint32_t offset = BufferOffset(command.cdb);
    if (buffer.size() < offset + command.dataOutBytes.size())
        buffer.resize(offset + command.dataOutBytes.size());
    std::copy(command.dataOutBytes.begin(), command.dataOutBytes.end(), buffer.begin() + offset);
    return {};
}

SSimReply CSimulatedCameraBack::BusyQuery() {
    bool busy = fBusyForever;
    if (fBusyReplies > 0) {
        --fBusyReplies;
        busy = true;
    }
    if (fClock != nullptr && fClock->Now() < fBusyUntil)
        busy = true;
    SSimReply reply;
    reply.dataIn = {static_cast<std::uint8_t>(busy ? 8 : 0), 0};
    return reply;
}
