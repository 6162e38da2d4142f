// The folder watch of a thumbnail viewer: CScratchpadDirectoryWatch hands the viewer's folder
// to the directory-watch kit and keeps the file actions that could not be carried out yet
// (files still being written) in a queue that the viewer's one-second timer works off, one
// action a tick; CScratchpadDirectoryChangeHandler passes the kit's notices on to the viewer.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "ui/browser/DirectoryWatchKit.h"

class CIconViewer;

// A queued file action.
struct CFileAction {
    static constexpr int kAdded = 1;   // FILE_ACTION_ADDED
    static constexpr int kRenamed = 4; // FILE_ACTION_RENAMED_OLD_NAME
    int nAction = 0;
    std::string sOldName; // full path before a rename; the file's path for an addition
    std::string sNewName; // full path of the file as it is now
};

class CScratchpadDirectoryChangeHandler : public CDirectoryChangeHandler {
public:
    CScratchpadDirectoryChangeHandler() = default;
    ~CScratchpadDirectoryChangeHandler() override;
    void On_FileAdded(const std::string& path) override;
    void On_FileRemoved(const std::string& path) override;
    void On_FileNameChanged(const std::string& oldPath, const std::string& newPath) override;
    void On_FileModified(const std::string& path) override;
    void On_WatchStarted(int error, const std::string& folder) override;
    void On_WatchStopped(const std::string& folder) override;
    // Lost notices: the viewer reads its folder again.
    void On_EventsLost(const std::string& folder) override;

    CIconViewer* m_pIconViewer = nullptr;
};

class CScratchpadDirectoryWatch : public CDirectoryChangeWatcher {
public:
    static constexpr const char* kScanFilter = "*.ruv";
    static constexpr const char* kBankFilter = "*.dng;*.ruvr";

    explicit CScratchpadDirectoryWatch(const std::string& filter);
    ~CScratchpadDirectoryWatch() override;

    // Watches the bound viewer's folder (nothing without a viewer); an error box when the kit
    // cannot start.
    void Start();
    // The kit's result (0 when nothing was watched); the watched folder is empty afterwards.
    unsigned Stop();
    // Takes effect at the next start; answers the filter before.
    std::string SetFilter(const std::string& filter);
    void QueueFileAction(int action, const std::string& oldName, const std::string& newName);
    // One timer tick: works the front action at most.
    void HandleQueue();
    bool HandleQueuedFile(const std::string& name);
    // The stream test: the file opens for reading and is no longer being written.
    bool CanOpenFile(const std::string& path) const;

    const std::string& GetWatchedFolder() const { return m_strWatchedFolder; }
    const std::string& GetFilter() const { return m_strFilter; }
    std::size_t GetQueueSize() const { return m_QFileActions.size(); }
    const std::deque<std::unique_ptr<CFileAction>>& GetQueue() const { return m_QFileActions; }
    CScratchpadDirectoryChangeHandler* GetChangeHandler() const { return m_pChangeHandler.get(); }

    std::deque<std::unique_ptr<CFileAction>> m_QFileActions;
    std::unique_ptr<CScratchpadDirectoryChangeHandler> m_pChangeHandler;
    CIconViewer* m_pIconViewer = nullptr;
    std::string m_strWatchedFolder;
    std::string m_strFilter;
};

// Stops the folder watch of the browser window of the viewer's kind (the image bank's for a
// viewer that owns its list, else the image browser's); used before a folder is renamed.
void StopBrowserDirectoryWatch(CIconViewer* viewer);

// Where the folder watch asks the system about a folder; each replaceable (tests).
struct CFolderWatchPlaces {
    // The drive kind of an existing folder (3 fixed disk, 4 network, ...). Default: the file
    // system's kind.
    std::function<int(const std::string& folder)> driveType;
    // The folder is the root of a medium inserted while the program runs. Default: the
    // application's list (false without an application).
    std::function<bool(const std::string& folder)> isInsertedMedia;
    // Starts (start true, period in ms) or kills the viewer's queue timer; true on success.
    // Default: a single-shot-free QTimer of the viewer.
    std::function<bool(CIconViewer* viewer, bool start)> queueTimer;
};
CFolderWatchPlaces& GetFolderWatchPlaces();
