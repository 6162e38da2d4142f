// The viewer's side of the folder watch: starting the watch on a folder that may be watched,
// the queue timer, and the reactions to files that appear, vanish, change or are renamed.
#include <sys/stat.h>

#include <vector>

#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include "camera/capture/CaptureFlow.h"
#include "core/AppState.h"
#include "core/DateTime.h"
#include "core/DiagnosticTexts.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "platform/DriveType.h"
#include "ui/browser/FolderWatch.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerList.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/FolderWritable.h"

namespace {

constexpr unsigned kWatchRemoveImagesMessage = 30302;
constexpr unsigned kWatchPropertiesText = 41680;

std::string WatchTime() {
    return WideToUtf8String(GetTimestampText());
}

bool WatchSameNoCase(const std::string& a, const std::string& b) {
    return QString::fromUtf8(a.c_str()).compare(QString::fromUtf8(b.c_str()), Qt::CaseInsensitive) == 0;
}

bool WatchEndsWithNoCase(const std::string& text, const char* suffix) {
    return QString::fromUtf8(text.c_str()).endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

bool WatchIsFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int WatchDriveType(const std::string& folder) {
    CFolderWatchPlaces& places = GetFolderWatchPlaces();
    return places.driveType ? places.driveType(folder) : GetFileSystemDriveType(folder);
}

bool WatchIsInsertedMedia(const std::string& folder) {
    CFolderWatchPlaces& places = GetFolderWatchPlaces();
    if (places.isInsertedMedia)
        return places.isInsertedMedia(folder);
    IAppLink* app = GetAppLink();
    return app && app->IsInsertedMedia(folder);
}

// Creation and last-write times of a regular file, in local time.
bool WatchReadFileDates(const CFileSpec& spec, CDateTime& created, CDateTime& lastWrite) {
    struct stat info {};
    if (::stat(spec.GetFullPath().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    static CStreamFactoryPC fallback;
    CStreamFactory* factory = gStreamFactory ? gStreamFactory : &fallback;
    return factory->GetFileTimes(spec, &lastWrite, &created);
}

std::string WatchFileTitle(const std::string& path) {
    CFileSpec spec;
    SetFileSpecFromPath(Utf8StringToWide(path), spec);
    std::string name = spec.GetName();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

} // namespace

void CIconViewer::CreateDirectoryWatch() {
    if (!m_pDirectoryWatch)
        m_pDirectoryWatch.reset(new CScratchpadDirectoryWatch(CScratchpadDirectoryWatch::kScanFilter));
    if (IsBankMode())
        m_pDirectoryWatch->SetFilter(CScratchpadDirectoryWatch::kBankFilter);
    m_pDirectoryWatch->m_pIconViewer = this;
    m_pDirectoryWatch->GetChangeHandler()->m_pIconViewer = this;
}

void CIconViewer::StartDirectoryWatch() {
    CreateDirectoryWatch();
    if (!parentWidget() || !m_pDirectoryWatch)
        return;
    m_pDirectoryWatch->Stop();
    if (IsAppQuitting() || !QCoreApplication::instance())
        return;
    std::string folder = m_Folder.GetFullPath();
    if (folder.empty() || !WatchIsFolder(folder)) {
        m_pDirectoryWatch->Stop();
        return;
    }
    // Removable media, optical drives and memory disks are never watched.
    const int drive = WatchDriveType(folder);
    if (drive != eDriveFixed && drive != eDriveRemote)
        return;
    if (!IsFolderWritable(folder))
        return;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (WatchIsInsertedMedia(folder) || WatchIsInsertedMedia(folder + "/"))
        return;
    m_pDirectoryWatch->Start();
}

void CIconViewer::StopWatching() {
    StopBrowserDirectoryWatch(this);
}

bool CIconViewer::KillDirectoryTimer() {
    if (m_nDirectoryTimer == -1)
        return false;
    CFolderWatchPlaces& places = GetFolderWatchPlaces();
    if (places.queueTimer) {
        if (!places.queueTimer(this, false))
            return false;
    } else if (m_pDirectoryTimer) {
        m_pDirectoryTimer->stop();
    }
    m_nDirectoryTimer = -1;
    return true;
}

void CIconViewer::RestartDirectoryWatchTimer() {
    if (m_nDirectoryTimer != -1 && KillDirectoryTimer())
        TraceLog(eTraceIconViewer, "CIconViewer::RestartDirectoryWatchTimer STOPPED DIRECTORY TIMER time: %s",
                 WatchTime().c_str());
    if (m_nDirectoryTimer != -1)
        return;
    TraceLog(eTraceIconViewer, "CIconViewer::RestartDirectoryWatchTimer RESTARTING DIRECTORY TIMER time: %s",
             WatchTime().c_str());
    CFolderWatchPlaces& places = GetFolderWatchPlaces();
    if (places.queueTimer) {
        if (places.queueTimer(this, true))
            m_nDirectoryTimer = kDirectoryTimerId;
        return;
    }
    if (!m_pDirectoryTimer) {
        m_pDirectoryTimer = new QTimer(this);
        QObject::connect(m_pDirectoryTimer, &QTimer::timeout, this, [this] { OnTimer(kDirectoryTimerId); });
    }
    m_pDirectoryTimer->start(kDirectoryTimerPeriod);
    m_nDirectoryTimer = kDirectoryTimerId;
}

void CIconViewer::OnTimer(int id) {
    if (id != kDirectoryTimerId)
        return;
    TraceLog(eTraceIconViewer, "CIconViewer::OnTimer TIMEOUT! time: %s", WatchTime().c_str());
    if (m_pDirectoryWatch)
        m_pDirectoryWatch->HandleQueue();
}

bool CIconViewer::AcceptWatchedFile(const std::string& path, CFileSpec& spec) {
    if (IsAppQuitting() || !m_pThumbnailHandler || !m_pThumbnailHandler->HasCaptureFlow() || m_bBatchSaving ||
        !m_pDirectoryWatch)
        return false;
    if (IsBankMode()) {
        const std::string lower = QString::fromUtf8(path.c_str()).toLower().toStdString();
        if (lower.find(".dng") == std::string::npos && lower.find(".ruvr") == std::string::npos)
            return false;
    }
    SetFileSpecFromPath(Utf8StringToWide(path), spec);
    return true;
}

void CIconViewer::On_ExploreFileAdded(const std::string& path) {
    CFileSpec spec;
    if (!AcceptWatchedFile(path, spec))
        return;
    if (!m_pDirectoryWatch->CanOpenFile(path)) {
        TraceLog(eTraceIconViewer, "On_FileAdded: %s time: %s -> QUEUED UP", path.c_str(), WatchTime().c_str());
        m_pDirectoryWatch->QueueFileAction(CFileAction::kAdded, path, path);
        RestartDirectoryWatchTimer();
        return;
    }
    TraceLog(eTraceIconViewer, "On_FileAdded: %s time: %s", path.c_str(), WatchTime().c_str());
    if (!m_pThumbnailHandler || m_pThumbnailHandler->FindImageIndex(spec) != -1)
        return;
    CDateTime created;
    CDateTime lastWrite;
    if (IsAppQuitting() || !WatchReadFileDates(spec, created, lastWrite))
        return;
    if (m_pThumbnailHandler->AddImage(spec, created, lastWrite) != 0) {
        TraceLog(eTraceIconViewer, "On_FileAdded: %s time: %s FAILED", path.c_str(), WatchTime().c_str());
        return;
    }
    if (parentWidget()) {
        const int mode = m_nSortMode;
        m_pThumbnailHandler->SetSortOrder(mode != 2 && mode != 3, mode == 1 || mode == 3, IsApproveChecked());
    }
    m_pThumbnailHandler->SortImages();
    SettleLayout();
    KeepCurrentInView();
    m_pThumbnailHandler->UpdateView();
    InvalidateIcon(m_pThumbnailHandler->FindImageIndex(spec), false);
    m_pThumbnailHandler->RequestImageThumbnail(spec);
}

void CIconViewer::On_ExploreFileRemoved(const std::string& path) {
    CFileSpec spec;
    if (!AcceptWatchedFile(path, spec))
        return;
    TraceLog(eTraceIconViewer, "On_FileRemoved: %s time: %s", path.c_str(), WatchTime().c_str());
    const int index = m_pThumbnailHandler ? m_pThumbnailHandler->FindImageIndex(spec) : -1;
    if (index < 0) {
        TraceLog(eTraceIconViewer, "On_FileRemoved: %s NOT FOUND time: %s", path.c_str(), WatchTime().c_str());
        return;
    }
    IIconViewerList& list = *m_pThumbnailHandler;
    list.SetSelected(index, false);
    std::vector<CFileSpec> previous;
    const int count = list.GetImageCount();
    for (int i = 0; i < count; ++i) {
        CFileSpec selected;
        if (list.IsSelected(i) && list.GetFileSpec(i, selected))
            previous.push_back(selected);
    }
    for (int i = 0; i < count; ++i)
        list.SetSelected(i, false);
    list.SetSelected(index, true);
    list.BuildWorkList(2);
    if (m_nAnchorIndex == index && list.IsSelected(index))
        m_nAnchorIndex = -1;
    if (IPreviewWindowLink* preview = GetPreviewWindowLink()) {
        preview->SendMessage(kWatchRemoveImagesMessage, reinterpret_cast<std::uintptr_t>(this), 1);
    } else {
        // Without a preview window to take the image out, the list drops it here.
        list.DropListedImage(spec);
        SettleLayout();
        list.UpdateView();
    }
    const int now = list.GetImageCount();
    for (int i = 0; i < now; ++i)
        list.SetSelected(i, false);
    for (const CFileSpec& kept : previous) {
        const int at = list.FindImageIndex(kept);
        if (at >= 0) {
            list.SetSelected(at, true);
            InvalidateIcon(at, false);
        }
    }
    UpdateButtons();
    viewport()->update();
}

void CIconViewer::On_ExploreFileModified(const std::string& path) {
    CFileSpec spec;
    if (!m_pThumbnailHandler || !AcceptWatchedFile(path, spec))
        return;
    TraceLog(eTraceIconViewer, "On_FileModified: %s time: %s -> RESTART DIRECTORY WATCH TIMER", path.c_str(),
             WatchTime().c_str());
    if (m_pDirectoryWatch->GetQueueSize() > 0)
        RestartDirectoryWatchTimer();
}

void CIconViewer::On_ExploreFileNameChanged(const std::string& oldPath, const std::string& newPath) {
    CFileSpec oldSpec;
    CFileSpec newSpec;
    if (!AcceptWatchedFile(oldPath, oldSpec) || !AcceptWatchedFile(newPath, newSpec) ||
        WatchSameNoCase(oldPath, newPath))
        return;
    if (!m_pDirectoryWatch->CanOpenFile(newPath)) {
        TraceLog(eTraceIconViewer,
                 "On_FileNameChanged: strOldFileName: %s strNewFileName: %s time: %s QUEUED UP", oldPath.c_str(),
                 newPath.c_str(), WatchTime().c_str());
        m_pDirectoryWatch->QueueFileAction(CFileAction::kRenamed, oldPath, newPath);
        RestartDirectoryWatchTimer();
        return;
    }
    TraceLog(eTraceIconViewer, "On_FileNameChanged: strOldFileName: %s strNewFileName: %s time: %s",
             oldPath.c_str(), newPath.c_str(), WatchTime().c_str());
    IIconViewerList& list = *m_pThumbnailHandler;
    CCaptureFlow* flow = list.GetCaptureFlow();
    // The current file: the capture flow's, or the one the preview window has open.
    const bool flowCurrent = flow && WatchSameNoCase(flow->GetCurrentFile().GetFullPath(), oldPath);
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    const bool previewCurrent = preview && preview->IsCurrentFile(oldSpec);
    const bool wasCurrent = flowCurrent || previewCurrent;
    CDateTime modified;
    bool selected = false;
    const bool listed = list.FindImage(oldSpec, &modified, &selected);
    if (!listed) {
        if (WatchEndsWithNoCase(newPath, ".ruv"))
            RefreshFolder();
        return;
    }
    if (WatchEndsWithNoCase(newPath, ".ruv_DAMAGED")) {
        list.CloseImageViewWindow(oldSpec);
        list.CloseImageViewWindow(newSpec);
        RefreshFolder();
        return;
    }
    list.RenameListedImage(oldSpec, newSpec);
    if (wasCurrent) {
        if (preview)
            preview->SetMainWindowTitle(QString::fromUtf8(newPath.c_str()));
        if (flowCurrent)
            flow->ExchangeCurrentFileSpec(newSpec);
        if (previewCurrent)
            preview->ExchangeCurrentFileSpec(newSpec);
        m_CurrentImage = newSpec;
        HighlightImage(newSpec);
    }
    if (WatchEndsWithNoCase(newPath, ".ruv") && list.IsSortedByDate()) {
        if (!wasCurrent)
            list.RedrawListedImage(newSpec);
    } else {
        RefreshFolder();
    }
    if (IAppLink* app = GetAppLink()) {
        const std::u16string properties = LoadResourceText("Properties", kWatchPropertiesText);
        app->RenameWindowMenuItem(properties + u" - " + Utf8StringToWide(WatchFileTitle(oldPath)),
                                  properties + u" - " + Utf8StringToWide(WatchFileTitle(newPath)));
    }
    if (list.FindImage(newSpec, &modified, &selected) && list.GetCaptureFlow())
        list.RequestImageThumbnail(newSpec);
}
