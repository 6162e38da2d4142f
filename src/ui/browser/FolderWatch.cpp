// The scan folder watch: the watch object with its queue of file actions, the handler that
// passes notices to the viewer, and the places the watch asks about a folder.
#include "ui/browser/FolderWatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QString>

#include "core/AppState.h"
#include "core/DiagnosticTexts.h"
#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "platform/DriveType.h"
#include "ui/browser/IconViewer.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/BrowserLinks.h"

namespace {

std::string FolderWatchTime() {
    return WideToUtf8String(GetTimestampText());
}

bool FolderWatchSameNoCase(const std::string& a, const std::string& b) {
    return QString::fromUtf8(a.c_str()).compare(QString::fromUtf8(b.c_str()), Qt::CaseInsensitive) == 0;
}

bool FolderWatchFileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace

void CDirectoryWatchDeleter::operator()(CScratchpadDirectoryWatch* watch) const {
    delete watch;
}

// ---- Handler ----

CScratchpadDirectoryChangeHandler::~CScratchpadDirectoryChangeHandler() = default;

void CScratchpadDirectoryChangeHandler::On_FileAdded(const std::string& path) {
    if (m_pIconViewer)
        m_pIconViewer->On_ExploreFileAdded(path);
}

void CScratchpadDirectoryChangeHandler::On_FileRemoved(const std::string& path) {
    if (m_pIconViewer)
        m_pIconViewer->On_ExploreFileRemoved(path);
}

void CScratchpadDirectoryChangeHandler::On_FileNameChanged(const std::string& oldPath, const std::string& newPath) {
    if (m_pIconViewer)
        m_pIconViewer->On_ExploreFileNameChanged(oldPath, newPath);
}

void CScratchpadDirectoryChangeHandler::On_FileModified(const std::string& path) {
    if (m_pIconViewer)
        m_pIconViewer->On_ExploreFileModified(path);
}

void CScratchpadDirectoryChangeHandler::On_WatchStarted(int error, const std::string& folder) {
    (void)error;
    TraceLog(eTraceIconViewer, "On_WatchStarted: %s time: %s", folder.c_str(), FolderWatchTime().c_str());
}

void CScratchpadDirectoryChangeHandler::On_WatchStopped(const std::string& folder) {
    TraceLog(eTraceIconViewer, "On_WatchStopped%s time: %s", folder.c_str(), FolderWatchTime().c_str());
}

void CScratchpadDirectoryChangeHandler::On_EventsLost(const std::string& folder) {
    (void)folder;
    if (m_pIconViewer && !IsAppQuitting())
        m_pIconViewer->RefreshFolder();
}

// ---- Watch ----

CScratchpadDirectoryWatch::CScratchpadDirectoryWatch(const std::string& filter)
    : m_pChangeHandler(std::make_unique<CScratchpadDirectoryChangeHandler>()), m_strFilter(filter) {}

CScratchpadDirectoryWatch::~CScratchpadDirectoryWatch() {
    Stop();
    m_pChangeHandler.reset();
    m_QFileActions.clear();
}

void CScratchpadDirectoryWatch::Start() {
    if (!m_pIconViewer)
        return;
    std::string folder = m_pIconViewer->GetFolder().GetFullPath();
    if (!folder.empty() && folder.back() == '/' && folder.size() > 1)
        folder.pop_back();
    if (!m_strWatchedFolder.empty()) {
        if (m_strWatchedFolder != folder || !IsWatchingDirectory(m_strWatchedFolder))
            Stop();
        else
            return;
    }
    if (folder.empty())
        return;
    const int result = WatchDirectory(folder, kWatchChangeFileName | kWatchChangeDirName, m_pChangeHandler.get(),
                                      false, m_strFilter);
    if (result == 0) {
        m_strWatchedFolder = folder;
        return;
    }
    errno = result;
    ShowSystemErrorMessage("Failed to start scratchpad watch", "Vantrel Error");
    m_strWatchedFolder.clear();
}

unsigned CScratchpadDirectoryWatch::Stop() {
    if (!m_pChangeHandler)
        return 0;
    unsigned result = 0;
    if (!m_strWatchedFolder.empty() && IsWatchingDirectory(m_strWatchedFolder))
        result = m_pChangeHandler->UnwatchDirectory();
    m_strWatchedFolder.clear();
    return result;
}

std::string CScratchpadDirectoryWatch::SetFilter(const std::string& filter) {
    std::string previous = m_strFilter;
    m_strFilter = filter;
    return previous;
}

void CScratchpadDirectoryWatch::QueueFileAction(int action, const std::string& oldName, const std::string& newName) {
    auto entry = std::make_unique<CFileAction>();
    entry->nAction = action;
    entry->sOldName = oldName;
    entry->sNewName = newName;
    m_QFileActions.push_back(std::move(entry));
}

bool CScratchpadDirectoryWatch::CanOpenFile(const std::string& path) const {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return !IsFileBeingWritten(path);
}

void CScratchpadDirectoryWatch::HandleQueue() {
    // A file whose size held still over a tick counts as written.
    CheckWriters();
    if (!m_QFileActions.empty()) {
        TraceLog(eTraceIconViewer, "CScratchpadDirectoryWatch::HandleQueue m_QFileActions.size(): %i time: %s",
                 static_cast<int>(m_QFileActions.size()), FolderWatchTime().c_str());
        CFileAction* front = m_QFileActions.front().get();
        if (!front->sNewName.empty() && !FolderWatchFileExists(front->sNewName)) {
            m_QFileActions.pop_front();
        } else if (!HandleQueuedFile(front->sNewName)) {
            // HandleQueuedFile may have changed the queue (a re-entered notice); move the
            // action only while it is still in front.
            if (!m_QFileActions.empty() && m_QFileActions.front().get() == front) {
                auto moved = std::move(m_QFileActions.front());
                m_QFileActions.pop_front();
                m_QFileActions.push_back(std::move(moved));
            }
        }
    }
    if (!m_pIconViewer)
        return;
    if (m_QFileActions.empty()) {
        if (m_pIconViewer->GetDirectoryTimer() != -1 && m_pIconViewer->KillDirectoryTimer())
            TraceLog(eTraceIconViewer, "CScratchpadDirectoryWatch::HandleQueue STOPPED DIRECTORY TIMER time: %s",
                     FolderWatchTime().c_str());
    } else if (m_pIconViewer->GetDirectoryTimer() == -1) {
        m_pIconViewer->RestartDirectoryWatchTimer();
    }
}

bool CScratchpadDirectoryWatch::HandleQueuedFile(const std::string& name) {
    auto found = std::find_if(m_QFileActions.begin(), m_QFileActions.end(),
                              [&](const std::unique_ptr<CFileAction>& a) { return FolderWatchSameNoCase(a->sNewName, name); });
    if (found == m_QFileActions.end() || !CanOpenFile((*found)->sNewName))
        return false;
    // The action leaves the queue before the viewer works on it.
    std::unique_ptr<CFileAction> action = std::move(*found);
    m_QFileActions.erase(found);
    if (m_pIconViewer) {
        if (action->nAction == CFileAction::kAdded) {
            TraceLog(eTraceIconViewer,
                     "CScratchpadDirectoryWatch::HandleQueuedFile -> On_ExploreFileAdded() pFileAction->sNewName: %s "
                     "time: %s",
                     action->sNewName.c_str(), FolderWatchTime().c_str());
            m_pIconViewer->On_ExploreFileAdded(action->sNewName);
        } else if (action->nAction == CFileAction::kRenamed) {
            TraceLog(eTraceIconViewer,
                     "CScratchpadDirectoryWatch::HandleQueuedFile -> On_ExploreFileNameChanged() "
                     "pFileAction->sNewName: %s time: %s",
                     action->sNewName.c_str(), FolderWatchTime().c_str());
            m_pIconViewer->On_ExploreFileNameChanged(action->sOldName, action->sNewName);
        }
    }
    return true;
}

// ---- Places and the browser windows ----

CFolderWatchPlaces& GetFolderWatchPlaces() {
    static CFolderWatchPlaces places;
    return places;
}

void StopBrowserDirectoryWatch(CIconViewer* viewer) {
    if (!viewer)
        return;
    // The second window for a viewer that owns its list, else the first.
    const bool bank = viewer->OwnsHandler();
    QWidget* window = nullptr;
    if (GetBrowserContext().findBrowserWindow)
        window = GetBrowserContext().findBrowserWindow(bank);
    else if (IAppLink* app = GetAppLink())
        window = app->GetBrowserWindow(bank);
    auto* link = dynamic_cast<IBrowserWindowLink*>(window);
    CIconViewer* target = link ? dynamic_cast<CIconViewer*>(link->GetIconViewer()) : nullptr;
    if (target && target->GetDirectoryWatch())
        target->GetDirectoryWatch()->Stop();
}
