// CHWInterfaceSCSIScanPC: the device link transport. Every command goes to one object with the
// device link's command interface: the client of the device link server, or the direct device
// object. This class chooses and owns that object, maps its results to command statuses and
// notices a device that has gone away. Its unit is the number of the device port it opens.
#pragma once

#include <string>

#include "devices/HWInterface.h"

class ISCSIScanInterface;

// The device link server's program, started from the program folder when it does not run.
inline constexpr const char* kDeviceLinkTrayProgram = "TorDeviceLinkTray64";

class CHWInterfaceSCSIScanPC : public CHWInterface {
public:
    // `viaServer`: relay through the device link server (the client) instead of the direct device.
    explicit CHWInterfaceSCSIScanPC(bool viaServer);
    ~CHWInterfaceSCSIScanPC() override;

    std::int16_t SendCommand(const std::uint8_t cdb[], std::uint32_t dataLength, void* data,
                             bool async) override;
    bool DataReady() override;
    std::int32_t GetMaxTransferSize() override;
    bool Connect() override;
    bool Disconnect() override;

    // Makes the client (or the direct device); 0.
    int CreateInterface();
    // Starts the named program of the program folder and gives it up to a second to create its
    // objects; 0 or a failure result.
    std::int32_t LaunchAspiServer(const std::string& programName);
    static int GetCdbLength(std::uint8_t opcode);

    bool HasClient() const { return fClient != nullptr; }
    bool IsDeviceGone() const { return fDeviceGone; }

private:
    // Maps a non-negative device link result into fLastStatus.
    void EvaluateResult(std::int32_t result);
    void CheckSense();
    void MarkGone();

    ISCSIScanInterface* fClient = nullptr;
    bool fDeviceGone = false;
    bool fViaServer;
    bool fAsyncSendFailed = false;
};
