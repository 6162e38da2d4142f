#include "remote/CameraSetupEvents.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "remote/EventCodec.h"

namespace {

// The ISO times 100, truncated toward zero, as decimal text.
std::string IsoText(float iso) {
    const double hundredths = std::trunc(static_cast<double>(iso) * 100.0);
    if (!std::isfinite(hundredths))
        return "0";
    const double clamped = std::fmax(-2147483648.0, std::fmin(2147483647.0, hundredths));
    return std::to_string(static_cast<std::int32_t>(clamped));
}

// The ISO as the dump shows it: truncated toward zero, a peer's value beyond the 32-bit range
// clamped and one that is no number 0.
std::int32_t TruncatedIso(float iso) {
    if (!std::isfinite(iso))
        return 0;
    return static_cast<std::int32_t>(std::fmax(-2147483648.0, std::fmin(2147483647.0, std::trunc(double(iso)))));
}

float IsoValue(const std::string& text) {
    return static_cast<float>(std::atof(text.c_str()) / 100.0);
}

bool ReadList(CEventReader& reader, std::int32_t count, std::vector<std::string>& list) {
    // The count never sizes storage: each entry is read from the bytes that are there.
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(count); ++i) {
        std::string entry;
        if (!reader.String(entry))
            return false;
        if (!entry.empty())
            list.push_back(std::move(entry));
    }
    return true;
}

std::int32_t ListSize(const std::vector<std::string>& list) {
    std::int32_t size = 0;
    for (const std::string& entry : list)
        size += StringFieldSize(entry);
    return size;
}

} // namespace

// --- CEventGetCameraSetupRequest ---

CEventGetCameraSetupRequest::CEventGetCameraSetupRequest(const std::uint8_t* bytes, std::size_t length)
    : CEventGetCameraSetupRequest() {
    ParseEvent(bytes, length);
}

void CEventGetCameraSetupRequest::Reset(bool withHeader) {
    if (withHeader)
        ResetHeaderFields();
    m_eEventType = eGetCameraSetupRequest;
}

std::unique_ptr<CEventHeader> CEventGetCameraSetupRequest::Clone() const {
    return std::make_unique<CEventGetCameraSetupRequest>(*this);
}

// --- CEventPutCameraSetupRequest ---

CEventPutCameraSetupRequest::CEventPutCameraSetupRequest(const std::uint8_t* bytes, std::size_t length)
    : CEventPutCameraSetupRequest() {
    ParseEvent(bytes, length);
}

void CEventPutCameraSetupRequest::ResetSetupFields() {
    m_nCaptureType = -1;
    m_nAperture = -1;
    m_nShutterSpeed = -1;
    m_sISO = "-1.0";
    m_sImageName = "-1.0";
    m_sImagePath = "-1.0";
    m_szDateTime.clear();
}

void CEventPutCameraSetupRequest::Reset(bool withHeader) {
    if (withHeader)
        ResetHeaderFields();
    ResetSetupFields();
    m_eEventType = ePutCameraSetupRequest;
}

std::unique_ptr<CEventHeader> CEventPutCameraSetupRequest::Clone() const {
    return std::make_unique<CEventPutCameraSetupRequest>(*this);
}

void CEventPutCameraSetupRequest::SetISO(float iso) {
    m_sISO = IsoText(iso);
}

float CEventPutCameraSetupRequest::GetISO() const {
    return IsoValue(m_sISO);
}

bool CEventPutCameraSetupRequest::ReadBody(CEventReader& reader) {
    return reader.Int32BE(m_nCaptureType) && reader.Int32BE(m_nAperture) && reader.Int32BE(m_nShutterSpeed) &&
           reader.String(m_sISO) && reader.String(m_sImageName) && reader.String(m_sImagePath) &&
           reader.String(m_szDateTime);
}

void CEventPutCameraSetupRequest::WriteBody(CEventWriter& writer) const {
    writer.Int32BE(m_nCaptureType);
    writer.Int32BE(m_nAperture);
    writer.Int32BE(m_nShutterSpeed);
    writer.String(m_sISO);
    writer.String(m_sImageName);
    writer.String(m_sImagePath);
    writer.String(m_szDateTime);
}

std::int32_t CEventPutCameraSetupRequest::GetSerializeLength() {
    return CEventHeader::GetSerializeLength() + 12 + StringFieldSize(m_sISO) + StringFieldSize(m_sImageName) +
           StringFieldSize(m_sImagePath) + StringFieldSize(m_szDateTime);
}

