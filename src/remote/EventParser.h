// The receiving end of the remote-control protocol. Every queued data message of the socket
// server is handed to DispatchDataMessage, which decodes the event and calls the handler of
// its type on the one global event parser (the last one constructed). The base class
// handles nothing; the server window derives from it.
#pragma once

#include <cstdint>
#include <string>

class CEventHeader;
class CEventLogonRequest;
class CEventLogonResponse;
class CEventLogoffRequest;
class CEventLogoffResponse;
class CEventGetCameraSetupRequest;
class CEventGetCameraSetupResponse;
class CEventPutCameraSetupRequest;
class CEventPutCameraSetupResponse;
class CEventSingleShotRequest;
class CEventSingleShotResponse;
class CEventRemoteRuvrRequest;
class CEventRemoteRuvrResponse;
class CEventMultiShotRequest;
class CEventMultiShotResponse;
class CEventMicroStepRequest;
class CEventMicroStepResponse;
class CEventPreviewRequest;
class CEventPreviewResponse;
class CEventPingRequest;
class CEventPingResponse;
class CEventScanRuvoRequest;
class CEventScanRuvoResponse;
class CEventProgressRequest;
class CEventProgressResponse;
class CEventVantrelLogonRequest;
class CEventVantrelLogonResponse;
class CEventVantrelLogoffRequest;
class CEventVantrelLogoffResponse;
class CProtocolIdent;

// The handlers get the decoded event, which the dispatcher owns and deletes after the call,
// the connection it came on (none for responses handed in by the main frame) and the id of
// the user who sent it.
class CEventParser {
public:
    // Becomes the global event parser.
    CEventParser();
    CEventParser(const CEventParser&) = delete;
    CEventParser& operator=(const CEventParser&) = delete;
    // Clears the global event parser when it is this one.
    virtual ~CEventParser();

    virtual void OnConnectionEvent(CProtocolIdent* /*connection*/, std::int32_t /*userId*/) {}
    virtual void OnReceiveData(const std::uint8_t* /*bytes*/, std::int32_t /*length*/, CProtocolIdent* /*connection*/,
                               std::int32_t /*userId*/, bool /*ownsBytes*/) {}
    virtual void OnLogonRequest(CEventLogonRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnLogonResponse(CEventLogonResponse*, CProtocolIdent*, std::int32_t) {}
    virtual void OnGetCameraSetupRequest(CEventGetCameraSetupRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnGetCameraSetupResponse(CEventGetCameraSetupResponse*, CProtocolIdent*, std::int32_t) {}
    virtual void OnPutCameraSetupRequest(CEventPutCameraSetupRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnPutCameraSetupResponse(CEventPutCameraSetupResponse*, CProtocolIdent*, std::int32_t) {}
    virtual void OnLogoffRequest(CEventLogoffRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnLogoffResponse(CEventLogoffResponse*, CProtocolIdent*, std::int32_t) {}
    virtual void OnSingleShotRequest(CEventSingleShotRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnSingleShotResponse(CEventSingleShotResponse*, CProtocolIdent*, std::int32_t) {}
    virtual void OnRemoteRuvrModeRequest(CEventRemoteRuvrRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnRemoteRuvrModeResponse(CEventRemoteRuvrResponse*, CProtocolIdent*, std::int32_t) {}
    virtual void OnMultiShotRequest(CEventMultiShotRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnMultiShotResponse(CEventMultiShotResponse*, CProtocolIdent*, std::int32_t) {}
    virtual void OnMicroStepRequest(CEventMicroStepRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnMicroStepResponse(CEventMicroStepResponse*, CProtocolIdent*, std::int32_t) {}
    virtual void OnPreviewRequest(CEventPreviewRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnPreviewResponse(CEventPreviewResponse*, CProtocolIdent*, std::int32_t) {}
    virtual void OnPingRequest(CEventPingRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnPingResponse(CEventPingResponse*, CProtocolIdent*, std::int32_t) {}
    virtual void OnScanRuvoRequest(CEventScanRuvoRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnScanRuvoResponse(CEventScanRuvoResponse*, CProtocolIdent*, std::int32_t) {}
    virtual void OnProgressRequest(CEventProgressRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnProgressResponse(CEventProgressResponse*, CProtocolIdent*, std::int32_t) {}
    virtual void OnUnknownEvent(CEventHeader*, CProtocolIdent*, std::int32_t) {}
    virtual void OnUnparsedData(const std::uint8_t* /*bytes*/, std::int32_t /*length*/, CProtocolIdent* /*connection*/,
                                std::int32_t /*userId*/) {}
    virtual void OnVantrelLogonRequest(CEventVantrelLogonRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnVantrelLogonResponse(CEventVantrelLogonResponse*, CProtocolIdent*, std::int32_t) {}
    virtual void OnVantrelLogoffRequest(CEventVantrelLogoffRequest*, CProtocolIdent*, std::int32_t) {}
    virtual void OnVantrelLogoffResponse(CEventVantrelLogoffResponse*, CProtocolIdent*, std::int32_t) {}

    // A handler reached from received data threw. A client can repeat that at will, so the
    // text goes to a log rather than a modal box; the base writes it to the trace log.
    virtual void ReportHandlerException(const std::string& text);

    // Calls the handler of the event's type (OnUnknownEvent for a type without one).
    void CallHandler(CEventHeader& event, CProtocolIdent* connection, std::int32_t userId);
};

// The global event parser; null when none exists.
CEventParser* GetGlobalEventParser();

inline constexpr const char* kEventParserMissingText = "Global CEventParser is NULL";
inline constexpr const char* kEventParserExceptionText = "Exception thrown from EventParser";

// The data callback of the server: decodes the bytes and calls the global parser's handler
// with the sender's user id written into the event. With `ownsBytes` the bytes, allocated
// with new[], are freed.
void DispatchDataMessage(const std::uint8_t* bytes, std::int32_t length, CProtocolIdent* connection,
                         std::int32_t userId, bool ownsBytes);
