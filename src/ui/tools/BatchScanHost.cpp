// The batch run's host in the application: the preview window and its device, the target
// check over the real files, the global setup kept and given back, the scans through the
// application's save-scan-to-file road and the pauses as a local event loop.
#include <memory>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "pipeline/ImageCorrection.h"
#include "pipeline/ImageData.h"
#include "pipeline/ImageDataPC.h"
#include "pipeline/ImageDescription.h"
#include "pipeline/SetupCopy.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/browser/BatchDialogs.h"
#include "ui/browser/BatchItem.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/tools/BatchScanRun.h"
#include "ui/tools/BatchScanWindow.h"
#include "ui/tools/BatchTargetCheck.h"

namespace {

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
    CBatchItem* Item() const { return m_item; }

private:
    CBatchItem* m_item;
};

class CAppBatchTargetSource : public IBatchTargetSource {
public:
    std::uint64_t GetFreeBytes(const std::u16string& path) override {
        CApp* app = CApp::GetApp();
        return app ? app->GetFreeDiskSpace(path) : IBatchTargetSource::GetFreeBytes(path);
    }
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

    IPreviewWindowLink* Preview() const { return m_window->GetPreviewWindow(); }
    CImageData* Data() const {
        CApp* app = CApp::GetApp();
        return app ? app->GetImageData() : nullptr;
    }

    bool CanStart() override {
        IPreviewWindowLink* preview = Preview();
        if (IsAppQuitting() || !preview || !preview->GetCaptureFlow() || !Data() || !preview->HasCurrentDevice()) {
            if (preview)
                AppMessageBox(LoadResourceText("No device found!.", 41691));
            return false;
        }
        if (preview->IsCurrentDeviceVirtual()) {
            AppMessageBox(LoadResourceText("No scanner found", 41752));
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
        CImageData* data = Data();
        if (!previewOff || !m_saved || !data || !data->GetCorrection() || !data->GetDescription())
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
    void SetAutoFocus(bool on) override {
        CImageData* data = Data();
        if (data && data->GetDescription())
            data->GetDescription()->m_autoFocus = on;
    }
    bool UseLink() override {
        CPreferencesPC* preferences = GetAppPreferences();
        return preferences && preferences->GetUseLink();
    }
    bool RepeatForever() override { return false; }
    void ShowRemaining(int from) override { m_window->ShowRemaining(from); }
    void ShowTotals() override { m_window->ShowTotals(); }
    void RepaintEntries() override { m_window->update(); }
    int ApplyEntry(CBatchItem& entry, bool noPreview) override { return entry.PrepareAndApply(noPreview); }
    void BeginScan() override {
        ++GetImagingCounter();
        if (CApp* app = CApp::GetApp())
            m_suspended = app->SuspendICMPoll(true);
    }
    void EndScan() override {
        --GetImagingCounter();
        if (CApp* app = CApp::GetApp(); app && m_suspended)
            app->ResumeICMPoll();
        m_suspended = false;
    }
    int ScanEntry(const std::u16string& path) override {
        CApp* app = CApp::GetApp();
        return app ? app->SaveScanToFile(path) : 3;
    }
    void ReportScanError(const std::string& what) override {
        AppMessageBox(u"DlgBatchScan: " + QString::fromStdString(what).toStdU16String(), MB_OK | MB_ICONERROR);
    }
    std::uint64_t GetTickCount() override { return static_cast<std::uint64_t>(m_clock.elapsed()); }
    void Pause(int milliseconds) override {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    }
    bool AskContinue(const std::u16string& path) override {
        CBatchCancel dialog(path);
        return RunBatchCancel(dialog);
    }
    void OpenInLinkedApp(const std::u16string& path) override {
        if (CApp* app = CApp::GetApp())
            app->OpenInLinkedApp(path, false);
    }

private:
    CDlgToolBatchScan* m_window;
    CImageCorrection m_correction;
    CImageDescription m_description;
    bool m_saved = false;
    int m_sourceKind = CImageData::kSourceDevice;
    bool m_suspended = false;
    QElapsedTimer m_clock{[] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }()};
};

} // namespace

std::unique_ptr<IBatchRunHost> MakeAppBatchRunHost(CDlgToolBatchScan* window) {
    return std::make_unique<CAppBatchRunHost>(window);
}