std::string CEventPutCameraSetupRequest::ToString() const {
    return CEventHeader::ToString() + DescriptionLine("m_nAperture:       ", UnsignedText(m_nAperture)) +
           DescriptionLine("m_nShutterSpeed:   ", UnsignedText(m_nShutterSpeed)) +
           DescriptionLine("m_sISO:            ", std::to_string(TruncatedIso(GetISO()))) +
           DescriptionLine("m_sImageName:      ", m_sImageName) + DescriptionLine("m_sImagePath:      ", m_sImagePath) +
           DescriptionLine("m_szDateTime:      ", m_szDateTime);
}

// --- Capture requests ---

CEventShotRequest::CEventShotRequest(const std::uint8_t* bytes, std::size_t length) : CEventShotRequest() {
    ParseEvent(bytes, length);
}

void CEventShotRequest::Reset(bool withHeader) {
    if (withHeader)
        CEventPutCameraSetupRequest::Reset(true);
}

std::unique_ptr<CEventHeader> CEventShotRequest::Clone() const {
    return std::make_unique<CEventShotRequest>(*this);
}

namespace {

// With the header, header and setup body defaults; always the class's own type.
template <typename T>
void ResetShotRequest(T& event, bool withHeader, std::uint8_t type) {
    if (withHeader)
        event.CEventPutCameraSetupRequest::Reset(true);
    event.m_eEventType = type;
}

} // namespace

CEventSingleShotRequest::CEventSingleShotRequest(const std::uint8_t* bytes, std::size_t length)
    : CEventSingleShotRequest() {
    ParseEvent(bytes, length);
}
void CEventSingleShotRequest::Reset(bool withHeader) {
    ResetShotRequest(*this, withHeader, eSingleShotRequest);
}
std::unique_ptr<CEventHeader> CEventSingleShotRequest::Clone() const {
    return std::make_unique<CEventSingleShotRequest>(*this);
}

CEventMultiShotRequest::CEventMultiShotRequest(const std::uint8_t* bytes, std::size_t length)
    : CEventMultiShotRequest() {
    ParseEvent(bytes, length);
}
void CEventMultiShotRequest::Reset(bool withHeader) {
    ResetShotRequest(*this, withHeader, eMultiShotRequest);
}
std::unique_ptr<CEventHeader> CEventMultiShotRequest::Clone() const {
    return std::make_unique<CEventMultiShotRequest>(*this);
}

CEventMicroStepRequest::CEventMicroStepRequest(const std::uint8_t* bytes, std::size_t length)
    : CEventMicroStepRequest() {
    ParseEvent(bytes, length);
}
void CEventMicroStepRequest::Reset(bool withHeader) {
    ResetShotRequest(*this, withHeader, eMicroStepRequest);
}
std::unique_ptr<CEventHeader> CEventMicroStepRequest::Clone() const {
    return std::make_unique<CEventMicroStepRequest>(*this);
}

CEventPreviewRequest::CEventPreviewRequest(const std::uint8_t* bytes, std::size_t length)
    : CEventPreviewRequest() {
    ParseEvent(bytes, length);
}
void CEventPreviewRequest::Reset(bool withHeader) {
    ResetShotRequest(*this, withHeader, ePreviewRequest);
}
std::unique_ptr<CEventHeader> CEventPreviewRequest::Clone() const {
    return std::make_unique<CEventPreviewRequest>(*this);
}

CEventScanRuvoRequest::CEventScanRuvoRequest(const std::uint8_t* bytes, std::size_t length)
    : CEventScanRuvoRequest() {
    ParseEvent(bytes, length);
}
void CEventScanRuvoRequest::Reset(bool withHeader) {
    ResetShotRequest(*this, withHeader, eScanRuvoRequest);
}
std::unique_ptr<CEventHeader> CEventScanRuvoRequest::Clone() const {
    return std::make_unique<CEventScanRuvoRequest>(*this);
}

// --- CEventRemoteRuvrRequest ---

CEventRemoteRuvrRequest::CEventRemoteRuvrRequest(const std::uint8_t* bytes, std::size_t length)
    : CEventRemoteRuvrRequest() {
    ParseEvent(bytes, length);
}

void CEventRemoteRuvrRequest::Reset(bool withHeader) {
    if (withHeader)
        CEventPutCameraSetupRequest::Reset(true);
    m_bRemoteModeOn = 0;
    m_bStayInBackground = 0;
    m_bApplyOrientation = 0;
    m_eEventType = eRemoteRuvrModeRequest;
}

