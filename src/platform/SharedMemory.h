// Named shared memory between processes of one session (shm_open, under the name that
// SessionObjectName gives). The first process creates the object exclusively with mode 0600 and
// initialises it; a later one opens it only when it is ours (owner, mode 0600) and of the full
// size, and waits for the creator's initialisation. The object starts with a robust
// process-shared mutex, so a process that dies while holding it never blocks the others; the
// caller's area follows. Each mapping holds a shared lock on the object (flock), which the
// kernel drops when its process ends in any way; the last one to be unmapped removes the
// name, also after users that were killed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CSharedMemory {
public:
    CSharedMemory() = default;
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;
    ~CSharedMemory();

    // Creates or opens the session's object `name` with a data area of `size` bytes; 0 or an
    // error number (EINVAL for a name with a '/' past its first character, or an object its
    // creator never finished).
    int Map(const std::string& name, std::size_t size);
    void Unmap();
    bool IsMapped() const { return fBase != nullptr; }
    bool Created() const { return fCreated; }

    // Waits for the mutex without limit (recovering it from a dead holder); false when not mapped.
    bool Lock();
    // Waits up to timeoutMs (0xFFFFFFFF: without limit) for the mutex: 0 when it is held now;
    // EOWNERDEAD when its holder died (it is held now and made consistent again, so the caller
    // decides what the dead holder's half-written state means); ETIMEDOUT; EINVAL when not mapped.
    int LockWithin(std::uint32_t timeoutMs);
    void Unlock();
    bool IsLockHeld() const { return fLocked; }

    std::uint8_t* Data() const { return fData; }
    std::size_t Size() const { return fSize; }

    // Removes the session's name (the memory lives on while mapped).
    static void Remove(const std::string& name);

protected:
    // Header space before the data area; subclasses may keep more shared state there.
    static constexpr std::size_t kHeaderSize = 256;
    // Where a subclass's shared state lies: the 128 bytes before the data area.
    static constexpr std::size_t kExtraOffset = 128;
    void* ExtraState() const { return static_cast<std::uint8_t*>(fBase) + kExtraOffset; }
    // Runs once, in the creating process, on ExtraState() before the object is marked ready.
    virtual void InitialiseExtra(void*) {}

private:
    // One attempt; EAGAIN (and nothing mapped) when the object's last user removed it meanwhile.
    int MapOnce(const std::string& name, std::size_t size);

    std::string fName;
    int fFd = -1; // open while mapped: it holds this mapping's user lock
    void* fBase = nullptr;
    std::uint8_t* fData = nullptr;
    std::size_t fSize = 0;
    std::size_t fTotal = 0;
    bool fCreated = false;
    bool fLocked = false;
};
