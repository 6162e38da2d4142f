#include "platform/StringConversions.h"
#include "imagefiles/RawImageFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "core/StreamBuffer.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactory.h"
#include "core/StreamNull.h"
#include "core/TraceLog.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/LensInfo.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFileTags.h"
#include "imagefiles/RawTiffReader.h"
#include "imagefiles/SourceInfo.h"
#include "kernels/BitMap32Buffer.h"
#include "platform/FileMap.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tables/CoreNames.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr std::uint16_t kTagDngColorMatrix1 = 50721;
// Above 0: names with ".ibi" open as card record files.
constexpr int kImageRecordFileDebugValue = 14;
// Where a card record file holds its record, after its header values.
constexpr int kRecordFileDataOffset = 64;
constexpr std::uint16_t kTagCameraData = 50459;
using raw_image_file::kTagExtraSamples;
constexpr std::uint16_t kTagMake = 271;
constexpr int kSettingsReadBuffer = 8096;
constexpr int kBitmapBuffer = 1048576;
constexpr std::uint32_t kBinarySettingsStep = 200000;
constexpr std::uint32_t kKeyedSettingsStep = 400000;

bool MachineIsBigEndian() {
    const std::uint16_t probe = 1;
    std::uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

// Byte-swapped copy of `count` samples; `target` may be `source`, which need not start on a
// sample (a mapped file's payload may begin at an odd offset).
void SwapSamples(const void* source, std::uint16_t* target, std::uint32_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    std::uint32_t i = 0;
#ifdef __SSE2__
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * std::size_t(i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
    }
#endif
    for (; i < count; ++i)
        target[i] =
            static_cast<std::uint16_t>((bytes[2 * std::size_t(i)] << 8) | bytes[2 * std::size_t(i) + 1]);
}

// Room for `count` samples whose first sample has the same place within a 64-byte line as
// the file position `position`: the kernel's copy between the page cache and memory runs at
// half its speed or less when the two are placed differently.
class CAlignedStaging {
public:
    CAlignedStaging(std::uint32_t count, int position) : m_bytes(std::size_t(count) * 2 + 64) {
        const auto address = reinterpret_cast<std::uintptr_t>(m_bytes.data());
        const std::size_t shift = (static_cast<std::uintptr_t>(position) - address) & 62;
        m_samples = reinterpret_cast<std::uint16_t*>(m_bytes.data() + shift);
    }
    std::uint16_t* Samples() const { return m_samples; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint16_t* m_samples = nullptr;
};

// Samples a raw data payload is read and written in: small enough to stay in the cache; a
// write takes larger pieces, each write call costing the file system more than a read.
constexpr std::uint32_t kRawDataChunk = 256 * 1024;
constexpr std::uint32_t kRawDataWriteChunk = 1024 * 1024;

CDateTime UnpackDateTime(std::uint8_t flag, std::uint32_t date, std::uint32_t time) {
    CDateTime value(static_cast<std::int16_t>(date & 0xFFFF), static_cast<std::uint8_t>(date >> 16),
                    static_cast<std::uint8_t>(date >> 24), static_cast<std::uint8_t>(time),
                    static_cast<std::uint8_t>(time >> 8), static_cast<std::uint8_t>(time >> 16));
    value.SetStoredVersion(static_cast<std::int8_t>(flag));
    return value;
}

} // namespace

// --- CTempOpen ---

CRawImageFile::CTempOpen::CTempOpen(CRawImageFile* file, bool readOnly) : m_file(file) {
    if (m_file && (!m_file->IsOpen() || m_file->m_fileSpec.IsReadOnly() != readOnly)) {
        // A read-only request is served by a writable opening that is already there.
        if (m_file->IsOpen() && readOnly)
            return;
        m_result = m_file->Open(readOnly);
        m_opened = m_result == 0;
    }
}

CRawImageFile::CTempOpen::~CTempOpen() {
    if (m_opened)
        m_file->Close();
}

std::int16_t CRawImageFile::CTempOpen::Close() {
    if (!m_opened)
        return 0;
    m_opened = false;
    return m_file->Close();
}

// --- construction ---

namespace {

// The stitch correction stores its record in the capture record of a file's source record.
StitchCaptureSlot FindStitchCaptureSlot(CRawImageFile* file, CSourceInfo* source, CRawCaptureInfo* capture) {
    if (capture == nullptr && source != nullptr)
        capture = source->GetCaptureInfo();
    if (capture == nullptr && file != nullptr) {
        CSourceInfo* own = file->GetSourceInfo();
        capture = own != nullptr ? own->GetCaptureInfo() : nullptr;
    }
    if (capture == nullptr)
        return {};
    return {&capture->m_stitchParameters, capture->m_format};
}

const bool kStitchLookupInstalled = (SetStitchCaptureLookup(&FindStitchCaptureSlot), true);

}  // namespace

CRawImageFile::CRawImageFile() = default;

CRawImageFile::CRawImageFile(CK40_ImageData* record) {
    SetDefaults();
    m_cardRecord.reset(record);
    if (m_cardRecord)
        InitFromImageRecord();
}

CRawImageFile::CRawImageFile(const CFileSpec& spec) : CRawImageFile(spec, false) {}

CRawImageFile::CRawImageFile(const CFileSpec& spec, bool leaveOpen) {
    SetDefaults();
    if (debugValue[kImageRecordFileDebugValue].load() > 0 && spec.GetName().find(".ibi") != std::string::npos) {
        OpenImageRecordFile(spec);
        return;
    }
    m_fileSpec = spec;
    Open(true);
    m_imageKind = 2;
    m_shotCount = 0;
    m_captureWidth = m_captureHeight = 0;
    m_resolution = 72;
    m_colorMode = 1;
    if (IsOpen()) {
        if (m_directory->FindTag(kTagDngColorMatrix1))
            m_fileKind = eDngFile;
        m_width = m_directory->GetImageWidth();
        m_height = m_directory->GetImageLength();
        const double resolution = m_directory->GetXResolution();
        m_resolution = resolution >= 1 && resolution < 4294967296.0 ? static_cast<std::uint32_t>(resolution) : 72;
        if (m_directory->GetColourMode() != -1)
            m_colorMode = m_directory->GetColourMode();
        ReadIPTC();
        ReadSourceInfo();
        if (m_fileKind == eDngFile)
            ReadDngHeader();
    } else {
        m_width = m_height = 0;
    }
    if (!leaveOpen)
        Close();
    m_thumbnailFromCache = false;
}

void CRawImageFile::SetCaptureSize(std::uint32_t width, std::uint32_t height) {
    m_shotCount = 1;
    m_imageKind = 1;
    m_width = m_captureWidth = width;
    m_height = m_captureHeight = height;
    m_captureIdentity = 0;
}

void CRawImageFile::SetImageSize(std::uint32_t width, std::uint32_t height) {
    m_width = m_captureWidth = width;
    m_height = m_captureHeight = height;
}

void CRawImageFile::ReadDngHeader() {
    RawTiffInfo info;
    InitRawTiffInfo(&info);
    if (ParseRawTiffInfo(&info, m_stream.get())) {
        if (!m_sourceInfo)
            m_sourceInfo = std::make_unique<CSourceInfo>();
        m_sourceInfo->SetKind(1);
        if (info.year != 0) {
            m_creationTime = CDateTime(static_cast<std::int16_t>(info.year), info.month, info.day, info.hour,
                                       info.minute, info.second);
            m_sourceInfo->SetTime(m_creationTime);
        }
        auto* capture = new CRawCaptureInfo();
        capture->SetFromRuvrHeader(info);
        m_sourceInfo->SetCaptureInfo(capture);
        SetCaptureSize(info.width, info.height);
        m_backSerial = static_cast<std::uint32_t>(capture->m_backSerial);
        m_shotValue = static_cast<std::uint32_t>(capture->m_shotValue);
        m_rawDataLocated = SeekRawTiffData(&info, m_stream.get());
        // A DNG whose raw data can be found is also described as a card record, so that the
        // shot loading of a capture folder can transfer it like a card's shot; the id falls
        // back on the file's length.
        if (m_rawDataLocated) {
            auto record = std::make_unique<CK40_ImageData>();
            const int length = m_stream->GetLength();
            if (record->FillFromRawTiffInfo(info, GetBaseName().c_str(), length > 0 ? std::uint32_t(length) : 0))
                m_cardRecord = std::move(record);
        }
        if (info.rating >= 1) {
            m_approvalLevel = static_cast<std::int16_t>(info.rating - 1);
        } else {
            const std::string& name = m_fileSpec.GetName();
            const char first = name.empty() ? 0 : name[0];
            m_approvalLevel = first == 'A' ? 0 : first == 'C' ? 2 : 1;
        }
    }
    FreeRawTiffInfo(&info);
}

CRawImageFile::~CRawImageFile() {
    ClearSettings();
    Close();
    FreeStitchParams(m_stitch.params);
}

void CRawImageFile::SetDefaults() {
    m_width = m_height = 0;
    m_resolution = 72;
    m_colorMode = 1;
    m_fileKind = eRawFile;
    m_imageKind = 2;
    m_shotCount = 0;
    m_approvalLevel = 1;
    m_currentSetting = 0;
    m_sourceInfo.reset();
}

// --- camera card records ---

std::int16_t CRawImageFile::OpenImageRecordFile(const CFileSpec& spec) {
    m_fileSpec = spec;
    m_fileSpec.SetReadOnly(true);
    if (!gStreamFactory)
        return -1;
    std::unique_ptr<CStream> stream;
    try {
        stream.reset(gStreamFactory->OpenStream(m_fileSpec));
    } catch (const std::exception&) {
        stream.reset();
    }
    if (!stream)
        return -1;
    const int length = stream->GetLength();
    if (length < kRecordFileDataOffset)
        return -1;
    stream->Seek(0);
    for (std::uint32_t& value : m_recordHeader)
        value = static_cast<std::uint32_t>(ReadLong(stream.get()));
    // The record's size must lie within the file.
    const std::uint32_t size = m_recordHeader[4];
    if (size > static_cast<std::uint32_t>(length - kRecordFileDataOffset))
        return -1;
    std::vector<std::uint8_t> bytes(size);
    stream->Seek(kRecordFileDataOffset);
    if (size)
        stream->Read(bytes.data(), static_cast<int>(size));
    auto record = std::make_unique<CK40_ImageData>();
    if (!record->DecodeSmallRecord(bytes.data(), bytes.size()))
        return -2;
    m_cardRecord = std::move(record);
    InitFromImageRecord();
    m_fileSpec = spec;
    m_fileSpec.SetReadOnly(true);
    m_fileSpec.SetCreator(kRecordCreator);
    m_fileSpec.SetType(kRecordType);
    m_fileKind = eImageRecordFile;
    return 0;
}

void CRawImageFile::InitFromImageRecord() {
    const CK40_ImageData& record = *m_cardRecord;
    m_fileSpec.SetVRefNum(record.m_fileSpec.GetVRefNum());
    m_fileSpec.SetParID(record.m_fileSpec.GetParID());
    // A shot read from the back's memory has no file of its own yet: it goes by the name the
    // back gave it, so that its base name and number name the file it is loaded into.
    std::string name = record.m_fileSpec.GetName();
    if (name.empty())
        name = PlainShotBaseName(record.GetImageName());
    m_fileSpec.SetName(name.substr(0, 255));
    m_fileSpec.SetReadOnly(true);
    m_fileSpec.SetCreator(kRecordCreator);
    m_fileSpec.SetType(kRecordType);
    const CK40_Date& date = record.m_date;
    m_creationTime = m_modificationTime =
        CDateTime(static_cast<std::int16_t>(date.m_year), date.m_month, date.m_day, date.m_hour, date.m_minute,
                  date.m_second);
    m_width = m_captureWidth = record.m_width;
    m_height = m_captureHeight = record.m_height;
    switch (record.GetRecordType()) {
    case 3:
        m_captureIdentity = 1;
        m_shotCount = 4;
        break;
    case 4:
        m_captureIdentity = 2;
        m_shotCount = 16;
        break;
    default:
        m_captureIdentity = 0;
        m_shotCount = 1;
        break;
    }
    m_colorMode = 0;
    m_resolution = 72;
    m_imageKind = 1;
    m_shotValue = record.m_imageID;
    m_backSerial = record.m_backSN;
    m_approvalFlag = record.m_version >= 15 && record.GetRating() > 0;
    m_approvalLevel = m_approvalFlag ? static_cast<std::int16_t>(record.GetRating()) : 0;
    m_approvalFlagLoaded = true;
    m_fileKind = eCardRecord;
    m_sourceInfo = std::make_unique<CSourceInfo>(record);
}

bool CRawImageFile::IsImageRecordFile() const {
    return m_fileKind == eImageRecordFile && m_cardRecord && m_fileSpec.GetName().find(".ibi") != std::string::npos;
}

// --- opening ---

std::int16_t CRawImageFile::Open(bool readOnly) {
    if (IsOpen() && m_fileSpec.IsReadOnly() != readOnly)
        Close();
    if (IsOpen() || m_fileSpec.GetCreator() == kRecordCreator)
        return 0;
    m_fileSpec.SetReadOnly(readOnly);
    try {
        if (!gStreamFactory)
            return -1;
        CFileSpec at = m_fileSpec;
        if (!m_writtenAt.GetName().empty()) {
            at = m_writtenAt;
            at.SetReadOnly(readOnly);
        }
        m_stream.reset(gStreamFactory->OpenStream(at));
        if (!m_stream)
            return -1;
        m_openedEmpty = m_stream->GetLength() == 0;
        m_directory = std::make_unique<CImageFileDirectory>(m_stream.get(), true);
        // A new, empty file keeps the sizes its creator set.
        if (m_directory->IsValid()) {
            m_width = m_directory->GetImageWidth();
            m_height = m_directory->GetImageLength();
            const double resolution = m_directory->GetXResolution();
            if (resolution >= 1 && resolution < 4294967296.0)
                m_resolution = static_cast<std::uint32_t>(resolution);
            if (m_directory->GetColourMode() != -1)
                m_colorMode = m_directory->GetColourMode();
        } else if (m_openedEmpty && !readOnly) {
            // The main image of a new file takes the sizes set so far; Save sets them again.
            m_directory->SetImageWidth(m_width);
            m_directory->SetImageLength(m_height);
            m_directory->SetColourMode(m_colorMode, m_directory->GetPhotometric());
            m_directory->SetResolutionUnit(1);
            m_directory->SetResolution(72);
        }
        const CImageFileDirectory* second = m_directory->GetNext();
        const CImageFileDirectory* third = second ? second->GetNext() : nullptr;
        m_hasExtraSamples = third && third->FindTag(kTagExtraSamples);
    } catch (...) {
        m_directory.reset();
        m_stream.reset();
        return -1;
    }
    return 0;
}

std::int16_t CRawImageFile::Close() {
    std::int16_t result = 0;
    if (IsOpen() && !m_fileSpec.IsReadOnly() && IsWritable()) {
        try {
            if (!m_directory->WriteTree())
                result = -1;
        } catch (...) {
            result = -1;
        }
    }
    m_imageDataStream = nullptr;
    m_directory.reset();
    m_stream.reset();
    return result;
}

bool CRawImageFile::IsWritable() {
    // A foreign or damaged file is never written into; an empty file becomes a new one.
    return m_directory && !m_fileSpec.IsReadOnly() && (m_directory->IsValid() || m_openedEmpty);
}

CStream* CRawImageFile::FindPayload(std::uint16_t tag, std::uint32_t* size) {
    if (!m_directory)
        return nullptr;
    const CTag* entry = m_directory->FindTag(tag);
    if (!entry || !entry->IsOutOfLine() || entry->GetOffset() == 0)
        return nullptr;
    const std::uint64_t bytes = entry->GetByteSize();
    const std::int64_t length = m_stream->GetLength();
    if (length < 0 || entry->GetOffset() + bytes > static_cast<std::uint64_t>(length))
        return nullptr;
    if (size)
        *size = static_cast<std::uint32_t>(bytes);
    m_stream->Seek(static_cast<int>(entry->GetOffset()));
    return m_stream.get();
}

namespace {

// A payload copied into memory, so that a record read from it never reaches past it.
struct PayloadCopy {
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<CStreamDirectMemory> stream;

    PayloadCopy(CStream* source, std::uint32_t size) : bytes(size) {
        source->Read(bytes.data(), static_cast<int>(size));
        stream = std::make_unique<CStreamDirectMemory>(bytes.data(), static_cast<int>(size));
        stream->SetBigEndian(source->IsBigEndian());
    }
};

} // namespace

std::int16_t CRawImageFile::Save() {
    CTempOpen open(this, false);
    if (!IsOpen() || !IsWritable())
        return -1;
    if (m_settingsLoaded && WriteSettings() != 0)
        return -1;
    WriteIPTC();
    if (!m_directory->InitImage(m_height, m_width, 1, m_colorMode, 72))
        return -1;
    return open.Close();
}

std::int16_t CRawImageFile::LoadMetadata() {
    LoadSettings();
    ReadIPTC();
    ReadSourceInfo();
    m_imageKind = m_sourceInfo ? m_sourceInfo->GetKind() : 1;
    return 0;
}

// --- settings ---

void CRawImageFile::SetFileSpec(const CFileSpec& spec) {
    if (IsOpen())
        Close();
    DropCachedThumbnail();
    m_fileSpec = spec;
}

void CRawImageFile::SetWrittenAt(const CFileSpec& spec) {
    if (IsOpen())
        Close();
    m_writtenAt = spec;
}

void CRawImageFile::DropCachedThumbnail() {
    m_thumbnailState = false;
}

void CRawImageFile::ClearSettings() {
    for (CImageSetting* setting : m_settings)
        delete setting;
    m_settings.clear();
}

std::int16_t CRawImageFile::LoadSettings() {
    // A card record's settings are the record's own: nothing is read from a file that has one.
    if (m_cardRecord)
        return -1;
    CTempOpen open(this, true);
    ClearSettings();
    std::int16_t result = 0;
    std::uint32_t size = 0;
    if (CStream* stream = FindPayload(kTagSettingsXML, &size)) {
        CKeyCoder* coder = gStreamFactory ? gStreamFactory->CreateKeyCoder(stream, static_cast<int>(size)) : nullptr;
        if (!coder) {
            result = -1;
        } else {
            unsigned count = 0;
            coder->ReadObjectList(kRawImageSettingsKey, nullptr, &count);
            // A keyed setting takes far more than 64 bytes of text.
            count = std::min<unsigned>(count, size / 64);
            std::vector<CStreamable*> objects;
            for (unsigned i = 0; i < count; ++i) {
                m_settings.push_back(new CImageSetting());
                objects.push_back(m_settings.back());
            }
            if (count > 0)
                coder->ReadObjectList(kRawImageSettingsKey, objects.data(), &count);
            m_currentSetting = static_cast<std::int32_t>(coder->ReadLong(kRawCurrentIxKey));
            delete coder;
        }
    } else if ((stream = FindPayload(kTagSettings, &size)) != nullptr) {
        const int end = stream->GetPosition() + static_cast<int>(size);
        CStreamBuffer buffer(kSettingsReadBuffer, stream);
        const std::int32_t index = ReadLong(&buffer);
        if (m_thumbnailFromCache && m_settingsLoaded && index != m_currentSetting)
            DropCachedThumbnail();
        m_currentSetting = index;
        const std::int32_t count = ReadLong(&buffer);
        // Each setting takes at least its 4-byte length.
        const std::int32_t limit = static_cast<std::int32_t>((size - std::min<std::uint32_t>(size, 8)) / 4);
        for (std::int32_t i = 0; i < std::min(count, limit) && buffer.GetPosition() < end; ++i) {
            auto* setting = new CImageSetting();
            m_settings.push_back(setting);
            ReadStreamableWithLength(&buffer, setting);
        }
    } else if ((stream = FindPayload(kImageSettings, &size)) != nullptr) {
        PayloadCopy copy(stream, size);
        auto* correction = new CImageCorrection();
        correction->ReadFromStream(copy.stream.get());
        auto* description = new CImageDescription();
        description->ReadFromStream(copy.stream.get());
        auto* setting = new CImageSetting(correction, description);
        setting->SetModified(m_creationTime);
        setting->SetName(GetBaseName());
        m_settings.push_back(setting);
        m_currentSetting = 0;
    }
    if (m_settings.empty()) {
        m_settingsLoaded = false;
        return -1;
    }
    m_currentSetting = std::clamp<std::int32_t>(m_currentSetting, 0, static_cast<std::int32_t>(m_settings.size()) - 1);
    m_settingsLoaded = true;
    return result;
}

std::int16_t CRawImageFile::WriteSettings() {
    CTempOpen open(this, false);
    if (!IsOpen() || !IsWritable() || !gStreamFactory)
        return -1;
    std::unique_ptr<CKeyCoder> coder(gStreamFactory->CreateKeyCoder(nullptr, 0));
    if (!coder)
        return -1;
    if (!m_settings.empty()) {
        std::vector<CStreamable*> objects(m_settings.begin(), m_settings.end());
        coder->WriteObjectList(kRawImageSettingsKey, objects.data(), static_cast<int>(objects.size()));
    }
    coder->WriteLong(kRawCurrentIxKey, m_currentSetting);
    // The text is UTF-8: its byte count, not its UTF-16 length, decides the room it needs.
    CStreamNull counter;
    coder->WriteDocument(&counter, false);
    const std::uint32_t s = static_cast<std::uint32_t>(std::max(counter.GetLength(), coder->GetDocumentLength()));
    const std::uint32_t room = (s / kKeyedSettingsStep + 1) * kKeyedSettingsStep;
    CStream* stream = m_directory->CreateTag(kTagSettingsXML, room, eTiffByte);
    if (!stream)
        return -1;
    const int start = stream->GetPosition();
    coder->WriteDocument(stream, false);
    coder.reset();
    // The rest of the room is zeroed: a shorter document may take the place of a longer one,
    // whose tail would otherwise be read as part of it.
    const int written = stream->GetPosition() - start;
    if (written >= 0 && static_cast<std::uint32_t>(written) < room) {
        const std::vector<std::uint8_t> zeros(room - static_cast<std::uint32_t>(written), 0);
        stream->Write(zeros.data(), static_cast<int>(zeros.size()));
    }

    std::uint64_t b = 6;
    for (CImageSetting* setting : m_settings)
        b += static_cast<std::uint64_t>(GetStreamedSize(setting, false)) + 4;
    if (b >= 0xFFFFFFFFull - kBinarySettingsStep)
        return -1;
    stream = m_directory->CreateTag(kTagSettings,
                                    static_cast<std::uint32_t>((b / kBinarySettingsStep + 1) * kBinarySettingsStep),
                                    eTiffByte);
    if (!stream)
        return -1;
    {
        // The buffer goes before the close, which drops the entry stream under it.
        CStreamBuffer buffer(kBitmapBuffer, stream);
        WriteLong(&buffer, m_currentSetting);
        WriteLong(&buffer, static_cast<std::int32_t>(m_settings.size()));
        for (CImageSetting* setting : m_settings)
            WriteStreamableWithLength(&buffer, setting);
        buffer.Flush();
    }
    return open.Close();
}

int CRawImageFile::GetSettingCount() {
    if (!m_settingsLoaded)
        LoadSettings();
    return static_cast<int>(m_settings.size());
}

CImageSetting* CRawImageFile::GetSetting(int index) {
    if (!m_settingsLoaded)
        LoadSettings();
    return index >= 0 && index < static_cast<int>(m_settings.size()) ? m_settings[std::size_t(index)] : nullptr;
}

CImageSetting* CRawImageFile::GetCurrentSetting() {
    if (!m_settingsLoaded)
        LoadSettings();
    if (m_settings.empty())
        return nullptr;
    if (m_currentSetting >= 0 && m_currentSetting < static_cast<std::int32_t>(m_settings.size()))
        return m_settings[std::size_t(m_currentSetting)];
    return m_settings.back();
}

std::int32_t CRawImageFile::GetCurrentSettingIndex() {
    if (!m_settingsLoaded)
        LoadSettings();
    return m_currentSetting;
}

void CRawImageFile::SetCurrentSetting(std::int32_t index) {
    if (!m_settingsLoaded)
        LoadSettings();
    if (index != m_currentSetting)
        DropCachedThumbnail();
    m_currentSetting = index;
}

std::int16_t CRawImageFile::AddSetting(CImageSetting* setting) {
    m_settings.push_back(setting);
    m_settingsLoaded = true;
    return static_cast<std::int16_t>(m_settings.size() - 1);
}

void CRawImageFile::ReplaceSetting(int index, CImageSetting* setting) {
    if (!m_settingsLoaded)
        LoadSettings();
    if (index < 0 || index >= static_cast<int>(m_settings.size())) {
        delete setting;
        return;
    }
    delete m_settings[std::size_t(index)];
    m_settings[std::size_t(index)] = setting;
    if (index == m_currentSetting)
        DropCachedThumbnail();
}

bool CRawImageFile::DeleteSetting(int index) {
    if (!m_settingsLoaded)
        LoadSettings();
    if (index < 0 || index >= static_cast<int>(m_settings.size()))
        return false;
    delete m_settings[std::size_t(index)];
    m_settings.erase(m_settings.begin() + index);
    if (m_currentSetting > index)
        --m_currentSetting;
    return true;
}

std::string CRawImageFile::MakeUniqueSettingName(const std::string& name) {
    if (!m_settingsLoaded)
        LoadSettings();
    auto taken = [this](const std::string& candidate) {
        return std::any_of(m_settings.begin(), m_settings.end(),
                           [&](const CImageSetting* s) { return s->GetName() == candidate; });
    };
    std::string candidate = name;
    for (long i = 1; taken(candidate); ++i) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, " #%li", i);
        candidate = name + suffix;
    }
    return candidate;
}

