// The capture flow's file names, side files and the image settings it writes into raw files.
#include "camera/capture/CaptureFlow.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

#include "camera/capture/CaptureFileNames.h"
#include "camera/capture/JpegConversion.h"
#include "camera/capture/ThumbnailHandler.h"
#include "core/FinalFile.h"
#include "core/Mutex.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/Preferences.h"
#include "settings/ScanRuvoPreferences.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr const char* kFinalTIFFFolderName = "Final TIFFs";
constexpr const char* kDefaultCaptureBaseName = "Scan";
constexpr const char* kRawFileExtension = ".ruv";
constexpr std::uint32_t kFileTypeTIFF = 0x54494646; // 'TIFF'
constexpr std::uint32_t kCreator8BIM = 0x3842494D;  // '8BIM'

std::filesystem::path PathOf(const CFileSpec& spec) {
    return std::filesystem::path(spec.GetFullPath());
}

// The folder a CFileSpec names: the whole CFileSpec when its name is empty or it
// is a folder, else the folder of the file it names.
CFileSpec FolderOf(const CFileSpec& spec) {
    std::error_code error;
    if (spec.GetName().empty() || std::filesystem::is_directory(PathOf(spec), error))
        return spec;
    CFileSpec folder = spec;
    folder.SetName("");
    folder.SetPath(PathOf(spec).parent_path().string());
    return folder;
}

} // namespace

int CCaptureFlow::GetTempFileMode() const {
    if (m_captureToTemporary)
        return 0;
    const CImageCorrection* correction = m_imageData ? m_imageData->GetCorrection() : nullptr;
    return correction && correction->m_temporaryMode ? 2 : 1;
}

bool CCaptureFlow::FileExists(const CFileSpec& spec) const {
    std::error_code error;
    return std::filesystem::exists(PathOf(spec), error);
}

std::string CCaptureFlow::GetCaptureBaseName() {
    CScanRuvoPreferences* ruvo = m_preferences ? m_preferences->GetScanRuvoPreferences() : nullptr;
    const std::string name = ruvo ? ruvo->GetFileName() : std::string();
    return IsPlainBaseName(name) ? name : std::string(kDefaultCaptureBaseName);
}

CFileSpec& CCaptureFlow::MakeNewCaptureFileSpec(CFileSpec& spec) {
    spec = m_captureFolder;
    const std::string base = GetCaptureBaseName();
    std::int32_t highest = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(PathOf(m_captureFolder), error), end; !error && it != end;
         it.increment(error)) {
        CFileSpec listed;
        listed.SetName(it->path().filename().string());
        highest = std::max(highest, CaptureSequenceNumber(listed.GetDisplayName(false), base));
    }
    // A folder holding number 2147483647 has no next number; the highest one is reused
    // rather than wrapping to a negative one.
    const std::int32_t next = highest < 0x7FFFFFFF ? highest + 1 : highest;
    spec.AppendToName(MakeCaptureFileName(base, next));
    return spec;
}

CFileSpec& CCaptureFlow::GetFinalTIFFFolder(CFileSpec& spec) {
    spec = m_captureFolder;
    spec.AppendToName(kFinalTIFFFolderName);
    std::error_code error;
    std::filesystem::create_directories(PathOf(spec), error);
    return spec;
}

CFileSpec& CCaptureFlow::MakeFinalTIFFSpec(CFileSpec& spec, const std::string& name) {
    GetFinalTIFFFolder(spec);
    spec.AppendToName(MakeFinalTIFFName(name));
    return spec;
}

bool CCaptureFlow::MakeCloneFileSpec(const CFileSpec& source, CFileSpec& spec) {
    if (m_clonesFolder.GetFullPath().empty())
        return false;
    const std::string base = source.GetDisplayName(false);
    if (!IsPlainBaseName(base))
        return false;
    for (std::string name = "c" + base; name.size() < kCloneNameLimit; name = NextCloneName(name)) {
        spec = m_clonesFolder;
        spec.AppendToName(name + kRawFileExtension);
        if (!FileExists(spec))
            return true;
    }
    return false;
}

CFileSpec CCaptureFlow::MakePreviewFileSpec(const CFileSpec& raw, const CFileSpec& target) {
    CFileSpec spec = FolderOf(target);
    spec.SetType(kFileTypeTIFF);
    spec.SetCreator(kCreator8BIM);
    spec.AppendToName(MakePreviewFileName("", raw.GetDisplayName(false)));
    return spec;
}

namespace {
// The entry of an embedded ICC profile (of type undefined), and a raw file's profile entry.
constexpr std::uint16_t kPreviewFileIccTag = 34675;
constexpr std::uint16_t kPreviewFileUndefinedType = 7;
constexpr std::uint16_t kPreviewFileProfileTag = 50458;
} // namespace

