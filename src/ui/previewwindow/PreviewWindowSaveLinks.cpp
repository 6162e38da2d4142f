// What the application's save of a scan asks of the preview window: the current mode, the
// remembered file type and quality, the save dialog and the status text while it works.
// The camera shot's export and the JPEG conversion come with the capture flow.
#include <QFileDialog>

#include "core/TraceLog.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

void TraceSaveLinkNotAvailable(const char* handler) {
    TraceLog(kTraceAll, "CPreviewWindow::%s: nothing to do yet", handler);
}

// "Tiff Files (*.tif)|*.tif|Jpeg Files (*.jpg)|*.jpg||" as the file dialog's filter list.
QString SaveDialogFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList names;
    for (int i = 0; i < parts.size(); i += 2)
        names << parts[i];
    return names.join(QStringLiteral(";;"));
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
    const QString chosen = QFileDialog::getSaveFileName(this, QString::fromStdU16String(request.title),
                                                        QString::fromStdU16String(request.defaultName),
                                                        SaveDialogFilter(request.filter));
    if (chosen.isEmpty())
        return false;
    path = chosen.toStdU16String();
    return true;
}

int CPreviewWindow::GetCaptureSourceKind() {
    return GetPreviewCaptureFlow()->GetFileKind();
}

int CPreviewWindow::ExportCurrentShot(const CFileSpec& target, int quality) {
    return GetPreviewCaptureFlow()->ExportCurrentFile(target, quality);
}

bool CPreviewWindow::ConvertTIFFToJPEG(const CFileSpec&, const CFileSpec&, int) {
    TraceSaveLinkNotAvailable("ConvertTIFFToJPEG");
    return false;
}
