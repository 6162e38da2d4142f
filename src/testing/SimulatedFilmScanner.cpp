#include "testing/SimulatedFilmScanner.h"

#include <algorithm>

namespace {

std::uint32_t Be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    if (at + 3 >= bytes.size())
        return 0;
    return (static_cast<std::uint32_t>(bytes[at]) << 24) | (static_cast<std::uint32_t>(bytes[at + 1]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 8) | bytes[at + 3];
}

std::uint32_t Be24(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return at + 2 < bytes.size() ? Be32(bytes, at - 1) & 0xFFFFFF : 0;
}

SSimReply Check(std::uint8_t key, std::uint8_t code) {
    SSimReply reply;
    reply.status = 2;
    reply.sense = CSimulatedDevice::SenseData(key, code);
    return reply;
}

} // namespace

CSimulatedFilmScanner::CSimulatedFilmScanner(std::string vendor, std::string product, std::string revision)
    : CSimulatedScsiScanner(std::move(vendor), std::move(product), std::move(revision)) {}

std::vector<std::uint8_t> CSimulatedFilmScanner::Page(std::uint8_t code, std::size_t length) {
    std::vector<std::uint8_t> page(std::max<std::size_t>(length, 3), 0);
    page[0] = code;
    page[1] = static_cast<std::uint8_t>(page.size() - 3);
    page[2] = static_cast<std::uint8_t>((page.size() - 3) >> 8);
    return page;
}

SSimReply CSimulatedFilmScanner::ModeSense(const SSimCommand& command) {
    const auto& cdb = command.cdb;
    SSimReply reply;
    reply.dataIn.assign(command.dataLength, 0);
    const auto it = pages.find({cdb[2] & 0x3F, cdb[3] & 0x0F});
    if (it == pages.end())
        return reply; // a blank copy
    std::vector<std::uint8_t> image(8, 0);
    image.insert(image.end(), it->second.begin(), it->second.end());
    const std::uint16_t length = announced.value_or(static_cast<std::uint16_t>(image.size() - 8));
    image[0] = static_cast<std::uint8_t>(length);
    image[1] = static_cast<std::uint8_t>(length >> 8);
    image.resize(std::min<std::size_t>(image.size(), command.dataLength));
    reply.dataIn = image;
    return reply;
}

SSimReply CSimulatedFilmScanner::Answer(const SSimCommand& command) {
    const auto& cdb = command.cdb;
    const auto& out = command.dataOutBytes;
    SSimReply reply;
    switch (cdb[0]) {
    case 0x12: {
        reply.dataIn = InquiryData(command.dataLength);
        auto put = [&](std::size_t at, std::uint8_t value) {
            if (at < reply.dataIn.size())
                reply.dataIn[at] = value;
        };
        put(48, sensorByte);
        put(59, variantDigit);
        put(81, attention);
        return reply;
    }
    case 0x5A:
        return ModeSense(command);
    case 0x55:
        if (refuseModeSelects > 0) {
            --refuseModeSelects;
            return Check(refuseKey, refuseCode);
        }
        if (out.size() > 8)
            pages[{out[8] & 0x3F, cdb[3] & 0x0F}].assign(out.begin() + 8, out.end());
        return reply;
    case 0x4D:
        reply.dataIn = logPage;
        return reply;
    case 0xDF:
        if (checkConditionForever)
            return Check(checkConditionForever->first, checkConditionForever->second);
        reply.dataIn = {static_cast<std::uint8_t>(busyPolls != 0 ? 1 : 0), statusByte};
        if (busyPolls > 0)
            --busyPolls;
        return reply;
    case 0xE0:
        if (out.size() >= 4)
            motorPositions[cdb[3]] = static_cast<std::int32_t>(out[0] | (out[1] << 8) | (out[2] << 16) |
                                                               (static_cast<std::uint32_t>(out[3]) << 24));
        return reply;
    case 0xE1: {
        const auto position = static_cast<std::uint32_t>(motorPositions[cdb[5]]);
        reply.dataIn = {static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(position >> 8),
                        static_cast<std::uint8_t>(position >> 16), static_cast<std::uint8_t>(position >> 24)};
        return reply;
    }
    case 0xD2:
        buttonEnabled = cdb[3] != 0;
        return reply;
    case 0xD3:
        reply.dataIn = {static_cast<std::uint8_t>(buttonPressed ? 1 : 0), 0};
        return reply;
    case 0xF0:
        scanModes.push_back(cdb[3]);
        return reply;
    case 0xCF:
        controlLines.emplace_back(cdb[2], cdb[3]);
        return reply;
    case 0x3B: { // WRITE BUFFER: a 10-byte header (address word at 1 and 2), then the block
        if (out.size() < 10)
            return Check(5, 0x1A);
        const std::uint32_t address = (static_cast<std::uint32_t>(out[1]) << 24) | (static_cast<std::uint32_t>(out[2]) << 16);
        blocks[address].assign(out.begin() + 10, out.end());
        return reply;
    }
    case 0x3C: {
        const std::uint32_t address = Be32(cdb, 2);
        const std::uint32_t length = Be24(cdb, 6);
        reply.dataIn = blocks[address];
        reply.dataIn.resize(length, 0);
        if (corruptReadBacks > 0 && !reply.dataIn.empty()) {
            --corruptReadBacks;
            reply.dataIn[0] ^= 0xFF;
        }
        return reply;
    }
    default:
        return CSimulatedScsiScanner::Answer(command);
    }
}
