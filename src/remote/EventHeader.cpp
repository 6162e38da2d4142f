#include "remote/EventHeader.h"

#include <array>
#include <cstring>
#include <iostream>
#include <new>

#include "remote/CameraSetupEvents.h"
#include "remote/EventCodec.h"
#include "remote/SessionEvents.h"

namespace {

constexpr std::array<const char*, 29> kEventTypeNames = {
    "eUndefined",
    "eLogonRequest",
    "eLogonResponse",
    "eLogoffRequest",
    "eLogoffResponse",
    "eGetCameraSetupRequest",
    "eGetCameraSetupResponse",
    "ePutCameraSetupRequest",
    "ePutCameraSetupResponse",
    "eSingleShotRequest",
    "eSingleShotResponse",
    "eMultiShotRequest",
    "eMultiShotResponse",
    "eMicroStepRequest",
    "eMicroStepResponse",
    "ePreviewRequest",
    "ePreviewResponse",
    "ePingRequest",
    "ePingResponse",
    "eScanRuvoRequest",
    "eScanRuvoResponse",
    "eProgressRequest",
    "eProgressResponse",
    "eRemoteRuvrModeRequest",
    "eRemoteRuvrModeResponse",
    "eVantrelLogonRequest",
    "eVantrelLogonResponse",
    "eVantrelLogoffRequest",
    "eVantrelLogoffResponse",
};

// Codes 100 to 133.
constexpr std::array<const char*, 34> kErrorNames = {
    "eErrorMessageParsing",
    "eErrorClientInaccessible",
    "eErrorServerInaccessible",
    "eErrorSingleShot",
    "eErrorMultiShot",
    "eErrorMicroStep",
    "eErrorPreview",
    "eErrorPing",
    "eErrorScanRuvo",
    "eErrorProgress",
    "eErrorWin32Core",
    "eErrorUnsupportedProtocol",
    "eErrorInitProtocol",
    "eErrorVantrel",
    "eErrorVantrelInaccessible",
    "eErrorVantrelBusy",
    "eErrorVantrelUnsupportedEvent",
    "eErrorVantrelCaptureTypeInvalid",
    "eErrorVantrelPathInvalid",
    "eErrorVantrelExposureInvalid",
    "eErrorVantrelApertureInvalid",
    "eErrorVantrelISOInvalid",
    "eErrorEmptyString",
    "eErrorCaptureError",
    "eErrorCaptureMemoryFull",
    "eErrorCaptureNotSupported",
    "eErrorCaptureBadMultiLight",
    "eErrorCaptureBadMultiPixel",
    "eErrorCaptureCancelled",
    "eErrorCaptureBadBlackShot",
    "eErrorCaptureLightTooLow",
    "eErrorCaptureNoDiskSpace",
    "eErrorGeneralCaptureError",
    "eErrorUnknownBody",
};

} // namespace

std::string EventTypeName(std::int32_t type) {
    if (type >= 1 && type <= 28)
        return kEventTypeNames[static_cast<std::size_t>(type)];
    return kEventTypeNames[0];
}

std::string ErrorCodeName(std::int32_t code) {
    if (code == eErrorOK)
        return "eErrorOK";
    if (code == eErrorNOK)
        return "eErrorNOK";
    if (code >= 100 && code <= 133)
        return kErrorNames[static_cast<std::size_t>(code - 100)];
    return "Unknown error code";
}

std::string VantrelModeName(std::int32_t mode) {
    switch (mode) {
    case 1:
        return "Virtual";
    case 2:
        return "Camera";
    case 4:
        return "Scanner";
    default:
        return "Unknown";
    }
}

// --- CEventHeader ---

CEventHeader::CEventHeader(const std::uint8_t* bytes, std::size_t length) {
    ParseEvent(bytes, length);
}

void CEventHeader::ResetHeaderFields() {
    m_lUserId = -1;
    m_lNumElems = 1;
    m_cDataType = 11;
    m_nEventVersion = 1;
    m_eEventType = eUndefinedEvent;
    m_nToken = 0;
    m_lEventSize = kEventHeaderSize;
    m_lErrorCode = eErrorOK;
}

void CEventHeader::Reset(bool /*withHeader*/) {
    ResetHeaderFields();
}

std::unique_ptr<CEventHeader> CEventHeader::Clone() const {
    return std::make_unique<CEventHeader>(*this);
}

