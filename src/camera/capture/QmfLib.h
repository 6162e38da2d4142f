// CQmfLib: the message library object of one firmware package run. It owns the device object of
// the back's family and forwards to it; without one it answers "no device".
#pragma once

#include <cstdint>

#include "camera/capture/QmfCalvex.h"

class CQmfLib {
public:
    CQmfLib(CProgress* progress, CCamera* camera, QmfLogCallback log);
    CQmfLib(const CQmfLib&) = delete;
    CQmfLib& operator=(const CQmfLib&) = delete;
    // Disconnects the device object first when the library opened the connection itself.
    virtual ~CQmfLib();

    virtual bool CanBulkDownload();
    virtual std::int32_t BulkDownload(const std::uint8_t* data, std::uint32_t length);
    virtual std::int32_t GetBulkStatus(std::uint8_t* state, std::uint8_t* progress);
    virtual std::uint8_t GetHostAddress();

    // Takes ownership of the device object (deleting one held before).
    void SetDevice(CQmfCalvex* device);
    CQmfCalvex* GetDevice() const { return fDevice; }
    void SetDisconnectOnDestroy(bool disconnect) { fDisconnectOnDestroy = disconnect; }

protected:
    CProgress* fProgress;
    CCamera* fCamera;
    QmfLogCallback fLog;
    CQmfCalvex* fDevice = nullptr;
    bool fDisconnectOnDestroy = false;
};
