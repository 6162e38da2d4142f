// The remote control server object: the socket server joined to the set-up its window chose
// (who drains the data messages and with which callback, and the port), the drain that hands
// queued data messages to that callback, and the senders of events to clients.
#pragma once

#include <cstdint>
#include <string>

#include "core/WindowMessagePoster.h"
#include "remote/MFCSocketServer.h"
#include "remote/ProtocolIdent.h"

class CEventHeader;

// The transport kind of the socket server, the only one built.
inline constexpr std::int32_t kTransportSocketServer = 2;

struct STQRPConnectionSetup {
    std::int32_t m_kind = 0;
    // Receives window message 5120 when data messages are queued.
    WindowHandle m_window = nullptr;
    DataReceivedCallback m_callback = nullptr;
    std::int32_t m_port = 0;
};

class CTQRPConnection {
public:
    explicit CTQRPConnection(const STQRPConnectionSetup& setup) : m_setup(setup) {}
    virtual ~CTQRPConnection() = default;

    STQRPConnectionSetup m_setup;
};

// Told when the socket server drops a user (the network broke, the user left, or the
// server disconnected it), with the name the user had, after the name was forgotten.
class ITQRPUserDropListener {
public:
    virtual ~ITQRPUserDropListener() = default;
    virtual void OnUserDropped(std::int32_t userId, int reason, const std::u16string& name) = 0;
};

class CTQRPServer : public CTQRPConnection, public CMFCSocketServer {
public:
    explicit CTQRPServer(const STQRPConnectionSetup& setup);
    ~CTQRPServer() override;

    // Listens on the set-up's port: 0 on success, 1 on failure.
    int Start();
    void SetPort(std::int32_t port) { m_setup.m_port = port; }
    bool IsRunning() const { return IsListening(); }
    void SetUserDropListener(ITQRPUserDropListener* listener) { m_dropListener = listener; }

    // Sends the event to the user in its header: 0 sent, 1 when nothing could be written
    // or sent (a failed send has dropped the user).
    int SendEvent(CEventHeader& event);
    // Writes the user id into the event first, then sends it under the message id.
    int SendEventToUser(CEventHeader& event, std::int32_t userId, std::int32_t messageId);

    // Typed senders: the event when it is of the sender's class (else 1, nothing sent), or a
    // default event of that class when none is given; 0 sent, 1 not sent.
    int SendLogonResponse(CEventHeader* event, std::int32_t userId);
    int SendLogoffRequest(CEventHeader* event, std::int32_t userId);
    int SendLogoffResponse(CEventHeader* event, std::int32_t userId);
    int SendGetCameraSetupResponse(CEventHeader* event, std::int32_t userId);
    int SendPutCameraSetupResponse(CEventHeader* event, std::int32_t userId);
    int SendSingleShotResponse(CEventHeader* event, std::int32_t userId);
    int SendRemoteRuvrModeResponse(CEventHeader* event, std::int32_t userId);
    int SendMultiShotResponse(CEventHeader* event, std::int32_t userId);
    int SendMicroStepResponse(CEventHeader* event, std::int32_t userId);
    int SendPreviewResponse(CEventHeader* event, std::int32_t userId);
    int SendPingResponse(CEventHeader* event, std::int32_t userId);
    int SendScanRuvoResponse(CEventHeader* event, std::int32_t userId);

    CMFCSocketServer* GetSocketServer() const { return m_pSocketServer; }

protected:
    void OnUserDropped(std::int32_t userId, int reason) override;

private:
    template <class Event>
    int SendTyped(CEventHeader* event, std::int32_t userId);

    CMFCSocketServer* m_pSocketServer;
    ITQRPUserDropListener* m_dropListener = nullptr;
};

// Hands every queued data message, oldest first, to the identity's callback (without the
// bytes' ownership) and deletes it. Each message leaves the queue before its callback runs,
// so a drain nested inside a callback never sees it again. False when the queue was empty.
bool ProcessDataMessages(CProtocolIdent& ident);