// --- source record ---

void CRawImageFile::TakeValuesFromSource() {
    if (!m_sourceInfo)
        return;
    m_imageKind = m_sourceInfo->GetKind();
    m_captureIdentity = m_sourceInfo->GetCaptureIdentity();
    if (CRawCaptureInfo* capture = m_sourceInfo->GetCaptureInfo()) {
        m_backSerial = static_cast<std::uint32_t>(capture->m_backSerial);
        m_shotValue = static_cast<std::uint32_t>(capture->m_shotValue);
        m_shotCount = capture->m_bufferInfo.m_sampleLayout;
    }
}

CSourceInfo* CRawImageFile::GetSourceInfo() {
    if (!m_sourceInfo)
        ReadSourceInfo();
    return m_sourceInfo.get();
}

void CRawImageFile::GetLensInfo(CLensInfo* info, int kelvin) {
    if (!info)
        return;
    const CSourceInfo* source = GetSourceInfo();
    std::unique_ptr<CSourceInfo> copy;
    if (source)
        copy.reset(new (std::nothrow) CSourceInfo(*source));
    info->FillFromSourceInfo(copy.get(), kelvin);
}

bool CRawImageFile::ReadSourceInfo() {
    // Card records keep the source record built from the record.
    if (m_fileKind == eCardRecord || m_fileKind == eImageRecordFile)
        return true;
    m_sourceInfo = std::make_unique<CSourceInfo>();
    CTempOpen open(this, true);
    bool result = true;
    if (m_fileKind != eDngFile && IsOpen()) {
        std::uint32_t size = 0;
        if (CStream* stream = FindPayload(kTagSourceInfo, &size)) {
            PayloadCopy copy(stream, size);
            result = ReadStreamableWithLength(copy.stream.get(), m_sourceInfo.get());
        } else if ((stream = FindPayload(kRawDataHeader, &size)) != nullptr) {
            PayloadCopy copy(stream, size);
            m_sourceInfo->SetKind(1);
            auto* capture = new CRawCaptureInfo();
            capture->ReadBody(copy.stream.get(), true);
            m_sourceInfo->SetCaptureInfo(capture);
            m_sourceInfo->SetMarked((capture->m_captureFlags & 0x800) != 0);
        } else {
            m_sourceInfo.reset();
        }
    } else if (!IsOpen()) {
        m_sourceInfo.reset();
    }
    if (m_sourceInfo) {
        TakeValuesFromSource();
        if (m_sourceInfo->GetTime().GetYear() != 0)
            m_creationTime = m_sourceInfo->GetTime();
    }
    return result;
}

