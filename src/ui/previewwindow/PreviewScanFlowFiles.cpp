// The window's own flow opening a file: the file scanner reads the image, and the image
// settings stored in a raw scan file are offered to the setups. A camera's raw file is made
// the current picture of the application's camera capture flow, which develops its stored
// preview into the image data; this flow then knows it as its open file of the camera kind.
#include <filesystem>
#include <system_error>

#include "camera/capture/Camera.h"
#include "camera/capture/JpegConversion.h"
#include "camera/commands/CameraHW.h"
#include "platform/StringConversions.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageData.h"
#include "platform/TempFolder.h"
#include "scanner/ScannerTIFF.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/SaveScan.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// The "none" index of a file setting: it only asks whether the file has settings at all.
constexpr int kNoSettingIndex = -1001;
// The source kind of a camera shot in a raw file's source record.
constexpr std::int32_t kCameraSourceKind = 1;

bool IsCameraRawFile(const CFileSpec& file) {
    CRawImageFile raw(file);
    if (!raw.IsRaw())
        return false;
    const CSourceInfo* source = raw.GetSourceInfo();
    return source && source->GetKind() == kCameraSourceKind;
}

} // namespace

CPreviewScanFlow::CPreviewScanFlow(CPreviewWindow& window) : m_window(window) {}

CPreviewScanFlow::~CPreviewScanFlow() = default;

void CPreviewScanFlow::CloseCurrentFile() {
    ReleaseCameraFile(false);
    m_file = CFileSpec();
    m_rawFile.reset();
    *m_iptc = CIPTCHandler();
    m_settingIndex = -1;
    m_kind = kCaptureFileNone;
}

void CPreviewScanFlow::RenameOpenFile(const CFileSpec& file) {
    if (!HasCurrentFile())
        return;
    m_file = file;
    if (m_rawFile)
        m_rawFile->SetFileSpec(file);
}

void CPreviewScanFlow::ReleaseCameraFile(bool always) {
    // The camera flow forgets a picture the window no longer shows (its last shot, or the
    // camera file this flow closes), so that its preview size and current file do not
    // outlive the switch to another file.
    if (!always && m_kind != kCaptureFileCamera)
        return;
    if (CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow())
        if (!camera->GetCurrentFile().GetName().empty() && (always || camera->GetCurrentFile() == m_file))
            camera->ClearCurrentFile();
}

bool CPreviewScanFlow::SwitchToCameraFile(const CFileSpec& file, int openArg) {
    CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow();
    if (!camera)
        return false;
    // A file the camera flow still holds as its picture is read again: the preview buffer
    // may show another file since.
    if (!camera->GetCurrentFile().GetName().empty() && camera->GetCurrentFile() == file)
        camera->ClearCurrentFile();
    bool smallFile = false;
    if (!camera->SwitchToFile(file, openArg < 0 ? -1 : openArg, true, smallFile))
        return false;
    return AdoptCameraFile();
}

int CPreviewScanFlow::PollFullImageState() {
    if (CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow())
        return camera->StepFullImage();
    return StepFullImage();
}

bool CPreviewScanFlow::GetCaptureProgress(float& fraction) {
    if (CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow())
        return camera->GetCurrentFileCaptureProgress(fraction);
    return GetCurrentFileCaptureProgress(fraction);
}

void CPreviewScanFlow::ProcessTempFiles() {
    if (CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow())
        camera->AdoptTemporaryShots();
}

void CPreviewScanFlow::StopBackgroundReader() {
    CCaptureFlow::StopBackgroundReader();
    if (CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow())
        camera->StopBackgroundReader();
}

bool CPreviewScanFlow::IsBackConnected() {
    CAppCaptureFlow* flow = m_window.GetInstalledCaptureFlow();
    CCamera* camera = flow ? flow->GetCamera() : nullptr;
    CCameraHW* back = camera ? camera->GetHW() : nullptr;
    return back && back->IsConnected() != nullptr;
}

const CBitMap32Buffer* CPreviewScanFlow::GetAuxiliaryPlane() {
    if (m_kind != kCaptureFileCamera || !HasCurrentFile())
        return nullptr;
    // Only while the camera flow's picture is still this file: its mask is that file's.
    CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow();
    if (!camera || camera->GetCurrentFile().GetName().empty() || !(camera->GetCurrentFile() == m_file))
        return nullptr;
    return camera->GetBurnOutBitmap();
}

CFileSpec CPreviewScanFlow::GetCompletedFullImageFile() {
    if (CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow())
        return camera->GetDevelopingFileSpec();
    return GetDevelopingFileSpec();
}

bool CPreviewScanFlow::AdoptCameraFile() {
    CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow();
    if (!camera || camera->GetCurrentFile().GetName().empty())
        return false;
    const CFileSpec file = camera->GetCurrentFile();
    m_file = file;
    m_kind = kCaptureFileCamera;
    m_rawFile = std::make_unique<CRawImageFile>(file);
    m_settingIndex = camera->GetCurrentSettingIndex();
    if (m_settingIndex < 0 && m_rawFile->GetSettingCount() > 0)
        m_settingIndex = 0;
    return true;
}