int CCaptureFlow::WritePreviewFile(const CFileSpec& rawSpec, const CFileSpec& target, int first, int second) {
    (void)first;
    (void)second;
    if (gStreamFactory == nullptr)
        return 0;
    CRawImageFile raw(rawSpec);
    CRawImageFile::CTempOpen open(&raw, true);
    CImageFileDirectory* main = raw.GetDirectory();
    CImageFileDirectory* preview = main != nullptr ? main->GetNext() : nullptr;
    if (preview == nullptr)
        return 0;
    const CFileSpec spec = MakePreviewFileSpec(rawSpec, target);
    // Written beside its name and put in place when whole.
    CFinalFile finalFile(spec);
    std::unique_ptr<CStream> stream(finalFile.OpenStream());
    if (!stream)
        return 0;
    stream->SetLength(0);
    auto root = std::make_unique<CImageFileDirectory>(stream.get(), preview);
    // The profile: the RGB working profile, or for a file without a profile entry the input
    // profile its current setting names.
    std::string profileName;
    if (CImageCorrection* correction = m_imageData != nullptr ? m_imageData->GetCorrection() : nullptr)
        profileName = correction->GetRGBProfile().GetName();
    if (main->FindTag(kPreviewFileProfileTag) == nullptr)
        if (CImageSetting* setting = raw.GetCurrentSetting())
            if (const CImageCorrection* correction = setting->GetImageCorrection();
                correction != nullptr && !correction->GetInputProfile().GetName().empty())
                profileName = correction->GetInputProfile().GetName();
    const std::vector<std::uint8_t> profile = ReadProfileFolderProfile(profileName);
    if (!profile.empty())
        root->SetTagValues(kPreviewFileIccTag, static_cast<std::uint32_t>(profile.size()), kPreviewFileUndefinedType,
                           profile.data());
    raw.ReadIPTC();
    CIPTCHandler iptc = raw.GetIPTCHandler();
    iptc.WriteToDirectory(root.get());
    raw.ExportMetadata(root.get());
    const bool written = root->WriteAll();
    root.reset();
    stream.reset();
    if (written)
        finalFile.Commit();
    return 0;
}

int CCaptureFlow::GetFilmCurveType() {
    // A scan made after a shot keeps that shot's record here: only a camera shot has a curve.
    const CRawCaptureInfo* capture = m_sourceKind == kSourceCamera && m_sourceInfoCopy != nullptr
                                         ? m_sourceInfoCopy->GetCaptureInfo()
                                         : nullptr;
    return capture != nullptr ? capture->GetFilmCurveKind() : 2;
}

void CCaptureFlow::SetDefaultIPTC(CRawImageFile* raw, CCaptureFlow* flow) {
    if (!raw || !flow)
        return;
    CPreferences* preferences = flow->GetFlowPreferences();
    // The preferences and file names are UTF-8; IPTC texts are stored in Windows-1252.
    const std::string copyright = Utf8ToIPTCText(preferences ? preferences->GetCopyright() : "");
    const std::string byline = Utf8ToIPTCText(preferences ? preferences->GetByline() : "");
    for (const CTagIPTC& dataset : MakeDefaultIPTCDatasets(copyright, byline,
                                                           Utf8ToIPTCText(raw->GetFileSpec().GetDisplayName(false)),
                                                           flow->GetCurrentDate(), flow->GetTimeZoneOffset()))
        raw->SetIPTCValue(dataset);
    raw->WriteIPTC();
}

void CCaptureFlow::AddInitialSetting(CRawImageFile* raw, int mode) {
    if (!raw || !m_imageData)
        return;
    CImageSetting* setting = m_imageData->MakeImageSetting(nullptr, nullptr, nullptr);
    if (!setting)
        return;
    std::string name = m_imageData->GetCurrentSetupName();
    if (m_imageData->IsSetupModified())
        name += "+";
    setting->SetName(name);
    if (mode == 0) {
        if (CImageDescription* description = setting->GetImageDescription()) {
            description->m_cropLeft = description->m_cropRight = 0;
            description->m_cropTop = description->m_cropBottom = 0;
            description->m_resolution = 300;
            description->m_zoom = 100;
        }
    }
    const CDateTime now = GetCurrentDate();
    setting->SetCreated(now);
    setting->SetModified(now);
    raw->SetCreationTime(now);
    raw->AddSetting(setting);
    if (raw->GetCurrentSettingIndex() != 0)
        raw->InvalidateCachedThumbnail();
    raw->SetCurrentSetting(0);
    if (mode == 1) {
        std::int16_t level = m_preferences ? m_preferences->GetDefaultApprovalLevel() : 0;
        if (level == 3) {
            level = 0;
            m_exposureRatingPending = true;
        }
        // A level the shot already carries is its own and stays; otherwise SetApprovalLevel
        // writes the default into the file's source record and saves it.
        const CSourceInfo* source = raw->GetSourceInfo();
        if (source == nullptr || source->GetApprovalLevel() == 0)
            raw->SetApprovalLevel(level);
    }
}

