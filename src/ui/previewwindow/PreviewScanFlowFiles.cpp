// The window's own flow opening a file: the file scanner reads the image, and the image
// settings stored in a raw scan file are offered to the setups.
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageData.h"
#include "scanner/ScannerTIFF.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// The "none" index of a file setting: it only asks whether the file has settings at all.
constexpr int kNoSettingIndex = -1001;

} // namespace

CPreviewScanFlow::CPreviewScanFlow(CPreviewWindow& window) : m_window(window) {}

CPreviewScanFlow::~CPreviewScanFlow() = default;

void CPreviewScanFlow::CloseCurrentFile() {
    m_file = CFileSpec();
    m_rawFile.reset();
    m_settingIndex = -1;
    m_kind = kCaptureFileNone;
}

bool CPreviewScanFlow::SwitchToFile(const CFileSpec& file, int openArg, int, bool& rawFrameData) {
    rawFrameData = false;
    if (!m_window.OpenCaptureFile(file, openArg, false))
        return false;
    m_file = file;
    m_kind = kCaptureFileScan;
    m_rawFile = std::make_unique<CRawImageFile>(file);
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

int CPreviewScanFlow::ExportCurrentFile(const CFileSpec& target, int) {
    CImageData* data = m_window.GetImageData();
    if (!HasCurrentFile() || !data || !data->GetFileSource() ||
        data->GetCurrentSource() != static_cast<CScanner*>(data->GetFileSource()))
        return 1;
    return data->ScanToFile(target);
}
