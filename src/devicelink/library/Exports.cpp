// The five exports of libTorDeviceLink64.so; everything else stays inside (Exports.map).
#include "devicelink/DeviceLinkExports.h"

#include "devicelink/CommandHeader.h"
#include "devicelink/LinkResult.h"
#include "devicelink/SCSIScanClient.h"
#include "devicelink/SCSIScanServer.h"
#include "platform/Clock.h"
#include "platform/LocalNotification.h"

extern "C" {

void* InitServer() {
    try {
        return SCSIScanServer::Create(kLinkBufferSize).release();
    } catch (...) {
        return nullptr;
    }
}

std::int32_t Service(void* server, std::uint32_t timeoutMs) {
    if (server == nullptr)
        return kSyncFailed;
    try {
        return static_cast<SCSIScanServer*>(server)->Service(timeoutMs);
    } catch (...) {
        return kScanException;
    }
}

void CloseServer(void* server) {
    try {
        delete static_cast<SCSIScanServer*>(server);
    } catch (...) {
    }
}

unsigned char IsServerRuning() {
    try {
        return IsServerMutexPresent() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

std::int32_t SendCloseServer() {
    try {
        return SCSIScanClient::SendCloseServer(*GetSystemMillisecondClock());
    } catch (...) {
        return kScanException;
    }
}

} // extern "C"
