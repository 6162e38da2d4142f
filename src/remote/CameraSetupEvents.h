// The events that read and change the camera setup, trigger shots, previews and scans into
// raw scan files, and switch the camera's remote raw capture mode. The requests that change
// the setup or capture share the setup body of CEventPutCameraSetupRequest. ISO values travel
// as text: the ISO times 100, truncated, in decimal.
#pragma once

#include <vector>

#include "remote/EventHeader.h"

class CEventGetCameraSetupRequest : public CEventHeader {
public:
    CEventGetCameraSetupRequest() { m_eEventType = eGetCameraSetupRequest; }
    CEventGetCameraSetupRequest(const std::uint8_t* bytes, std::size_t length);

    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventPutCameraSetupRequest : public CEventHeader {
public:
    CEventPutCameraSetupRequest() { m_eEventType = ePutCameraSetupRequest; }
    CEventPutCameraSetupRequest(const std::uint8_t* bytes, std::size_t length);

    std::string ToString() const override;
    std::int32_t GetSerializeLength() override;
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;

    void SetISO(float iso);
    float GetISO() const;

    std::int32_t m_nCaptureType = -1;
    std::int32_t m_nAperture = -1;
    std::int32_t m_nShutterSpeed = -1;
    std::string m_sISO = "-1.0";
    std::string m_sImageName = "-1.0";
    std::string m_sImagePath = "-1.0";
    std::string m_szDateTime;

protected:
    void ResetSetupFields();
    bool ReadBody(CEventReader& reader) override;
    void WriteBody(CEventWriter& writer) const override;
    bool HasBody() const override { return true; }
};

// The common base of the capture requests; never sent by itself.
class CEventShotRequest : public CEventPutCameraSetupRequest {
public:
    CEventShotRequest() = default;
    CEventShotRequest(const std::uint8_t* bytes, std::size_t length);

    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventSingleShotRequest : public CEventShotRequest {
public:
    CEventSingleShotRequest() { m_eEventType = eSingleShotRequest; }
    CEventSingleShotRequest(const std::uint8_t* bytes, std::size_t length);
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventMultiShotRequest : public CEventShotRequest {
public:
    CEventMultiShotRequest() { m_eEventType = eMultiShotRequest; }
    CEventMultiShotRequest(const std::uint8_t* bytes, std::size_t length);
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventMicroStepRequest : public CEventShotRequest {
public:
    CEventMicroStepRequest() { m_eEventType = eMicroStepRequest; }
    CEventMicroStepRequest(const std::uint8_t* bytes, std::size_t length);
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventPreviewRequest : public CEventShotRequest {
public:
    CEventPreviewRequest() { m_eEventType = ePreviewRequest; }
    CEventPreviewRequest(const std::uint8_t* bytes, std::size_t length);
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventScanRuvoRequest : public CEventShotRequest {
public:
    CEventScanRuvoRequest() { m_eEventType = eScanRuvoRequest; }
    CEventScanRuvoRequest(const std::uint8_t* bytes, std::size_t length);
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

// Switches the remote raw capture mode; the three flags follow the setup body.
class CEventRemoteRuvrRequest : public CEventShotRequest {
public:
    CEventRemoteRuvrRequest() { m_eEventType = eRemoteRuvrModeRequest; }
    CEventRemoteRuvrRequest(const std::uint8_t* bytes, std::size_t length);

    std::int32_t GetSerializeLength() override;
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;

    std::int32_t m_bRemoteModeOn = 0;
    std::int32_t m_bStayInBackground = 0;
    std::int32_t m_bApplyOrientation = 0;

protected:
    bool ReadBody(CEventReader& reader) override;
    void WriteBody(CEventWriter& writer) const override;
};

class CEventGetCameraSetupResponse : public CEventHeaderResponse {
public:
    CEventGetCameraSetupResponse() { m_eEventType = eGetCameraSetupResponse; }
    CEventGetCameraSetupResponse(const std::uint8_t* bytes, std::size_t length);

    std::string ToString() const override;
    // Sets the four count fields from the lists, then writes.
    bool SerializeTo(std::int32_t length, std::uint8_t* buffer) override;
    std::int32_t GetSerializeLength() override;
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;

    void SetCurrentISO(float iso);
    float GetCurrentISO() const;

    std::int32_t m_nCurrentCaptureType = 0;
    std::int32_t m_nCurrentAperture = 0;
    std::int32_t m_nCurrentShutterSpeed = 0;
    std::string m_sCurrentISO;
    std::string m_sCurrentImageName;
    std::string m_sCurrentImagePath;
    std::string m_szCameraSN;
    std::string m_szDateTime;
    std::int32_t m_nFocalLength = 0;
    // Received counts; the lists keep only their non-empty entries.
    std::int32_t m_nNoofCaptureType = 0;
    std::int32_t m_nNoofApertures = 0;
    std::int32_t m_nNoofShutterSpeed = 0;
    std::int32_t m_nNoofISO = 0;
    std::vector<std::string> m_vCaptureTypes;
    std::vector<std::string> m_vApertures;
    std::vector<std::string> m_vShutterSpeeds;
    std::vector<std::string> m_vISOs;

protected:
    bool ReadBody(CEventReader& reader) override;
    void WriteBody(CEventWriter& writer) const override;
};

class CEventPutCameraSetupResponse : public CEventHeaderResponse {
public:
    CEventPutCameraSetupResponse() { m_eEventType = ePutCameraSetupResponse; }
    CEventPutCameraSetupResponse(const std::uint8_t* bytes, std::size_t length);
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventShotResponse : public CEventPutCameraSetupResponse {
public:
    CEventShotResponse() = default;
    CEventShotResponse(const std::uint8_t* bytes, std::size_t length);
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventSingleShotResponse : public CEventShotResponse {
public:
    CEventSingleShotResponse() { m_eEventType = eSingleShotResponse; }
    CEventSingleShotResponse(const std::uint8_t* bytes, std::size_t length);
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventMultiShotResponse : public CEventShotResponse {
public:
    CEventMultiShotResponse() { m_eEventType = eMultiShotResponse; }
    CEventMultiShotResponse(const std::uint8_t* bytes, std::size_t length);
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventMicroStepResponse : public CEventShotResponse {
public:
    CEventMicroStepResponse() { m_eEventType = eMicroStepResponse; }
    CEventMicroStepResponse(const std::uint8_t* bytes, std::size_t length);
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventPreviewResponse : public CEventShotResponse {
public:
    CEventPreviewResponse() { m_eEventType = ePreviewResponse; }
    CEventPreviewResponse(const std::uint8_t* bytes, std::size_t length);
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

class CEventScanRuvoResponse : public CEventShotResponse {
public:
    CEventScanRuvoResponse() { m_eEventType = eScanRuvoResponse; }
    CEventScanRuvoResponse(const std::uint8_t* bytes, std::size_t length);
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;
};

// The answer to a remote raw mode request, and the report of each file the mode produces.
class CEventRemoteRuvrResponse : public CEventShotResponse {
public:
    CEventRemoteRuvrResponse() { m_eEventType = eRemoteRuvrModeResponse; }
    CEventRemoteRuvrResponse(const std::uint8_t* bytes, std::size_t length);

    std::string ToString() const override;
    std::int32_t GetSerializeLength() override;
    void Reset(bool withHeader) override;
    std::unique_ptr<CEventHeader> Clone() const override;

    std::int32_t m_nWaiting = -1;
    std::string m_sFilename;

protected:
    bool ReadBody(CEventReader& reader) override;
    void WriteBody(CEventWriter& writer) const override;
};
