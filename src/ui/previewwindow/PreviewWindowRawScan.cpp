// The preview window's scans into raw scan files: the device, the target folder (a numbered
// job folder when the preferences ask for one) and the image list are prepared, the capture
// flow scans with the imaging counter raised and the monitor-profile poll suspended, and
// failures are reported in the words of the scan-to-file road.
#include <climits>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include <QAbstractButton>
#include <QString>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/StreamFactory.h"
#include "core/TraceLog.h"
#include "devices/Device.h"
#include "pipeline/ImageData.h"
#include "platform/FrameworkException.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerSCSI.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "settings/ScanRuvoPreferences.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/PreviewServiceLinks.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/RemoteDispatch.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/ScopeCleanup.h"

namespace {

constexpr unsigned kRawScanFailedText = 41746;
constexpr unsigned kRawScanWhileScanningText = 41772;
constexpr unsigned kRawScanReasonText = 41761;
constexpr unsigned kRawScanOutOfMemoryText = 41787;
constexpr unsigned kRawScanUnknownFailureText = 41788;
constexpr unsigned kRawScanDoneText = 41936;
constexpr unsigned kRawScanCancelledText = 41677;
constexpr int kRawScanCancelled = 1;
// A frame scanned with a warning: its file is written.
constexpr int kRawScanWarning = 8;
constexpr std::uint32_t kRawScanRunningFlag = 0x10000;
constexpr std::uint32_t kChangingControlsFlag = 0x800000;
constexpr int kRawScanWorkState = 0x10000;
constexpr int kRawScanSourceMode = 1;
constexpr int kRawScanCommandControl = 32773;

// A job name makes one folder inside the job folder: no separators, no "..", no control
// characters and valid UTF-8 only.
bool IsSafeJobName(const std::u16string& name) {
    if (name.empty() || name.find(u"..") != std::u16string::npos)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        // U+FFFD stands where the name's UTF-8 was invalid.
        if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == 0xFFFD)
            return false;
        // A lone surrogate is what invalid UTF-8 leaves behind.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

bool IsExistingFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(std::filesystem::path(path), error);
}

std::string WithTrailingSeparator(std::string path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

CScanRuvoPreferences* RawScanPreferences() {
    CPreferencesPC* preferences = GetAppPreferences();
    return preferences ? preferences->GetScanRuvoPreferences() : nullptr;
}

// "Ruvo scan failed!", the file being scanned and the reason, as the report shows them.
QString RawScanFailureText(const std::string& file, const QString& reason) {
    QString text = ResourceQString("Ruvo scan failed!", kRawScanFailedText);
    if (!file.empty())
        text += QLatin1Char(' ') + ResourceQString("while scanning", kRawScanWhileScanningText) +
                QLatin1Char(' ') + QString::fromStdString(file);
    if (!reason.isEmpty())
        text +=
            QLatin1Char('\n') + ResourceQString("Reason:", kRawScanReasonText) + QLatin1Char(' ') + reason;
    return text;
}

// The report of the exception being handled; `file` is the file the flow was writing.
QString RawScanExceptionText(const std::string& file, const char* source, int line) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return ResourceQString("Out of memory !. You should properly quit Vantrel asap.",
                               kRawScanOutOfMemoryText);
    } catch (const CMemoryException&) {
        return ResourceQString("Out of memory !. You should properly quit Vantrel asap.",
                               kRawScanOutOfMemoryText);
    } catch (const CFileException& error) {
        return RawScanFailureText(file, QString::fromUtf8(error.what()));
    } catch (const CFrameworkException& error) {
        return RawScanFailureText(file, QString::fromStdString(error.GetDescription()));
    } catch (const std::exception& error) {
        return RawScanFailureText(file, QString::fromUtf8(error.what()));
    } catch (...) {
        return ResourceQString("Failure: caught an unknown exception.", kRawScanUnknownFailureText) +
               QString::asprintf("%s in File:%s at Line:%d\n", "", source, line);
    }
}

} // namespace

CFileSpec CPreviewWindow::MakeRawScanJobFolder() {
    CFileSpec result;
    CScanRuvoPreferences* preferences = RawScanPreferences();
    // The image list has no folder before the session's first scan: the job folder does not
    // wait for one, else the first job-folder scan of every session would scan nothing.
    if (!preferences || !GetPreviewCaptureFlow())
        return result;
    const std::u16string jobName = preferences->GetJobNameW();
    const std::string base = WithTrailingSeparator(preferences->GetJobFolder().GetFullPath());
    if (!IsSafeJobName(jobName) || !IsExistingFolder(base))
        return result;
    const std::string name = preferences->GetJobName();
    int highest = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(base), error))
        if (entry.is_directory(error))
            UpdateMaxNumberSuffix(entry.path().filename().string(), name, highest);
    char number[24];
    std::snprintf(number, sizeof number, " %03lld", static_cast<long long>(highest) + 1);
    const std::string folder = base + name + number + "/";
    if (folder.size() > 259)
        return result;
    if (!(gStreamFactory ? gStreamFactory->CreateFolder(CFileSpec(folder)) : false))
        std::filesystem::create_directories(std::filesystem::path(folder), error);
    if (!IsExistingFolder(folder))
        return result;
    result.SetPath(folder);
    return result;
}