std::int16_t CRawImageFile::WriteSourceInfo(const CSourceInfo* record) {
    if (m_fileKind != eRawFile || (!record && !m_sourceInfo))
        return -1;
    if (record && record != m_sourceInfo.get())
        m_sourceInfo = std::make_unique<CSourceInfo>(*record);
    CTempOpen open(this, false);
    if (!IsOpen() || !IsWritable())
        return -1;
    const int size = GetStreamedSize(m_sourceInfo.get(), true);
    CStream* stream = m_directory->CreateTag(kTagSourceInfo, static_cast<std::uint32_t>(size), eTiffByte);
    if (!stream)
        return -1;
    {
        CStreamBuffer buffer(kSettingsReadBuffer, stream);
        WriteStreamableWithLength(&buffer, m_sourceInfo.get());
        buffer.Flush();
    }
    TakeValuesFromSource();
    return open.Close();
}

CSourceInfo* CRawImageFile::SetSourceInfo(const CSourceInfo* record) {
    if (m_fileKind == eRawFile && record && record != m_sourceInfo.get())
        m_sourceInfo = std::make_unique<CSourceInfo>(*record);
    return m_sourceInfo.get();
}

// --- approval ---

std::int16_t CRawImageFile::GetApprovalLevel() {
    if (m_fileKind == eRawFile && GetSourceInfo())
        m_approvalLevel = m_sourceInfo->GetApprovalLevel();
    return m_approvalLevel;
}

