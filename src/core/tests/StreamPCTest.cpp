// File streams on real files: temporary names, exact bytes, the 32-bit limit, the
// asynchronous status codes and the memory stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/FileSpec.h"
#include "core/StreamPC.h"
#include "core/TempNames.h"
#include "platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class StreamPCTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_folder = fs::path(::testing::TempDir()) /
                   ("streams-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    CFileSpec Spec(const std::string& name, bool readOnly = false) const {
        CFileSpec spec;
        spec.SetPath(m_folder.string());
        spec.SetName(name);
        spec.SetReadOnly(readOnly);
        return spec;
    }

    static std::string Bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    fs::path m_folder;
};

TEST_F(StreamPCTest, NumberedTemporaryFilesAreNewAndDeletedPlainOneIsKept) {
    const fs::path temp = GetProcessTempFolder();
    const auto next = GetHandleStreamPCTempCounter().Peek();
    {
        CHandleStreamPC first(CFileSpec(std::string("*tempinc*")));
        CHandleStreamPC second(CFileSpec(std::string("*tempinc*")));
        ASSERT_TRUE(first.IsOpen());
        EXPECT_TRUE(first.IsTemporary());
        EXPECT_TRUE(first.IsDeleteOnClose());
        CFileSpec spec;
        EXPECT_EQ(first.GetFileSpec(spec).GetName(), (temp / ("QVTemp" + std::to_string(next))).string());
        EXPECT_EQ(second.GetFileSpec(spec).GetName(),
                  (temp / ("QVTemp" + std::to_string(next + 1))).string());
        EXPECT_TRUE(spec.GetPath().empty());
        EXPECT_TRUE(fs::exists(temp / ("QVTemp" + std::to_string(next))));
    }
    EXPECT_FALSE(fs::exists(temp / ("QVTemp" + std::to_string(next))));
    EXPECT_FALSE(fs::exists(temp / ("QVTemp" + std::to_string(next + 1))));
    {
        CHandleStreamPC plain(CFileSpec(std::string("*temp*")));
        EXPECT_FALSE(plain.IsDeleteOnClose());
        plain.Write("x", 1);
    }
    EXPECT_TRUE(fs::exists(temp / "QVTemp"));
    RemoveTemporaryFiles();
    EXPECT_FALSE(fs::exists(temp / "QVTemp"));
}

TEST_F(StreamPCTest, HandleStreamWritesExactBytesAndReadsThemBack) {
    {
        CHandleStreamPC stream(Spec("data.bin"));
        ASSERT_TRUE(stream.IsOpen());
        ::WriteLong(&stream, 0x01020304);
        ::WriteShort(&stream, 0x0506);
        EXPECT_EQ(stream.Write("xyz", 3), 1);
        EXPECT_EQ(stream.GetPosition(), 9);
        EXPECT_EQ(stream.GetLength(), 9);
        stream.Seek(4);
        EXPECT_EQ(::ReadShort(&stream), 0x0506);
        stream.SetLength(6);
        EXPECT_EQ(stream.GetLength(), 6);
    }
    EXPECT_EQ(Bytes(m_folder / "data.bin"), std::string("\x01\x02\x03\x04\x05\x06", 6));

    CHandleStreamPC reader(Spec("data.bin", true));
    EXPECT_EQ(::ReadLong(&reader), 0x01020304);
    EXPECT_EQ(reader.Write("q", 1), 0); // read only
    EXPECT_EQ(reader.SetAsync(false), 0);
    EXPECT_EQ(reader.SetAsync(true), 1);
    EXPECT_TRUE(reader.IsAsync());
    EXPECT_TRUE(reader.IsOpen());
    char buffer[2] = {};
    reader.Read(buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "\x05\x06");
    EXPECT_EQ(reader.WaitIO(100), 0); // nothing was pending
    EXPECT_EQ(reader.CancelIO(), 1);
}

