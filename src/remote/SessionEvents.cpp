#include "remote/SessionEvents.h"

#include "remote/EventCodec.h"

// --- CEventLogonRequest ---

CEventLogonRequest::CEventLogonRequest(const std::uint8_t* bytes, std::size_t length) : CEventLogonRequest() {
    ParseEvent(bytes, length);
}

void CEventLogonRequest::Reset(bool withHeader) {
    if (withHeader)
        ResetHeaderFields();
    m_sNickName.clear();
    m_nClientType = 1;
    m_eEventType = eLogonRequest;
}

std::unique_ptr<CEventHeader> CEventLogonRequest::Clone() const {
    return std::make_unique<CEventLogonRequest>(*this);
}

bool CEventLogonRequest::ReadBody(CEventReader& reader) {
    if (m_lEventSize <= kEventHeaderSize)
        return true;
    return reader.Byte(m_nClientType) && reader.String(m_sNickName);
}

void CEventLogonRequest::WriteBody(CEventWriter& writer) const {
    writer.Byte(m_nClientType);
    writer.String(m_sNickName);
}

std::int32_t CEventLogonRequest::GetSerializeLength() {
    return CEventHeader::GetSerializeLength() + 1 + StringFieldSize(m_sNickName);
}

std::string CEventLogonRequest::ToString() const {
    return CEventHeader::ToString() + DescriptionLine("NickName: ", m_sNickName) +
           DescriptionLine("m_nClientType: ", std::to_string(m_nClientType));
}

// --- CEventVantrelLogonRequest ---

CEventVantrelLogonRequest::CEventVantrelLogonRequest(const std::uint8_t* bytes, std::size_t length)
    : CEventVantrelLogonRequest() {
    ParseEvent(bytes, length);
}

void CEventVantrelLogonRequest::Reset(bool withHeader) {
    if (withHeader) {
        ResetHeaderFields();
        m_sNickName.clear();
        m_nClientType = 1;
    }
    m_eEventType = eVantrelLogonRequest;
}

std::unique_ptr<CEventHeader> CEventVantrelLogonRequest::Clone() const {
    return std::make_unique<CEventVantrelLogonRequest>(*this);
}

// --- CEventLogoffRequest ---

CEventLogoffRequest::CEventLogoffRequest(const std::uint8_t* bytes, std::size_t length)
    : CEventLogoffRequest() {
    ParseEvent(bytes, length);
}

void CEventLogoffRequest::Reset(bool withHeader) {
    if (withHeader)
        ResetHeaderFields();
    m_eEventType = eLogoffRequest;
}

std::unique_ptr<CEventHeader> CEventLogoffRequest::Clone() const {
    return std::make_unique<CEventLogoffRequest>(*this);
}

// --- CEventVantrelLogoffRequest ---

CEventVantrelLogoffRequest::CEventVantrelLogoffRequest(const std::uint8_t* bytes, std::size_t length)
    : CEventVantrelLogoffRequest() {
    ParseEvent(bytes, length);
}

void CEventVantrelLogoffRequest::Reset(bool withHeader) {
    if (withHeader)
        ResetHeaderFields();
    m_eEventType = eVantrelLogoffRequest;
    m_nClientType = 3;
}

std::unique_ptr<CEventHeader> CEventVantrelLogoffRequest::Clone() const {
    return std::make_unique<CEventVantrelLogoffRequest>(*this);
}

bool CEventVantrelLogoffRequest::ReadBody(CEventReader& reader) {
    if (m_lEventSize <= kEventHeaderSize)
        return true;
    return reader.Byte(m_nClientType) && reader.String(m_sNickName);
}

void CEventVantrelLogoffRequest::WriteBody(CEventWriter& writer) const {
    writer.Byte(m_nClientType);
    writer.String(m_sNickName);
}

std::int32_t CEventVantrelLogoffRequest::GetSerializeLength() {
    return CEventHeader::GetSerializeLength() + 1 + StringFieldSize(m_sNickName);
}

std::string CEventVantrelLogoffRequest::ToString() const {
    return CEventHeader::ToString() + DescriptionLine("m_sNickName         : ", m_sNickName) +
           DescriptionLine("m_nClientType       : ", std::to_string(m_nClientType));
}

// --- CEventPingRequest ---

CEventPingRequest::CEventPingRequest(const std::uint8_t* bytes, std::size_t length) : CEventPingRequest() {
    ParseEvent(bytes, length);
}

void CEventPingRequest::Reset(bool withHeader) {
    if (withHeader)
        ResetHeaderFields();
    m_eEventType = ePingRequest;
}

std::unique_ptr<CEventHeader> CEventPingRequest::Clone() const {
    return std::make_unique<CEventPingRequest>(*this);
}

// --- CEventProgressRequest ---

CEventProgressRequest::CEventProgressRequest(const std::uint8_t* bytes, std::size_t length)
    : CEventProgressRequest() {
    ParseEvent(bytes, length);
}

void CEventProgressRequest::Reset(bool withHeader) {
    if (withHeader)
        ResetHeaderFields();
    m_sJobName = "Unknown";
    m_eEventType = eProgressRequest;
}

std::unique_ptr<CEventHeader> CEventProgressRequest::Clone() const {
    return std::make_unique<CEventProgressRequest>(*this);
}

bool CEventProgressRequest::ReadBody(CEventReader& reader) {
    if (m_lEventSize <= kEventHeaderSize)
        return true;
    return reader.String(m_sJobName);
}

void CEventProgressRequest::WriteBody(CEventWriter& writer) const {
    writer.String(m_sJobName);
}

std::int32_t CEventProgressRequest::GetSerializeLength() {
    return CEventHeader::GetSerializeLength() + StringFieldSize(m_sJobName);
}

