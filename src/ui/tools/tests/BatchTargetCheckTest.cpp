// The batch target check over a recording source: space per volume with replaced files
// counted off, the edge of free = required, replace all, a new name on another volume, a
// missing folder, and cancels with and without the message.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "ui/tools/BatchTargetCheck.h"

namespace batch_target_check_test {

constexpr std::uint64_t kMB = 1024 * 1024;

class CEntry : public IBatchTargetEntry {
public:
    CEntry(std::u16string path, std::uint64_t bytes) : m_path(std::move(path)), m_bytes(bytes) {}
    bool IsPending() override { return m_pending; }
    bool IsFailed() override { return m_failedCause != 0; }
    std::u16string GetTargetPath() override { return m_path; }
    bool WasAddedInWindow() override { return m_addedInWindow; }
    std::uint64_t GetByteSize() override { return m_bytes; }
    void MarkFailed(int cause) override { m_failedCause = cause; }
    bool ChooseNewTarget() override {
        ++m_newTargetDialogs;
        if (m_newTarget.empty())
            return false;
        m_path = m_newTarget;
        return true;
    }

    std::u16string m_path;
    std::uint64_t m_bytes;
    bool m_pending = true;
    bool m_addedInWindow = false;
    int m_failedCause = 0;
    // The path the new-target dialog chooses; empty: the dialog is cancelled.
    std::u16string m_newTarget;
    int m_newTargetDialogs = 0;
};

// Volumes are the letter before ':'; files and folders are the test's.
class CSource : public IBatchTargetSource {
public:
    std::string GetVolume(const std::u16string& path) override { return std::string(1, static_cast<char>(path[0])); }
    std::uint64_t GetFreeBytes(const std::u16string& path) override { return m_free[GetVolume(path)]; }
    int OpenForReading(const std::u16string& path, std::uint64_t& length) override {
        if (const auto it = m_files.find(path); it != m_files.end()) {
            length = it->second;
            return kTargetOpened;
        }
        if (const auto it = m_unopenable.find(path); it != m_unopenable.end())
            return it->second;
        return FolderExists(path) ? kTargetFileNotFound : kTargetBadPath;
    }
    bool FolderExists(const std::u16string& path) override { return path.find(u"missing") == std::u16string::npos; }
    EBatchReplace AskReplace(IBatchTargetEntry& entry) override {
        ++m_questions;
        if (m_answer == EBatchReplace::eNewName)
            static_cast<CEntry&>(entry).m_path = m_newName;
        return m_answer;
    }
    void ReportCheckFailed() override { ++m_reports; }

