#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/FileSpec.h"
#include "core/StreamPC.h"
#include "core/TempNames.h"
#include "platform/TempFolder.h"
#include "tables/CoreNames.h"
#include "tables/StreamLocks.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TempNames, NumberedRequestsTakeTheNextTwoNumbersOfTheCounter) {
    CTempNameCounter& counter = GetHandleStreamPCTempCounter();
    const std::uint32_t next = counter.Peek();
    const TempFileName first = MakeTempFileName("*tempinc*", counter);
    const TempFileName second = MakeTempFileName("*tempinc*", counter);
    EXPECT_EQ(first.name, "QVTemp" + std::to_string(next));
    EXPECT_EQ(second.name, "QVTemp" + std::to_string(next + 1));
    EXPECT_TRUE(first.numbered);
    EXPECT_TRUE(second.numbered);
    EXPECT_EQ(counter.Peek(), next + 2);
}

TEST(TempNames, FreshCounterStartsAtZeroAndPlainRequestsDoNotAdvanceIt) {
    CTempNameCounter counter;
    const TempFileName plain = MakeTempFileName("*temp*", counter);
    EXPECT_EQ(plain.name, "QVTemp");
    EXPECT_FALSE(plain.numbered);
    EXPECT_EQ(MakeTempFileName("*tempinc*", counter).name, "QVTemp0");
    EXPECT_EQ(MakeTempFileName("*tempinc*", counter).name, "QVTemp1");
    EXPECT_EQ(MakeTempFileName("*temp*", counter).name, "QVTemp");
    // A numbered request with a folder in front of the marker is numbered as well.
    EXPECT_EQ(MakeTempFileName("/out/*tempinc*", counter).name, "QVTemp2");
}

TEST(TempNames, BothStreamClassesDrawFromTheOneProcessCounter) {
    const std::uint32_t next = GetHandleStreamPCTempCounter().Peek();
    EXPECT_EQ(MakeTempFileName("*tempinc*", GetStreamPCTempCounter()).name, "QVTemp" + std::to_string(next));
    EXPECT_EQ(MakeTempFileName("*tempinc*", GetHandleStreamPCTempCounter()).name,
              "QVTemp" + std::to_string(next + 1));
}

// A file stream and a handle stream asking for numbered temporary files at the same time
// must get two files: with a counter per class both were "QVTemp0", so the second stream
// wrote into the first one's file and the first one to close deleted it under the other.
TEST(TempNames, NumberedFilesOfTheTwoStreamClassesNeverCollide) {
    CFileSpec::SetWindowsSeparator(); // as start-up does: paths are joined with '/'
    const std::string temp = GetProcessTempFolder();
    ASSERT_FALSE(temp.empty());
    std::string handlePath;
    {
        CStreamPC file{CFileSpec(std::string(kNumberedTempFileMarker))};
        CHandleStreamPC handle{CFileSpec(std::string(kNumberedTempFileMarker))};
        ASSERT_TRUE(file.IsOpen());
        ASSERT_TRUE(handle.IsOpen());
        file.Write("file", 4);
        handle.Write("handle", 6);
        file.Flush();
        handle.Flush();
        EXPECT_EQ(file.GetLength(), 4);
        EXPECT_EQ(handle.GetLength(), 6);

        CFileSpec spec;
        const std::string filePath = file.GetFileSpec(spec).GetFullPath();
        handlePath = handle.GetFileSpec(spec).GetFullPath();
        EXPECT_NE(filePath, handlePath);
        EXPECT_EQ(fs::path(filePath).parent_path(), fs::path(temp));
        EXPECT_EQ(fs::path(handlePath).parent_path(), fs::path(temp));
        EXPECT_EQ(ReadAll(filePath), "file");
        EXPECT_EQ(ReadAll(handlePath), "handle");
    }
    EXPECT_FALSE(fs::exists(handlePath));
}

TEST(TempNames, ConcurrentRequestsNeverShareANumber) {
    CTempNameCounter counter;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::vector<std::uint32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                taken[t].push_back(counter.Take());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<bool> seen(kThreads * kPerThread, false);
    for (const auto& numbers : taken) {
        for (std::uint32_t n : numbers) {
            ASSERT_LT(n, seen.size());
            EXPECT_FALSE(seen[n]) << n;
            seen[n] = true;
        }
    }
}

TEST(TempNames, PathsLieInThePrivateFolder) {
    const std::string path = MakeTempFilePath("QVTemp7");
    const std::string folder = GetProcessTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(path, folder + "/QVTemp7");
    RemoveProcessTempFolderIfEmpty();
}

TEST(TempNames, PrefixTestIgnoresCaseAndNeedsThePrefixAtTheStart) {
    const std::pair<std::string_view, bool> cases[] = {
        {"QVTemp", true},   {"QVTemp12", true}, {"qvtemp3", true}, {"QVTEMPScn0", true},
        {"xQVTemp", false}, {"QVTem", false},   {"", false},       {"MEM1234.tmp", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(HasTempNamePrefix(name), expected) << name;
    }
}

class TempCleanUp : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::path(::testing::TempDir()) / ("cleanup-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "a" / "b" / "c");
    }
    void TearDown() override { fs::remove_all(m_root); }
    void Touch(const fs::path& relative) { std::ofstream(m_root / relative) << "x"; }
    bool Exists(const fs::path& relative) { return fs::exists(fs::symlink_status(m_root / relative)); }

    fs::path m_root;
};

