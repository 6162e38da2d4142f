// What the asynchronous transfer queue asks of the camera command layer (CCameraHW): its
// transport, its transfer chunk size, its busy flag and its release callback.
#pragma once

#include <cstdint>

class AsyncReadQueue;
class CHWInterface;

class ICameraTransferHW {
public:
    virtual ~ICameraTransferHW() = default;
    virtual CHWInterface* GetInterface() = 0;
    // The largest data command in bytes; 0 when no interface is connected.
    virtual std::uint32_t GetTransferChunkSize() = 0;
    // Set while an asynchronous queue command is outstanding.
    virtual void SetBusy(bool busy) = 0;
    // Runs the release callback with the queue, stores its result and returns it.
    virtual int RunReleaseCallback(AsyncReadQueue* queue) = 0;
};