std::string CEventProgressRequest::ToString() const {
    return CEventHeader::ToString() + DescriptionLine("m_sJobName:      ", m_sJobName);
}

// --- CEventLogonResponse ---

CEventLogonResponse::CEventLogonResponse(const std::uint8_t* bytes, std::size_t length)
    : CEventLogonResponse() {
    ParseEvent(bytes, length);
}

void CEventLogonResponse::ResetLogonFields() {
    m_lUserId = -1;
    m_sServerNickName.clear();
    m_nClientType = 1;
}

void CEventLogonResponse::Reset(bool withHeader) {
    CEventHeaderResponse::Reset(withHeader);
    m_eEventType = eLogonResponse;
    ResetLogonFields();
}

std::unique_ptr<CEventHeader> CEventLogonResponse::Clone() const {
    return std::make_unique<CEventLogonResponse>(*this);
}

bool CEventLogonResponse::ReadBody(CEventReader& reader) {
    if (!CEventHeaderResponse::ReadBody(reader) || !reader.Byte(m_nClientType))
        return false;
    if (m_lEventSize <= 25)
        return true;
    return reader.String(m_sServerNickName);
}

void CEventLogonResponse::WriteBody(CEventWriter& writer) const {
    CEventHeaderResponse::WriteBody(writer);
    writer.Byte(m_nClientType);
    writer.String(m_sServerNickName);
}

std::int32_t CEventLogonResponse::GetSerializeLength() {
    return CEventHeaderResponse::GetSerializeLength() + 1 + StringFieldSize(m_sServerNickName);
}

std::string CEventLogonResponse::ToString() const {
    return CEventHeaderResponse::ToString() + DescriptionLine("m_sServerNickName: ", m_sServerNickName) +
           DescriptionLine("m_nClientType: ", std::to_string(m_nClientType));
}

// --- CEventVantrelLogonResponse ---

CEventVantrelLogonResponse::CEventVantrelLogonResponse(const std::uint8_t* bytes, std::size_t length)
    : CEventVantrelLogonResponse() {
    ParseEvent(bytes, length);
}

void CEventVantrelLogonResponse::Reset(bool withHeader) {
    if (withHeader) {
        CEventHeaderResponse::Reset(true);
        ResetLogonFields();
    }
    m_eEventType = eVantrelLogonResponse;
}

std::unique_ptr<CEventHeader> CEventVantrelLogonResponse::Clone() const {
    return std::make_unique<CEventVantrelLogonResponse>(*this);
}

// --- Responses without a body of their own ---

CEventLogoffResponse::CEventLogoffResponse(const std::uint8_t* bytes, std::size_t length)
    : CEventLogoffResponse() {
    ParseEvent(bytes, length);
}

void CEventLogoffResponse::Reset(bool withHeader) {
    CEventHeaderResponse::Reset(withHeader);
    m_eEventType = eLogoffResponse;
}

std::unique_ptr<CEventHeader> CEventLogoffResponse::Clone() const {
    return std::make_unique<CEventLogoffResponse>(*this);
}

CEventVantrelLogoffResponse::CEventVantrelLogoffResponse(const std::uint8_t* bytes, std::size_t length)
    : CEventVantrelLogoffResponse() {
    ParseEvent(bytes, length);
}

void CEventVantrelLogoffResponse::Reset(bool withHeader) {
    CEventHeaderResponse::Reset(withHeader);
    m_eEventType = eVantrelLogoffResponse;
}

std::unique_ptr<CEventHeader> CEventVantrelLogoffResponse::Clone() const {
    return std::make_unique<CEventVantrelLogoffResponse>(*this);
}

CEventPingResponse::CEventPingResponse(const std::uint8_t* bytes, std::size_t length) : CEventPingResponse() {
    ParseEvent(bytes, length);
}

void CEventPingResponse::Reset(bool withHeader) {
    CEventHeaderResponse::Reset(withHeader);
    m_eEventType = ePingResponse;
}

std::unique_ptr<CEventHeader> CEventPingResponse::Clone() const {
    return std::make_unique<CEventPingResponse>(*this);
}

// --- CEventProgressResponse ---

CEventProgressResponse::CEventProgressResponse(const std::uint8_t* bytes, std::size_t length)
    : CEventProgressResponse() {
    ParseEvent(bytes, length);
}

void CEventProgressResponse::Reset(bool withHeader) {
    CEventHeaderResponse::Reset(withHeader);
    m_sJobName = "Unknown";
    m_nFinishProcentage = 0;
    m_eEventType = eProgressResponse;
}

std::unique_ptr<CEventHeader> CEventProgressResponse::Clone() const {
    return std::make_unique<CEventProgressResponse>(*this);
}

bool CEventProgressResponse::ReadBody(CEventReader& reader) {
    if (!CEventHeaderResponse::ReadBody(reader) || !reader.Int32BE(m_nFinishProcentage))
        return false;
    if (m_lEventSize <= kEventHeaderSize)
        return true;
    return reader.String(m_sJobName);
}

void CEventProgressResponse::WriteBody(CEventWriter& writer) const {
    CEventHeaderResponse::WriteBody(writer);
    writer.Int32BE(m_nFinishProcentage);
    writer.String(m_sJobName);
}

std::int32_t CEventProgressResponse::GetSerializeLength() {
    return CEventHeaderResponse::GetSerializeLength() + 4 + StringFieldSize(m_sJobName);
}

std::string CEventProgressResponse::ToString() const {
    return CEventHeaderResponse::ToString() +
           DescriptionLine("m_nFinishProcentage:      ", std::to_string(m_nFinishProcentage)) +
           DescriptionLine("m_sJobName:      ", m_sJobName);
}