    std::map<std::string, std::uint64_t> m_free;
    std::map<std::u16string, std::uint64_t> m_files;
    std::map<std::u16string, int> m_unopenable;
    EBatchReplace m_answer = EBatchReplace::eReplace;
    std::u16string m_newName;
    int m_questions = 0;
    int m_reports = 0;
};

TEST(BatchTargetCheckTest, ReplacedFilesCountOffAndFreeMustExceedRequired) {
    const struct {
        std::uint64_t free;
        bool passes;
    } cases[] = {{2 * kMB, false}, {2 * kMB + 1, true}, {kMB, false}};
    for (const auto& c : cases) {
        CSource source;
        source.m_free["C"] = c.free;
        source.m_files[u"C:/scans/a.tif"] = 10 * kMB;
        CEntry entry(u"C:/scans/a.tif", 12 * kMB);
        EXPECT_EQ(CheckBatchTargets({&entry}, source), c.passes) << c.free;
        EXPECT_EQ(source.m_reports, c.passes ? 0 : 1);
    }
}

TEST(BatchTargetCheckTest, VolumesAreSummedApartAndLargeSizesDoNotWrap) {
    CSource source;
    const std::uint64_t gib = 1024 * kMB;
    source.m_free["C"] = 5 * gib;
    source.m_free["D"] = gib * 5 / 2;
    CEntry small(u"C:/a.tif", gib);
    CEntry large(u"D:/b.tif", 3 * gib);
    CEntry done(u"D:/c.tif", 10 * gib);
    done.m_pending = false;
    EXPECT_FALSE(CheckBatchTargets({&small, &large, &done}, source));
    source.m_free["D"] = 4 * gib;
    EXPECT_TRUE(CheckBatchTargets({&small, &large, &done}, source));
}

TEST(BatchTargetCheckTest, QuestionsReplaceAllNewNameAndCancel) {
    CSource source;
    source.m_free["C"] = 100 * kMB;
    source.m_free["D"] = 100 * kMB;
    source.m_files = {{u"C:/a.tif", kMB}, {u"C:/b.tif", kMB}, {u"C:/c.tif", kMB}};
    CEntry a(u"C:/a.tif", kMB), b(u"C:/b.tif", kMB), c(u"C:/c.tif", kMB);
    source.m_answer = EBatchReplace::eReplaceAll;
    EXPECT_TRUE(CheckBatchTargets({&a, &b, &c}, source));
    EXPECT_EQ(source.m_questions, 1);

    // An entry added in the window is never asked about.
    source.m_questions = 0;
    a.m_addedInWindow = b.m_addedInWindow = c.m_addedInWindow = true;
    EXPECT_TRUE(CheckBatchTargets({&a, &b, &c}, source));
    EXPECT_EQ(source.m_questions, 0);

    // A new name on another volume is counted there: 60 MB on D with 50 MB free fails.
    source.m_free["D"] = 50 * kMB;
    CEntry moved(u"C:/a.tif", 60 * kMB);
    source.m_answer = EBatchReplace::eNewName;
    source.m_newName = u"D:/a.tif";
    EXPECT_FALSE(CheckBatchTargets({&moved}, source));

    // Cancel on the first entry of a volume reports; on a later one of a known volume not.
    source.m_reports = 0;
    source.m_answer = EBatchReplace::eCancel;
    CEntry first(u"C:/a.tif", kMB);
    EXPECT_FALSE(CheckBatchTargets({&first}, source));
    EXPECT_EQ(source.m_reports, 1);
    CEntry fresh(u"C:/new.tif", kMB);
    CEntry second(u"C:/b.tif", kMB);
    EXPECT_FALSE(CheckBatchTargets({&fresh, &second}, source));
    EXPECT_EQ(source.m_reports, 1);
}

TEST(BatchTargetCheckTest, AMissingFolderFailsOnlyItsEntry) {
    CSource source;
    source.m_free["C"] = 2 * kMB;
    CEntry missing(u"C:/missing/a.tif", 100 * kMB);
    CEntry fine(u"C:/scans/b.tif", kMB);
    EXPECT_TRUE(CheckBatchTargets({&missing, &fine}, source));
    EXPECT_EQ(missing.m_failedCause, 3);
    EXPECT_EQ(fine.m_failedCause, 0);
}

// A target that does not open for another reason than a missing file gets the new-target
// dialog; a chosen file that exists is then asked about and counted as replaced.
TEST(BatchTargetCheckTest, ATargetThatCannotBeOpenedIsGivenANewName) {
    const struct {
        const char* what;
        std::u16string path;
        std::u16string newTarget;
        int dialogs;
        int questions;
        int failedCause;
        bool passes; // with 2 MB + 1 free for a 12 MB scan
    } cases[] = {
        {"a missing file is new", u"C:/scans/new.tif", u"C:/scans/other.tif", 0, 0, 0, false},
        {"locked, dialog cancelled: counted as new", u"C:/scans/locked.tif", u"", 1, 0, 0, false},
        {"locked, renamed onto a 10 MB file", u"C:/scans/locked.tif", u"C:/scans/old.tif", 1, 1, 0, true},
        {"no folder, renamed to a new file", u"C:/missing/a.tif", u"C:/scans/b.tif", 1, 0, 0, false},
        {"no folder, dialog cancelled: failed", u"C:/missing/a.tif", u"", 1, 0, kTargetBadPath, true},
    };
    for (const auto& c : cases) {
        CSource source;
        source.m_free["C"] = 2 * kMB + 1;
        source.m_files[u"C:/scans/old.tif"] = 10 * kMB;
        source.m_unopenable[u"C:/scans/locked.tif"] = kTargetAccessDenied;
        CEntry entry(c.path, 12 * kMB);
        entry.m_newTarget = c.newTarget;
        EXPECT_EQ(CheckBatchTargets({&entry}, source), c.passes) << c.what;
        EXPECT_EQ(entry.m_newTargetDialogs, c.dialogs) << c.what;
        EXPECT_EQ(source.m_questions, c.questions) << c.what;
        EXPECT_EQ(entry.m_failedCause, c.failedCause) << c.what;
    }
}

TEST(BatchTargetCheckTest, TheRealSourceReadsFilesFoldersAndVolumes) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "vantrel-batch-target-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    std::ofstream(folder / "old.tif") << "0123456789";
    fs::create_directory(folder / "folder.tif");
    ASSERT_EQ(::mkfifo((folder / "pipe.tif").c_str(), 0600), 0);
    struct CRealSource : IBatchTargetSource {
        EBatchReplace AskReplace(IBatchTargetEntry&) override { return EBatchReplace::eReplace; }
        void ReportCheckFailed() override {}
    } source;
    const struct {
        fs::path path;
        int cause;
    } cases[] = {
        {folder / "old.tif", kTargetOpened},
        {folder / "new.tif", kTargetFileNotFound},
        {folder / "nowhere" / "new.tif", kTargetBadPath},
        {folder / "old.tif" / "new.tif", kTargetBadPath},
        {folder / "folder.tif", kTargetAccessDenied},
        // Opened without blocking, and no file a scan replaces.
        {folder / "pipe.tif", kTargetAccessDenied},
    };
    for (const auto& c : cases) {
        std::uint64_t length = 0;
        EXPECT_EQ(source.OpenForReading(c.path.u16string(), length), c.cause) << c.path;
        EXPECT_EQ(length, c.cause == kTargetOpened ? 10u : 0u) << c.path;
    }
    EXPECT_TRUE(source.FolderExists((folder / "new.tif").u16string()));
    EXPECT_FALSE(source.FolderExists((folder / "nowhere" / "new.tif").u16string()));
    EXPECT_FALSE(source.GetVolume((folder / "new.tif").u16string()).empty());
    EXPECT_EQ(source.GetVolume((folder / "a.tif").u16string()), source.GetVolume((folder / "b.tif").u16string()));
    fs::remove_all(folder);
}

} // namespace batch_target_check_test
