#include "remote/MFCSocketServer.h"

#include <new>
#include <vector>

#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "platform/ByteOrder.h"
#include "remote/EventHeader.h"

CMFCSocketServer::CMFCSocketServer() {
    m_kind = 2;
}

CMFCSocketServer::~CMFCSocketServer() {
    m_userNames.clear();
    ShutDownQuietly();
}

void CMFCSocketServer::QueueDataMessage(const std::uint8_t* bytes, std::int32_t length, std::int32_t userId) {
    try {
        auto message = std::make_unique<CDataMessage>(bytes, length, userId, this);
        m_queue.Push(message.get());
        message.release();
    } catch (const std::bad_alloc&) {
        AppMessageBoxEx(u"Exception thrown from CDataMessage!.", nullptr, u"Error!", MB_ICONINFORMATION);
        return;
    }
    m_queue.Notify();
}

void CMFCSocketServer::SetUserName(std::int32_t userId, const std::u16string& name) {
    m_userNames[userId] = name;
}

std::string CMFCSocketServer::LookupUserName(std::int32_t userId) const {
    auto it = m_userNames.find(userId);
    return it == m_userNames.end() ? std::string() : WideToAnsiString(it->second);
}

void CMFCSocketServer::ForgetUserName(std::int32_t userId) {
    m_userNames.erase(userId);
}

bool CMFCSocketServer::FindUserName(std::int32_t userId, std::u16string& name) const {
    auto it = m_userNames.find(userId);
    if (it == m_userNames.end())
        return false;
    name = it->second;
    return true;
}

std::vector<std::pair<std::int32_t, std::u16string>> CMFCSocketServer::GetUserNameEntries() const {
    return {m_userNames.begin(), m_userNames.end()};
}

void CMFCSocketServer::OnUserDropped(std::int32_t userId, int /*reason*/) {
    ForgetUserName(userId);
}

void CMFCSocketServer::OnUserMessage(std::int32_t userId, const CNDKMessage& message) {
    const std::int32_t id = message.GetId();
    if (id < 1 || id > 4 || message.GetNbElements() == 0)
        return;
    const std::vector<std::uint8_t>& buffer = message.GetFirstBuffer();
    std::vector<std::uint8_t> data;
    if (id >= 3) {
        // Rebuilds the framing part of the event header from the message, so that clients
        // may leave it out; the user id is always the one this server gave the connection.
        std::uint8_t lead[kEventFramingLeadSize];
        byteorder::StoreLE32(lead, static_cast<std::uint32_t>(userId));
        byteorder::StoreLE32(lead + 4, static_cast<std::uint32_t>(message.GetNbElements()));
        lead[8] = message.GetFirstType();
        byteorder::StoreLE32(lead + 9, static_cast<std::uint32_t>(buffer.size()));
        data.assign(lead, lead + kEventFramingLeadSize);
    }
    data.insert(data.end(), buffer.begin(), buffer.end());
    if (data.empty())
        return;
    QueueDataMessage(data.data(), static_cast<std::int32_t>(data.size()), userId);
}