bool CPreviewScanFlow::SwitchToFile(const CFileSpec& file, int openArg, int, bool& rawFrameData) {
    rawFrameData = false;
    if (IsCameraRawFile(file))
        return SwitchToCameraFile(file, openArg);
    if (!m_window.OpenCaptureFile(file, openArg, false))
        return false;
    ReleaseCameraFile(true);
    m_file = file;
    m_kind = kCaptureFileScan;
    m_rawFile = std::make_unique<CRawImageFile>(file);
    *m_iptc = m_rawFile->GetIPTCHandler();
    m_settingIndex = m_rawFile->GetSettingCount() > 0 ? m_rawFile->GetCurrentSettingIndex() : -1;
    if (m_settingIndex < 0 && m_rawFile->GetSettingCount() > 0)
        m_settingIndex = 0;
    return true;
}

bool CPreviewScanFlow::HasSetting(int index) {
    if (!m_rawFile)
        return false;
    if (index == kNoSettingIndex)
        return true;
    if (index == -1)
        index = m_settingIndex;
    return index >= 0 && index < m_rawFile->GetSettingCount();
}

CImageSetting* CPreviewScanFlow::GetCurrentImageSetting(int index) {
    if (!m_rawFile)
        return nullptr;
    if (index == -1)
        index = m_settingIndex;
    if (index < 0 || index >= m_rawFile->GetSettingCount())
        return nullptr;
    return m_rawFile->GetSetting(index);
}

void CPreviewScanFlow::WriteIPTCToDirectory(CImageFileDirectory* directory) {
    if (!HasCurrentFile())
        return;
    if (m_kind == kCaptureFileCamera) {
        if (CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow())
            camera->WriteIPTCToDirectory(directory);
        return;
    }
    CCaptureFlow::WriteIPTCToDirectory(directory);
}

int CPreviewScanFlow::StoreSettingInCurrentFile(const std::string& name) {
    if (!HasCurrentFile())
        return -1;
    SetFlowImageData(m_window.GetImageData());
    const int result = WriteSettingToFile(m_file, name, nullptr, nullptr, false, false);
    // The setups offer what the file now holds.
    if (result == 0)
        m_rawFile = std::make_unique<CRawImageFile>(m_file);
    return result;
}

int CPreviewScanFlow::StoreCurrentSettingInCurrentFile() {
    if (!HasCurrentFile())
        return -1;
    if (m_kind == kCaptureFileCamera) {
        CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow();
        return camera && camera->GetCurrentFile() == m_file ? camera->StoreCurrentSetting() : -1;
    }
    SetFlowImageData(m_window.GetImageData());
    CRawImageFile raw(m_file);
    const int result = StoreCurrentSettingIn(raw);
    if (result == 0)
        m_rawFile = std::make_unique<CRawImageFile>(m_file);
    return result;
}

int CPreviewScanFlow::ExportCurrentFile(const CFileSpec& target, int quality) {
    // A camera file is developed from its raw data by the capture flow's export: a save task
    // with the working image's current setting (the JPEG quality for a ".jpg" target).
    if (m_kind == kCaptureFileCamera) {
        CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow();
        if (!HasCurrentFile() || !camera || !camera->GetTaskManager())
            return 1;
        return camera->QueueSaveFromRaw(nullptr, target, m_file, false, false, static_cast<std::int16_t>(quality)) == 0
                   ? 0
                   : 1;
    }
    CImageData* data = m_window.GetImageData();
    if (!HasCurrentFile() || !data || !data->GetFileSource() ||
        data->GetCurrentSource() != static_cast<CScanner*>(data->GetFileSource()))
        return 1;
    // The written TIFF takes the open file's metadata before it is kept or converted.
    if (SaveFileTypeOf(Utf8StringToWide(target.GetFullPath())) != eSaveFileJPEG) {
        const int result = data->ScanToFile(target);
        if (result == 0 || result == CImageData::kStatusEndOfData)
            AddShotMetadataToFile(m_window, target.GetFullPath());
        return result;
    }
    // A JPEG is the file's TIFF rendering, converted; the TIFF lives in the process's own
    // temporary folder and goes when the conversion is over.
    const std::string folder = GetProcessTempFolder();
    if (folder.empty())
        return 1;
    CFileSpec tiff;
    tiff.SetPath(folder);
    tiff.SetName("QVTempExport.tif");
    int result = data->ScanToFile(tiff);
    if (result == 0)
        AddShotMetadataToFile(m_window, tiff.GetFullPath());
    if (result == 0)
        result = ::ConvertTIFFToJPEG(tiff, target, quality, 0) == 0 ? 0 : 1;
    std::error_code error;
    std::filesystem::remove(tiff.GetFullPath(), error);
    return result;
}