TEST_F(TempCleanUp, DeletesPrefixedFilesDownToThreeLevelsAndNothingElse) {
    Touch("QVTemp");
    Touch("qvtemp5");
    Touch("keep_QVTemp1"); // prefix only after the start
    Touch("notes.txt");
    Touch("a/QVTemp2");
    Touch("a/b/QVTemp3");
    Touch("a/b/c/QVTemp4");
    fs::create_directories(m_root / "a" / "b" / "c" / "d");
    Touch("a/b/c/d/QVTemp5");                      // one level too deep
    fs::create_directory(m_root / "QVTempFolder"); // a folder, not a file

    const fs::path outside = fs::path(::testing::TempDir()) / ("outside-" + std::to_string(::getpid()));
    fs::create_directories(outside);
    std::ofstream(outside / "QVTemp9") << "x";
    fs::create_directory_symlink(outside, m_root / "link");
    // A link that carries the prefix goes, what it points to stays.
    fs::create_directory_symlink(outside, m_root / "QVTempLink");

    EXPECT_EQ(RemoveTempPrefixedFiles(m_root.string()), 6);
    EXPECT_FALSE(Exists("QVTempLink"));
    EXPECT_FALSE(Exists("QVTemp"));
    EXPECT_FALSE(Exists("qvtemp5"));
    EXPECT_FALSE(Exists("a/QVTemp2"));
    EXPECT_FALSE(Exists("a/b/QVTemp3"));
    EXPECT_TRUE(Exists("keep_QVTemp1"));
    EXPECT_TRUE(Exists("notes.txt"));
    EXPECT_FALSE(Exists("a/b/c/QVTemp4"));
    EXPECT_TRUE(Exists("a/b/c/d/QVTemp5"));
    EXPECT_TRUE(Exists("QVTempFolder"));
    EXPECT_TRUE(fs::exists(outside / "QVTemp9")) << "a linked folder is not followed";
    fs::remove_all(outside);
}

TEST_F(TempCleanUp, MissingFolderIsNoError) {
    EXPECT_EQ(RemoveTempPrefixedFiles((m_root / "absent").string()), 0);
}

// Whether another thread of this process gets the lock now.
template <typename Lock>
bool OtherThreadGets(Lock& lock) {
    bool got = false;
    std::thread([&] {
        got = lock.try_lock();
        if (got) {
            lock.unlock();
        }
    }).join();
    return got;
}

// Whether another thread gets the lock once its holders let go. The stream locks are shared with
// every other process of the program (another test run among them), so it may have to wait a
// moment; a lock that is never let go fails after a minute.
template <typename Lock>
bool OtherThreadGetsOnceFree(Lock& lock) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!OtherThreadGets(lock)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

template <typename Lock>
void ExpectReentrantAndExclusive(Lock& lock, const char* name) {
    {
        std::lock_guard<Lock> outer(lock);
        // A length change seeks under the same lock: taking it again must not block.
        ASSERT_TRUE(lock.try_lock()) << name;
        EXPECT_FALSE(OtherThreadGets(lock)) << name;
        lock.unlock();
        EXPECT_FALSE(OtherThreadGets(lock)) << name << ": still held by the outer guard";
    }
    EXPECT_TRUE(OtherThreadGetsOnceFree(lock)) << name;
}

TEST(StreamLocks, OwnerMayTakeALockAgainWhileOtherThreadsAreKeptOut) {
    EXPECT_NE(&GetStreamPCLock(), &GetHandleStreamPCLock());
    ExpectReentrantAndExclusive(GetStreamPCLock(), "CStreamPCLock");
    ExpectReentrantAndExclusive(GetHandleStreamPCLock(), "CHandleStreamPCLock");
    ExpectReentrantAndExclusive(GetFileNameRepairLock(), "file name repair");
}

// The two stream locks are named: another process that opens a lock of the same name and holds
// it keeps this process out until it lets go, and a holder that dies frees it.
TEST(StreamLocks, AnotherProcessHoldingAStreamLockKeepsThisOneOut) {
    const struct {
        CNamedMutex* lock;
        const char* name;
    } cases[] = {{&GetStreamPCLock(), kStreamPCLockName}, {&GetHandleStreamPCLock(), kHandleStreamPCLockName}};
    for (const auto& c : cases) {
        ASSERT_TRUE(c.lock->IsShared()) << c.name;
        for (const bool dies : {false, true}) {
            int toChild[2];
            int toParent[2];
            ASSERT_EQ(::pipe(toChild), 0);
            ASSERT_EQ(::pipe(toParent), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // The child's own lock, found by its name alone.
                auto* own = new CNamedMutex(c.name);
                own->lock();
                char byte = own->IsShared() ? 'h' : 'x';
                (void)!::write(toParent[1], &byte, 1);
                (void)!::read(toChild[0], &byte, 1);
                if (!dies) {
                    own->unlock();
                }
                ::_exit(0);
            }
            char byte = 0;
            ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
            EXPECT_EQ(byte, 'h') << c.name << ": the other process found the name";
            EXPECT_FALSE(c.lock->try_lock()) << c.name << " held by process " << child;
            EXPECT_FALSE(OtherThreadGets(*c.lock)) << c.name;
            byte = 'r';
            ASSERT_EQ(::write(toChild[1], &byte, 1), 1);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(OtherThreadGetsOnceFree(*c.lock))
                << c.name << (dies ? " after its holder died" : " after its holder let go");
            for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) {
                ::close(fd);
            }
        }
    }
}

} // namespace