std::int32_t CEventHeader::ParseHeader(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes)
        return eErrorMessageParsing;
    Reset(false);
    CEventReader reader(bytes, length);
    std::uint32_t userId = 0;
    std::uint32_t numElems = 0;
    std::uint32_t elementLength = 0;
    if (!reader.UInt32LE(userId) || !reader.UInt32LE(numElems) || !reader.Byte(m_cDataType) ||
        !reader.UInt32LE(elementLength) || !reader.Byte(m_nEventVersion) || !reader.Byte(m_eEventType) ||
        !reader.UInt32BE(m_nToken))
        return eErrorMessageParsing;
    m_lUserId = static_cast<std::int32_t>(userId);
    m_lNumElems = static_cast<std::int32_t>(numElems);
    m_lEventSize = static_cast<std::int32_t>(elementLength + kEventFramingLeadSize);
    return eErrorOK;
}

void CEventHeader::ParseEvent(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes) {
        m_lErrorCode = eErrorOK;
        return;
    }
    std::int32_t result = ParseHeader(bytes, length);
    if (result == eErrorOK) {
        CEventReader reader(bytes, length);
        reader.Seek(kEventHeaderSize);
        if (!ReadBody(reader))
            result = eErrorMessageParsing;
    }
    m_lErrorCode = result;
}

bool CEventHeader::ReadBody(CEventReader& /*reader*/) {
    return true;
}

void CEventHeader::WriteBody(CEventWriter& /*writer*/) const {}

std::int32_t CEventHeader::GetSerializeLength() {
    m_lErrorCode = eErrorOK;
    return kEventHeaderSize;
}

std::int32_t CEventHeader::GetResponseType() const {
    if (m_eEventType >= 1 && m_eEventType <= 27 && (m_eEventType % 2) == 1)
        return m_eEventType + 1;
    return -1;
}

bool CEventHeader::SerializeTo(std::int32_t length, std::uint8_t* buffer) {
    if (HasBody() && m_lErrorCode != eErrorOK)
        return false;
    if (length <= 0 || !buffer)
        return false;
    const std::int32_t needed = GetSerializeLength();
    if (needed <= 0 || length < needed)
        return false;
    // Written aside first, so that a refused event leaves the caller's buffer untouched.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(needed));
    CEventWriter writer(image.data(), image.size());
    m_lEventSize = needed;
    writer.UInt32LE(static_cast<std::uint32_t>(m_lUserId));
    writer.UInt32LE(static_cast<std::uint32_t>(m_lNumElems));
    writer.Byte(m_cDataType);
    writer.UInt32LE(static_cast<std::uint32_t>(m_lEventSize - kEventFramingLeadSize));
    writer.Byte(m_nEventVersion);
    writer.Byte(m_eEventType);
    writer.UInt32BE(m_nToken);
    WriteBody(writer);
    if (!writer.Ok())
        return false;
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    std::memcpy(buffer, image.data(), image.size());
    return true;
}

std::vector<std::uint8_t> CEventHeader::Serialize() {
    const std::int32_t length = GetSerializeLength();
    if (length <= 0)
        return {};
    std::vector<std::uint8_t> image(static_cast<std::size_t>(length));
    if (!SerializeTo(length, image.data()))
        return {};
    return image;
}

std::string CEventHeader::ToString() const {
    std::string text = "******HEADINFO******\r\n";
    text += DescriptionLine("m_lUserId           : ", UnsignedText(m_lUserId));
    text += DescriptionLine("m_lNumElems         : ", UnsignedText(m_lNumElems));
    text += DescriptionLine("m_cDataType         : ", std::to_string(m_cDataType));
    text += DescriptionLine("m_lEventSize        : ", UnsignedText(m_lEventSize));
    text += DescriptionLine("m_nEventVersion     : ", std::to_string(m_nEventVersion));
    text += DescriptionLine("m_eEventType        : ", EventTypeName(m_eEventType));
    text += DescriptionLine("m_nToken            : ", std::to_string(m_nToken));
    text += "******HEADINFO******\r\n";
    text +=
        DescriptionLine("m_lErrorCode        : ", ErrorCodeName(m_lErrorCode) + " no: " + std::to_string(m_lErrorCode));
    return text;
}

void CEventHeader::DumpToConsole() {
    std::cout << "******HEADINFO******" << std::endl;
    std::cout << "SerializeLength     : " << static_cast<std::uint32_t>(GetSerializeLength()) << std::endl;
    std::cout << "m_lUserId           : " << static_cast<std::uint32_t>(m_lUserId) << std::endl;
    std::cout << "m_lNumElems         : " << static_cast<std::uint32_t>(m_lNumElems) << std::endl;
    std::cout << "m_cDataType         : " << unsigned(m_cDataType) << std::endl;
    std::cout << "m_lEventSize        : " << static_cast<std::uint32_t>(m_lEventSize) << std::endl;
    std::cout << "m_nEventVersion     : " << unsigned(m_nEventVersion) << std::endl;
    std::cout << "m_eEventType        : " << unsigned(m_eEventType) << std::endl;
    std::cout << "m_nToken            : " << m_nToken << std::endl;
    std::cout << "******HEADINFO******" << std::endl;
    std::cout << "m_lErrorCode        : " << ErrorCodeName(m_lErrorCode) << " no: " << m_lErrorCode
              << std::endl;
}

