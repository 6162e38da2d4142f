#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/LocalNotification.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/SessionNames.h"
#include "platform/SharedMemory.h"

namespace {

std::string Name(const char* what) {
    return std::string("vantrel-test-") + what + "-" + std::to_string(getpid());
}

TEST(SharedMemory, SecondMappingSeesTheFirstAndForeignObjectsAreRefused) {
    const std::string name = Name("shm");
    {
        CSharedMemory first;
        ASSERT_EQ(first.Map(name, 1000), 0);
        EXPECT_TRUE(first.Created());
        CSharedMemory second;
        ASSERT_EQ(second.Map(name, 1000), 0);
        EXPECT_FALSE(second.Created());
        first.Data()[999] = 0x5C;
        EXPECT_EQ(second.Data()[999], 0x5C);
        // Another size is another object: refused.
        CSharedMemory other;
        EXPECT_EQ(other.Map(name, 999), EACCES);
    }
    CSharedMemory::Remove(name);

    // An object readable by others is never used.
    const std::string open = Name("open");
    const int fd = shm_open(SessionObjectName(open).c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0644);
    ASSERT_EQ(ftruncate(fd, 256 + 64), 0);
    close(fd);
    CSharedMemory refused;
    EXPECT_EQ(refused.Map(open, 64), EACCES);
    CSharedMemory::Remove(open);
}

bool NameExists(const std::string& name) {
    const int fd = shm_open(SessionObjectName(name).c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// The name goes with the last mapping, as a system object goes with its last handle: not with
// an earlier one, and the next mapping makes a fresh object.
TEST(SharedMemory, TheLastUnmapRemovesTheName) {
    const std::string name = Name("users");
    CSharedMemory first;
    ASSERT_EQ(first.Map(name, 64), 0);
    {
        CSharedMemory second;
        ASSERT_EQ(second.Map(name, 64), 0);
        EXPECT_FALSE(second.Created());
        second.Data()[0] = 7;
    }
    EXPECT_TRUE(NameExists(name)) << "the first mapping still uses it";
    EXPECT_EQ(first.Data()[0], 7);
    first.Unmap();
    EXPECT_FALSE(NameExists(name)) << "the last mapping left its name in /dev/shm";
    CSharedMemory again;
    ASSERT_EQ(again.Map(name, 64), 0);
    EXPECT_TRUE(again.Created());
    EXPECT_EQ(again.Data()[0], 0);
    again.Unmap();
    EXPECT_FALSE(NameExists(name));
}

// A process killed while it maps the object (it never unmaps) does not keep the name alive:
// the last mapping that is left still removes it.
TEST(SharedMemory, AKilledUserDoesNotKeepTheNameAfterTheLastUnmap) {
    const std::string name = Name("killed");
    CSharedMemory first;
    ASSERT_EQ(first.Map(name, 64), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        auto* inChild = new CSharedMemory; // never unmapped
        const char mapped = inChild->Map(name, 64) == 0 && !inChild->Created() ? 'y' : 'n';
        if (write(ready[1], &mapped, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char mapped = 0;
    ASSERT_EQ(read(ready[0], &mapped, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(mapped, 'y');
    EXPECT_TRUE(NameExists(name));
    first.Unmap();
    EXPECT_FALSE(NameExists(name)) << "a killed user's mapping kept the name in /dev/shm";
    CSharedMemory::Remove(name);
}

TEST(SharedMemory, LockOfADeadProcessIsRecovered) {
    const std::string name = Name("robust");
    CSharedMemory memory;
    ASSERT_EQ(memory.Map(name, 16), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CSharedMemory inChild;
        _exit(inChild.Map(name, 16) == 0 && inChild.Lock() ? 0 : 1); // dies holding the lock
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(memory.Lock());
    memory.Unlock();
    EXPECT_TRUE(memory.Lock());
    memory.Unlock();
    CSharedMemory::Remove(name);
}

TEST(NamedEvent, AutoResetAcrossTwoOpenings) {
    const std::string name = Name("event");
    CNamedEvent a;
    CNamedEvent b;
    ASSERT_EQ(a.Open(name), 0);
    ASSERT_EQ(b.Open(name), 0);
    EXPECT_FALSE(b.Wait(0));
    a.Set();
    EXPECT_TRUE(b.Wait(1000));
    EXPECT_FALSE(b.Wait(0)); // consumed
    a.Set();
    a.Reset();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(b.Wait(50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    CNamedEvent::Remove(name);
}

// Sets XDG_RUNTIME_DIR (or unsets it, for nullptr) while it lives.
class CRuntimeFolderSetting {
public:
    explicit CRuntimeFolderSetting(const char* folder) {
        if (const char* value = std::getenv("XDG_RUNTIME_DIR")) {
            m_had = true;
            m_saved = value;
        }
        Apply(folder);
    }
    ~CRuntimeFolderSetting() { Apply(m_had ? m_saved.c_str() : nullptr); }

private:
    static void Apply(const char* folder) {
        if (folder != nullptr)
            setenv("XDG_RUNTIME_DIR", folder, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    bool m_had = false;
    std::string m_saved;
};

TEST(SessionNames, RuntimeFolderIsTheSessionAndNamesStayInTheSharedMemoryFolder) {
    std::string tag;
    {
        CRuntimeFolderSetting setting("/run/vantrel-test/a");
        EXPECT_EQ(GetSessionKey(), std::to_string(geteuid()) + ":run:/run/vantrel-test/a");
        tag = GetSessionTag();
        ASSERT_EQ(tag.size(), 16u);
        EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(SessionObjectName("CStreamPCLock"), "/s" + tag + ".CStreamPCLock");
        EXPECT_EQ(SessionObjectName("/CStreamPCLock"), "/s" + tag + ".CStreamPCLock");
        const std::string bad[] = {"", "/", "a/b", "//a", "/../a", std::string("a\0b", 3)};
        for (const std::string& name : bad)
            EXPECT_EQ(SessionObjectName(name), "") << name;
    }
    struct SCase {
        const char* folder;
        bool sameSession;
    };
    const SCase cases[] = {
        {"/run/vantrel-test/a/", true},  {"/run/vantrel-test//a", true}, {"/run/vantrel-test/./a", true},
        {"/run/vantrel-test/b", false},  {"run/vantrel-test/a", false}, // not a runtime folder
        {nullptr, false},
    };
    for (const SCase& c : cases) {
        CRuntimeFolderSetting setting(c.folder);
        EXPECT_EQ(GetSessionTag() == tag, c.sameSession) << (c.folder ? c.folder : "(unset)");
    }
    {
        CRuntimeFolderSetting setting(nullptr);
        const std::string key = GetSessionKey();
        EXPECT_TRUE(key.find(":login:") != std::string::npos || key == std::to_string(geteuid()) + ":user")
            << key;
    }
}

constexpr const char* kLockChildTest = "SessionNames.DISABLED_LockChild";
constexpr int kChildTookLock = 10;
constexpr int kChildFoundLockHeld = 11;
constexpr int kChildNotShared = 12;

// Run by SessionNames.ALockIsSharedWithinASessionOnly in a process of its own: tries the named
// mutex of VANTREL_SESSION_LOCK and says through its exit code what it found.
TEST(SessionNames, DISABLED_LockChild) {
    const char* name = std::getenv("VANTREL_SESSION_LOCK");
    if (name == nullptr)
        _exit(1);
    int found = kChildTookLock;
    {
        // Closed before the exit, so that the last user removes the name.
        CNamedMutex lock(name);
        if (!lock.IsShared())
            found = kChildNotShared;
        else if (!lock.try_lock())
            found = kChildFoundLockHeld;
        else
            lock.unlock();
    }
    _exit(found);
}

// Starts this test program's lock child with the runtime folder `folder` (unset for nullptr);
// its exit code.
int RunLockChild(const std::string& name, const char* folder) {
    std::vector<std::string> texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_RUNTIME_DIR=", 0) != 0 && text.rfind("GTEST_", 0) != 0)
            texts.push_back(text);
    }
    if (folder != nullptr)
        texts.push_back(std::string("XDG_RUNTIME_DIR=") + folder);
    texts.push_back("VANTREL_SESSION_LOCK=" + name);
    std::vector<char*> env;
    for (std::string& text : texts)
        env.push_back(text.data());
    env.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + kLockChildTest;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two programs of one session share a named mutex; a program of another session (another runtime
// folder, or none) has one of its own under the same name, so it never waits for ours.
TEST(SessionNames, ALockIsSharedWithinASessionOnly) {
    const std::string name = Name("session-lock");
    const std::string ours = "/run/vantrel-test-" + std::to_string(getpid()) + "/a";
    const std::string other = "/run/vantrel-test-" + std::to_string(getpid()) + "/b";
    CRuntimeFolderSetting setting(ours.c_str());
    CNamedMutex lock(name);
    ASSERT_TRUE(lock.IsShared());
    lock.lock();
    struct SCase {
        std::string folder;
        bool unset;
        int expected;
    };
    const SCase cases[] = {
        {ours, false, kChildFoundLockHeld},
        {ours + "/", false, kChildFoundLockHeld},
        {other, false, kChildTookLock},
        {{}, true, kChildTookLock},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(RunLockChild(name, c.unset ? nullptr : c.folder.c_str()), c.expected)
            << (c.unset ? "(unset)" : c.folder);
    lock.unlock();
    // Released, our session's next program takes it.
    EXPECT_EQ(RunLockChild(name, ours.c_str()), kChildTookLock);
    EXPECT_TRUE(NameExists(name)) << "we still hold the lock open";
}

TEST(LocalNotification, BroadcastReachesOtherSocketsOnlyWithWholeNotifications) {
    const std::string folder = GetPrivateRuntimeFolder("vtn-" + std::to_string(getpid()));
    ASSERT_FALSE(folder.empty());
    CNotificationSocket a;
    CNotificationSocket b;
    ASSERT_EQ(a.Open(folder), 0);
    ASSERT_EQ(b.Open(folder), 0);
    EXPECT_EQ(CNotificationSocket::Broadcast(folder, 42, 7, a.Path()), 1);
    SLocalNotification received;
    ASSERT_TRUE(b.Receive(1000, received));
    EXPECT_EQ(received.wParam, 42);
    EXPECT_EQ(received.code, 7);
    EXPECT_EQ(received.senderPid, getpid());
    EXPECT_FALSE(a.Receive(0, received));

    // A stray datagram of the wrong shape is dropped.
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", b.Path().c_str());
    const char junk[5] = "junk";
    ASSERT_EQ(sendto(fd, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&address), sizeof address), 5);
    close(fd);
    EXPECT_FALSE(b.Receive(50, received));

    CServerLockFile lock;
    EXPECT_FALSE(CServerLockFile::IsHeld(folder, "server.lock"));
    ASSERT_TRUE(lock.Acquire(folder, "server.lock"));
    EXPECT_TRUE(CServerLockFile::IsHeld(folder, "server.lock"));
    CServerLockFile second;
    EXPECT_FALSE(second.Acquire(folder, "server.lock"));
    lock.Release();
    EXPECT_FALSE(CServerLockFile::IsHeld(folder, "server.lock"));
    a.Close();
    b.Close();
    unlink((folder + "/server.lock").c_str());
    rmdir(folder.c_str());
}

} // namespace
