// The batch run's host in the application: the preview window and its device, the target
// check over the real files, the global setup kept and given back, the scans through the
// application's save-scan-to-file road and the pauses as a local event loop.
#include <cstdio>
#include <memory>
#include <string>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/StreamFactory.h"
#include "core/TraceLog.h"
#include "pipeline/ImageData.h"
#include "pipeline/ImageDataPC.h"
#include "pipeline/SetupCopy.h"
#include "scanner/ScannerSCSI.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BatchDialogs.h"
#include "ui/frame/BatchItem.h"
#include "ui/frame/BatchLinks.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/RemoteDispatch.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/preview/Preview.h"
#include "ui/tools/BatchPreviewLinks.h"
#include "ui/tools/BatchScanRun.h"
#include "ui/tools/BatchScanWindow.h"
#include "ui/tools/BatchTargetCheck.h"

namespace {

// The preview window's auto-focus toggle, which runs its own handler as a command.
constexpr int kBatchAutoFocusToggle = 1373;
// The debug value that repeats the list until a scan fails or is cancelled.
constexpr int kBatchRepeatDebugValue = 48;
// The status text of a run.
constexpr unsigned kBatchRunStatusText = 41939;
// The capture flow's file kind of a scan.
constexpr int kBatchFileKindScan = 0;

class CBatchItemTarget : public IBatchTargetEntry {
public:
    explicit CBatchItemTarget(CBatchItem* item) : m_item(item) {}
    bool IsPending() override { return m_item->GetState() == CBatchItem::eWaiting; }
    bool IsFailed() override { return m_item->GetState() == CBatchItem::eFailed; }
    std::u16string GetTargetPath() override { return m_item->GetDestination(); }
    bool WasAddedInWindow() override { return m_item->IsReplaceConfirmed(); }
    std::uint64_t GetByteSize() override { return m_item->GetByteSize(); }
    void MarkFailed(int cause) override {
        m_item->SetState(CBatchItem::eFailed);
        m_item->SetErrorCause(static_cast<std::int16_t>(cause));
    }
    bool ChooseNewTarget() override { return m_item->ChooseDestination(); }
    CBatchItem* Item() const { return m_item; }

private:
    CBatchItem* m_item;
};

class CAppBatchTargetSource : public IBatchTargetSource {
public:
    // The free space comes from the base: the application's answer for the target's folder
    // (the target itself need not exist yet).
    EBatchReplace AskReplace(IBatchTargetEntry& entry) override {
        CBatchReplaceDlg dialog(static_cast<CBatchItemTarget&>(entry).Item());
        switch (RunBatchReplace(dialog)) {
        case IDOK: return EBatchReplace::eReplace;
        case CBatchReplaceDlg::kNewNameId: return EBatchReplace::eNewName;
        case CBatchReplaceDlg::kReplaceAllId: return EBatchReplace::eReplaceAll;
        default: return EBatchReplace::eCancel;
        }
    }
    void ReportCheckFailed() override { AppMessageBoxById(41459); }
};

class CAppBatchRunHost : public IBatchRunHost {
public:
    explicit CAppBatchRunHost(CDlgToolBatchScan* window) : m_window(window) {}
    ~CAppBatchRunHost() override { CloseLoopLog(); }
    CAppBatchRunHost(const CAppBatchRunHost&) = delete;
    CAppBatchRunHost& operator=(const CAppBatchRunHost&) = delete;

    IPreviewWindowLink* Preview() const { return m_window->GetPreviewWindow(); }
    CImageData* Data() const {
        IAppLink* app = GetAppLink();
        return app ? app->GetImageData() : nullptr;
    }