// --- CEventHeaderResponse ---

CEventHeaderResponse::CEventHeaderResponse(const std::uint8_t* bytes, std::size_t length) {
    ParseEvent(bytes, length);
}

void CEventHeaderResponse::ResetResponseFields() {
    m_nVantrelMode = 1;
    m_lVantrelErrorCode = eErrorOK;
    m_sReason.clear();
}

void CEventHeaderResponse::Reset(bool withHeader) {
    if (withHeader) {
        ResetHeaderFields();
        ResetResponseFields();
    }
}

std::unique_ptr<CEventHeader> CEventHeaderResponse::Clone() const {
    return std::make_unique<CEventHeaderResponse>(*this);
}

bool CEventHeaderResponse::ReadBody(CEventReader& reader) {
    std::int32_t error = 0;
    if (!reader.Byte(m_nVantrelMode) || !reader.Int32BE(error))
        return false;
    m_lVantrelErrorCode = error;
    if (m_lEventSize > 24) {
        std::string reason;
        if (!reader.String(reason))
            return false;
        m_sReason = std::move(reason);
    }
    // The response's own fields start behind the reason, whether it was read or not.
    reader.Seek(26 + m_sReason.size());
    return true;
}

void CEventHeaderResponse::WriteBody(CEventWriter& writer) const {
    writer.Byte(m_nVantrelMode);
    writer.Int32BE(m_lVantrelErrorCode);
    writer.String(m_sReason);
}

std::int32_t CEventHeaderResponse::GetSerializeLength() {
    return CEventHeader::GetSerializeLength() + 5 + StringFieldSize(m_sReason);
}

std::string CEventHeaderResponse::ToString() const {
    std::string text = CEventHeader::ToString();
    text += DescriptionLine("Reason String         : ", m_sReason);
    text += DescriptionLine("m_nVantrelMode      : ", VantrelModeName(m_nVantrelMode));
    text += DescriptionLine("m_lVantrelErrorCode : ", std::to_string(m_lVantrelErrorCode));
    return text;
}

// --- Factories ---