std::unique_ptr<CEventHeader> CEventRemoteRuvrRequest::Clone() const {
    return std::make_unique<CEventRemoteRuvrRequest>(*this);
}

bool CEventRemoteRuvrRequest::ReadBody(CEventReader& reader) {
    return CEventShotRequest::ReadBody(reader) && reader.Int32BE(m_bRemoteModeOn) &&
           reader.Int32BE(m_bStayInBackground) && reader.Int32BE(m_bApplyOrientation);
}

void CEventRemoteRuvrRequest::WriteBody(CEventWriter& writer) const {
    CEventShotRequest::WriteBody(writer);
    writer.Int32BE(m_bRemoteModeOn);
    writer.Int32BE(m_bStayInBackground);
    writer.Int32BE(m_bApplyOrientation);
}

std::int32_t CEventRemoteRuvrRequest::GetSerializeLength() {
    return CEventShotRequest::GetSerializeLength() + 12;
}

// --- CEventGetCameraSetupResponse ---

CEventGetCameraSetupResponse::CEventGetCameraSetupResponse(const std::uint8_t* bytes, std::size_t length)
    : CEventGetCameraSetupResponse() {
    ParseEvent(bytes, length);
}

void CEventGetCameraSetupResponse::Reset(bool withHeader) {
    CEventHeaderResponse::Reset(withHeader);
    m_nCurrentCaptureType = 0;
    m_nCurrentAperture = 0;
    m_nCurrentShutterSpeed = 0;
    m_sCurrentISO.clear();
    m_sCurrentImageName.clear();
    m_sCurrentImagePath.clear();
    m_szCameraSN.clear();
    m_szDateTime.clear();
    m_nFocalLength = 0;
    m_nNoofCaptureType = 0;
    m_nNoofApertures = 0;
    m_nNoofShutterSpeed = 0;
    m_nNoofISO = 0;
    m_vCaptureTypes.clear();
    m_vApertures.clear();
    m_vShutterSpeeds.clear();
    m_vISOs.clear();
    m_eEventType = eGetCameraSetupResponse;
}

std::unique_ptr<CEventHeader> CEventGetCameraSetupResponse::Clone() const {
    return std::make_unique<CEventGetCameraSetupResponse>(*this);
}

void CEventGetCameraSetupResponse::SetCurrentISO(float iso) {
    m_sCurrentISO = IsoText(iso);
}

float CEventGetCameraSetupResponse::GetCurrentISO() const {
    return IsoValue(m_sCurrentISO);
}

bool CEventGetCameraSetupResponse::ReadBody(CEventReader& reader) {
    if (!CEventHeaderResponse::ReadBody(reader))
        return false;
    if (!(reader.Int32BE(m_nCurrentCaptureType) && reader.Int32BE(m_nCurrentAperture) &&
          reader.Int32BE(m_nCurrentShutterSpeed) && reader.String(m_sCurrentISO) &&
          reader.String(m_sCurrentImageName) && reader.String(m_sCurrentImagePath) &&
          reader.String(m_szCameraSN) && reader.String(m_szDateTime) && reader.Int32BE(m_nFocalLength) &&
          reader.Int32BE(m_nNoofCaptureType) && reader.Int32BE(m_nNoofApertures) &&
          reader.Int32BE(m_nNoofShutterSpeed) && reader.Int32BE(m_nNoofISO)))
        return false;
    if (m_lEventSize < kEventHeaderSize)
        return true;
    return ReadList(reader, m_nNoofCaptureType, m_vCaptureTypes) &&
           ReadList(reader, m_nNoofApertures, m_vApertures) &&
           ReadList(reader, m_nNoofShutterSpeed, m_vShutterSpeeds) && ReadList(reader, m_nNoofISO, m_vISOs);
}

bool CEventGetCameraSetupResponse::SerializeTo(std::int32_t length, std::uint8_t* buffer) {
    if (m_lErrorCode != eErrorOK)
        return false;
    m_nNoofCaptureType = static_cast<std::int32_t>(m_vCaptureTypes.size());
    m_nNoofApertures = static_cast<std::int32_t>(m_vApertures.size());
    m_nNoofShutterSpeed = static_cast<std::int32_t>(m_vShutterSpeeds.size());
    m_nNoofISO = static_cast<std::int32_t>(m_vISOs.size());
    return CEventHeaderResponse::SerializeTo(length, buffer);
}

