#include "testing/SimulatedScsiScanner.h"

#include <algorithm>

namespace {

std::uint32_t Be16(const std::vector<std::uint8_t>& cdb, std::size_t at) {
    return at + 1 < cdb.size() ? (static_cast<std::uint32_t>(cdb[at]) << 8) | cdb[at + 1] : 0;
}

std::uint32_t CdbBe24(const std::vector<std::uint8_t>& cdb, std::size_t at) {
    return at + 2 < cdb.size() ? (Be16(cdb, at) << 8) | cdb[at + 2] : 0;
}

} // namespace

CSimulatedScsiScanner::CSimulatedScsiScanner(std::string vendor, std::string product, std::string revision)
    : CSimulatedDevice(6, std::move(vendor), std::move(product), std::move(revision)) {}

void CSimulatedScsiScanner::SetImageData(std::vector<std::uint8_t> data, int markerReads) {
    fImage = std::move(data);
    fImageOffset = 0;
    fMarkerReads = markerReads;
}

SSimReply CSimulatedScsiScanner::Execute(const SSimCommand& command) {
    Record(command);
    if (fGone || fSilent)
        return {0, {}, {}, ESimFate::eVanish};
    SSimReply reply = HasQueuedReply() ? TakeQueuedReply() : Answer(command);
    if (reply.fate == ESimFate::eVanish)
        fGone = true;
    if (reply.status == 2)
        fLastSense = reply.sense;
    if (reply.dataIn.size() > command.dataLength)
        reply.dataIn.resize(command.dataLength);
    return reply;
}

SSimReply CSimulatedScsiScanner::IllegalRequest(std::uint8_t asc) {
    SSimReply reply;
    reply.status = 2;
    reply.sense = SenseData(5, asc);
    return reply;
}

SSimReply CSimulatedScsiScanner::Answer(const SSimCommand& command) {
    SSimReply reply;
    const std::vector<std::uint8_t>& cdb = command.cdb;
    const std::uint8_t opcode = cdb.empty() ? 0 : cdb[0];
    switch (opcode) {
    case 0x00: // TEST UNIT READY
        return reply;
    case 0x03: // REQUEST SENSE: the sense of the last CHECK CONDITION, then "no sense"
        reply.dataIn = fLastSense.empty() ? SenseData(0, 0) : fLastSense;
        fLastSense.clear();
        return reply;
    case 0x12: // INQUIRY
        reply.dataIn = InquiryData(command.dataLength);
        return reply;
    case 0x15:   // MODE SELECT(6)
    case 0x55: { // MODE SELECT(10): the page behind the header and block descriptors
        const std::size_t header = opcode == 0x15 ? 4 : 8;
        const std::vector<std::uint8_t>& bytes = command.dataOutBytes;
        if (bytes.size() <= header)
            return IllegalRequest(0x1A); // parameter list length error
        const std::size_t blocks = opcode == 0x15 ? bytes[3] : Be16(bytes, 6);
        const std::size_t at = header + blocks;
        if (at >= bytes.size())
            return IllegalRequest(0x1A);
        fModePages[bytes[at] & 0x3F].assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
        return reply;
    }
    case 0x1A:   // MODE SENSE(6)
    case 0x5A: { // MODE SENSE(10)
        const std::uint8_t page = cdb.size() > 2 ? cdb[2] & 0x3F : 0;
        const auto it = fModePages.find(page);
        if (it == fModePages.end())
            return IllegalRequest(0x24); // invalid field in CDB
        const std::size_t header = opcode == 0x1A ? 4 : 8;
        reply.dataIn.assign(header, 0);
        reply.dataIn.insert(reply.dataIn.end(), it->second.begin(), it->second.end());
        const std::size_t length = reply.dataIn.size() - (opcode == 0x1A ? 1 : 2);
        if (opcode == 0x1A) {
            reply.dataIn[0] = static_cast<std::uint8_t>(length);
        } else {
            reply.dataIn[0] = static_cast<std::uint8_t>(length >> 8);
            reply.dataIn[1] = static_cast<std::uint8_t>(length);
        }
        return reply;
    }
    case 0x3B: // WRITE BUFFER
        fBuffer = command.dataOutBytes;
        return reply;
    case 0x3C: // READ BUFFER
        reply.dataIn = fBuffer;
        reply.dataIn.resize(std::min<std::size_t>(CdbBe24(cdb, 6), fBuffer.size()));
        return reply;
    case 0x28: { // READ(10)
        if (fMarkerReads > 0) {
            --fMarkerReads;
            reply.dataIn.assign(4, 0xFF);
            return reply;
        }
        const std::size_t count = std::min<std::size_t>(command.dataLength, fImage.size() - fImageOffset);
        reply.dataIn.assign(fImage.begin() + static_cast<std::ptrdiff_t>(fImageOffset),
                            fImage.begin() + static_cast<std::ptrdiff_t>(fImageOffset + count));
        fImageOffset += count;
        return reply;
    }
    default:
        return IllegalRequest(0x20); // invalid command operation code
    }
}
