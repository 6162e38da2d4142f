#include "devices/HWInterface.h"

#include <algorithm>
#include <cstring>

CHWInterface::CHWInterface() {
    fSenseCodes.reserve(40);
}

CHWInterface::~CHWInterface() = default;

bool CHWInterface::CheckDevice(void* inquiryData, std::uint32_t length) {
    const std::int16_t status = SendSimpleCommand(0x12, length, 0, inquiryData, false, 0);
    return status == kHwiStatusGood || status == kHwiStatusAccepted;
}

bool CHWInterface::IsValidDeviceID(CDeviceID id) {
    if (fMaxBus < 0)
        return false;
    if (fSelectedBus != id.bus && SelectBus(id.bus) != 0)
        return false;
    return id.unit <= fMaxUnit && id.unit != fSkipUnit;
}

bool CHWInterface::DataReady() {
    return fDataReady;
}

bool CHWInterface::NextDeviceID() {
    for (;;) {
        if (fMaxBus < 0)
            return false;
        ++fDeviceID.unit;
        if (fDeviceID.unit > fMaxUnit) {
            ++fDeviceID.bus;
            fDeviceID.unit = 0;
            if (fDeviceID.bus > fMaxBus)
                return false;
        }
        if (IsValidDeviceID(fDeviceID) && fDeviceID.unit == fSkipUnit)
            continue;
        return true;
    }
}

std::int32_t CHWInterface::GetMaxTransferSize() {
    return 0x100000;
}

std::int16_t CHWInterface::Resend() {
    return SendCommand(fResendRequest.cdb.data(), fResendRequest.dataLength, fResendRequest.data,
                       fResendRequest.async);
}

bool CHWInterface::Connect() {
    fConnected = true;
    return true;
}

bool CHWInterface::Disconnect() {
    fConnected = false;
    return true;
}

bool CHWInterface::ReleaseDevice(const CDeviceID*) {
    return false;
}

void CHWInterface::OnDeviceIDSet() {}

bool CHWInterface::IsVirtual() {
    return false;
}

std::int16_t CHWInterface::SelectBus(int bus) {
    fSelectedBus = static_cast<std::int16_t>(bus);
    return 0;
}

void CHWInterface::SetDataReady(bool ready) {
    fDataReady = ready;
}

void CHWInterface::SetDeviceID(CDeviceID id) {
    fDeviceID = id;
    IsValidDeviceID(id);
    OnDeviceIDSet();
}

std::int16_t CHWInterface::SendSimpleCommand(std::uint8_t opcode, std::uint32_t count, std::uint32_t address,
                                             void* data, bool async, std::uint8_t byte1) {
    std::array<std::uint8_t, 10> cdb{};
    cdb[0] = opcode;
    const int group = opcode >> 5;
    if (group == 0 || group == 6) {
        // 6-byte form: the whole of address bits 16..23 go to byte 1 (the caller's LUN bits with them).
        cdb[1] = static_cast<std::uint8_t>(address >> 16);
        cdb[2] = static_cast<std::uint8_t>(address >> 8);
        cdb[3] = static_cast<std::uint8_t>(address);
        cdb[4] = static_cast<std::uint8_t>(count);
    } else {
        cdb[1] = byte1;
        cdb[2] = static_cast<std::uint8_t>(address >> 24);
        cdb[3] = static_cast<std::uint8_t>(address >> 16);
        cdb[4] = static_cast<std::uint8_t>(address >> 8);
        cdb[5] = static_cast<std::uint8_t>(address);
        cdb[6] = static_cast<std::uint8_t>(count >> 16);
        cdb[7] = static_cast<std::uint8_t>(count >> 8);
        cdb[8] = static_cast<std::uint8_t>(count);
    }
    return SendCommand(cdb.data(), count, data, async);
}

bool CHWInterface::IsDataOutCommand(const std::uint8_t cdb[]) {
    switch (cdb[0]) {
    case 0x0A:
    case 0x24:
    case 0x2A:
    case 0x3B:
    case 0x55:
    case 0xD8:
    case 0xE0:
    case 0xE2:
    case 0xE4:
        return true;
    case 0xF0:
        return cdb[7] != 4;
    case 0xEE: // service memory: byte 3 is 1 for a write
        return cdb[3] == 1;
    default:
        return false;
    }
}

bool CHWInterface::IsCameraDataOutCommand(const std::uint8_t cdb[]) {
    // WRITE(6) carries data to the device whichever back it goes to (the numbered store and
    // upload commands).
    return cdb[0] == 0x0A || cdb[0] == 0x2A || cdb[0] == 0x55 || cdb[0] == 0xE2;
}

bool CHWInterface::CheckNoDataMarker(std::uint8_t opcode, const void* data) {
    if (opcode == 0)
        opcode = fResendRequest.cdb[0];
    if (data == nullptr)
        data = fResendRequest.data;
    if (fIgnoreNoDataMarker || opcode != 0x28 || data == nullptr)
        return false;
    static constexpr std::uint8_t kMarker[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(data, kMarker, sizeof kMarker) != 0)
        return false;
    fLastStatus = kHwiStatusBusy;
    return true;
}

std::uint32_t CHWInterface::PopSenseCode() {
    if (fSenseCodes.empty())
        return 0;
    const std::uint32_t code = fSenseCodes.front();
    fSenseCodes.erase(fSenseCodes.begin());
    return code;
}

bool CHWInterface::HasSenseCode(std::uint32_t code) const {
    return std::find(fSenseCodes.begin(), fSenseCodes.end(), code) != fSenseCodes.end();
}

void CHWInterface::RemoveSenseCode(std::uint32_t code) {
    std::erase(fSenseCodes, code);
}

void CHWInterface::SetCompletionHandler(CompletionHandler handler, void* context) {
    fCompletionHandler = handler;
    fCompletionContext = context;
}

void CHWInterface::FireCompletion() {
    if (fCompletionHandler == nullptr)
        return;
    const std::int16_t status = fLastStatus;
    CompletionHandler handler = fCompletionHandler;
    fCompletionHandler = nullptr;
    handler(fCompletionContext, status);
}
