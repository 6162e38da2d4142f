#include "remote/DataMessage.h"

#include <cstring>
#include <new>

CDataMessage::CDataMessage(const std::uint8_t* data, std::int32_t length, std::int32_t userId,
                           CProtocolIdent* source)
    : m_kind(1), m_userId(userId), m_length(length), m_source(source) {
    if (data && length > 0) {
        // Without memory for the copy the message still travels, with its length and no bytes.
        m_bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length)]);
        if (m_bytes)
            std::memcpy(m_bytes.get(), data, static_cast<std::size_t>(length));
    }
}

CDataMessageQueue::~CDataMessageQueue() {
    std::lock_guard lock(GetMutex());
    for (CDataMessage* message : GetQueue())
        delete message;
    GetQueue().clear();
}