TEST_F(StreamPCTest, FilesBeyondThirtyTwoBitPositionsAreRefused) {
    const fs::path big = m_folder / "big.bin";
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(INT_MAX) + 1), 0); // sparse: no real space used
        ::close(fd);
    }
    CHandleStreamPC handle(Spec("big.bin"));
    EXPECT_FALSE(handle.IsOpen());
    CStreamPC file(Spec("big.bin"));
    EXPECT_FALSE(file.IsOpen());

    CHandleStreamPC small(Spec("small.bin"));
    small.Seek(INT_MAX - 2);
    EXPECT_EQ(small.Write("abcd", 4), 0);
    EXPECT_EQ(small.GetLength(), 0);
}

TEST_F(StreamPCTest, OpeningClearsReadOnlyPermissionAndCreatesMissingFiles) {
    const fs::path file = m_folder / "locked.txt";
    std::ofstream(file) << "abc";
    fs::permissions(file, fs::perms::owner_read);
    {
        CStreamPC stream(Spec("locked.txt"));
        EXPECT_TRUE(stream.IsOpen());
    }
    EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);

    // A read-only specification of a missing file still creates it with CStreamPC.
    EXPECT_TRUE(CanOpenFile(Spec("new.txt", true)));
    EXPECT_TRUE(fs::exists(m_folder / "new.txt"));
    CStreamPC none;
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.GetLength(), -1);
}

// A stream opened for reading leaves the file as it was: its mode and its change time (a
// needless chmod moves the change time even when the mode stays). A stream opened for writing
// that has the rights already changes nothing either.
TEST_F(StreamPCTest, OpeningForReadingLeavesModeAndChangeTimeAlone) {
    struct Case {
        const char* name;
        mode_t mode;
        bool readOnly;
        bool handleStream;
        mode_t expected;
        bool ctimeKept;
    } cases[] = {
        {"ro-plain.ruv", 0444, true, false, 0444, true},
        {"ro-handle.ruv", 0444, true, true, 0444, true},
        {"rw-plain.ruv", 0644, false, false, 0644, true},
        {"rw-handle.ruv", 0644, false, true, 0644, true},
        {"locked-handle.ruv", 0444, false, true, 0644, false},
    };
    for (const Case& c : cases) {
        const fs::path file = m_folder / c.name;
        std::ofstream(file, std::ios::binary) << "RAWDATA";
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        // Past the coarse clock's tick, so that a chmod would show in the change time.
        ::usleep(20000);
        std::string read(7, '\0');
        if (c.handleStream) {
            CHandleStreamPC stream(Spec(c.name, c.readOnly));
            ASSERT_TRUE(stream.IsOpen()) << c.name;
            stream.Read(read.data(), 7);
        } else {
            CStreamPC stream(Spec(c.name, c.readOnly));
            ASSERT_TRUE(stream.IsOpen()) << c.name;
            stream.Read(read.data(), 7);
        }
        EXPECT_EQ(read, "RAWDATA") << c.name;
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.expected) << c.name;
        const bool ctimeKept =
            after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
        EXPECT_EQ(ctimeKept, c.ctimeKept) << c.name;
        EXPECT_EQ(Bytes(file), "RAWDATA") << c.name;
    }
}

TEST_F(StreamPCTest, MemoryStreamGrowsAndItsLengthCanBeSet) {
    std::unique_ptr<CStreamPC> memory(CStreamPC::CreateMemoryStream(0));
    ASSERT_TRUE(memory->IsOpen());
    const std::string text(3000, 'm');
    memory->Write(text.data(), static_cast<int>(text.size()));
    EXPECT_EQ(memory->GetLength(), 3000);
    memory->Seek(2998);
    char buffer[4] = {};
    memory->Read(buffer, 4);
    EXPECT_EQ(std::string(buffer), "mm");
    CStreamPC::SetMemoryStreamLength(memory.get(), 10);
    EXPECT_EQ(memory->GetLength(), 10);
    CFileSpec spec;
    EXPECT_TRUE(memory->GetFileSpec(spec).GetName().empty());
}

TEST(FileNameTest, OnlyTheSeparatorIsIllegal) {
    const struct {
        const char* name;
        bool legal;
    } cases[] = {{"", false}, {"scan 01.tif", true}, {"a:b", true}, {"a?b*.tif", true}, {"a/b", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsLegalFileName(c.name), c.legal) << c.name;
    }
}

} // namespace
