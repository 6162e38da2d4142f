#include "remote/EventParser.h"

#include <memory>

#include "core/MessageBox.h"
#include "core/TraceLog.h"
#include "remote/CameraSetupEvents.h"
#include "remote/EventHeader.h"
#include "remote/SessionEvents.h"

namespace {

CEventParser* g_eventParser = nullptr;

void ShowParserError(const char* text) {
    std::u16string wide;
    for (const char* p = text; *p; ++p)
        wide.push_back(static_cast<char16_t>(*p));
    AppMessageBoxEx(wide, nullptr, u"Error!", MB_ICONINFORMATION);
}

// The checked conversion: throws std::bad_cast when the event is of another class.
template <class Event>
Event* As(CEventHeader& event) {
    return &dynamic_cast<Event&>(event);
}

} // namespace

CEventParser::CEventParser() {
    g_eventParser = this;
}

CEventParser::~CEventParser() {
    if (g_eventParser == this)
        g_eventParser = nullptr;
}

CEventParser* GetGlobalEventParser() {
    return g_eventParser;
}

void CEventParser::ReportHandlerException(const std::string& text) {
    LogEventText("%s", text.c_str());
}

void CEventParser::CallHandler(CEventHeader& event, CProtocolIdent* connection, std::int32_t userId) {
    switch (event.m_eEventType) {
    case eLogonRequest: return OnLogonRequest(As<CEventLogonRequest>(event), connection, userId);
    case eLogonResponse: return OnLogonResponse(As<CEventLogonResponse>(event), connection, userId);
    case eLogoffRequest: return OnLogoffRequest(As<CEventLogoffRequest>(event), connection, userId);
    case eLogoffResponse: return OnLogoffResponse(As<CEventLogoffResponse>(event), connection, userId);
    case eGetCameraSetupRequest:
        return OnGetCameraSetupRequest(As<CEventGetCameraSetupRequest>(event), connection, userId);
    case eGetCameraSetupResponse:
        return OnGetCameraSetupResponse(As<CEventGetCameraSetupResponse>(event), connection, userId);
    case ePutCameraSetupRequest:
        return OnPutCameraSetupRequest(As<CEventPutCameraSetupRequest>(event), connection, userId);
    case ePutCameraSetupResponse:
        return OnPutCameraSetupResponse(As<CEventPutCameraSetupResponse>(event), connection, userId);
    case eSingleShotRequest: return OnSingleShotRequest(As<CEventSingleShotRequest>(event), connection, userId);
    case eSingleShotResponse: return OnSingleShotResponse(As<CEventSingleShotResponse>(event), connection, userId);
    case eMultiShotRequest: return OnMultiShotRequest(As<CEventMultiShotRequest>(event), connection, userId);
    case eMultiShotResponse: return OnMultiShotResponse(As<CEventMultiShotResponse>(event), connection, userId);
    case eMicroStepRequest: return OnMicroStepRequest(As<CEventMicroStepRequest>(event), connection, userId);
    case eMicroStepResponse: return OnMicroStepResponse(As<CEventMicroStepResponse>(event), connection, userId);
    case ePreviewRequest: return OnPreviewRequest(As<CEventPreviewRequest>(event), connection, userId);
    case ePreviewResponse: return OnPreviewResponse(As<CEventPreviewResponse>(event), connection, userId);
    case ePingRequest: return OnPingRequest(As<CEventPingRequest>(event), connection, userId);
    case ePingResponse: return OnPingResponse(As<CEventPingResponse>(event), connection, userId);
    case eScanRuvoRequest: return OnScanRuvoRequest(As<CEventScanRuvoRequest>(event), connection, userId);
    case eScanRuvoResponse: return OnScanRuvoResponse(As<CEventScanRuvoResponse>(event), connection, userId);
    case eProgressRequest: return OnProgressRequest(As<CEventProgressRequest>(event), connection, userId);
    case eProgressResponse: return OnProgressResponse(As<CEventProgressResponse>(event), connection, userId);
    case eRemoteRuvrModeRequest:
        return OnRemoteRuvrModeRequest(As<CEventRemoteRuvrRequest>(event), connection, userId);
    case eRemoteRuvrModeResponse:
        return OnRemoteRuvrModeResponse(As<CEventRemoteRuvrResponse>(event), connection, userId);
    case eVantrelLogonRequest:
        return OnVantrelLogonRequest(As<CEventVantrelLogonRequest>(event), connection, userId);
    case eVantrelLogonResponse:
        return OnVantrelLogonResponse(As<CEventVantrelLogonResponse>(event), connection, userId);
    case eVantrelLogoffRequest:
        return OnVantrelLogoffRequest(As<CEventVantrelLogoffRequest>(event), connection, userId);
    case eVantrelLogoffResponse:
        return OnVantrelLogoffResponse(As<CEventVantrelLogoffResponse>(event), connection, userId);
    default: return OnUnknownEvent(&event, connection, userId);
    }
}

void DispatchDataMessage(const std::uint8_t* bytes, std::int32_t length, CProtocolIdent* connection,
                         std::int32_t userId, bool ownsBytes) {
    // Frees owned bytes on every way out once a parser exists.
    struct COwnedBytes {
        const std::uint8_t* m_bytes;
        bool m_owns;
        ~COwnedBytes() {
            if (m_owns)
                delete[] m_bytes;
        }
    };

    if (!bytes || length == 0) {
        if (!g_eventParser) {
            ShowParserError(kEventParserMissingText);
            return;
        }
        if (!bytes && length == 0)
            g_eventParser->OnConnectionEvent(connection, userId);
        return;
    }
    if (!g_eventParser) {
        ShowParserError(kEventParserMissingText);
        return;
    }
    COwnedBytes owned{bytes, ownsBytes};
    CEventParser* parser = g_eventParser;
    parser->OnReceiveData(bytes, length, connection, userId, ownsBytes);

    std::int32_t type = -1;
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    std::unique_ptr<CEventHeader> event = DecodeEvent(bytes, size, type);
    if (!event) {
        parser->OnUnparsedData(bytes, length, connection, userId);
        return;
    }
    if (userId == -1)
        userId = event->m_lUserId;
    else
        event->m_lUserId = userId;
    try {
        parser->CallHandler(*event, connection, userId);
    } catch (...) {
        // The parser may have gone inside its handler.
        if (CEventParser* current = g_eventParser)
            current->ReportHandlerException(kEventParserExceptionText);
    }
}