void CPreviewWindow::ShowRawScanFolderInBrowser(const CFileSpec& folder) {
    IAppLink* app = GetAppLink();
    IIconViewerLink* view = app ? app->GetBrowserView(false) : nullptr;
    if (!view || folder.GetFullPath().empty())
        return;
    const std::string shownPath = view->GetShownFolder();
    if (shownPath.empty())
        return;
    CFileSpec shown;
    shown.SetPath(WithTrailingSeparator(shownPath));
    if (shown == folder)
        return;
    // The browser's list is read again from the new folder, and the files the scan writes
    // join it as they come.
    view->ShowFolder(folder.GetPath());
    if (auto* browser = dynamic_cast<IBrowserWindowLink*>(app->GetBrowserWindow(false)))
        browser->UpdateLocationCombo(true, false, true);
}

int CPreviewWindow::RunRawScan(std::u16string& errors, bool first, bool second) {
    // No pick ghost stays drawn over the window while the scan runs.
    ClearPreviewDragGhost();
    CImageData* data = GetImageData();
    IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
    if (IsAppQuitting() || !flow || !data || !m_pPreview)
        return 0;
    m_pPreview->ClearSetupStates();
    if (data->GetDeviceScanner())
        data->SetSource(CImageData::kSourceDevice);
    if (CImageCorrection* correction = data->GetCorrection())
        correction->SetSourceKind(kRawScanSourceMode);
    m_pPreview->SetHiresMode(false);
    errors.clear();
    IAppLink* app = GetAppLink();
    QWidget* rawScanWindow = app ? app->GetToolWindow(EToolWindow::eScanRuvo) : nullptr;
    m_StateFlags |= kRawScanRunningFlag;
    if (rawScanWindow)
        rawScanWindow->setEnabled(false);
    CScopeCleanup release([this, rawScanWindow] {
        if (rawScanWindow && rawScanWindow->isVisible())
            rawScanWindow->setEnabled(true);
        m_StateFlags &= ~kRawScanRunningFlag;
    });
    try {
        const int result = flow->ScanToRawFile(errors, first, second);
        // A cancelled scan wrote nothing: the status bar tells the cancel, as after a final
        // scan, rather than a scan done; a scan the scanner refused tells its reason.
        if (result == kRawScanCancelled) {
            SetMainStatusText(kRawScanCancelledText, "Cancelled");
        } else if (result == 0 || result == kRawScanWarning) {
            SetMainStatusText(kRawScanDoneText, "Scan to raw file done.");
        } else if (CMainFrame* frame = app ? app->GetMainFrame() : nullptr) {
            const QString reason = FormatStatusMessage(result);
            frame->SetStatusPaneText(0, reason.isEmpty() ? QStringLiteral("Scan error %1").arg(result) : reason, true);
        }
        return result;
    } catch (...) {
        // A failed scan is reported as one, never passed off as a finished one.
        const QString text = RawScanExceptionText(flow->GetCurrentFileSpec().GetFullPath(), __FILE__, __LINE__);
        TraceLog(kTraceAll, "CPreviewWindow::RunRawScan: %s", text.toUtf8().constData());
        if (app)
            app->ShowProgressWindow(false);
        if (auto* scanner = dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner()))
            scanner->GoHome();
        if (!AreMessageBoxesSuppressed())
            ShowInfo(text);
        return -1;
    }
}

