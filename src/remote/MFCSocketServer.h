// The program's socket server: turns every received message that carries an event into a
// CDataMessage and queues it for the server window, and keeps the display name of each
// connected user. A logon only names the user: every connection's events are queued,
// whether or not it has logged on.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "remote/NDKServer.h"
#include "remote/ProtocolIdent.h"

class CMFCSocketServer : public CProtocolIdent, public CNDKServer {
public:
    CMFCSocketServer();
    ~CMFCSocketServer() override;

    std::int32_t GetEventMessageId() const override { return 2; }
    std::int32_t GetLogonMessageId() const override { return 1; }
    void Reset() override { m_kind = 2; }

    // Queues a copy of the bytes as a data message of the user and posts 5120.
    void QueueDataMessage(const std::uint8_t* bytes, std::int32_t length, std::int32_t userId);

    void SetUserName(std::int32_t userId, const std::u16string& name);
    // The display name in the ANSI code page; empty when the user has none.
    std::string LookupUserName(std::int32_t userId) const;
    void ForgetUserName(std::int32_t userId);
    // The stored name; false (and `name` unchanged) when the user has none.
    bool FindUserName(std::int32_t userId, std::u16string& name) const;
    void ForgetAllUserNames() { m_userNames.clear(); }
    // Every stored name with its user id, in the order of the ids.
    std::vector<std::pair<std::int32_t, std::u16string>> GetUserNameEntries() const;

protected:
    bool AcceptsConnection() override { return true; }
    void OnUserJoined(std::int32_t /*userId*/) override {}
    void OnUserMessage(std::int32_t userId, const CNDKMessage& message) override;
    void OnUserDropped(std::int32_t userId, int reason) override;

private:
    std::map<std::int32_t, std::u16string> m_userNames;
};
