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

    // Reads the back's capture status: 0 on success, an error otherwise (negative without a
    // transport). flags describes the capture state (bit 1 set and bit 0 clear: ready for a
    // fetch), pictureReady tells that a shot waits to be fetched.
    virtual int GetStatusFlags(std::uint32_t& flags, std::uint32_t& reserved, bool& pictureReady) {
        flags = 0;
        reserved = 0;
        pictureReady = false;
        return -1;
    }
    // True, with the back's serial number, when the back is connected and its device id was read.
    virtual bool GetConnectedSerial(std::uint32_t& serial) {
        serial = 0;
        return false;
    }
};