std::int16_t CRawImageFile::SetApprovalLevel(std::int16_t level) {
    m_approvalLevel = level;
    if (m_fileKind != eRawFile || !GetSourceInfo())
        return 0;
    m_sourceInfo->SetApprovalLevel(level);
    CTempOpen open(this, false);
    if (WriteSourceInfo() != 0 || Save() != 0)
        return -1;
    return open.Close();
}

std::int16_t CRawImageFile::LoadApprovalFlag() {
    if (m_fileKind != eRawFile)
        return -1;
    // Reading may find no record at all; the flag then stays as it is.
    if (CSourceInfo* source = GetSourceInfo())
        m_approvalFlag = source->GetMarked();
    m_approvalFlagLoaded = true;
    return 0;
}

bool CRawImageFile::GetApprovalFlag() {
    if (m_fileKind == eRawFile && !m_approvalFlagLoaded)
        LoadApprovalFlag();
    return m_approvalFlag;
}

std::int16_t CRawImageFile::SetApprovalFlag(bool flag) {
    m_approvalFlag = flag;
    m_approvalFlagLoaded = true;
    if (m_fileKind != eRawFile)
        return 0;
    CTempOpen open(this, false);
    if (!IsOpen())
        return -1;
    LoadMetadata();
    CSourceInfo* source = GetSourceInfo();
    // A file without a source record has no place for the flag.
    if (!source)
        return -1;
    source->SetMarked(flag);
    if (WriteSourceInfo() != 0 || Save() != 0)
        return -1;
    return open.Close();
}

