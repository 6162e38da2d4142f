// The file-system walkers over a small tree built per test, with links that must never
// be followed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/FileWalker.h"

namespace {

namespace fs = std::filesystem;

class FileWalkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_base = fs::path(::testing::TempDir()) /
                 ("walker-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_base);
        m_root = m_base / "root";
        m_outside = m_base / "outside";
        for (const char* file : {"a.tif", "readme", "b.JPG", "sub/c.tif", "sub/deep/d.tif", "CVS/Entries",
                                 "sub/CVS/Root", "S 01/x.txt"}) {
            Touch(m_root / file, file);
        }
        Touch(m_outside / "keep.tif", "keep");
        fs::create_directory_symlink(m_outside, m_root / "link");
        fs::create_directory_symlink(m_outside, m_root / "sub" / "deep" / "link");
    }
    void TearDown() override { fs::remove_all(m_base); }

    static void Touch(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }

    std::vector<std::string> Relative(std::vector<std::string> paths) const {
        const std::string prefix = m_root.string() + "/";
        for (auto& path : paths) {
            path = path.substr(prefix.size());
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    fs::path m_base;
    fs::path m_root;
    fs::path m_outside;
};

TEST_F(FileWalkerTest, DepthAndExtensionsLimitWhatIsCollected) {
    CFileFetcher fetcher(m_root.string(), {"tif", "jpg"}, 1);
    fetcher.Fetch();
    EXPECT_EQ(Relative(fetcher.GetFiles()), (std::vector<std::string>{"a.tif", "b.JPG", "sub/c.tif"}));

    CFileFetcher all(m_root.string(), {}, -1);
    EXPECT_EQ(Relative(all.GetFiles(true)),
              (std::vector<std::string>{"CVS/Entries", "S 01/x.txt", "a.tif", "b.JPG", "link", "readme",
                                        "sub/CVS/Root", "sub/c.tif", "sub/deep/d.tif", "sub/deep/link"}));
    EXPECT_EQ(Relative(all.GetFolderPaths()),
              (std::vector<std::string>{"CVS/", "S 01/", "sub/", "sub/CVS/", "sub/deep/"}));
    EXPECT_EQ(CountFiles(m_root.string()), 10);
    EXPECT_EQ(CountFolders(m_root.string()), 5);

    CFileFetcher folderOnly(m_root.string(), {}, 0);
    folderOnly.Fetch();
    EXPECT_EQ(folderOnly.GetFileCount(), 4); // a.tif, b.JPG, link, readme
    EXPECT_EQ(folderOnly.GetFolder(0, false), "CVS");
}

TEST_F(FileWalkerTest, RejectedFoldersAreStillEnteredWhileDescending) {
    CVantrelDirFetcher fetcher;
    fetcher.SetRoot(m_root.string());
    fetcher.Fetch();
    EXPECT_EQ(fetcher.GetFolderNames(), (std::vector<std::string>{"S 01"}));
    EXPECT_EQ(Relative(fetcher.GetFiles()).size(), 7u); // files of rejected folders too, one level deep

    fetcher.SetDescendIntoRejected(false);
    fetcher.Fetch();
    EXPECT_EQ(Relative(fetcher.GetFiles()),
              (std::vector<std::string>{"S 01/x.txt", "a.tif", "b.JPG", "link", "readme"}));
}

TEST_F(FileWalkerTest, RemovingATreeNeverFollowsLinks) {
    EXPECT_EQ(RemoveDirectoryTree(m_root.string()), 0);
    EXPECT_FALSE(fs::exists(m_root));
    EXPECT_TRUE(fs::exists(m_outside / "keep.tif"));
    EXPECT_EQ(RemoveDirectoryTree(m_root.string()), -1);
    EXPECT_EQ(RemoveDirectoryTree(""), -1);

    // A root that is itself a link is refused rather than emptied through.
    fs::create_directory_symlink(m_outside, m_base / "rootlink");
    EXPECT_EQ(RemoveDirectoryTree((m_base / "rootlink").string()), -1);
    EXPECT_TRUE(fs::exists(m_outside / "keep.tif"));
    fs::create_directory(m_base / "empty");
    EXPECT_EQ(CountFiles((m_base / "empty").string()), 0);
}

TEST_F(FileWalkerTest, RemoveByNameTakesOnlyMatchingFoldersAndReportsThem) {
    fs::permissions(m_root / "sub/CVS/Root", fs::perms::owner_read);
    CRemoveDirectoryByName remover(m_root.string(), "CVS");
    EXPECT_EQ(remover.RemoveTree(), 0);
    EXPECT_FALSE(fs::exists(m_root / "CVS"));
    EXPECT_FALSE(fs::exists(m_root / "sub/CVS"));
    EXPECT_TRUE(fs::exists(m_root / "sub/c.tif"));
    EXPECT_TRUE(fs::exists(m_root / "a.tif"));
    const std::string root = m_root.string();
    EXPECT_EQ(remover.GetReport(), "Removed following CVS directories:\r\n" + root + "/CVS/Entries\r\n" +
                                       root + "/sub/CVS/Root\r\n" + root + "/sub/CVS/\r\n" + root +
                                       "/CVS/\r\n");
}

void RecordProgress(double percent, void* context) {
    static_cast<std::vector<double>*>(context)->push_back(percent);
}

TEST_F(FileWalkerTest, CopyTreeCopiesOnlyMissingFilesAndNeverIntoItself) {
    const fs::path target = m_base / "copy";
    Touch(target / "a.tif", "mine");
    std::vector<double> progress;
    EXPECT_EQ(CopyTree(&progress, m_root.string(), target.string(), RecordProgress), 1);
    std::string content;
    std::getline(std::ifstream(target / "a.tif"), content);
    EXPECT_EQ(content, "mine");
    std::getline(std::ifstream(target / "sub/deep/d.tif"), content);
    EXPECT_EQ(content, "sub/deep/d.tif");
    EXPECT_TRUE(fs::is_symlink(target / "link")); // copied as a link, not as the folder behind it
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100.0);

    EXPECT_TRUE(IsPathWithin(m_root.string(), (m_root / "sub").string()));
    EXPECT_TRUE(IsPathWithin(m_root.string(), m_root.string() + "/"));
    EXPECT_FALSE(IsPathWithin((m_root / "sub").string(), (m_base / "root2").string()));
    EXPECT_FALSE(IsPathWithin(m_root.string(), m_base.string() + "/rootx"));
    CopyTree(nullptr, m_root.string(), (m_root / "sub" / "inner").string(), nullptr);
    EXPECT_FALSE(fs::exists(m_root / "sub" / "inner"));
}

TEST_F(FileWalkerTest, FilteredCopySkipsExtensionsAndExcludedFolders) {
    const fs::path target = m_base / "filtered";
    Touch(target / "a.tif", "mine");
    struct SDone {
        std::vector<std::string> done;
    } done;
    auto record = [](const std::string& source, const std::string&, bool copied, void* context) {
        static_cast<SDone*>(context)->done.push_back(source.substr(source.rfind('/') + 1) +
                                                     (copied ? "+" : "-"));
    };
    CopyTreeFiltered(nullptr, {".txt"}, m_root.string(), target.string(), {"cvs"}, {}, record, &done, true);
    EXPECT_FALSE(fs::exists(target / "S 01/x.txt"));
    EXPECT_FALSE(fs::exists(target / "CVS"));
    std::string content;
    std::getline(std::ifstream(target / "a.tif"), content);
    EXPECT_EQ(content, "a.tif"); // overwritten
    EXPECT_NE(std::find(done.done.begin(), done.done.end(), "Entries-"), done.done.end());
    EXPECT_EQ(std::find(done.done.begin(), done.done.end(), "x.txt+"), done.done.end());
}

} // namespace
