// The desktop stream factory: opening, deleting, listing and numbered folders, key coders
// over streams and the damaged-file list.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/KeyCoderPC.h"
#include "core/MessageBox.h"
#include "core/Stream.h"
#include "core/StreamFactoryPC.h"
#include "core/StreamNull.h"
#include "core/StreamPC.h"
#include "platform/FrameworkException.h"

namespace {

namespace fs = std::filesystem;

class StreamFactoryPCTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_folder = fs::path(::testing::TempDir()) /
                   ("factory-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        GetHeadlessMessageBoxPresenter().TakeShown();
    }
    void TearDown() override { fs::remove_all(m_folder); }

    CFileSpec Folder() const {
        CFileSpec spec;
        spec.SetPath(m_folder.string());
        return spec;
    }
    CFileSpec Spec(const std::string& name, bool readOnly = false) const {
        CFileSpec spec = Folder();
        spec.SetName(name);
        spec.SetReadOnly(readOnly);
        return spec;
    }

    fs::path m_folder;
    CStreamFactoryPC m_factory;
};

TEST_F(StreamFactoryPCTest, OpensExistingFilesAndCreatesOnlyWritableOnes) {
    EXPECT_EQ(m_factory.OpenStream(Spec("missing.bin", true)), nullptr);
    EXPECT_FALSE(fs::exists(m_folder / "missing.bin"));
    std::unique_ptr<CStream> created(m_factory.OpenStream(Spec("new.bin")));
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->IsBigEndian());
    EXPECT_EQ(created->GetPosition(), 0);
    EXPECT_TRUE(fs::exists(m_folder / "new.bin"));
    std::unique_ptr<CStream> temporary(m_factory.OpenStream(CFileSpec(std::string("*tempinc*"))));
    EXPECT_NE(temporary, nullptr);
    EXPECT_TRUE(m_factory.IsTemporaryFolder(CFileSpec(std::string("*temp*"))));
    EXPECT_FALSE(m_factory.IsTemporaryFolder(Spec("new.bin")));
    EXPECT_GT(m_factory.GetFreeSpace(Spec("new.bin")), 0.0);
    EXPECT_EQ(m_factory.GetFreeSpace(Spec("missing.bin")), 0.0);
}

TEST_F(StreamFactoryPCTest, AReadOnlySpecificationOpensTheFileForReadingOnly) {
    std::ofstream(m_folder / "kept.bin") << "abcd";
    std::unique_ptr<CStream> reading(m_factory.OpenStream(Spec("kept.bin", true)));
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->GetPosition(), 0);
    EXPECT_TRUE(reading->IsBigEndian());
    char first[2] = {};
    reading->Read(first, 2);
    EXPECT_EQ(std::string(first, 2), "ab");
    reading->Seek(0);
    EXPECT_EQ(reading->Write("xy", 2), 0);
    reading.reset();
    std::unique_ptr<CStream> writing(m_factory.OpenStream(Spec("kept.bin")));
    ASSERT_NE(writing, nullptr);
    EXPECT_NE(writing->Write("xy", 2), 0);
    writing.reset();
    std::ifstream in(m_folder / "kept.bin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "xycd");
    // The platform-neutral base gives the name itself.
    struct CBareFactory : CStreamFactoryPC {
        const char* BaseText(CFileSpec spec) { return CStreamFactory::GetPathText(spec); }
    } bare;
    EXPECT_STREQ(bare.BaseText(Spec("x.tif")), "x.tif");
}

TEST_F(StreamFactoryPCTest, DeletingAMissingFileAnswersMinus39) {
    std::ofstream(m_folder / "gone.txt") << "x";
    fs::permissions(m_folder / "gone.txt", fs::perms::owner_read);
    EXPECT_EQ(m_factory.DeleteFile(Spec("gone.txt")), 0);
    EXPECT_FALSE(fs::exists(m_folder / "gone.txt"));
    EXPECT_EQ(m_factory.DeleteFile(Spec("gone.txt")), -39);
    EXPECT_EQ(m_factory.DeleteFile(CFileSpec()), -39);
}