// --- IPTC, dates, capture values ---

void CRawImageFile::ReadIPTC() {
    CTempOpen open(this, true);
    if (IsOpen())
        m_iptc.ReadFromDirectory(m_directory.get());
}

std::int16_t CRawImageFile::WriteIPTC() {
    CTempOpen open(this, false);
    if (!IsOpen() || !IsWritable())
        return -1;
    m_iptc.WriteToDirectory(m_directory.get());
    return open.Close();
}

CTagIPTC CRawImageFile::GetIPTCValue(std::uint8_t dataset, int index) const {
    return m_iptc.GetDataset(dataset, index);
}

void CRawImageFile::SetIPTCValue(const CTagIPTC& dataset) {
    m_iptc.AddDataset(dataset);
}

void CRawImageFile::RemoveIPTCValues(std::uint8_t dataset) {
    while (m_iptc.RemoveDataset(dataset)) {
    }
}

bool CRawImageFile::HasKeywords() const {
    return std::any_of(m_iptc.GetDatasets().begin(), m_iptc.GetDatasets().end(),
                       [](const CTagIPTC& d) { return d.GetDatasetNumber() == kIPTCKeywords; });
}

void CRawImageFile::SetModificationTime(std::uint8_t flag, std::uint32_t date, std::uint32_t time) {
    m_modificationTime = UnpackDateTime(flag, date, time);
}

