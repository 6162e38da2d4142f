#include "settings/ImageSetting.h"

#include <climits>

#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/SetupFileIO.h"
#include "tables/ImageRecordKeys.h"

namespace {

constexpr int kCorrectionPartCount = 13;

// Reads one length-prefixed object through a copy of exactly its announced bytes, so a
// damaged object can never read past its own record. False when the length does not fit
// what the stream still holds.
bool ReadBoundedObject(CStream* stream, CStreamable* object) {
    const int length = ReadLong(stream);
    const int start = stream->GetPosition();
    const long long available = static_cast<long long>(stream->GetLength()) - start;
    if (length < 0 || length > available)
        return false;
    std::unique_ptr<CStream> record = MakeMemoryStream();
    if (!record)
        return false;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (length > 0)
        stream->Read(bytes.data(), length);
    record->SetBigEndian(stream->IsBigEndian());
    if (length > 0)
        record->Write(bytes.data(), length);
    record->Seek(0);
    object->ReadFromStream(record.get());
    stream->Seek(start + length);
    return true;
}

} // namespace

CImageSetting::CImageSetting() = default;

CImageSetting::CImageSetting(CImageCorrection* correction, CImageDescription* description)
    : m_description(description), m_correction(correction) {}

CImageSetting::CImageSetting(const CImageSetting& other)
    : CStreamable(other), m_name(other.m_name), m_info(other.m_info), m_created(other.m_created),
      m_modified(other.m_modified), m_flags(other.m_flags), m_mark(other.m_mark) {
    std::unique_ptr<CKeyCoder> document = MakeMemoryKeyCoder();
    if (!document)
        return;
    const_cast<CImageSetting&>(other).Encode(document.get());
    const std::string name = m_name;
    const std::string info = m_info;
    const CDateTime created = m_created;
    const CDateTime modified = m_modified;
    const std::int32_t flags = m_flags;
    Decode(document.get());
    // The texts and dates are the source's own, also when the document lost a detail.
    m_name = name;
    m_info = info;
    m_created = created;
    m_modified = modified;
    m_flags = flags;
}

CImageSetting::~CImageSetting() = default;

void CImageSetting::SetImageDescription(CImageDescription* description) {
    if (description != m_description.get())
        m_description.reset(description);
}

void CImageSetting::SetImageCorrection(CImageCorrection* correction) {
    if (correction != m_correction.get())
        m_correction.reset(correction);
}

void CImageSetting::EnsureRecords() {
    if (!m_correction)
        m_correction = std::make_unique<CImageCorrection>();
    if (!m_description)
        m_description = std::make_unique<CImageDescription>();
}

void CImageSetting::WriteToStream(CStream* stream) {
    WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
    WriteCString(stream, m_name.c_str());
    WriteCString(stream, m_info.c_str());
    WriteLong(stream, m_flags);
    WriteStreamableWithLength(stream, &m_created);
    WriteStreamableWithLength(stream, &m_modified);
    EnsureRecords();
    WriteStreamableWithLength(stream, m_correction.get());
    WriteStreamableWithLength(stream, m_description.get());
}

bool CImageSetting::ReadFromStream(CStream* stream) {
    m_storedVersion = static_cast<std::int8_t>(ReadByte(stream));
    char text[kMaxBinaryTextBytes] = {};
    ReadCString(stream, text, kMaxBinaryTextBytes);
    m_name = text;
    ReadCString(stream, text, kMaxBinaryTextBytes);
    m_info = text;
    m_flags = ReadLong(stream);
    m_mark = 0;
    EnsureRecords();
    return ReadBoundedObject(stream, &m_created) && ReadBoundedObject(stream, &m_modified) &&
           ReadBoundedObject(stream, m_correction.get()) && ReadBoundedObject(stream, m_description.get());
}

int CImageSetting::Encode(CKeyCoder* coder) {
    coder->WriteString(kImageSettingNameKey, m_name);
    coder->WriteString(kImageSettingInfoKey, m_info);
    coder->WriteLong(kImageSettingFlagsKey, m_flags);
    coder->WriteObject(kImageSettingCreatedKey, &m_created);
    coder->WriteObject(kImageSettingModifiedKey, &m_modified);
    if (m_correction)
        coder->WriteObject(kImageSettingImageCorrectionKey, m_correction.get());
    if (m_description)
        coder->WriteObject(kImageSettingImageDescriptionKey, m_description.get());
    return 0;
}

int CImageSetting::Decode(CKeyCoder* coder) {
    m_name = coder->ReadString(kImageSettingNameKey);
    m_info = coder->ReadString(kImageSettingInfoKey);
    m_flags = static_cast<std::int32_t>(coder->ReadLong(kImageSettingFlagsKey));
    coder->ReadObject(kImageSettingCreatedKey, &m_created);
    coder->ReadObject(kImageSettingModifiedKey, &m_modified);
    EnsureRecords();
    coder->ReadObject(kImageSettingImageCorrectionKey, m_correction.get());
    coder->ReadObject(kImageSettingImageDescriptionKey, m_description.get());
    return 0;
}

void CImageSetting::ApplySettingParts(CImageSetting* target, CImageSetting* source, std::uint32_t flags) {
    if (target == nullptr || source == nullptr)
        return;
    CImageCorrection* from = source->GetImageCorrection();
    CImageCorrection* to = target->GetImageCorrection();
    if (from != nullptr && to != nullptr && (flags & ((1u << kCorrectionPartCount) - 1)) != 0) {
        std::unique_ptr<CKeyCoder> document = MakeMemoryKeyCoder();
        if (document) {
            from->Encode(document.get());
            for (int part = 0; part < kCorrectionPartCount; ++part) {
                if ((flags & (1u << part)) != 0)
                    DecodeCorrectionPart(to, part, document.get());
            }
        }
    }
    CImageDescription* sourceDescription = source->GetImageDescription();
    CImageDescription* targetDescription = target->GetImageDescription();
    if (sourceDescription == nullptr || targetDescription == nullptr)
        return;
    if ((flags & kApplyCrop) != 0) {
        targetDescription->m_cropLeft = sourceDescription->m_cropLeft;
        targetDescription->m_cropRight = sourceDescription->m_cropRight;
        targetDescription->m_cropTop = sourceDescription->m_cropTop;
        targetDescription->m_cropBottom = sourceDescription->m_cropBottom;
    }
    if ((flags & kApplyResolutionAndZoom) != 0) {
        targetDescription->m_resolution = sourceDescription->m_resolution;
        targetDescription->m_zoom = sourceDescription->m_zoom;
    }
    if ((flags & kApplyRotationAndMirror) != 0) {
        targetDescription->m_rotation = sourceDescription->m_rotation;
        targetDescription->m_mirror = sourceDescription->m_mirror;
    }
}
