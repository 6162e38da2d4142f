// What the application's save of a scan asks of the preview window: the current mode, the
// remembered file type and quality, the save dialog and the status text while it works.
// The camera shot's export and the JPEG conversion come with the capture flow.
#include <memory>

#include <QDir>
#include <QFileInfo>

#include "camera/capture/JpegConversion.h"
#include "core/JpegQuality.h"
#include "core/TraceLog.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/LiveStep.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

void TraceSaveLinkNotAvailable(const char* handler) {
    TraceLog(kTraceAll, "CPreviewWindow::%s: nothing to do yet", handler);
}

// The folder of the last file saved in this run.
QString& LastSaveFolder() {
    static QString folder;
    return folder;
}

// Where the dialog starts: a name with a folder of its own as it is; a bare name in the
// folder of the last save, else in the user's pictures folder, else in the home folder,
// never in the folder the program was started from.
QString SaveDialogStart(const QString& name) {
    if (QFileInfo(name).isAbsolute())
        return name;
    QString folder = LastSaveFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = DefaultDialogFolder();
    return name.isEmpty() ? folder : QDir(folder).filePath(name);
}

} // namespace

void CPreviewWindow::ShowSaveStatus(const std::u16string& text) {
    if (text.empty())
        ClearStatusText();
    else
        TraceLog(kTraceAll, "CPreviewWindow::ShowSaveStatus: %s", QString::fromStdU16String(text).toUtf8().constData());
}

void CPreviewWindow::RefreshAfterFileSave() {
    TraceSaveLinkNotAvailable("RefreshAfterFileSave");
}

void CPreviewWindow::RefreshScanStatus() {
    TraceSaveLinkNotAvailable("RefreshScanStatus");
}

bool CPreviewWindow::RunSaveDialog(const SSaveScanDialog& request, std::u16string& path) {
    if (m_saveDialog)
        return m_saveDialog(request, path);
    // The program's save dialog: a name typed without an extension takes the chosen type's.
    // It has no parent widget: a run disables its parent, and a dialog inside the disabled
    // window would open disabled too (exec keeps it modal).
    const std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(
        SaveDialogStart(QString::fromStdU16String(request.defaultName)), false, QString::fromStdString(request.defaultExtension),
        OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_EXPLORER, QString::fromStdString(request.filter), nullptr, -1,
        QString::fromStdU16String(request.title)));
    if (!dialog || dialog->DoModal() != 1 || dialog->GetPathName().isEmpty())
        return false;
    path = dialog->GetPathName().toStdU16String();
    LastSaveFolder() = QFileInfo(dialog->GetPathName()).absolutePath();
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
    return GetPreviewCaptureFlow()->ExportCurrentFile(target, quality);
}

bool CPreviewWindow::ConvertTIFFToJPEG(const CFileSpec& tiff, const CFileSpec& jpeg, int quality) {
    // Half a second and more for a large scan, with nothing to report: the windows go on
    // answering meanwhile.
    std::int16_t result = 1;
    RunKeepingWindowsLive([&] { result = ::ConvertTIFFToJPEG(tiff, jpeg, quality, 0); });
    return result == 0;
}