void CEventGetCameraSetupResponse::WriteBody(CEventWriter& writer) const {
    CEventHeaderResponse::WriteBody(writer);
    writer.Int32BE(m_nCurrentCaptureType);
    writer.Int32BE(m_nCurrentAperture);
    writer.Int32BE(m_nCurrentShutterSpeed);
    writer.String(m_sCurrentISO);
    writer.String(m_sCurrentImageName);
    writer.String(m_sCurrentImagePath);
    writer.String(m_szCameraSN);
    writer.String(m_szDateTime);
    writer.Int32BE(m_nFocalLength);
    writer.Int32BE(m_nNoofCaptureType);
    writer.Int32BE(m_nNoofApertures);
    writer.Int32BE(m_nNoofShutterSpeed);
    writer.Int32BE(m_nNoofISO);
    for (const auto* list : {&m_vCaptureTypes, &m_vApertures, &m_vShutterSpeeds, &m_vISOs})
        for (const std::string& entry : *list)
            writer.String(entry);
}

std::int32_t CEventGetCameraSetupResponse::GetSerializeLength() {
    return CEventHeaderResponse::GetSerializeLength() + 12 + StringFieldSize(m_sCurrentISO) +
           StringFieldSize(m_sCurrentImageName) + StringFieldSize(m_sCurrentImagePath) +
           StringFieldSize(m_szCameraSN) + StringFieldSize(m_szDateTime) + 20 + ListSize(m_vCaptureTypes) +
           ListSize(m_vApertures) + ListSize(m_vShutterSpeeds) + ListSize(m_vISOs);
}

std::string CEventGetCameraSetupResponse::ToString() const {
    std::string text = CEventHeaderResponse::ToString();
    text += DescriptionLine("m_nCurrentCaptureType:    ", std::to_string(m_nCurrentCaptureType));
    text += DescriptionLine("m_nCurrentAperture:       ", UnsignedText(m_nCurrentAperture));
    text += DescriptionLine("m_nCurrentShutterSpeed:   ", UnsignedText(m_nCurrentShutterSpeed));
    text += DescriptionLine("m_sCurrentISO:            ", m_sCurrentISO);
    text += DescriptionLine("m_szCameraSN:             ", m_szCameraSN);
    text += DescriptionLine("m_szDateTime:             ", m_szDateTime);
    text += DescriptionLine("m_nFocalLength:           ", UnsignedText(m_nFocalLength));
    text += DescriptionLine("m_sCurrentImageName:      ", m_sCurrentImageName);
    text += DescriptionLine("m_sCurrentImagePath:      ", m_sCurrentImagePath);
    text += DescriptionLine("m_nNoofCaptureType:       ", UnsignedText(m_nNoofCaptureType));
    text += DescriptionLine("m_nNoofApertures:         ", UnsignedText(m_nNoofApertures));
    text += DescriptionLine("m_nNoofShutterSpeed:      ", UnsignedText(m_nNoofShutterSpeed));
    text += DescriptionLine("m_nNoofISO:               ", UnsignedText(m_nNoofISO));
    for (const std::string& entry : m_vCaptureTypes)
        text += DescriptionLine("CaptureType Val:               ", entry);
    for (const std::string& entry : m_vApertures)
        text += DescriptionLine("Apertures Val:               ", entry);
    for (const std::string& entry : m_vShutterSpeeds)
        text += DescriptionLine("ShutterSpeed Val:               ", entry);
    for (const std::string& entry : m_vISOs) {
        std::ostringstream value;
        value << std::atof(entry.c_str()) / 100.0;
        text += DescriptionLine("ISO Val:               ", value.str());
    }
    return text;
}

// --- Responses with the response part only ---

CEventPutCameraSetupResponse::CEventPutCameraSetupResponse(const std::uint8_t* bytes, std::size_t length)
    : CEventPutCameraSetupResponse() {
    ParseEvent(bytes, length);
}

void CEventPutCameraSetupResponse::Reset(bool withHeader) {
    CEventHeaderResponse::Reset(withHeader);
    m_eEventType = ePutCameraSetupResponse;
}

std::unique_ptr<CEventHeader> CEventPutCameraSetupResponse::Clone() const {
    return std::make_unique<CEventPutCameraSetupResponse>(*this);
}

CEventShotResponse::CEventShotResponse(const std::uint8_t* bytes, std::size_t length) : CEventShotResponse() {
    ParseEvent(bytes, length);
}

void CEventShotResponse::Reset(bool withHeader) {
    if (withHeader)
        CEventPutCameraSetupResponse::Reset(true);
}

