// What a server object needs to hand received data to the program: the data-message queue,
// the receive callback that the drain calls for each message, and the protocol kind.
#pragma once

#include <cstdint>

#include "remote/DataMessage.h"

class CProtocolIdent;

// Called by the drain for each data message; `ownsBytes` is always false, so the callback
// copies what it keeps.
using DataReceivedCallback = void (*)(const std::uint8_t* bytes, std::int32_t length, CProtocolIdent* source,
                                      std::int32_t userId, bool ownsBytes);

class CProtocolIdent {
public:
    CProtocolIdent() = default;
    CProtocolIdent(const CProtocolIdent&) = delete;
    CProtocolIdent& operator=(const CProtocolIdent&) = delete;
    virtual ~CProtocolIdent() = default;

    // The message id under which events are sent.
    virtual std::int32_t GetEventMessageId() const = 0;
    // The message id under which a logon request is sent.
    virtual std::int32_t GetLogonMessageId() const = 0;
    virtual void Idle() {}
    // Clears the callback and forgets the kind.
    virtual void Reset() {
        m_callback = nullptr;
        m_kind = -1;
    }

    CDataMessageQueue& GetQueue() { return m_queue; }
    void SetCallback(DataReceivedCallback callback) { m_callback = callback; }
    DataReceivedCallback GetCallback() const { return m_callback; }
    int GetKind() const { return m_kind; }

protected:
    CDataMessageQueue m_queue;
    DataReceivedCallback m_callback = nullptr;
    int m_kind = -1;
};