    bool CanStart() override {
        IPreviewWindowLink* preview = Preview();
        if (IsAppQuitting() || !preview || !preview->GetCaptureFlow() || !preview->HasDeviceManager() || !Data() ||
            !preview->HasCurrentDevice()) {
            if (preview)
                preview->ReportNoDevice();
            return false;
        }
        if (preview->IsCurrentDeviceVirtual()) {
            AppMessageBoxEx(LoadResourceText("No scanner found", 41752), ToWindowHandle(m_window), nullptr, MB_OK);
            return false;
        }
        return true;
    }
    bool CheckTargets(const std::vector<CBatchItem*>& entries) override {
        std::vector<std::unique_ptr<CBatchItemTarget>> targets;
        std::vector<IBatchTargetEntry*> list;
        for (CBatchItem* item : entries) {
            targets.push_back(std::make_unique<CBatchItemTarget>(item));
            list.push_back(targets.back().get());
        }
        CAppBatchTargetSource source;
        return CheckBatchTargets(list, source);
    }
    void SaveSetup(bool previewOff) override {
        IPreviewWindowLink* preview = Preview();
        m_fileKind = preview ? preview->GetOpenFileKind() : kBatchFileKindScan;
        if (previewOff && preview)
            preview->SetOpenFileKind(kBatchFileKindScan);
        CImageData* data = Data();
        if (!data || !data->GetCorrection() || !data->GetDescription())
            return;
        CopySetupViaStream(&m_correction, data->GetDescription(), &m_description, data->GetCorrection());
        m_saved = true;
        m_sourceKind = data->GetCurrentSource() == data->GetDeviceScanner() ? CImageData::kSourceDevice
                                                                             : CImageData::kSourceFile;
        if (previewOff)
            data->SetSource(CImageData::kSourceDevice);
    }
    void RestoreSetup(bool previewOff) override {
        if (!previewOff)
            return;
        if (IPreviewWindowLink* preview = Preview())
            preview->SetOpenFileKind(m_fileKind);
        CImageData* data = Data();
        if (!m_saved || !data || !data->GetCorrection() || !data->GetDescription())
            return;
        data->SetSource(m_sourceKind);
        CopySetupViaStream(data->GetCorrection(), &m_description, data->GetDescription(), &m_correction);
        data->PrepareCorrection();
        CImageData::ApplyProfiles(data, data->GetCorrection());
    }
    bool GetAutoFocus() override {
        CImageData* data = Data();
        return data && data->GetDescription() && data->GetDescription()->m_autoFocus;
    }
    // The toggle is set, the description follows, and the toggle's handler runs so that the
    // preference and the scanner follow the toggle too.
    void SetAutoFocus(bool on) override {
        CImageData* data = Data();
        if (data && data->GetDescription())
            data->GetDescription()->m_autoFocus = on;
        if (IPreviewWindowLink* preview = Preview()) {
            preview->SetToolButtonCheckById(kBatchAutoFocusToggle, on);
            preview->RunCommand(kBatchAutoFocusToggle);
        }
    }
    bool UseLink() override {
        CPreferencesPC* preferences = GetAppPreferences();
        return preferences && preferences->GetUseLink();
    }
    bool RepeatForever() override { return debugValue[kBatchRepeatDebugValue].load() == 1; }
    void ShowRunStatus() override {
        IAppLink* app = GetAppLink();
        if (CMainFrame* frame = app ? app->GetMainFrame() : nullptr)
            frame->SetStatusPaneText(0, ResourceQString("Batch scanning...", kBatchRunStatusText), true);
    }
    void ShowRemaining(int from) override { m_window->ShowRemaining(from); }
    void ShowTotals() override { m_window->ShowTotals(); }
    void RepaintEntries() override { m_window->update(); }
    int ApplyEntry(CBatchItem& entry, bool noPreview) override { return entry.PrepareAndApply(noPreview); }
    void BeginScan() override {
        ++GetImagingCounter();
        if (IAppLink* app = GetAppLink()) {
            m_suspended = app->SuspendICMPoll(true);
            TraceLog(0x800, "SuspendICMCaching ICMPollThread");
        }
    }
    void EndScan() override {
        --GetImagingCounter();
        IAppLink* app = GetAppLink();
        if (app && m_suspended) {
            app->ResumeICMPoll();
            TraceLog(0x800, "ResumeWorkThread ICMPollThread");
        }
        m_suspended = false;
        // Remote-control events that came in during the scan are taken up now.
        if (app)
            PostPendingRemoteEvents(app->GetMainFrame());
    }
    int ScanEntry(const std::u16string& path) override {
        IAppLink* app = GetAppLink();
        return app ? app->SaveScanToFile(path) : 3;
    }
    // Called inside the run's catch block: the program's one report of the caught exception.
    void ReportScanError(const std::string&) override { ReportCurrentException("DlgBatchScan", __LINE__); }
    std::uint64_t GetTickCount() override { return static_cast<std::uint64_t>(m_clock.elapsed()); }
    // The run holds the user interface: the pause repaints and serves timers, but what the
    // user types or clicks waits until the run has ended (a setup edited now would be
    // overwritten by the run's restore, and a list edited now would lose entries under it).
    void Pause(int milliseconds) override {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    bool AskContinue(const std::u16string& path) override {
        CBatchCancel dialog(path);
        return RunBatchCancel(dialog);
    }
    void OpenInLinkedApp(const std::u16string& path) override {
        if (IAppLink* app = GetAppLink())
            app->OpenInLinkedApp(path, false);
    }
    void OpenLoopLog() override {
        CloseLoopLog();
        if (!IsDebugKeySet("loopforever") || !gStreamFactory)
            return;
        const char* path = gStreamFactory->GetFirmwarePath("LoopCount");
        m_loopLogPath = path ? path : "";
        m_loopLogging = true;
        m_loopCount = 0;
        if (!m_loopLogPath.empty())
            m_loopLog = std::fopen(m_loopLogPath.c_str(), "a");
        if (m_loopLog)
            std::fputs("\nBatch scan loop:\n", m_loopLog);
    }
    // The count is written and the file closed at every step, so that it survives a crash
    // of a long loop.
    void LogLoopStep() override {
        if (!m_loopLogging)
            return;
        ++m_loopCount;
        if (!IsDebugKeySet("loopcount"))
            if (CDebugManager* manager = GetDebugManager())
                manager->SetKey(u"loopcount", 0.0, false);
        if (m_loopLog) {
            std::fprintf(m_loopLog, "%i\n", m_loopCount);
            std::fclose(m_loopLog);
        }
        m_loopLog = m_loopLogPath.empty() ? nullptr : std::fopen(m_loopLogPath.c_str(), "a");
    }
    void CloseLoopLog() override {
        if (m_loopLog)
            std::fclose(m_loopLog);
        m_loopLog = nullptr;
        m_loopLogging = false;
    }

private:
    CDlgToolBatchScan* m_window;
    CImageCorrection m_correction;
    CImageDescription m_description;
    bool m_saved = false;
    int m_sourceKind = CImageData::kSourceDevice;
    int m_fileKind = kBatchFileKindScan;
    bool m_suspended = false;
    std::FILE* m_loopLog = nullptr;
    std::string m_loopLogPath;
    bool m_loopLogging = false;
    int m_loopCount = 0;
    QElapsedTimer m_clock{[] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }()};
};

// What the batch entries ask of the program: the application's image data and main window,
// the scanner behind an entry's image data for its feeder type and time estimate, and the
// application's preview window, its view and the batch scan window.
class CAppBatchLinks : public CPreviewBatchLinks {
public:
    IPreviewWindowLink* GetPreviewWindowLink() override {
        IAppLink* app = GetAppLink();
        return app ? app->GetPreviewWindow() : nullptr;
    }
    CPreview* GetPreviewView() override {
        IAppLink* app = GetAppLink();
        return app && app->GetPreviewWindow() ? dynamic_cast<CPreview*>(app->GetPreviewView()) : nullptr;
    }
    CDlgToolBatchScan* GetBatchScanWindow() override {
        IAppLink* app = GetAppLink();
        return app ? dynamic_cast<CDlgToolBatchScan*>(app->GetToolWindow(EToolWindow::eBatchScan)) : nullptr;
    }
    CImageData* GetImageData() override {
        IAppLink* app = GetAppLink();
        return app ? app->GetImageData() : nullptr;
    }
    QWidget* GetMainWindow() override {
        IAppLink* app = GetAppLink();
        return app ? app->GetMainWnd() : nullptr;
    }
    int GetFeederType(CImageData* source) override {
        CScanner* scanner = source ? source->GetDeviceScanner() : nullptr;
        return scanner ? scanner->GetFeederType() : 0;
    }
    std::int32_t EstimateScanSeconds(CImageData* source, CImageDescription* description,
                                     std::uint32_t bytes) override {
        auto* scanner = dynamic_cast<CScannerSCSI*>(source ? source->GetDeviceScanner() : nullptr);
        return scanner && description ? scanner->EstimateScanSeconds(description, bytes) : 0;
    }
    void PrepareSource(CImageData* source) override {
        if (!source || !source->GetCorrection())
            return;
        source->PrepareCorrection();
        CImageData::ApplyProfiles(source, source->GetCorrection());
    }
};

} // namespace

std::unique_ptr<IBatchRunHost> MakeAppBatchRunHost(CDlgToolBatchScan* window) {
    return std::make_unique<CAppBatchRunHost>(window);
}

IBatchLinks* GetAppBatchLinks() {
    static CAppBatchLinks links;
    return &links;
}