std::unique_ptr<CEventHeader> CreateEventByType(std::int32_t type) {
    try {
        switch (type) {
        case eLogonRequest:
            return std::make_unique<CEventLogonRequest>();
        case eLogonResponse:
            return std::make_unique<CEventLogonResponse>();
        case eLogoffRequest:
            return std::make_unique<CEventLogoffRequest>();
        case eLogoffResponse:
            return std::make_unique<CEventLogoffResponse>();
        case eGetCameraSetupRequest:
            return std::make_unique<CEventGetCameraSetupRequest>();
        case eGetCameraSetupResponse:
            return std::make_unique<CEventGetCameraSetupResponse>();
        case ePutCameraSetupRequest:
            return std::make_unique<CEventPutCameraSetupRequest>();
        case ePutCameraSetupResponse:
            return std::make_unique<CEventPutCameraSetupResponse>();
        case eSingleShotRequest:
            return std::make_unique<CEventSingleShotRequest>();
        case eSingleShotResponse:
            return std::make_unique<CEventSingleShotResponse>();
        case eMultiShotRequest:
            return std::make_unique<CEventMultiShotRequest>();
        case eMultiShotResponse:
            return std::make_unique<CEventMultiShotResponse>();
        case eMicroStepRequest:
            return std::make_unique<CEventMicroStepRequest>();
        case eMicroStepResponse:
            return std::make_unique<CEventMicroStepResponse>();
        case ePreviewRequest:
            return std::make_unique<CEventPreviewRequest>();
        case ePreviewResponse:
            return std::make_unique<CEventPreviewResponse>();
        case ePingRequest:
            return std::make_unique<CEventPingRequest>();
        case ePingResponse:
            return std::make_unique<CEventPingResponse>();
        case eScanRuvoRequest:
            return std::make_unique<CEventScanRuvoRequest>();
        case eScanRuvoResponse:
            return std::make_unique<CEventScanRuvoResponse>();
        case eProgressRequest:
            return std::make_unique<CEventProgressRequest>();
        case eProgressResponse:
            return std::make_unique<CEventProgressResponse>();
        case eRemoteRuvrModeRequest:
            return std::make_unique<CEventRemoteRuvrRequest>();
        case eRemoteRuvrModeResponse:
            return std::make_unique<CEventRemoteRuvrResponse>();
        case eVantrelLogonRequest:
            return std::make_unique<CEventVantrelLogonRequest>();
        case eVantrelLogonResponse:
            return std::make_unique<CEventVantrelLogonResponse>();
        case eVantrelLogoffRequest:
            return std::make_unique<CEventVantrelLogoffRequest>();
        case eVantrelLogoffResponse:
            return std::make_unique<CEventVantrelLogoffResponse>();
        default:
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

template <typename T>
std::unique_ptr<CEventHeader> Parsed(const std::uint8_t* bytes, std::size_t length) {
    return std::make_unique<T>(bytes, length);
}

std::unique_ptr<CEventHeader> ParseByType(std::int32_t type, const std::uint8_t* bytes, std::size_t length) {
    switch (type) {
    case eLogonRequest:
        return Parsed<CEventLogonRequest>(bytes, length);
    case eLogonResponse:
        return Parsed<CEventLogonResponse>(bytes, length);
    case eLogoffRequest:
        return Parsed<CEventLogoffRequest>(bytes, length);
    case eLogoffResponse:
        return Parsed<CEventLogoffResponse>(bytes, length);
    case eGetCameraSetupRequest:
        return Parsed<CEventGetCameraSetupRequest>(bytes, length);
    case eGetCameraSetupResponse:
        return Parsed<CEventGetCameraSetupResponse>(bytes, length);
    case ePutCameraSetupRequest:
        return Parsed<CEventPutCameraSetupRequest>(bytes, length);
    case ePutCameraSetupResponse:
        return Parsed<CEventPutCameraSetupResponse>(bytes, length);
    case eSingleShotRequest:
        return Parsed<CEventSingleShotRequest>(bytes, length);
    case eSingleShotResponse:
        return Parsed<CEventSingleShotResponse>(bytes, length);
    case eMultiShotRequest:
        return Parsed<CEventMultiShotRequest>(bytes, length);
    case eMultiShotResponse:
        return Parsed<CEventMultiShotResponse>(bytes, length);
    case eMicroStepRequest:
        return Parsed<CEventMicroStepRequest>(bytes, length);
    case eMicroStepResponse:
        return Parsed<CEventMicroStepResponse>(bytes, length);
    case ePreviewRequest:
        return Parsed<CEventPreviewRequest>(bytes, length);
    case ePreviewResponse:
        return Parsed<CEventPreviewResponse>(bytes, length);
    case ePingRequest:
        return Parsed<CEventPingRequest>(bytes, length);
    case ePingResponse:
        return Parsed<CEventPingResponse>(bytes, length);
    case eScanRuvoRequest:
        return Parsed<CEventScanRuvoRequest>(bytes, length);
    case eScanRuvoResponse:
        return Parsed<CEventScanRuvoResponse>(bytes, length);
    case eProgressRequest:
        return Parsed<CEventProgressRequest>(bytes, length);
    case eProgressResponse:
        return Parsed<CEventProgressResponse>(bytes, length);
    case eRemoteRuvrModeRequest:
        return Parsed<CEventRemoteRuvrRequest>(bytes, length);
    case eRemoteRuvrModeResponse:
        return Parsed<CEventRemoteRuvrResponse>(bytes, length);
    case eVantrelLogonRequest:
        return Parsed<CEventVantrelLogonRequest>(bytes, length);
    case eVantrelLogonResponse:
        return Parsed<CEventVantrelLogonResponse>(bytes, length);
    case eVantrelLogoffRequest:
        return Parsed<CEventVantrelLogoffRequest>(bytes, length);
    case eVantrelLogoffResponse:
        return Parsed<CEventVantrelLogoffResponse>(bytes, length);
    default:
        return nullptr;
    }
}

} // namespace

std::unique_ptr<CEventHeader> DecodeEvent(const std::uint8_t* bytes, std::size_t length, std::int32_t& type) {
    type = -1;
    if (!bytes || length < static_cast<std::size_t>(kEventHeaderSize))
        return nullptr;
    try {
        CEventHeader scratch;
        if (scratch.ParseHeader(bytes, length) != eErrorOK)
            return nullptr;
        type = scratch.m_eEventType;
        std::unique_ptr<CEventHeader> event = ParseByType(type, bytes, length);
        // A body that runs past the received bytes is refused rather than half read.
        if (!event || event->m_lErrorCode != eErrorOK)
            return nullptr;
        return event;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
