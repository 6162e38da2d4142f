// The directory-watch kit: a watcher told (folder, handler, include filter) that reports the
// folder's file changes to the handler on the user-interface thread. It reads the kernel's
// inotify records of the folder through a socket notifier of the thread's event loop; move
// records are paired into renames by cookie, a closed-after-writing file is a modification, a
// lost-records notice asks the handler to read the folder again. Names are filtered by the
// include filter only. The kit also knows which new files are still being written: a file is
// "being written" from its creation notice until its close-after-writing notice, or until its
// size stayed the same over one tick of CheckWriters.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SFolderChange;
class CDirectoryChangeWatcher;
class QSocketNotifier;
class QTimer;

// The change mask bits of the watch operation (the system's values).
inline constexpr unsigned kWatchChangeFileName = 0x1;
inline constexpr unsigned kWatchChangeDirName = 0x2;

class CDirectoryChangeHandler {
public:
    CDirectoryChangeHandler() = default;
    CDirectoryChangeHandler(const CDirectoryChangeHandler&) = delete;
    CDirectoryChangeHandler& operator=(const CDirectoryChangeHandler&) = delete;
    virtual ~CDirectoryChangeHandler();

    // Full paths of the files.
    virtual void On_FileAdded(const std::string& path) { (void)path; }
    virtual void On_FileRemoved(const std::string& path) { (void)path; }
    virtual void On_FileNameChanged(const std::string& oldPath, const std::string& newPath) {
        (void)oldPath, (void)newPath;
    }
    virtual void On_FileModified(const std::string& path) { (void)path; }
    // The records could not be read; the watch ended.
    virtual void On_ReadDirectoryChangesError(int error, const std::string& folder) { (void)error, (void)folder; }
    virtual void On_WatchStarted(int error, const std::string& folder) { (void)error, (void)folder; }
    virtual void On_WatchStopped(const std::string& folder) { (void)folder; }
    // Records were lost (the kernel's queue overflowed): the folder must be read again.
    virtual void On_EventsLost(const std::string& folder) { (void)folder; }

    // Stops the watch this handler receives; 1 when one was stopped, else 0.
    unsigned UnwatchDirectory();

private:
    friend class CDirectoryChangeWatcher;
    CDirectoryChangeWatcher* m_pWatcher = nullptr;
};

class CDirectoryChangeWatcher {
public:
    CDirectoryChangeWatcher();
    CDirectoryChangeWatcher(const CDirectoryChangeWatcher&) = delete;
    CDirectoryChangeWatcher& operator=(const CDirectoryChangeWatcher&) = delete;
    virtual ~CDirectoryChangeWatcher();

    // Watches the folder (without sub-folders; a trailing '/' is ignored) for the handler:
    // 0, or the errno value of the failure (also left in errno). A folder already watched is
    // watched again.
    int WatchDirectory(const std::string& folder, unsigned changeMask, CDirectoryChangeHandler* handler,
                       bool subtree, const std::string& includeFilter);
    bool IsWatchingDirectory(const std::string& folder) const;
    // 1 when the folder's watch was stopped, else 0.
    unsigned UnwatchDirectory(const std::string& folder);
    unsigned UnwatchHandler(CDirectoryChangeHandler* handler);

    // Reads what the kernel queued and tells the handler (the notifier calls this; tests may
    // call it to take the records now).
    void ReadEvents();
    // Pairs and delivers records as one read gave them (ReadEvents' own step; tests give the
    // records of a read that split a rename). A move-from left without its partner waits
    // kWatchMovePartnerMs for it before it counts as a move out of the folder.
    void TakeRecords(const std::vector<struct SFolderWatchRecord>& records);
    // Whether the file (full path) appeared and is still being written.
    bool IsFileBeingWritten(const std::string& path) const;
    // One tick of the size rule: a file being written whose size did not change since the
    // previous tick counts as complete.
    void CheckWriters();

private:
    void Deliver(const std::vector<SFolderChange>& changes);
    void DeliverPendingMove();
    void StopWatch(bool notify);
    std::string FullPath(const std::string& name) const;

    int m_fd = -1;
    int m_wd = -1;
    std::string m_folder;
    std::string m_filter;
    unsigned m_changeMask = 0;
    CDirectoryChangeHandler* m_pHandler = nullptr;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    // Names of new files still being written, with their size at the last tick (-1: none yet).
    std::map<std::string, std::int64_t> m_writing;
    // A move-from record waiting for its move-to partner.
    std::unique_ptr<struct SFolderWatchRecord> m_pPendingMove;
    bool m_bHasPendingMove = false;
    std::unique_ptr<QTimer> m_pMoveTimer;
    // Counts watch starts and stops, so a delivery notices that its watch ended meanwhile.
    std::uint64_t m_generation = 0;
};
