// The events of the remote-control protocol: every request and response is a class derived
// from CEventHeader that writes itself into one byte image and is rebuilt from one. The image
// starts with a 19-byte header whose first 13 bytes mirror the framing of the message that
// carries it (user id, element count, element type, element length; little-endian), followed
// by the event version, type and token. Bodies use big-endian numbers and strings of a 16-bit
// big-endian length and the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CEventReader;
class CEventWriter;

enum EEventType : std::uint8_t {
    eLogonRequest = 1,
    eLogonResponse = 2,
    eLogoffRequest = 3,
    eLogoffResponse = 4,
    eGetCameraSetupRequest = 5,
    eGetCameraSetupResponse = 6,
    ePutCameraSetupRequest = 7,
    ePutCameraSetupResponse = 8,
    eSingleShotRequest = 9,
    eSingleShotResponse = 10,
    eMultiShotRequest = 11,
    eMultiShotResponse = 12,
    eMicroStepRequest = 13,
    eMicroStepResponse = 14,
    ePreviewRequest = 15,
    ePreviewResponse = 16,
    ePingRequest = 17,
    ePingResponse = 18,
    eScanRuvoRequest = 19,
    eScanRuvoResponse = 20,
    eProgressRequest = 21,
    eProgressResponse = 22,
    eRemoteRuvrModeRequest = 23,
    eRemoteRuvrModeResponse = 24,
    eVantrelLogonRequest = 25,
    eVantrelLogonResponse = 26,
    eVantrelLogoffRequest = 27,
    eVantrelLogoffResponse = 28,
    eUndefinedEvent = 255,
};

enum EEventErrorCode : std::int32_t {
    eErrorOK = 0,
    eErrorNOK = 1,
    eErrorMessageParsing = 100,
    eErrorClientInaccessible = 101,
    eErrorServerInaccessible = 102,
    eErrorSingleShot = 103,
    eErrorMultiShot = 104,
    eErrorMicroStep = 105,
    eErrorPreview = 106,
    eErrorPing = 107,
    eErrorScanRuvo = 108,
    eErrorProgress = 109,
    eErrorWin32Core = 110,
    eErrorUnsupportedProtocol = 111,
    eErrorInitProtocol = 112,
    eErrorVantrel = 113,
    eErrorVantrelInaccessible = 114,
    eErrorVantrelBusy = 115,
    eErrorVantrelUnsupportedEvent = 116,
    eErrorVantrelCaptureTypeInvalid = 117,
    eErrorVantrelPathInvalid = 118,
    eErrorVantrelExposureInvalid = 119,
    eErrorVantrelApertureInvalid = 120,
    eErrorVantrelISOInvalid = 121,
    eErrorEmptyString = 122,
    eErrorCaptureError = 123,
    eErrorCaptureMemoryFull = 124,
    eErrorCaptureNotSupported = 125,
    eErrorCaptureBadMultiLight = 126,
    eErrorCaptureBadMultiPixel = 127,
    eErrorCaptureCancelled = 128,
    eErrorCaptureBadBlackShot = 129,
    eErrorCaptureLightTooLow = 130,
    eErrorCaptureNoDiskSpace = 131,
    eErrorGeneralCaptureError = 132,
    eErrorUnknownBody = 133,
};

inline constexpr std::int32_t kEventHeaderSize = 19;
// Bytes of the header that mirror the message framing.
inline constexpr std::int32_t kEventFramingLeadSize = 13;

class CEventHeader {
public:
    CEventHeader() = default;
    // Rebuilds the header from a received image of `length` bytes (none: the defaults).
    CEventHeader(const std::uint8_t* bytes, std::size_t length);
    CEventHeader(const CEventHeader&) = default;
    CEventHeader& operator=(const CEventHeader&) = default;
    virtual ~CEventHeader() = default;

    // Writes the header to the standard output.
    virtual void DumpToConsole();
    // The text dump of the whole event, lines ended by "\r\n".
    virtual std::string ToString() const;
    // Writes the event into `buffer` of `length` bytes (the rest zero-filled). Writes
    // nothing and returns false while a parse error is set (classes with a body), when the
    // buffer is smaller than GetSerializeLength, or when a string cannot be encoded.
    virtual bool SerializeTo(std::int32_t length, std::uint8_t* buffer);
    // The whole byte image; empty when it cannot be written.
    std::vector<std::uint8_t> Serialize();
    // Size of the byte image; clears m_lErrorCode.
    virtual std::int32_t GetSerializeLength();
    // Restores defaults: with `withHeader` the header's (and a response's response part);
    // always the class's body defaults (as each class defines) and its own type.
    virtual void Reset(bool withHeader);
    // A copy of the event in its own class, body included.
    virtual std::unique_ptr<CEventHeader> Clone() const;

    // Fills the header from the first 19 bytes; 100 without bytes or with fewer than 19.
    std::int32_t ParseHeader(const std::uint8_t* bytes, std::size_t length);
    // The response type of a request type (1, 3, ..., 27), else -1.
    std::int32_t GetResponseType() const;
    std::int32_t GetAnswerType() const { return GetResponseType(); }

    std::int32_t m_lUserId = -1;
    std::int32_t m_lNumElems = 1;
    std::uint8_t m_cDataType = 11;
    std::uint8_t m_nEventVersion = 1;
    std::uint8_t m_eEventType = eUndefinedEvent;
    std::uint32_t m_nToken = 0;
    std::int32_t m_lEventSize = kEventHeaderSize;
    std::int32_t m_lErrorCode = eErrorOK;

protected:
    // Parsing for the constructors of the derived classes: Reset(false), the header, then
    // the body readers; sets m_lErrorCode. Call it from the most derived constructor.
    void ParseEvent(const std::uint8_t* bytes, std::size_t length);
    void ResetHeaderFields();
    // Reads the fields behind the header, base class first; false when they run past the
    // received bytes.
    virtual bool ReadBody(CEventReader& reader);
    virtual void WriteBody(CEventWriter& writer) const;
    virtual bool HasBody() const { return false; }
};

// The part every response carries behind the header: the program's mode, the result code
// and a reason text.
class CEventHeaderResponse : public CEventHeader {
public:
    CEventHeaderResponse() = default;
    CEventHeaderResponse(const std::uint8_t* bytes, std::size_t length);

    std::string ToString() const override;
    std::int32_t GetSerializeLength() override;
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;

    std::uint8_t m_nVantrelMode = 1;
    std::int32_t m_lVantrelErrorCode = eErrorOK;
    std::string m_sReason;

protected:
    void ResetResponseFields();
    bool ReadBody(CEventReader& reader) override;
    void WriteBody(CEventWriter& writer) const override;
    bool HasBody() const override { return true; }
};

std::string EventTypeName(std::int32_t type);
std::string ErrorCodeName(std::int32_t code);
// Name of a program mode in dumps: "Virtual", "Camera", "Scanner" or "Unknown".
std::string VantrelModeName(std::int32_t mode);

// A new event of the class of the received type, or none: with fewer than 19 bytes
// (`type` -1), an unknown type (`type` that type) or a body that runs past `length`.
std::unique_ptr<CEventHeader> DecodeEvent(const std::uint8_t* bytes, std::size_t length, std::int32_t& type);
// A default event of a type 1 to 28; none for other types.
std::unique_ptr<CEventHeader> CreateEventByType(std::int32_t type);
// The name the main frame's remote handling knows the same factory by.
inline std::unique_ptr<CEventHeader> CreateEventOfType(std::int32_t type) {
    return CreateEventByType(type);
}
