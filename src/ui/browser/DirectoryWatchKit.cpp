// The directory-watch kit on inotify, read through a socket notifier of the thread that
// started the watch.
#include "ui/browser/DirectoryWatchKit.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QSocketNotifier>
#include <QTimer>

#include "ui/browser/FolderWatchEvents.h"

namespace {
// One read takes up to this many bytes of records (each at most 16 + NAME_MAX + 1).
constexpr std::size_t kWatchKitReadBytes = 64 * 1024;
// The kernel queues a rename's move-from and move-to one after the other, and a read can come
// between them (on a busy machine it does): a move-from read alone waits this long for its
// partner before it counts as a move out of the folder.
constexpr int kWatchMovePartnerMs = 250;

std::string WatchKitTrimFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}
} // namespace

CDirectoryChangeHandler::~CDirectoryChangeHandler() {
    if (m_pWatcher)
        m_pWatcher->UnwatchHandler(this);
}

unsigned CDirectoryChangeHandler::UnwatchDirectory() {
    return m_pWatcher ? m_pWatcher->UnwatchHandler(this) : 0;
}

CDirectoryChangeWatcher::CDirectoryChangeWatcher() : m_pPendingMove(std::make_unique<SFolderWatchRecord>()) {}

CDirectoryChangeWatcher::~CDirectoryChangeWatcher() {
    StopWatch(true);
}

std::string CDirectoryChangeWatcher::FullPath(const std::string& name) const {
    return m_folder == "/" ? "/" + name : m_folder + "/" + name;
}

int CDirectoryChangeWatcher::WatchDirectory(const std::string& folder, unsigned changeMask,
                                            CDirectoryChangeHandler* handler, bool subtree,
                                            const std::string& includeFilter) {
    (void)subtree; // sub-folders are never watched
    StopWatch(true);
    const std::string path = WatchKitTrimFolder(folder);
    int error = 0;
    if (!handler || path.empty()) {
        error = EINVAL;
    } else {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            error = errno;
        } else {
            const std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
            m_wd = ::inotify_add_watch(m_fd, path.c_str(), mask);
            if (m_wd < 0) {
                error = errno;
                ::close(m_fd);
                m_fd = -1;
            }
        }
    }
    if (error == 0) {
        ++m_generation;
        m_folder = path;
        m_filter = includeFilter;
        m_changeMask = changeMask;
        m_pHandler = handler;
        handler->m_pWatcher = this;
        m_writing.clear();
        m_bHasPendingMove = false;
        m_pMoveTimer = std::make_unique<QTimer>();
        m_pMoveTimer->setSingleShot(true);
        m_pMoveTimer->setInterval(kWatchMovePartnerMs);
        QObject::connect(m_pMoveTimer.get(), &QTimer::timeout, [this] { DeliverPendingMove(); });
        m_pNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, [this] { ReadEvents(); });
    }
    if (handler)
        handler->On_WatchStarted(error, path);
    errno = error;
    return error;
}

bool CDirectoryChangeWatcher::IsWatchingDirectory(const std::string& folder) const {
    return m_fd >= 0 && m_wd >= 0 && m_pHandler && WatchKitTrimFolder(folder) == m_folder;
}

unsigned CDirectoryChangeWatcher::UnwatchDirectory(const std::string& folder) {
    if (!IsWatchingDirectory(folder))
        return 0;
    StopWatch(true);
    return 1;
}

unsigned CDirectoryChangeWatcher::UnwatchHandler(CDirectoryChangeHandler* handler) {
    if (!handler || handler != m_pHandler || m_fd < 0)
        return 0;
    StopWatch(true);
    return 1;
}

void CDirectoryChangeWatcher::StopWatch(bool notify) {
    if (m_fd < 0 && !m_pHandler)
        return;
    ++m_generation;
    m_pNotifier.reset();
    m_pMoveTimer.reset();
    if (m_fd >= 0)
        ::close(m_fd); // also removes the watch
    m_fd = -1;
    m_wd = -1;
    CDirectoryChangeHandler* handler = m_pHandler;
    const std::string folder = m_folder;
    m_pHandler = nullptr;
    m_folder.clear();
    m_writing.clear();
    m_bHasPendingMove = false;
    if (handler) {
        handler->m_pWatcher = nullptr;
        if (notify)
            handler->On_WatchStopped(folder);
    }
}

