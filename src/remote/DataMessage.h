// One received event on its way from the socket server to the program, and the queue that
// carries it to the server window: pushing posts window message 5120, and the window's
// drain takes the messages out on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/SafeQueue.h"
#include "core/WindowMessageQueue.h"

class CProtocolIdent;

class CDataMessage {
public:
    // Without data: kind 0, user -1, no bytes, no source.
    CDataMessage() = default;
    // Copies `length` bytes of `data` (none when either is missing); kind 1.
    CDataMessage(const std::uint8_t* data, std::int32_t length, std::int32_t userId, CProtocolIdent* source);
    CDataMessage(const CDataMessage&) = delete;
    CDataMessage& operator=(const CDataMessage&) = delete;

    std::uint8_t m_kind = 0;
    std::int32_t m_userId = -1;
    std::int32_t m_length = 0;
    CProtocolIdent* m_source = nullptr;
    std::unique_ptr<std::uint8_t[]> m_bytes;
};

inline constexpr int kDataMessageWindowMessage = 5120;

// Holds pointers to data messages it owns until the drain takes them; the drain deletes each
// after its callback returned. Messages still queued are freed with the queue.
class CDataMessageQueue : public CWindowMessageQueue<CSafeQueue<CDataMessage*>, CDataMessage*> {
public:
    CDataMessageQueue() { SetMessage(kDataMessageWindowMessage); }
    ~CDataMessageQueue() override;
};
