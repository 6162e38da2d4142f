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

    // Reads the back's capture status: 0 on success, the command's error otherwise, -1 without a
    // transport. statusBits describes the capture state, waitingShot is 1 when a shot waits.
    virtual int GetStatusFlags(std::uint32_t& statusBits, std::int32_t& count, std::int16_t& waitingShot) {
        statusBits = 0;
        count = 0;
        waitingShot = 0;
        return -1;
    }
    // True, with the back's serial number, when the back is connected and its device id was read.
    virtual bool GetConnectedSerial(std::uint32_t& serial) {
        serial = 0;
        return false;
    }
};
