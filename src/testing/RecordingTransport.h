// The recording fake of the transport interface: a CHWInterface that hands every command to the
// simulated device at its address and records it. Several transports (a discovery walker and the
// devices' own interfaces) share one CSimulatedBus, so a test sees every command in order.
// Asynchronous commands complete when DataReady polls them (unless completions are held, or
// the device's answer is not ready yet), which then fires the completion handler as the real
// transports do. Until then a further command is refused with "pending" and is not recorded.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "devices/HWInterface.h"
#include "testing/SimulatedDevice.h"

struct SScsiGenericDevice;

struct SRecordedCommand {
    CDeviceID id;
    SSimCommand command;
};

class CSimulatedBus {
public:
    void Attach(CDeviceID id, std::shared_ptr<CSimulatedDevice> device);
    CSimulatedDevice* DeviceAt(const CDeviceID& id) const;

    // One simulated device per listed SCSI generic device that has one in `byNode` (by node,
    // "/dev/sg3"); addresses are bus = host, unit = target.
    static std::shared_ptr<CSimulatedBus>
    FromScsiGenericList(const std::vector<SScsiGenericDevice>& list,
                        const std::map<std::string, std::shared_ptr<CSimulatedDevice>>& byNode);

    std::int16_t maxBus = -1;
    std::int16_t maxUnit = -1;
    // The ids the listing named (whether or not a device answers there).
    std::vector<CDeviceID> listed;
    std::vector<SRecordedCommand> log;

private:
    std::map<std::pair<int, int>, std::shared_ptr<CSimulatedDevice>> fDevices;
};

class CRecordingTransport : public CHWInterface {
public:
    explicit CRecordingTransport(std::shared_ptr<CSimulatedBus> bus);

    std::int16_t SendCommand(const std::uint8_t cdb[], std::uint32_t dataLength, void* data,
                             bool async) override;
    bool DataReady() override;
    std::int32_t GetMaxTransferSize() override { return fMaxTransferSize; }

    // While held, asynchronous commands stay pending however often DataReady polls.
    void SetHoldCompletions(bool hold) { fHoldCompletions = hold; }
    void SetMaxTransferSize(std::int32_t bytes) { fMaxTransferSize = bytes; }
    CSimulatedBus& Bus() { return *fBus; }

private:
    void ApplyReply(const SSimReply& reply, void* data, std::uint32_t dataLength);

    std::shared_ptr<CSimulatedBus> fBus;
    bool fHoldCompletions = false;
    std::int32_t fMaxTransferSize = 0x100000;
    SSimReply fPendingReply;
    void* fPendingData = nullptr;
    std::uint32_t fPendingLength = 0;
};
