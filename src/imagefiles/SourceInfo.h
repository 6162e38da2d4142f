// CSourceInfo: where an image came from (film scanner or camera back, which device, when,
// frame, resolution and speed of a scan, the capture record of a capture, the software
// that wrote it) and the user's approval of the image. Binary form version 4; older
// versions read with their defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/DateTime.h"
#include "core/Streamable.h"

class CK40_ImageData;
class CRawCaptureInfo;

class CSourceInfo : public CStreamable {
public:
    CSourceInfo();
    // The defaults with a capture record built from a camera card record.
    explicit CSourceInfo(const CK40_ImageData& record);
    // Deep copy: the copy owns its own capture record.
    CSourceInfo(const CSourceInfo& other);
    CSourceInfo& operator=(const CSourceInfo& other);
    ~CSourceInfo() override;

    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    std::int8_t GetVersion() override { return 4; }

    CDateTime GetTime() const { return m_dateTime; }
    void SetTime(const CDateTime& time) { m_dateTime = time; }
    // Date: year bits 0-15, month 16-23, day 24-31; time: hour bits 0-7, minute 8-15,
    // second 16-23; the flag byte is the date-time's stored version.
    void SetTime(std::uint8_t flag, std::uint32_t date, std::uint32_t time);

    std::int32_t GetKind() const { return m_kind; }
    void SetKind(std::int32_t kind) { m_kind = kind; }
    bool GetMarked() const { return m_marked; }
    void SetMarked(bool marked) { m_marked = marked; }
    std::int32_t GetDeviceModel() const { return m_deviceModel; }
    void SetDeviceModel(std::int32_t model) { m_deviceModel = model; }
    std::int32_t GetFrame() const { return m_frame; }
    void SetFrame(std::int32_t frame) { m_frame = frame; }
    std::int16_t GetResolution() const { return m_resolution; }
    void SetResolution(std::int16_t resolution) { m_resolution = resolution; }
    float GetSpeedFactor() const { return m_speedFactor; }
    void SetSpeedFactor(float factor) { m_speedFactor = factor; }
    bool GetExtraFlag() const { return m_extraFlag; }
    void SetExtraFlag(bool flag) { m_extraFlag = flag; }
    const std::string& GetSoftware() const { return m_software; }
    void SetSoftware(const std::string& text) { m_software = text; }
    const std::string& GetDeviceSerial() const { return m_deviceSerial; }
    void SetDeviceSerial(const std::string& text) { m_deviceSerial = text; }
    std::int16_t GetApprovalLevel() const { return m_approvalLevel; }
    void SetApprovalLevel(std::int16_t level) { m_approvalLevel = level; }

    CRawCaptureInfo* GetCaptureInfo() const { return m_captureInfo.get(); }
    void CreateCaptureInfo();
    // Takes the record over (null removes it).
    void SetCaptureInfo(CRawCaptureInfo* record);
    // The capture record's identity3 for a camera capture with one, else 5.
    std::int32_t GetCaptureIdentity() const;

private:
    CDateTime m_dateTime;
    std::int32_t m_kind = 1;
    bool m_marked = false;
    std::unique_ptr<CRawCaptureInfo> m_captureInfo;
    std::int32_t m_deviceModel = 0;
    std::int32_t m_frame = -1;
    std::int16_t m_resolution = 0;
    float m_speedFactor = 0.0f;
    bool m_extraFlag = false;
    std::string m_software;
    std::string m_deviceSerial;
    std::int16_t m_approvalLevel = 1;
};
