#include "testing/SimulatedDevice.h"

#include <algorithm>

namespace {

void PutPadded(std::vector<std::uint8_t>& data, std::size_t offset, const std::string& text,
               std::size_t width) {
    for (std::size_t i = 0; i < width && offset + i < data.size(); ++i)
        data[offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

} // namespace

CSimulatedDevice::CSimulatedDevice(std::uint8_t peripheralType, std::string vendor, std::string product,
                                   std::string revision)
    : fType(peripheralType), fVendor(std::move(vendor)), fProduct(std::move(product)),
      fRevision(std::move(revision)) {}

SSimReply CSimulatedDevice::Execute(const SSimCommand& command) {
    fReceived.push_back(command);
    SSimReply reply;
    const std::uint8_t opcode = command.cdb.empty() ? 0 : command.cdb[0];
    if (opcode == 0x12) {
        reply.dataIn = InquiryData(command.dataLength);
    } else if (opcode == 0x00 && fQueued.empty()) {
        // TEST UNIT READY: good.
    } else if (!fQueued.empty()) {
        reply = std::move(fQueued.front());
        fQueued.pop_front();
    } else {
        reply.status = 2;
        reply.sense = SenseData(5, 0x20);
    }
    return reply;
}

std::vector<std::uint8_t> CSimulatedDevice::InquiryData(std::uint32_t length) const {
    std::vector<std::uint8_t> data(std::max<std::uint32_t>(length, 36), 0);
    data[0] = fType;
    data[2] = 2;
    data[4] = static_cast<std::uint8_t>(data.size() - 5);
    PutPadded(data, 8, fVendor, 8);
    PutPadded(data, 16, fProduct, 16);
    PutPadded(data, 32, fRevision, 4);
    data.resize(length);
    return data;
}

std::vector<std::uint8_t> CSimulatedDevice::SenseData(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    std::vector<std::uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key & 0x0F;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

std::vector<std::uint8_t> CSimulatedDevice::DescriptorSenseData(std::uint8_t key, std::uint8_t asc,
                                                                std::uint8_t ascq) {
    return {0x72, static_cast<std::uint8_t>(key & 0x0F), asc, ascq, 0, 0, 0, 0};
}

SSimReply CSimulatedDevice::TakeQueuedReply() {
    SSimReply reply = std::move(fQueued.front());
    fQueued.pop_front();
    return reply;
}