int CCaptureFlow::WriteSettingToFile(CFileSpec file, const std::string& name, CImageCorrection* correction,
                                     CImageDescription* description, bool makeCurrent, bool refreshView) {
    // Opening for writing would create a missing file.
    if (!m_imageData || !FileExists(file))
        return -1;
    // The image list's object of the file, so that the list holds what the file now holds; one
    // of this call's own when the list does not hold the file.
    CRawImageFile* raw = m_thumbnailHandler != nullptr ? m_thumbnailHandler->FindImage(file, true) : nullptr;
    std::unique_ptr<CRawImageFile> own;
    if (raw == nullptr) {
        own = std::make_unique<CRawImageFile>(file);
        raw = own.get();
    }
    if (!raw->IsRaw())
        return -1;
    CMutexProtector lock(GetFileLock());
    if (raw->Open(false) != 0)
        return -1;
    int result = -1;
    if (CImageSetting* setting = m_imageData->MakeImageSetting(correction, nullptr, description)) {
        if (CImageDescription* own = setting->GetImageDescription())
            own->m_captureType = static_cast<std::uint32_t>(m_captureMode);
        CFileSpec named;
        named.SetName(name);
        setting->SetName(raw->MakeUniqueSettingName(named.GetDisplayName(false)));
        const CDateTime now = GetCurrentDate();
        setting->SetCreated(now);
        setting->SetModified(now);
        raw->LoadMetadata();
        const std::int32_t index = raw->AddSetting(setting);
        if (index >= 0) {
            raw->SetCurrentSetting(index);
            raw->RenderPreview(setting->GetImageDescription(), m_imageData, setting->GetImageCorrection(), true);
            if (makeCurrent)
                m_flowSettingIndex = index;
            result = 0;
        }
    }
    if (raw->Save() != 0)
        result = -1;
    raw->Close();
    // The list's entry shows the new setting; with refresh the preview follows when the
    // list's current file is the flow's.
    if (m_thumbnailHandler != nullptr) {
        m_thumbnailHandler->RefreshImage(file);
        if (refreshView && !m_currentFile.GetName().empty() &&
            m_thumbnailHandler->GetCurrentImageSpec() == m_currentFile)
            InvalidatePreview();
    }
    return result;
}

std::int32_t CCaptureFlow::GetRebuildFactor(std::int32_t width, std::int32_t height) {
    return std::max(width, height) / 800 + 1;
}

float CCaptureFlow::ComputeExposureScore(double exposureValue, int exposureLevel) {
    const int percent = exposureLevel * 100 / 255;
    if (exposureValue > 0) {
        const double score = std::pow(exposureValue, 1.0 / 7.0) * 20.0 + 0.8;
        if (score > 0.9)
            return static_cast<float>(score);
    }
    return static_cast<float>(percent * 0.9 / 100.0);
}

float CCaptureFlow::GetExposureScore() const {
    if (m_imageData == nullptr)
        return 0.0f;
    return ComputeExposureScore(static_cast<double>(m_imageData->GetTopBinShare()), m_imageData->GetPeakLevel());
}

bool CCaptureFlow::RateExposure() {
    if (!m_exposureRatingPending)
        return false;
    const bool current = !m_currentFile.GetName().empty();
    CRawImageFile* file =
        m_thumbnailHandler != nullptr && current ? m_thumbnailHandler->FindImage(m_currentFile, true) : nullptr;
    // Without an image list that holds it the shot itself is rated.
    std::unique_ptr<CRawImageFile> own;
    if (file == nullptr && current) {
        own = std::make_unique<CRawImageFile>(m_currentFile);
        if (own->Open(false) == 0)
            file = own.get();
    }
    const bool flagged = RateExposure(file, GetExposureScore());
    if (own != nullptr && own->IsOpen())
        own->Close();
    if (!flagged)
        return false;
    if (m_thumbnailHandler != nullptr)
        m_thumbnailHandler->RefreshImage(m_currentFile);
    return true;
}

bool CCaptureFlow::RateExposure(CRawImageFile* file, float score) {
    if (!m_exposureRatingPending)
        return false;
    m_exposureRatingPending = false;
    if (!file || (score >= 0.75f && score <= 0.9f))
        return false;
    CMutexProtector lock(GetFileLock());
    return file->SetApprovalLevel(1) == 0;
}