int CPreviewWindow::ScanToRawFiles(const CFileSpec& target, bool folderAsGiven, bool second) {
    if (m_pPreview && m_pPreview->IsRendering())
        m_pPreview->KillUpdate();
    if (!IsCurrentDeviceUsable())
        return -1;
    // The target and the job name come from the user or a remote request: only an existing
    // folder and a plain folder name are taken.
    CScanRuvoPreferences* preferences = RawScanPreferences();
    const bool makeJobFolder = !folderAsGiven && preferences && preferences->GetUseJobFolder();
    if (!IsExistingFolder(target.GetFullPath()) || (makeJobFolder && !IsSafeJobName(preferences->GetJobNameW()))) {
        if (!AreMessageBoxesSuppressed())
            ShowInfo(ResourceQString("Ruvo scan failed!", kRawScanFailedText));
        return -1;
    }
    IAppLink* app = GetAppLink();
    CImageData* data = GetImageData();
    IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
    if (m_pPreview)
        m_pPreview->ShowStatusText(0);
    CScopeCleanup resume([this] { ResumeRemoteEvents(); });
    CImagingScope imaging;
    const bool suspended = SuspendMonitorPoll();
    CScopeCleanup release([this, suspended] { ResumeMonitorPoll(suspended); });
    int result = -1;
    try {
        if (m_pPreview)
            m_pPreview->ClearSetupStates();
        CImageDescription* description = data ? data->GetDescription() : nullptr;
        CScanner* scanner = data ? data->GetDeviceScanner() : nullptr;
        if (data && m_pPreview) {
            m_pPreview->KillUpdate();
            if (CScannerTIFF* file = data->EnsureFileSource())
                file->SetImageDescription(description);
        }
        if (IsCameraMode()) {
            flow->SetFileKind(kCaptureFileScan);
            const bool wasChanging = (m_StateFlags & kChangingControlsFlag) != 0;
            m_StateFlags |= kChangingControlsFlag;
            SwitchSetupFamily(false);
            if (!wasChanging)
                m_StateFlags &= ~kChangingControlsFlag;
            SetMainWindowTitleSafe(QString());
            if (m_pPreview)
                m_pPreview->RepaintNow(true, true);
        }
        if (m_pToolManager)
            m_pToolManager->SelectTool(CToolManager::kCropTool);
        FillResolutionCombo();
        m_WorkState = kRawScanWorkState;
        if (scanner && app) {
            const std::string ioctl = QString::fromStdU16String(app->GetCurrentDeviceIoctlName()).toStdString();
            scanner->SetColorDevice(ioctl.c_str(), false);
        }
        ShowProgress(QString(), -1);
        if (description && scanner && !IsAppQuitting()) {
            const bool hadImage = m_pPreview && m_pPreview->ShowsImage();
            if (hadImage) {
                flow->DropCurrentImage();
                m_pPreview->RepaintNow(true, true);
            }
            CFileSpec folder = target;
            if (!folderAsGiven && preferences) {
                preferences->SetJobFolder(target);
                if (makeJobFolder)
                    folder = MakeRawScanJobFolder();
            }
            // The image list shows the folder the files go to (it has none before the first).
            const CFileSpec shown = flow->GetImageListFolder();
            if (shown.GetFullPath().empty() || !(shown == folder))
                flow->SetImageListFolder(folder);
            ShowRawScanFolderInBrowser(folder);
            ShowAutoFocusToggle(description->m_autoFocus != 0);
            std::u16string errors;
            if (folder.GetFullPath().empty()) {
                // No job folder could be made: nothing is scanned, and the user is told.
                if (!AreMessageBoxesSuppressed())
                    ShowInfo(ResourceQString("Ruvo scan failed!", kRawScanFailedText));
            } else {
                result = RunRawScan(errors, folderAsGiven, second);
            }
            if (flow->CurrentFileExists()) {
                flow->SetCurrentSettingIndex(-2);
                flow->CloseCurrentFile();
            }
            if ((result == 1 || result == 11) && m_pPreview)
                m_pPreview->SetHasImage(hadImage);
            if (!errors.empty()) {
                if (!AreMessageBoxesSuppressed())
                    GetPreviewServiceLinks().ShowRuvoBatchErrors(QString::fromStdU16String(errors).toStdString());
            }
        }
    } catch (...) {
        const QString text = RawScanExceptionText(flow->GetCurrentFileSpec().GetFullPath(), __FILE__, __LINE__);
        if (app)
            app->ShowProgressWindow(false);
        GetDebugLoopFlags() &= ~kLoopFinalScanBit;
        if (!AreMessageBoxesSuppressed())
            ShowInfo(text);
        if (auto* scanner = dynamic_cast<CScannerSCSI*>(data ? data->GetDeviceScanner() : nullptr))
            scanner->GoHome();
        result = -1;
    }
    return result;
}

bool CPreviewWindow::CanScanToFile() {
    QWidget* control = GetControl(kRawScanCommandControl);
    return RawScanPreferences() && control && control->isEnabled();
}

void CPreviewWindow::ScanToFile() {
    CScanRuvoPreferences* preferences = RawScanPreferences();
    m_nLastCaptureResult = preferences ? ScanToRawFiles(preferences->GetJobFolder(), false, false) : -1;
}
