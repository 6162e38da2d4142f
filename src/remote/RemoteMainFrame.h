// What the remote control server needs of the main frame: a request handed on to be carried
// out. The main frame performs it at once, or keeps a copy of it while it is busy and
// performs it later; either way its answer comes back to the server window.
#pragma once

#include <cstdint>

class CEventHeader;

class IRemoteMainFrame {
public:
    virtual ~IRemoteMainFrame() = default;
    // The result of handling the event at once (0 done), or 1 when it was queued or
    // could not be handled. The event stays the caller's.
    virtual int PostRemoteEvent(const CEventHeader& event, std::int32_t userId, bool queueWhenBusy) = 0;
};