void CRawImageFile::SetCreationTime(std::uint8_t flag, std::uint32_t date, std::uint32_t time) {
    m_creationTime = UnpackDateTime(flag, date, time);
}

std::int32_t CRawImageFile::GetCaptureInfoRevision() {
    CSourceInfo* source = GetSourceInfo();
    return source && source->GetKind() == 1 && source->GetCaptureInfo() ? source->GetCaptureInfo()->m_ccdType : 0;
}

std::int32_t CRawImageFile::GetCaptureMode() {
    CSourceInfo* source = GetSourceInfo();
    return source && source->GetKind() == 1 && source->GetCaptureInfo() ? source->GetCaptureInfo()->m_modeWord : 0;
}

void CRawImageFile::GetWhiteBalanceGains(float gains[3]) {
    CSourceInfo* source = GetSourceInfo();
    if (source && source->GetKind() == 1 && source->GetCaptureInfo()) {
        source->GetCaptureInfo()->m_bufferInfo.GetChannelGains(gains);
        return;
    }
    gains[0] = gains[1] = gains[2] = 1.0f;
}

// --- burnout bitmap ---

CBitMap32Buffer* CRawImageFile::ReadBurnoutBuffer(CBitMap32Buffer* bitmap) {
    CTempOpen open(this, true);
    std::uint32_t size = 0;
    if (CStream* stream = FindPayload(kTagBurnout, &size)) {
        if (!bitmap)
            bitmap = new CBitMap32Buffer();
        CStreamBuffer buffer(kBitmapBuffer, stream);
        ReadStreamableWithLength(&buffer, bitmap);
        return bitmap;
    }
    if (CStream* stream = FindPayload(kBurnOutData, &size)) {
        if (!bitmap)
            throw std::runtime_error("Reading old format burnout buffer requires preallocated object!");
        const std::size_t words = size / 4;
        if (words < bitmap->GetWordCount()) {
            if (words == 522240)
                bitmap->Resize(4080, 4080, true);
            else if (words == 196608)
                bitmap->Resize(4080, 3072, true);
        }
        const std::size_t count = std::min(words, bitmap->GetWordCount());
        CStreamBuffer buffer(kBitmapBuffer, stream);
        ReadLongArray(&buffer, reinterpret_cast<std::int32_t*>(bitmap->GetWords()), static_cast<unsigned>(count));
        bitmap->RecomputeBounds();
        return bitmap;
    }
    if (bitmap)
        std::fill(bitmap->GetWords(), bitmap->GetWords() + bitmap->GetWordCount(), 0u);
    return nullptr;
}

bool CRawImageFile::ReadBurnoutRows(int firstRow, int endRow, int firstColumn, std::uint32_t* words,
                                    int wordsPerRow) {
    CTempOpen open(this, true);
    std::uint32_t size = 0;
    if (CStream* stream = FindPayload(kTagBurnout, &size)) {
        CBitMap32Buffer band(words, wordsPerRow);
        band.SetBand(firstRow, endRow, firstColumn);
        CStreamBuffer buffer(kBitmapBuffer, stream);
        ReadStreamableWithLength(&buffer, &band);
        return true;
    }
    if (endRow > firstRow && wordsPerRow > 0)
        std::fill(words, words + std::size_t(endRow - firstRow) * std::size_t(wordsPerRow), 0u);
    return false;
}

