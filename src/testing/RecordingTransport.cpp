#include "testing/RecordingTransport.h"

#include <algorithm>
#include <cstring>

#include "platform/ScsiGenericList.h"

namespace {

std::size_t CdbLength(std::uint8_t opcode) {
    switch (opcode >> 5) {
    case 0:
    case 3:
    case 6:
        return 6;
    case 5:
        return 12;
    default:
        return 10;
    }
}

} // namespace

void CSimulatedBus::Attach(CDeviceID id, std::shared_ptr<CSimulatedDevice> device) {
    fDevices[{id.bus, id.unit}] = std::move(device);
    maxBus = std::max<std::int16_t>(maxBus, static_cast<std::int16_t>(id.bus));
    maxUnit = std::max<std::int16_t>(maxUnit, static_cast<std::int16_t>(id.unit));
}

CSimulatedDevice* CSimulatedBus::DeviceAt(const CDeviceID& id) const {
    const auto it = fDevices.find({id.bus, id.unit});
    return it == fDevices.end() ? nullptr : it->second.get();
}

std::shared_ptr<CSimulatedBus>
CSimulatedBus::FromScsiGenericList(const std::vector<SScsiGenericDevice>& list,
                                   const std::map<std::string, std::shared_ptr<CSimulatedDevice>>& byNode) {
    auto bus = std::make_shared<CSimulatedBus>();
    for (const SScsiGenericDevice& entry : list) {
        const CDeviceID id(entry.host, entry.target);
        bus->listed.push_back(id);
        bus->maxBus = std::max<std::int16_t>(bus->maxBus, static_cast<std::int16_t>(entry.host));
        bus->maxUnit = std::max<std::int16_t>(bus->maxUnit, static_cast<std::int16_t>(entry.target));
        if (const auto it = byNode.find(entry.node); it != byNode.end())
            bus->Attach(id, it->second);
    }
    return bus;
}

CRecordingTransport::CRecordingTransport(std::shared_ptr<CSimulatedBus> bus) : fBus(std::move(bus)) {
    fMaxBus = fBus->maxBus;
    fMaxUnit = fBus->maxUnit;
    fSkipUnit = -1; // no address is the host adapter's own
}

std::int16_t CRecordingTransport::SendCommand(const std::uint8_t cdb[], std::uint32_t dataLength, void* data,
                                              bool async) {
    // As on the real transports, a command sent while an asynchronous one is still out is refused
    // and reaches no device; the pending command and its reply stay as they were.
    if (fAsyncPending)
        return kHwiStatusPending;
    SSimCommand command;
    command.cdb.assign(cdb, cdb + CdbLength(cdb[0]));
    command.dataLength = dataLength;
    command.dataOut = SendsDataOut(cdb);
    command.async = async;
    command.dataAddress = reinterpret_cast<std::uintptr_t>(data);
    if (command.dataOut && data != nullptr)
        command.dataOutBytes.assign(static_cast<const std::uint8_t*>(data),
                                    static_cast<const std::uint8_t*>(data) + dataLength);
    fBus->log.push_back({fDeviceID, command});

    CSimulatedDevice* device = fBus->DeviceAt(fDeviceID);
    if (device == nullptr) {
        fLastDataInCount = 0;
        fLastStatus = kHwiStatusNoConnection;
        fDataReady = !async;
        return kHwiStatusNoConnection;
    }
    SSimReply reply = device->Execute(command);
    if (async) {
        fPendingReply = std::move(reply);
        fPendingData = data;
        fPendingLength = dataLength;
        fAsyncPending = true;
        fDataReady = false;
        return kHwiStatusPending;
    }
    ApplyReply(reply, data, dataLength);
    fDataReady = true;
    return fLastStatus;
}

void CRecordingTransport::ApplyReply(const SSimReply& reply, void* data, std::uint32_t dataLength) {
    const std::size_t delivered = std::min<std::size_t>(dataLength, reply.dataIn.size());
    if (data != nullptr && delivered != 0)
        std::memcpy(data, reply.dataIn.data(), delivered);
    fLastDataInCount = static_cast<std::int32_t>(delivered);
    fLastStatus = reply.status;
    if (reply.status == kHwiStatusCheckCondition && reply.sense.size() > 12)
        AddSenseCode(MakeSenseCode(reply.sense[2], reply.sense[7] != 0 ? reply.sense[12] : 0));
}

bool CRecordingTransport::DataReady() {
    if (fDataReady)
        return true;
    if (!fAsyncPending || fHoldCompletions)
        return false;
    if (CSimulatedDevice* device = fBus->DeviceAt(fDeviceID); device != nullptr && !device->IsAsyncAnswerReady())
        return false;
    ApplyReply(fPendingReply, fPendingData, fPendingLength);
    fAsyncPending = false;
    fDataReady = true;
    FireCompletion();
    return true;
}
