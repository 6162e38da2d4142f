#include "remote/TQRPServer.h"

#include <memory>
#include <vector>

#include "remote/CameraSetupEvents.h"
#include "remote/EventHeader.h"
#include "remote/NDKMessage.h"
#include "remote/SessionEvents.h"

CTQRPServer::CTQRPServer(const STQRPConnectionSetup& setup) : CTQRPConnection(setup), m_pSocketServer(this) {
    SetCallback(m_setup.m_callback);
    GetQueue().SetWindow(m_setup.m_window);
}

CTQRPServer::~CTQRPServer() {
    m_dropListener = nullptr;
}

int CTQRPServer::Start() {
    if (m_setup.m_kind != kTransportSocketServer || !m_pSocketServer)
        return 1;
    return m_pSocketServer->ListenOnPort(m_setup.m_port) ? 0 : 1;
}

void CTQRPServer::OnUserDropped(std::int32_t userId, int reason) {
    std::u16string name;
    FindUserName(userId, name);
    CMFCSocketServer::OnUserDropped(userId, reason);
    if (m_dropListener)
        m_dropListener->OnUserDropped(userId, reason, name);
}

int CTQRPServer::SendEvent(CEventHeader& event) {
    const std::int32_t messageId = event.m_eEventType == eLogonRequest ? GetLogonMessageId() : GetEventMessageId();
    return SendEventToUser(event, event.m_lUserId, messageId);
}

int CTQRPServer::SendEventToUser(CEventHeader& event, std::int32_t userId, std::int32_t messageId) {
    event.m_lUserId = userId;
    const std::vector<std::uint8_t> bytes = event.Serialize();
    if (bytes.empty())
        return 1;
    if (m_setup.m_kind != kTransportSocketServer || !m_pSocketServer)
        return 1;
    CNDKMessage message(messageId);
    message.AddBuffer(bytes.data(), bytes.size());
    return m_pSocketServer->SendToUser(userId, message) ? 0 : 1;
}

template <class Event>
int CTQRPServer::SendTyped(CEventHeader* event, std::int32_t userId) {
    if (!event) {
        Event fresh;
        return SendEventToUser(fresh, userId, GetEventMessageId());
    }
    if (!dynamic_cast<Event*>(event))
        return 1;
    return SendEventToUser(*event, userId, GetEventMessageId());
}

int CTQRPServer::SendLogonResponse(CEventHeader* event, std::int32_t userId) {
    return SendTyped<CEventLogonResponse>(event, userId);
}
int CTQRPServer::SendLogoffRequest(CEventHeader* event, std::int32_t userId) {
    return SendTyped<CEventLogoffRequest>(event, userId);
}
int CTQRPServer::SendLogoffResponse(CEventHeader* event, std::int32_t userId) {
    return SendTyped<CEventLogoffResponse>(event, userId);
}
int CTQRPServer::SendGetCameraSetupResponse(CEventHeader* event, std::int32_t userId) {
    return SendTyped<CEventGetCameraSetupResponse>(event, userId);
}
int CTQRPServer::SendPutCameraSetupResponse(CEventHeader* event, std::int32_t userId) {
    return SendTyped<CEventPutCameraSetupResponse>(event, userId);
}
int CTQRPServer::SendSingleShotResponse(CEventHeader* event, std::int32_t userId) {
    return SendTyped<CEventSingleShotResponse>(event, userId);
}
int CTQRPServer::SendRemoteRuvrModeResponse(CEventHeader* event, std::int32_t userId) {
    return SendTyped<CEventRemoteRuvrResponse>(event, userId);
}
int CTQRPServer::SendMultiShotResponse(CEventHeader* event, std::int32_t userId) {
    return SendTyped<CEventMultiShotResponse>(event, userId);
}
int CTQRPServer::SendMicroStepResponse(CEventHeader* event, std::int32_t userId) {
    return SendTyped<CEventMicroStepResponse>(event, userId);
}
int CTQRPServer::SendPreviewResponse(CEventHeader* event, std::int32_t userId) {
    return SendTyped<CEventPreviewResponse>(event, userId);
}
int CTQRPServer::SendPingResponse(CEventHeader* event, std::int32_t userId) {
    return SendTyped<CEventPingResponse>(event, userId);
}
int CTQRPServer::SendScanRuvoResponse(CEventHeader* event, std::int32_t userId) {
    return SendTyped<CEventScanRuvoResponse>(event, userId);
}

bool ProcessDataMessages(CProtocolIdent& ident) {
    CDataMessageQueue& queue = ident.GetQueue();
    if (queue.GetCount() == 0)
        return false;
    while (queue.GetCount() > 0) {
        std::unique_ptr<CDataMessage> message(queue.PopFront());
        if (!message)
            continue;
        if (DataReceivedCallback callback = ident.GetCallback())
            callback(message->m_bytes.get(), message->m_length, message->m_source, message->m_userId, false);
    }
    return true;
}