TEST_F(StreamFactoryPCTest, ListsFilesThenFoldersAndRenamesNothing) {
    for (const char* name : {"b.tif", "a?b.TIF", "c.jpg"}) {
        std::ofstream(m_folder / name) << name;
    }
    fs::create_directory(m_folder / "Sub");
    fs::create_directory(m_folder / "Sub" / "Deeper");

    const auto all = m_factory.ListFiles(Folder(), {}, false);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].GetName(), "a?b.TIF"); // listed as it is, never renamed
    EXPECT_EQ(all[0].GetPath(), m_folder.string() + "/");
    EXPECT_EQ(all[0].GetCreator(), 0u);
    EXPECT_EQ(all[3].GetName(), "Sub");
    EXPECT_EQ(all[3].GetPath(), m_folder.string() + "/");
    EXPECT_EQ(all[3].GetCreator(), 4711u);
    EXPECT_EQ(all[3].GetType(), 4711u);
    EXPECT_TRUE(fs::exists(m_folder / "a?b.TIF"));

    const auto tifs = m_factory.ListFiles(Folder(), {"tif"}, true);
    ASSERT_EQ(tifs.size(), 2u);
    EXPECT_EQ(tifs[1].GetName(), "b.tif");

    SetAppQuitting(true);
    EXPECT_TRUE(m_factory.ListFiles(Folder(), {}, false).empty());
    SetAppQuitting(false);
}

TEST_F(StreamFactoryPCTest, NumberedFoldersCountOnFromTheHighestNumber) {
    const struct {
        std::vector<std::string> existing;
        const char* made;
    } cases[] = {
        {{"Job 001", "Job 007", "Jobs"}, "Job 008"},
        {{}, "Job 001"},
        {{"Job 1234", "Job 12"}, "Job 1235"},
        {{"job 009", "Job_012"}, "Job 013"},
    };
    for (const auto& c : cases) {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        for (const auto& name : c.existing) {
            fs::create_directory(m_folder / name);
        }
        const CFileSpec made = m_factory.CreateNumberedFolder(Folder(), "Job");
        EXPECT_EQ(made.GetFullPath(), (m_folder / c.made).string());
        EXPECT_TRUE(fs::is_directory(m_folder / c.made)) << c.made;
    }
    EXPECT_TRUE(m_factory.CreateFolder(Spec("a/b/c")));
    EXPECT_TRUE(fs::is_directory(m_folder / "a/b/c"));
    EXPECT_FALSE(m_factory.CreateFolder(CFileSpec()));
}

TEST_F(StreamFactoryPCTest, PathsAndUniqueNames) {
    EXPECT_STREQ(m_factory.GetPathText(Spec("x.tif")), (m_folder / "x.tif").c_str());
    // The "Firmware" folder that traces and dumps are written into lies below the per-user data
    // folder, never in the read-only program folder, and is made on the first ask.
    CFileSpec app;
    app.SetPath("/opt/vantrel");
    SetAppFolderSpec(app);
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string savedData = saved != nullptr ? saved : "";
    ::setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
    EXPECT_STREQ(m_factory.GetFirmwarePath("x.bin"), (m_folder / "data/Vantrel/Firmware/x.bin").c_str());
    EXPECT_TRUE(fs::is_directory(m_folder / "data/Vantrel/Firmware"));
    {
        std::FILE* trace = std::fopen(m_factory.GetFirmwarePath("LoopCount"), "a");
        ASSERT_NE(trace, nullptr);
        std::fclose(trace);
    }
    EXPECT_TRUE(fs::exists(m_folder / "data/Vantrel/Firmware/LoopCount"));
    if (saved != nullptr)
        ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    std::ofstream(m_folder / "shot.tif") << "1";
    std::ofstream(m_folder / "shot 001.tif") << "2";
    EXPECT_EQ(m_factory.MakeUniqueFileSpec(Spec("shot.tif")).GetName(), "shot 002.tif");
    EXPECT_EQ(m_factory.MakeUniqueFileSpec(Spec("free.tif")).GetName(), "free.tif");
}

TEST_F(StreamFactoryPCTest, KeyCodersOverStreamsAndDamagedRecords) {
    std::unique_ptr<CKeyCoder> writer(m_factory.CreateKeyCoder(nullptr, 0));
    ASSERT_NE(writer, nullptr);
    writer->WriteLong("Answer", 42);
    std::unique_ptr<CStream> memory(m_factory.CreateMemoryStream(0));
    EXPECT_EQ(writer->WriteDocument(memory.get(), true), 0);
    memory->Seek(0);
    std::unique_ptr<CKeyCoder> reader(m_factory.CreateKeyCoder(memory.get(), 0));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->ReadLong("answer"), 42);

    memory->Seek(0);
    ::WriteLong(memory.get(), 0x40000000); // a prefix far beyond the stream
    memory->Seek(0);
    EXPECT_EQ(m_factory.CreateKeyCoder(memory.get(), 0), nullptr);
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
}

