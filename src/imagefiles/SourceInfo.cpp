#include "imagefiles/SourceInfo.h"

#include "core/Stream.h"
#include "imagefiles/RawCaptureInfo.h"

CSourceInfo::CSourceInfo() {
    m_storedVersion = GetVersion();
}

CSourceInfo::CSourceInfo(const CK40_ImageData& record) : CSourceInfo() {
    m_captureInfo = std::make_unique<CRawCaptureInfo>();
    m_captureInfo->SetFromCaptureState(record);
}

CSourceInfo::CSourceInfo(const CSourceInfo& other)
    : CStreamable(other),
      m_dateTime(other.m_dateTime),
      m_kind(other.m_kind),
      m_marked(other.m_marked),
      m_captureInfo(other.m_captureInfo ? std::make_unique<CRawCaptureInfo>(*other.m_captureInfo) : nullptr),
      m_deviceModel(other.m_deviceModel),
      m_frame(other.m_frame),
      m_resolution(other.m_resolution),
      m_speedFactor(other.m_speedFactor),
      m_extraFlag(other.m_extraFlag),
      m_software(other.m_software),
      m_deviceSerial(other.m_deviceSerial),
      m_approvalLevel(other.m_approvalLevel) {}

CSourceInfo& CSourceInfo::operator=(const CSourceInfo& other) {
    if (this != &other) {
        CSourceInfo copy(other);
        CStreamable::operator=(copy);
        m_dateTime = copy.m_dateTime;
        m_kind = copy.m_kind;
        m_marked = copy.m_marked;
        m_captureInfo = std::move(copy.m_captureInfo);
        m_deviceModel = copy.m_deviceModel;
        m_frame = copy.m_frame;
        m_resolution = copy.m_resolution;
        m_speedFactor = copy.m_speedFactor;
        m_extraFlag = copy.m_extraFlag;
        m_software = std::move(copy.m_software);
        m_deviceSerial = std::move(copy.m_deviceSerial);
        m_approvalLevel = copy.m_approvalLevel;
    }
    return *this;
}

CSourceInfo::~CSourceInfo() = default;

void CSourceInfo::SetTime(std::uint8_t flag, std::uint32_t date, std::uint32_t time) {
    m_dateTime = CDateTime(static_cast<std::int16_t>(date & 0xFFFF), static_cast<std::uint8_t>(date >> 16),
                           static_cast<std::uint8_t>(date >> 24), static_cast<std::uint8_t>(time),
                           static_cast<std::uint8_t>(time >> 8), static_cast<std::uint8_t>(time >> 16));
    m_dateTime.SetStoredVersion(static_cast<std::int8_t>(flag));
}

void CSourceInfo::CreateCaptureInfo() {
    if (!m_captureInfo)
        m_captureInfo = std::make_unique<CRawCaptureInfo>();
}

void CSourceInfo::SetCaptureInfo(CRawCaptureInfo* record) {
    m_captureInfo.reset(record);
}

std::int32_t CSourceInfo::GetCaptureIdentity() const {
    return m_kind == 1 && m_captureInfo ? m_captureInfo->m_identity3 : 5;
}

bool CSourceInfo::ReadFromStream(CStream* stream) {
    if (!stream)
        return false;
    m_storedVersion = static_cast<std::int8_t>(ReadByte(stream));
    m_marked = ReadByte(stream) != 0;
    m_kind = ReadShort(stream);
    m_deviceModel = ReadShort(stream);
    m_speedFactor = ReadFloat(stream);
    ReadStreamableWithLength(stream, &m_dateTime);
    if (m_kind == 1) {
        CreateCaptureInfo();
        ReadStreamableWithLength(stream, m_captureInfo.get());
    }
    if (m_storedVersion > 1) {
        m_resolution = ReadShort(stream);
        m_frame = ReadShort(stream);
    }
    if (m_storedVersion > 2) {
        m_extraFlag = ReadByte(stream) != 0;
        m_software = ReadStdString(stream);
        m_deviceSerial = ReadStdString(stream);
    }
    if (m_storedVersion < 4)
        m_approvalLevel = m_marked ? 0 : 1;
    else
        m_approvalLevel = ReadShort(stream);
    return true;
}

void CSourceInfo::WriteToStream(CStream* stream) {
    if (!stream)
        return;
    WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
    WriteByte(stream, m_marked ? 1 : 0);
    WriteShort(stream, static_cast<std::int16_t>(m_kind));
    WriteShort(stream, static_cast<std::int16_t>(m_deviceModel));
    WriteFloat(stream, m_speedFactor);
    WriteStreamableWithLength(stream, &m_dateTime);
    if (m_kind == 1) {
        // A capture without a record stores an empty one, so that readers keep their place.
        CRawCaptureInfo empty;
        WriteStreamableWithLength(stream, m_captureInfo ? m_captureInfo.get() : &empty);
    }
    WriteShort(stream, m_resolution);
    WriteShort(stream, static_cast<std::int16_t>(m_frame));
    WriteByte(stream, m_extraFlag ? 1 : 0);
    WriteStdString(stream, m_software);
    WriteStdString(stream, m_deviceSerial);
    WriteShort(stream, m_approvalLevel);
}