std::int16_t CRawImageFile::WriteBurnoutBuffer(CBitMap32Buffer* bitmap) {
    if (!bitmap)
        return -1;
    CTempOpen open(this, false);
    if (!IsOpen() || !IsWritable())
        return -1;
    const int size = GetStreamedSize(bitmap, true);
    CStream* stream = m_directory->CreateTag(kTagBurnout, static_cast<std::uint32_t>(size), eTiffByte);
    if (!stream)
        return -1;
    {
        CStreamBuffer buffer(kBitmapBuffer, stream);
        WriteStreamableWithLength(&buffer, bitmap);
        buffer.Flush();
    }
    return open.Close();
}

// --- raw samples ---

bool CRawImageFile::GetRawByteOrder() {
    if (!m_directory)
        return false;
    bool swap = m_stream->IsBigEndian() != MachineIsBigEndian();
    std::uint32_t size = 0;
    if (!FindPayload(kRawDataHeader, nullptr)) {
        if (CStream* stream = FindPayload(kTagSourceInfo, &size)) {
            PayloadCopy copy(stream, size);
            CSourceInfo record;
            ReadStreamableWithLength(copy.stream.get(), &record);
            if (record.GetCaptureInfo() && record.GetCaptureInfo()->m_format == 3)
                swap = !swap;
        }
    }
    return swap;
}

std::uint32_t CRawImageFile::ReadRawData(std::uint16_t* buffer, std::uint32_t* count) {
    CTempOpen open(this, true);
    if (!IsOpen() || !count)
        return 0;
    std::uint32_t size = 0;
    if (!FindPayload(kRawData, &size)) {
        *count = 0;
        return 0;
    }
    if (!buffer) {
        *count = size / 2;
        return *count;
    }
    const std::uint32_t n = std::min(*count, size / 2);
    const bool swap = GetRawByteOrder();
    CStream* stream = FindPayload(kRawData, nullptr);
    if (!swap) {
        stream->Read(buffer, static_cast<int>(2 * n));
        *count = n;
        return n;
    }
    // Swapped straight out of the file's pages where the file can be mapped: the samples pass
    // through memory once, as a plain read's do.
    const int position = stream->GetPosition();
    if (const auto map = stream->MapForReading();
        map && position >= 0 && std::uint64_t(position) + 2 * std::uint64_t(n) <= map->GetSize()) {
        SwapSamples(map->GetData() + position, buffer, n);
        stream->Seek(position + static_cast<int>(2 * n));
        *count = n;
        return n;
    }
    // Otherwise read in pieces into a staging area placed as the file is, and swapped out of
    // it while they are still in the cache.
    const CAlignedStaging staging(std::min(n, kRawDataChunk), position);
    for (std::uint32_t done = 0; done < n;) {
        const std::uint32_t part = std::min(kRawDataChunk, n - done);
        stream->Read(staging.Samples(), static_cast<int>(2 * part));
        SwapSamples(staging.Samples(), buffer + done, part);
        done += part;
    }
    *count = n;
    return n;
}

std::int16_t CRawImageFile::WriteRawData(std::uint16_t* samples, std::uint32_t count) {
    CTempOpen open(this, false);
    if (!IsOpen() || !IsWritable() || !samples || count > 0x7FFFFFFFu / 2)
        return -1;
    const bool swap = GetRawByteOrder();
    CStream* stream = m_directory->CreateTag(kRawData, 2 * count, eTiffByte);
    if (!stream)
        return -1;
    if (!swap) {
        stream->Write(samples, static_cast<int>(2 * count));
        return open.Close();
    }
    // Swapped into a small staging area that stays in the cache, placed as the file is: the
    // caller's samples are read once and left as they were.
    const CAlignedStaging staging(std::min(count, kRawDataWriteChunk), stream->GetPosition());
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min(kRawDataWriteChunk, count - done);
        SwapSamples(samples + done, staging.Samples(), n);
        stream->Write(staging.Samples(), static_cast<int>(2 * n));
        done += n;
    }
    return open.Close();
}

CStream* CRawImageFile::CreateRawData(std::uint32_t count) {
    // The stream is only valid while the caller keeps the file open, so a closed file is refused.
    if (!IsOpen() || !IsWritable() || count > 0x7FFFFFFFu / 2)
        return nullptr;
    return m_directory->CreateTag(kRawData, 2 * count, eTiffByte);
}

