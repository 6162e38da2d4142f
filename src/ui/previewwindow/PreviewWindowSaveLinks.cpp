// What the application's save of a scan asks of the preview window: the current mode, the
// remembered file type and quality, the save dialog and the status text while it works.
// The camera shot's export and the JPEG conversion come with the capture flow.
#include <cstdint>
#include <memory>
#include <string>

#include <QFileInfo>

#include "camera/capture/JpegConversion.h"
#include "core/FileSpec.h"
#include "core/JpegQuality.h"
#include "core/TraceLog.h"
#include "pipeline/ImageData.h"
#include "ui/frame/PreviewBrowserLinks.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/LiveStep.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// The window state bit that has the setups combo refilled at its next refresh.
constexpr std::uint32_t kRefillBitOfSaveLinks = 0x8000000;

// The remembered-folder slot of the dialog that saves a scan to a file: it starts in the
// folder of the last save made through it (kept from one run to the next), else in the
// user's pictures folder.
constexpr int kSaveScanLocation = 8;

} // namespace

void CPreviewWindow::ShowSaveStatus(unsigned textId) {
    if (textId == 0)
        ClearStatusText();
    else
        ShowStatusText(textId);
}

void CPreviewWindow::WriteSettingToFile(const std::u16string& target) {
    IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
    if (!flow || !flow->HasCurrentFile())
        return;
    const std::string name = QFileInfo(QString::fromStdU16String(target)).fileName().toStdString();
    if (flow->StoreSettingInCurrentFile(name) != 0)
        TraceLog(kTraceAll, "CPreviewWindow::WriteSettingToFile: the setting was not stored in %s",
                 flow->GetCurrentFileSpec().GetFullPath().c_str());
}

void CPreviewWindow::RefreshAfterFileSave() {
    m_StateFlags |= kRefillBitOfSaveLinks;
    UpdateSetupCombo(false);
    IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
    if (m_pImageBrowser && flow && flow->HasCurrentFile())
        m_pImageBrowser->RefreshSavedFileEntry(flow->GetCurrentFileSpec());
}

void CPreviewWindow::RefreshScanStatus() {
    UpdateStatusFromRawFile();
}

bool CPreviewWindow::RunSaveDialog(const SSaveScanDialog& request, std::u16string& path) {
    if (m_saveDialog)
        return m_saveDialog(request, path);
    // The program's save dialog: a name typed without an extension takes the chosen type's.
    // It has no parent widget: a run disables its parent, and a dialog inside the disabled
    // window would open disabled too (exec keeps it modal).
    const std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(
        QString::fromStdU16String(request.defaultName), false, QString::fromStdString(request.defaultExtension),
        OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING,
        QString::fromStdString(request.filter), nullptr, kSaveScanLocation, QString::fromStdU16String(request.title)));
    if (!dialog || dialog->DoModal() != 1 || dialog->GetPathName().isEmpty())
        return false;
    path = dialog->GetPathName().toStdU16String();
    return true;
}

int CPreviewWindow::AskJpegQuality(int quality) {
    // The program's JPEG quality question (the stored quality without one, or once the user
    // stopped it).
    return ::AskJpegQuality(static_cast<std::int16_t>(quality), ToWindowHandle(this));
}

int CPreviewWindow::GetCaptureSourceKind() {
    return GetPreviewCaptureFlow()->GetFileKind();
}

std::u16string CPreviewWindow::GetCurrentFilePath() {
    // A temporary shot has a marker, not a name, to offer.
    IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
    if (!flow || !flow->HasCurrentFile())
        return {};
    const CFileSpec file = flow->GetCurrentFileSpec();
    return file.IsTempFile() ? std::u16string() : QString::fromStdString(file.GetFullPath()).toStdU16String();
}

int CPreviewWindow::ExportCurrentShot(const CFileSpec& target, int quality) {
    IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
    // A camera file's export is a save task, which stores its setting when it is done.
    const bool scanFile = flow->GetFileKind() == kCaptureFileScan;
    const int result = flow->ExportCurrentFile(target, quality);
    // A raw scan file is saved at once by the file scanner's final scan: what follows a
    // saved scan of the file follows it.
    if ((result == 0 || result == CImageData::kStatusEndOfData) && scanFile) {
        WriteSettingToFile(QString::fromStdString(target.GetFullPath()).toStdU16String());
        RefreshAfterFileSave();
        RefreshScanStatus();
    }
    return result;
}

void CPreviewWindow::AddShotMetadata(CImageFileDirectory& directory) {
    GetPreviewCaptureFlow()->WriteIPTCToDirectory(&directory);
}

bool CPreviewWindow::ConvertTIFFToJPEG(const CFileSpec& tiff, const CFileSpec& jpeg, int quality) {
    // Half a second and more for a large scan, with nothing to report: the windows go on
    // answering meanwhile.
    std::int16_t result = 1;
    RunKeepingWindowsLive([&] { result = ::ConvertTIFFToJPEG(tiff, jpeg, quality, 0); });
    return result == 0;
}
