// The host's named mutex: a lock file held with flock in the user's private runtime folder
// (mode 0700, below $XDG_RUNTIME_DIR). The host creates and locks it; the main library
// opens the existing file by name and keeps it open, never creating it.
#pragma once

#include <string>

// The folder of the lock files ("Vantrel" below the runtime folder); empty when it cannot
// be made or is not the user's.
std::string GetHostLockFolder();
// "<folder>/<name>.lock"; empty for an empty name, a name with a '/' or a NUL, "." or "..",
// or when there is no folder.
std::string GetHostLockPath(const std::string& name);

class CHostLock {
public:
    CHostLock() = default;
    CHostLock(const CHostLock&) = delete;
    CHostLock& operator=(const CHostLock&) = delete;
    ~CHostLock();

    // Host side: creates the file (mode 0600) and takes the lock without waiting. 0, or an
    // error number (EWOULDBLOCK while another process holds it; the file stays open then).
    int Create(const std::string& name);
    // Library side: opens the existing file of the name; false when there is none.
    bool OpenExisting(const std::string& name);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    bool IsLocked() const { return m_locked; }
    const std::string& GetPath() const { return m_path; }

private:
    int m_fd = -1;
    bool m_locked = false;
    std::string m_path;
};

// True when some open description of the file holds its lock (tested with a lock attempt on
// a new description of its own).
bool IsHostLockHeld(const std::string& name);