std::int16_t CRawImageFile::WriteCameraData(std::uint8_t* block, std::uint32_t g, std::uint32_t size) {
    if (!block)
        return -1;
    if (g > 0 && std::uint64_t(size) >= std::uint64_t(g) + 512 && std::memcmp(block + g, "GAIN", 4) == 0) {
        const std::uint32_t version = block[g + 32] | (block[g + 33] << 8);
        const std::uint32_t length = std::uint32_t(block[g + 92]) | std::uint32_t(block[g + 93]) << 8 |
                                     std::uint32_t(block[g + 94]) << 16 | std::uint32_t(block[g + 95]) << 24;
        if (version >= 11 && version <= 49 && std::uint64_t(g) + length < size) {
            size = g + length;
            for (int i = 0; i < 4; ++i)
                block[g + 4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        }
    }
    CTempOpen open(this, false);
    if (!IsOpen() || !IsWritable() || size > 0x7FFFFFFFu)
        return -1;
    CStream* stream = m_directory->CreateTag(kTagCameraData, size, eTiffByte);
    if (!stream)
        return -1;
    stream->Write(block, static_cast<int>(size));
    return open.Close();
}

// --- image data ---

CStream* CRawImageFile::CreateImageData(std::uint32_t byteSize) {
    if (Open(false) != 0 || !IsWritable())
        return nullptr;
    return m_directory->PrepareImageData(byteSize);
}

bool CRawImageFile::SetupImageDirectory(std::uint32_t width, std::uint32_t height) {
    CTempOpen open(this, false);
    if (!IsOpen() || !IsWritable())
        return false;
    const double resolution = m_directory->GetXResolution();
    m_directory->InitImage(height, width, m_directory->GetResolutionUnit(), m_colorMode,
                           resolution >= 1 && resolution < 65536 ? static_cast<std::uint16_t>(resolution) : 72);
    const bool hasRawData = m_directory->FindTag(kRawData) != nullptr;
    return open.Close() == 0 && hasRawData;
}

std::int16_t CRawImageFile::WriteImageLines(const void* bytes, std::uint32_t size, bool first) {
    if (first) {
        if (Open(false) != 0 || !IsWritable())
            return -1;
        const std::uint64_t total = std::uint64_t(m_width) * m_height * 6;
        if (total > 0xFFFFFFFFull)
            return -1;
        m_imageDataStream = m_directory->PrepareImageData(static_cast<std::uint32_t>(total));
    }
    if (!m_imageDataStream || !IsOpen())
        return -1;
    m_imageDataStream->Write(bytes, static_cast<int>(size));
    return 0;
}

CStream* CRawImageFile::GetImageDataStream() {
    if (!IsOpen())
        return nullptr;
    std::uint32_t count = 0;
    return m_directory->GetFirstStrip(&count);
}

// --- queries ---

bool CRawImageFile::IsRaw() {
    // A card record holds raw data when its record type is one of the shot types 1 to 4; the
    // types 9 and 10 mark a camera file whose raw data could not be located.
    if (m_fileKind == eCardRecord || m_fileKind == eImageRecordFile)
        return m_cardRecord && m_cardRecord->GetRecordType() >= 1 && m_cardRecord->GetRecordType() <= 4;
    CTempOpen open(this, true);
    if (!IsOpen() || !m_directory->IsValid())
        return false;
    if (!m_directory->FindTag(kThumbNail) && !m_directory->FindTag(kTagThumbnailV3) &&
        m_directory->FindTag(kTagDngColorMatrix1)) {
        static const char* const kMakes[] = {"Leica Digital Back DMR", "Digital Back DMR", "Leica Camera AG", "K71",
                                             "Torvenmark"};
        const std::string& make = m_directory->GetMakeText();
        if (std::none_of(std::begin(kMakes), std::end(kMakes), [&](const char* m) { return make == m; }) ||
            m_directory->FindTag(kTagIPTC))
            return false;
    }
    if (m_fileKind == eDngFile) {
        CSourceInfo* source = GetSourceInfo();
        return source && source->GetCaptureInfo() && source->GetCaptureInfo()->m_ccdType <= 10;
    }
    return m_directory->GetSubIFDCount() == 0;
}

bool CRawImageFile::IsSmallRawImage() {
    CSourceInfo* source = GetSourceInfo();
    return source && source->GetKind() == 1 && m_width < 1000;
}

const std::string& CRawImageFile::GetBaseName() {
    m_baseName = m_fileSpec.GetName();
    for (const char* extension : {".ruv", ".dng", ".DNG", ".ruvr", ".RUVR"}) {
        const std::string tail(extension);
        if (m_baseName.size() > tail.size() && m_baseName.ends_with(tail)) {
            m_baseName.resize(m_baseName.size() - tail.size());
            break;
        }
    }
    return m_baseName;
}

void CRawImageFile::GetImageSize(std::uint32_t* width, std::uint32_t* height) {
    *width = m_width;
    *height = m_height;
    if (m_imageKind == 1 && m_fileKind != eCardRecord) {
        CSourceInfo* source = GetSourceInfo();
        if (source && source->GetCaptureInfo()) {
            *width = m_captureWidth = source->GetCaptureInfo()->GetOutputWidth();
            *height = m_captureHeight = source->GetCaptureInfo()->GetOutputHeight();
        }
    }
}

void CRawImageFile::GetOutputSize(std::uint32_t* width, std::uint32_t* height) {
    if ((m_fileKind == eCardRecord || m_fileKind == eImageRecordFile) && m_cardRecord) {
        *width = m_cardRecord->GetActiveWidth();
        *height = m_cardRecord->GetActiveHeight();
        return;
    }
    CSourceInfo* source = GetSourceInfo();
    if (source && source->GetCaptureInfo()) {
        *width = source->GetCaptureInfo()->GetOutputWidth();
        *height = source->GetCaptureInfo()->GetOutputHeight();
        return;
    }
    GetImageSize(width, height);
}

double CRawImageFile::EstimateOutputSize(CImageDescription* description, int colorMode) {
    if (!description)
        return 0;
    if (description->m_cropRight - description->m_cropLeft > 0 && description->m_cropBottom - description->m_cropTop > 0)
        return description->GetByteSize(colorMode);
    if (m_captureWidth == 0) {
        std::uint32_t w, h;
        GetImageSize(&w, &h);
    }
    const double pixels = m_captureWidth != 0 ? double(m_captureWidth) * m_captureHeight : double(m_width) * m_height;
    double factor;
    switch (colorMode) {
    case -1:
    case 2:
        factor = 1;
        break;
    case 0:
        factor = 3;
        break;
    case 1:
        factor = 6;
        break;
    case 3:
        factor = 0.125;
        break;
    case 4:
        factor = 4;
        break;
    case 5:
        factor = 2;
        break;
    case 6:
        factor = 8;
        break;
    default:
        factor = 1;
        break;
    }
    const double z = description->m_zoom;
    return static_cast<double>(static_cast<long long>(pixels * (z * z / 10000) * factor));
}

bool CRawImageFile::MatchesText(const std::string& text) {
    const std::string needle = AsciiLower(text);
    auto contains = [&](const std::string& haystack) { return AsciiLower(haystack).find(needle) != std::string::npos; };
    if (contains(GetBaseName()))
        return true;
    for (std::uint8_t dataset : {kIPTCByline, kIPTCCopyright, kIPTCCaption})
        if (contains(m_iptc.GetDataset(dataset, 0).GetText()))
            return true;
    for (const CTagIPTC& dataset : m_iptc.GetDatasets())
        if (dataset.GetDatasetNumber() == kIPTCKeywords && contains(dataset.GetText()))
            return true;
    return false;
}
