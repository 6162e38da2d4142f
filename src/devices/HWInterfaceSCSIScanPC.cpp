#include "devices/HWInterfaceSCSIScanPC.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "devices/DeviceLinkLog.h"
#include "devices/SCSIScanInterface.h"
#include "platform/ProcessSpawn.h"

namespace {

constexpr std::uint32_t kLaunchWaitMs = 1000;

} // namespace

CHWInterfaceSCSIScanPC::CHWInterfaceSCSIScanPC(bool viaServer) : fViaServer(viaServer) {
    CreateInterface();
}

CHWInterfaceSCSIScanPC::~CHWInterfaceSCSIScanPC() {
    if (fClient != nullptr) {
        fClient->CloseDevice();
        fConnected = false;
        delete fClient;
    }
}

int CHWInterfaceSCSIScanPC::GetCdbLength(std::uint8_t opcode) {
    if (opcode < 0x20)
        return 6;
    if (opcode < 0x60)
        return 10;
    if (opcode < 0xA0)
        return 6;
    if (opcode < 0xC0)
        return 12;
    if (opcode < 0xE0)
        return 6;
    return 10;
}

int CHWInterfaceSCSIScanPC::CreateInterface() {
    delete fClient;
    fClient = nullptr;
    const SDeviceLinkFactory& factory = GetDeviceLinkFactory();
    if (fViaServer) {
        const auto running = [&factory] { return factory.isServerRunning && factory.isServerRunning(); };
        if (!running()) {
            LaunchAspiServer(kDeviceLinkTrayProgram);
            if (!running()) {
                LogDeviceLinkError("CHWInterfaceSCSIScanPC::CreateInterface - Launch TorDevice",
                                   HResultFromWin32(ENOENT));
                return 0;
            }
        }
        if (factory.createClient)
            fClient = factory.createClient();
    } else if (factory.createDevice) {
        fClient = factory.createDevice();
    }
    return 0;
}

std::int32_t CHWInterfaceSCSIScanPC::LaunchAspiServer(const std::string& programName) {
    // Only a plain file name of the program folder: the server is never looked up elsewhere.
    const std::string folder = GetAppFolderSpec().GetFullPath();
    int error = 0;
    if (programName.empty() || programName.find('/') != std::string::npos || programName == "." ||
        programName == ".." || folder.empty() || folder[0] != '/') {
        error = EINVAL;
    } else {
        std::string path = folder;
        if (path.back() != '/')
            path += '/';
        path += programName;
        error = SpawnProcess({path});
    }
    if (error != 0) {
        const std::int32_t result = HResultFromWin32(error);
        LogDeviceLinkError("CHWInterfaceSCSIScanPC::LaunchAspiServer( %s )", result, programName.c_str());
        return result;
    }
    // Give the server up to a second to create its objects; done as soon as it runs.
    const SDeviceLinkFactory& factory = GetDeviceLinkFactory();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLaunchWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (factory.isServerRunning && factory.isServerRunning())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

std::int32_t CHWInterfaceSCSIScanPC::GetMaxTransferSize() {
    return fViaServer ? 1024000 : 2048000;
}

bool CHWInterfaceSCSIScanPC::Connect() {
    Disconnect();
    if (fClient == nullptr)
        return fConnected;
    fConnected = fClient->OpenDevice(fDeviceID.unit) >= 0;
    if (fConnected)
        fDeviceGone = false;
    return fConnected;
}

bool CHWInterfaceSCSIScanPC::Disconnect() {
    if (fClient != nullptr)
        fClient->CloseDevice();
    fConnected = false;
    return true;
}

void CHWInterfaceSCSIScanPC::MarkGone() {
    Disconnect();
    fDeviceGone = true;
}

void CHWInterfaceSCSIScanPC::EvaluateResult(std::int32_t result) {
    if (ResultFacility(result) != kDeviceLinkFacility) {
        fLastStatus = kHwiStatusGood;
        return;
    }
    // The request status is the low 16 bits of the code; the SCSI statuses are the interface's.
    fLastStatus = static_cast<std::int16_t>(SrbStatusToScsiStatus(static_cast<std::uint16_t>(ResultCode(result))));
}

std::int16_t CHWInterfaceSCSIScanPC::SendCommand(const std::uint8_t cdb[], std::uint32_t dataLength,
                                                 void* data, bool async) {
    if (fAsyncPending) {
        LogDeviceLinkError("CHWInterfaceSCSIScanPC::SendCommand async %s", 0, async ? "true" : "false");
        return kHwiStatusPending;
    }
    if (fClient == nullptr || fDeviceGone)
        return kHwiStatusNoConnection;
    if (fClient->IsDeviceOpen() < 0 || !fConnected) {
        Connect();
        if (!fConnected)
            return kHwiStatusNoConnection;
    }

    const std::int32_t result = fClient->SendCommand(cdb, static_cast<std::uint8_t>(GetCdbLength(cdb[0])),
                                                     data, dataLength, SendsDataOut(cdb), async);
    if (result >= 0) {
        if (!async)
            EvaluateResult(result);
    } else {
        if (result == kDeviceLinkDeviceGone)
            MarkGone();
        LogDeviceLinkError("CHWInterfaceSCSIScanPC::SendCommand async %s", result, async ? "true" : "false");
        fLastStatus = kHwiStatusNoConnection;
    }
    fAsyncSendFailed = async && result < 0;
    fAsyncPending = async;
    fDataReady = !async;
    if (async)
        return kHwiStatusPending; // a failed send shows when polling
    CheckSense();
    return fLastStatus;
}

void CHWInterfaceSCSIScanPC::CheckSense() {
    if (fLastStatus != kHwiStatusCheckCondition || fClient == nullptr)
        return;
    std::uint32_t requestStatus = 0;
    std::uint8_t sense[18] = {};
    if (fClient->GetSense(&requestStatus, sense, sizeof sense) < 0)
        return;
    const std::uint8_t senseKey = sense[2] & 0x0F;
    const std::uint8_t asc = sense[7] != 0 ? sense[12] : 0;
    if (senseKey != 0)
        AddSenseCode(MakeSenseCode(senseKey, asc));
}

bool CHWInterfaceSCSIScanPC::DataReady() {
    if (fDataReady)
        return true;
    if (!fAsyncPending)
        return false;
    std::int32_t result = kDeviceLinkDeviceGone;
    if (fAsyncSendFailed) {
        result = -1; // the send itself failed: nothing to poll for
    } else if (fConnected && !fDeviceGone && fClient != nullptr) {
        result = fClient->PollDataReady(0);
        if (result < 0 && result != kDeviceLinkDeviceGone)
            return false; // no reply yet
    }
    fAsyncPending = false;
    fAsyncSendFailed = false;
    fDataReady = true;
    if (result < 0) {
        // The device went away (or the connection was closed) under the command: it ends now,
        // with no connection, instead of never.
        if (result == kDeviceLinkDeviceGone && fConnected)
            MarkGone();
        fLastStatus = kHwiStatusNoConnection;
    } else {
        EvaluateResult(result);
        CheckSense();
    }
    FireCompletion();
    return true;
}
