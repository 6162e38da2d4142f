// The events with which a remote client logs on and off, checks that the program answers and
// asks about the progress of a job. Texts are UTF-8 byte strings.
#pragma once

#include "remote/EventHeader.h"

class CEventLogonRequest : public CEventHeader {
public:
    CEventLogonRequest() { m_eEventType = eLogonRequest; }
    CEventLogonRequest(const std::uint8_t* bytes, std::size_t length);

    std::string ToString() const override;
    std::int32_t GetSerializeLength() override;
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;

    std::uint8_t m_nClientType = 1;
    std::string m_sNickName;

protected:
    bool ReadBody(CEventReader& reader) override;
    void WriteBody(CEventWriter& writer) const override;
    bool HasBody() const override { return true; }
};

class CEventVantrelLogonRequest : public CEventLogonRequest {
public:
    CEventVantrelLogonRequest() { m_eEventType = eVantrelLogonRequest; }
    CEventVantrelLogonRequest(const std::uint8_t* bytes, std::size_t length);

    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventLogoffRequest : public CEventHeader {
public:
    CEventLogoffRequest() { m_eEventType = eLogoffRequest; }
    CEventLogoffRequest(const std::uint8_t* bytes, std::size_t length);

    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

// The logoff request that carries the client's nick name.
class CEventVantrelLogoffRequest : public CEventLogoffRequest {
public:
    CEventVantrelLogoffRequest() { m_eEventType = eVantrelLogoffRequest; }
    CEventVantrelLogoffRequest(const std::uint8_t* bytes, std::size_t length);

    std::string ToString() const override;
    std::int32_t GetSerializeLength() override;
    // Keeps the nick name, also with the header.
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;

    std::uint8_t m_nClientType = 3;
    std::string m_sNickName;

protected:
    bool ReadBody(CEventReader& reader) override;
    void WriteBody(CEventWriter& writer) const override;
    bool HasBody() const override { return true; }
};

class CEventPingRequest : public CEventHeader {
public:
    CEventPingRequest() { m_eEventType = ePingRequest; }
    CEventPingRequest(const std::uint8_t* bytes, std::size_t length);

    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventProgressRequest : public CEventHeader {
public:
    CEventProgressRequest() { m_eEventType = eProgressRequest; }
    CEventProgressRequest(const std::uint8_t* bytes, std::size_t length);

    std::string ToString() const override;
    std::int32_t GetSerializeLength() override;
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;

    std::string m_sJobName = "Unknown";

protected:
    bool ReadBody(CEventReader& reader) override;
    void WriteBody(CEventWriter& writer) const override;
    bool HasBody() const override { return true; }
};

class CEventLogonResponse : public CEventHeaderResponse {
public:
    CEventLogonResponse() { m_eEventType = eLogonResponse; }
    CEventLogonResponse(const std::uint8_t* bytes, std::size_t length);

    std::string ToString() const override;
    std::int32_t GetSerializeLength() override;
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;

    std::uint8_t m_nClientType = 1;
    std::string m_sServerNickName;

protected:
    void ResetLogonFields();
    bool ReadBody(CEventReader& reader) override;
    void WriteBody(CEventWriter& writer) const override;
};

class CEventVantrelLogonResponse : public CEventLogonResponse {
public:
    CEventVantrelLogonResponse() { m_eEventType = eVantrelLogonResponse; }
    CEventVantrelLogonResponse(const std::uint8_t* bytes, std::size_t length);

    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventLogoffResponse : public CEventHeaderResponse {
public:
    CEventLogoffResponse() { m_eEventType = eLogoffResponse; }
    CEventLogoffResponse(const std::uint8_t* bytes, std::size_t length);

    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventVantrelLogoffResponse : public CEventLogoffResponse {
public:
    CEventVantrelLogoffResponse() { m_eEventType = eVantrelLogoffResponse; }
    CEventVantrelLogoffResponse(const std::uint8_t* bytes, std::size_t length);

    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventPingResponse : public CEventHeaderResponse {
public:
    CEventPingResponse() { m_eEventType = ePingResponse; }
    CEventPingResponse(const std::uint8_t* bytes, std::size_t length);

    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventProgressResponse : public CEventHeaderResponse {
public:
    CEventProgressResponse() { m_eEventType = eProgressResponse; }
    CEventProgressResponse(const std::uint8_t* bytes, std::size_t length);

    std::string ToString() const override;
    std::int32_t GetSerializeLength() override;
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;

    std::int32_t m_nFinishProcentage = 0;
    std::string m_sJobName = "Unknown";

protected:
    bool ReadBody(CEventReader& reader) override;
    void WriteBody(CEventWriter& writer) const override;
};