std::unique_ptr<CEventHeader> CEventShotResponse::Clone() const {
    return std::make_unique<CEventShotResponse>(*this);
}

namespace {

template <typename T>
void ResetShotResponse(T& event, bool withHeader, std::uint8_t type) {
    if (withHeader)
        event.CEventHeaderResponse::Reset(true);
    event.m_eEventType = type;
}

} // namespace

CEventSingleShotResponse::CEventSingleShotResponse(const std::uint8_t* bytes, std::size_t length)
    : CEventSingleShotResponse() {
    ParseEvent(bytes, length);
}
void CEventSingleShotResponse::Reset(bool withHeader) {
    ResetShotResponse(*this, withHeader, eSingleShotResponse);
}
std::unique_ptr<CEventHeader> CEventSingleShotResponse::Clone() const {
    return std::make_unique<CEventSingleShotResponse>(*this);
}

CEventMultiShotResponse::CEventMultiShotResponse(const std::uint8_t* bytes, std::size_t length)
    : CEventMultiShotResponse() {
    ParseEvent(bytes, length);
}
void CEventMultiShotResponse::Reset(bool withHeader) {
    ResetShotResponse(*this, withHeader, eMultiShotResponse);
}
std::unique_ptr<CEventHeader> CEventMultiShotResponse::Clone() const {
    return std::make_unique<CEventMultiShotResponse>(*this);
}

CEventMicroStepResponse::CEventMicroStepResponse(const std::uint8_t* bytes, std::size_t length)
    : CEventMicroStepResponse() {
    ParseEvent(bytes, length);
}
void CEventMicroStepResponse::Reset(bool withHeader) {
    ResetShotResponse(*this, withHeader, eMicroStepResponse);
}
std::unique_ptr<CEventHeader> CEventMicroStepResponse::Clone() const {
    return std::make_unique<CEventMicroStepResponse>(*this);
}

CEventPreviewResponse::CEventPreviewResponse(const std::uint8_t* bytes, std::size_t length)
    : CEventPreviewResponse() {
    ParseEvent(bytes, length);
}
void CEventPreviewResponse::Reset(bool withHeader) {
    ResetShotResponse(*this, withHeader, ePreviewResponse);
}
std::unique_ptr<CEventHeader> CEventPreviewResponse::Clone() const {
    return std::make_unique<CEventPreviewResponse>(*this);
}

CEventScanRuvoResponse::CEventScanRuvoResponse(const std::uint8_t* bytes, std::size_t length)
    : CEventScanRuvoResponse() {
    ParseEvent(bytes, length);
}
void CEventScanRuvoResponse::Reset(bool withHeader) {
    ResetShotResponse(*this, withHeader, eScanRuvoResponse);
}
std::unique_ptr<CEventHeader> CEventScanRuvoResponse::Clone() const {
    return std::make_unique<CEventScanRuvoResponse>(*this);
}

// --- CEventRemoteRuvrResponse ---

CEventRemoteRuvrResponse::CEventRemoteRuvrResponse(const std::uint8_t* bytes, std::size_t length)
    : CEventRemoteRuvrResponse() {
    ParseEvent(bytes, length);
}

void CEventRemoteRuvrResponse::Reset(bool withHeader) {
    if (withHeader)
        CEventHeaderResponse::Reset(true);
    m_sFilename.clear();
    m_nWaiting = -1;
    m_eEventType = eRemoteRuvrModeResponse;
}

std::unique_ptr<CEventHeader> CEventRemoteRuvrResponse::Clone() const {
    return std::make_unique<CEventRemoteRuvrResponse>(*this);
}

bool CEventRemoteRuvrResponse::ReadBody(CEventReader& reader) {
    if (!CEventShotResponse::ReadBody(reader) || !reader.Int32BE(m_nWaiting))
        return false;
    if (m_lEventSize <= kEventHeaderSize)
        return true;
    return reader.String(m_sFilename);
}

void CEventRemoteRuvrResponse::WriteBody(CEventWriter& writer) const {
    CEventShotResponse::WriteBody(writer);
    writer.Int32BE(m_nWaiting);
    writer.String(m_sFilename);
}

std::int32_t CEventRemoteRuvrResponse::GetSerializeLength() {
    return CEventShotResponse::GetSerializeLength() + 4 + StringFieldSize(m_sFilename);
}

std::string CEventRemoteRuvrResponse::ToString() const {
    return CEventShotResponse::ToString() +
           DescriptionLine("m_sFilename:      ", m_sFilename + "  waiting : " + std::to_string(m_nWaiting));
}