// A stream whose every read throws what the case gives, as a failing disk or a failed
// allocation does while a coder reads its record.
class CThrowingStream : public CStreamNull {
public:
    explicit CThrowingStream(std::function<void()> thrower) : m_throw(std::move(thrower)) {}
    void Read(void*, int) override { m_throw(); }

private:
    std::function<void()> m_throw;
};

TEST_F(StreamFactoryPCTest, AKeyCoderThatCannotBeMadeReportsWhatWentWrong) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char16_t* shown; // null: no box
    };
    const Case cases[] = {
        {"memory", [] { throw CMemoryException(); }, u"Out of memory !. You should properly quit Vantrel asap."},
        {"memory with its report", [] { throw CMemoryException("no room for the record"); }, u"no room for the record"},
        {"file", [] { throw CFileException(); }, u"A file read/write operation failed!."},
        {"file with its report", [] { throw CFileException("disk removed"); }, u"disk removed"},
        {"allocation", [] { throw std::bad_alloc(); }, u"Out of memory !. You should properly quit Vantrel asap."},
        {"standard", [] { throw std::runtime_error("bad record"); }, nullptr},
        {"unknown", [] { throw 7; }, u"Failure: caught an unknown exception. in File:UStreamFactoryPC at Line:566\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CThrowingStream stream(c.thrower);
        EXPECT_EQ(m_factory.CreateKeyCoder(&stream, 0), nullptr);
        const auto shown = GetHeadlessMessageBoxPresenter().TakeShown();
        if (c.shown == nullptr) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].m_text, c.shown);
        EXPECT_EQ(shown[0].m_type, unsigned(MB_OK | MB_ICONERROR));
    }
}

TEST_F(StreamFactoryPCTest, DamagedFilesAreRenamedAndFailuresStayListed) {
    std::ofstream(m_folder / "bad.tif") << "x";
    m_factory.MarkDamaged(Spec("bad.tif"));
    m_factory.RenameDamagedFiles();
    EXPECT_EQ(m_factory.GetDamagedCount(), 0);
    EXPECT_TRUE(fs::exists(m_folder / "bad.tif_DAMAGED"));

    m_factory.MarkDamaged(Spec("missing1.tif"));
    m_factory.MarkDamaged(Spec("missing2.tif"));
    m_factory.RenameDamagedFiles();
    EXPECT_EQ(m_factory.GetDamagedCount(), 2);
    EXPECT_EQ(m_factory.PopDamaged().GetName(), "missing2.tif");
    m_factory.ClearDamaged();
    EXPECT_TRUE(m_factory.PopDamaged().GetName().empty());
}

TEST_F(StreamFactoryPCTest, PassEndsWhenTheFirstEntryWasRenamedAndALaterOneKeepsFailing) {
    std::ofstream(m_folder / "first.tif") << "x";
    m_factory.MarkDamaged(Spec("first.tif"));
    m_factory.MarkDamaged(Spec("missing.tif"));
    m_factory.MarkDamaged(Spec("MISSING2.tif"));
    m_factory.RenameDamagedFiles(); // used to loop for ever
    EXPECT_TRUE(fs::exists(m_folder / "first.tif_DAMAGED"));
    ASSERT_EQ(m_factory.GetDamagedCount(), 2);
    // The entry that ended the pass went back to the end of the list.
    EXPECT_EQ(m_factory.PopDamaged().GetName(), "MISSING2.tif");
    EXPECT_EQ(m_factory.PopDamaged().GetName(), "missing.tif");
}

TEST(StreamFactoryTest, ProcessWideFactoryReplacesTheEarlierOne) {
    SetStreamFactory(new CStreamFactoryPC());
    ASSERT_NE(gStreamFactory, nullptr);
    SetStreamFactory(new CStreamFactoryPC());
    EXPECT_NE(gStreamFactory, nullptr);
    SetStreamFactory(nullptr);
    EXPECT_EQ(gStreamFactory, nullptr);
}

} // namespace
