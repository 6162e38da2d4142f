#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/LocalNotification.h"
#include "platform/NamedEvent.h"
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
    const int fd = shm_open(("/" + open).c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0644);
    ASSERT_EQ(ftruncate(fd, 256 + 64), 0);
    close(fd);
    CSharedMemory refused;
    EXPECT_EQ(refused.Map(open, 64), EACCES);
    CSharedMemory::Remove(open);
}

bool NameExists(const std::string& name) {
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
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