void CDirectoryChangeWatcher::ReadEvents() {
    if (m_fd < 0)
        return;
    std::vector<std::uint8_t> buffer(kWatchKitReadBytes);
    std::vector<SFolderWatchRecord> records;
    std::size_t kept = 0;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer.data() + kept, buffer.size() - kept);
        if (got <= 0)
            break;
        const std::size_t total = kept + static_cast<std::size_t>(got);
        const std::size_t used = ParseFolderWatchRecords(buffer.data(), total, records);
        // The kernel hands out whole records; a cut one is kept for the next read only while
        // it fits, otherwise the data is dropped.
        kept = total - used;
        if (kept > 0 && used > 0)
            std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(used),
                      buffer.begin() + static_cast<std::ptrdiff_t>(total), buffer.begin());
        if (kept >= buffer.size())
            kept = 0;
    }
    TakeRecords(records);
}

void CDirectoryChangeWatcher::TakeRecords(const std::vector<SFolderWatchRecord>& records) {
    if (m_pMoveTimer)
        m_pMoveTimer->stop();
    std::vector<SFolderChange> changes;
    PairFolderWatchRecords(records, *m_pPendingMove, m_bHasPendingMove, changes);
    Deliver(changes);
    if (m_bHasPendingMove) {
        if (m_pMoveTimer)
            m_pMoveTimer->start();
        else
            DeliverPendingMove();
    }
}

// A move-from whose partner never came: the file left the folder.
void CDirectoryChangeWatcher::DeliverPendingMove() {
    if (!m_bHasPendingMove)
        return;
    m_bHasPendingMove = false;
    SFolderChange removal;
    removal.kind = SFolderChange::eRemoved;
    removal.name = m_pPendingMove->name;
    removal.directory = (m_pPendingMove->mask & IN_ISDIR) != 0;
    Deliver({removal});
}

void CDirectoryChangeWatcher::Deliver(const std::vector<SFolderChange>& changes) {
    const std::uint64_t generation = m_generation;
    const bool files = (m_changeMask & kWatchChangeFileName) != 0;
    const bool folders = (m_changeMask & kWatchChangeDirName) != 0;
    for (const SFolderChange& change : changes) {
        if (generation != m_generation || !m_pHandler)
            return; // the handler stopped or moved the watch
        CDirectoryChangeHandler* handler = m_pHandler;
        if (change.kind == SFolderChange::eOverflow) {
            m_writing.clear();
            handler->On_EventsLost(m_folder);
            continue;
        }
        if (change.kind == SFolderChange::eFolderGone) {
            StopWatch(true);
            return;
        }
        if (change.directory ? !folders : !files)
            continue;
        switch (change.kind) {
        case SFolderChange::eAdded:
            if (change.fresh && !change.directory)
                m_writing[change.name] = -1;
            if (MatchesWatchFilter(change.name, m_filter))
                handler->On_FileAdded(FullPath(change.name));
            break;
        case SFolderChange::eRemoved:
            m_writing.erase(change.name);
            if (MatchesWatchFilter(change.name, m_filter))
                handler->On_FileRemoved(FullPath(change.name));
            break;
        case SFolderChange::eModified:
            m_writing.erase(change.name);
            if (MatchesWatchFilter(change.name, m_filter))
                handler->On_FileModified(FullPath(change.name));
            break;
        case SFolderChange::eRenamed: {
            auto writing = m_writing.find(change.oldName);
            if (writing != m_writing.end()) {
                const std::int64_t size = writing->second;
                m_writing.erase(writing);
                m_writing[change.name] = size;
            }
            // A rename passes when either name matches (a scan file set aside under another
            // extension is still news).
            if (MatchesWatchFilter(change.oldName, m_filter) || MatchesWatchFilter(change.name, m_filter))
                handler->On_FileNameChanged(FullPath(change.oldName), FullPath(change.name));
            break;
        }
        default:
            break;
        }
    }
}

bool CDirectoryChangeWatcher::IsFileBeingWritten(const std::string& path) const {
    if (m_folder.empty() || path.size() <= m_folder.size())
        return false;
    const std::string prefix = m_folder == "/" ? "/" : m_folder + "/";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return false;
    return m_writing.count(path.substr(prefix.size())) != 0;
}

void CDirectoryChangeWatcher::CheckWriters() {
    for (auto it = m_writing.begin(); it != m_writing.end();) {
        struct stat info {};
        if (::stat(FullPath(it->first).c_str(), &info) != 0) {
            it = m_writing.erase(it);
            continue;
        }
        const std::int64_t size = static_cast<std::int64_t>(info.st_size);
        if (it->second >= 0 && it->second == size) {
            it = m_writing.erase(it);
            continue;
        }
        it->second = size;
        ++it;
    }
}
