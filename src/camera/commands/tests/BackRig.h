// A camera command object wired to a simulated back through the recording transport, on a
// manual clock and with a real command lock.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"
#include "testing/HexText.h"

using vantrel_testing::Hex;

struct BackRig {
    BackRig(const std::string& vendor, const std::string& product, const std::string& revision) {
        back->SetInquiry(vendor, product, revision);
        bus->Attach(CDeviceID(0, 1), back);
        transport = std::make_unique<CRecordingTransport>(bus);
        transport->SetDeviceID(CDeviceID(0, 1));
        hw.SetClock(&clock);
        hw.SetCommandLock(std::make_unique<CMutexPC>());
        hw.SetInterface(transport.get());
    }
    // A back of one family with its page images (see CSimulatedCameraBack::LoadFamily).
    explicit BackRig(int backType,
                     CSimulatedCameraBack::EEEPROMImage eeprom = CSimulatedCameraBack::EEEPROMImage::kProgrammed,
                     std::uint16_t firmware = 0)
        : BackRig("", "", "") {
        back->LoadFamily(backType, eeprom, firmware);
    }
    // Identifies the back and connects it (a back without identity pages stays connected
    // without a valid identity).
    BackRig& Connected() {
        hw.Connect(0, 0);
        return *this;
    }
    // A back of the older families (types 1 and 2), which no INQUIRY names: a served back is
    // connected first, then the command object takes the older type and the simulated back
    // answers as that family with the given firmware.
    BackRig& LegacyConnected(int backType, std::uint16_t firmware = 0) {
        back->LoadFamily(3);
        hw.Connect(0, 0);
        back->LoadFamily(backType, CSimulatedCameraBack::EEEPROMImage::kProgrammed, firmware);
        hw.SetBackType(backType);
        hw.DeviceIdentity().firmwareVersion = back->Facts().firmware;
        return *this;
    }
    std::size_t Sent() const { return back->Received().size(); }

    CManualClock clock{0};
    std::shared_ptr<CSimulatedCameraBack> back = std::make_shared<CSimulatedCameraBack>(&clock);
    std::shared_ptr<CSimulatedBus> bus = std::make_shared<CSimulatedBus>();
    std::unique_ptr<CRecordingTransport> transport;
    CCameraHW hw{nullptr};
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
