#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/FinalFile.h"
#include "core/Stream.h"

namespace {

namespace fs = std::filesystem;

class FinalFile : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        std::string pattern = (fs::temp_directory_path() / "finalfile.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        fs::create_directory(m_folder / "scans");
        fs::create_directory(m_folder / "disk");
    }
    void TearDown() override { fs::remove_all(m_folder); }

    static std::string Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static CFileSpec SpecOf(const fs::path& path) {
        CFileSpec spec(path.filename().string());
        spec.SetPath(path.parent_path().string());
        return spec;
    }
    static bool Write(const CFinalFile& file, const std::string& bytes) {
        std::unique_ptr<CStream> stream(file.OpenStream());
        return stream && stream->Write(bytes.data(), static_cast<int>(bytes.size())) != 0;
    }
    static int Entries(const fs::path& folder) {
        return static_cast<int>(std::distance(fs::directory_iterator(folder), {}));
    }

    fs::path m_folder;
};

// A scan saved over a name that is a link to a file in another folder: the file written is
// the link's, the link stays, and the unfinished file lies beside the link's file, named in
// the temporary's file spec.
TEST_F(FinalFile, AnOverwrittenLinkKeepsItsPlaceAndItsFileTakesTheNewContents) {
    const fs::path file = m_folder / "disk" / "Scan 001.ruv";
    const fs::path link = m_folder / "scans" / "Scan 001.ruv";
    std::ofstream(file, std::ios::binary) << "old";
    fs::create_symlink(file, link);
    {
        CFinalFile cancelled(SpecOf(link));
        ASSERT_TRUE(cancelled.IsReady());
        EXPECT_TRUE(fs::equivalent(fs::path(cancelled.GetTemporarySpec().GetFullPath()).parent_path(), m_folder / "disk"));
        EXPECT_EQ(cancelled.GetTemporarySpec().GetFullPath(), cancelled.GetTemporaryPath());
        ASSERT_TRUE(Write(cancelled, "half"));
    }
    EXPECT_EQ(Contents(file), "old") << "a file not committed changes nothing";
    EXPECT_EQ(Entries(m_folder / "disk"), 1);

    CFinalFile finished(SpecOf(link));
    ASSERT_TRUE(finished.IsReady());
    ASSERT_TRUE(Write(finished, "new"));
    EXPECT_EQ(Contents(file), "old");
    ASSERT_TRUE(finished.Commit());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), file);
    EXPECT_EQ(Contents(file), "new");
    EXPECT_EQ(Entries(m_folder / "disk"), 1);
    EXPECT_EQ(Entries(m_folder / "scans"), 1);
}

} // namespace
