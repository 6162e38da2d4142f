// Export jobs: the exact bytes of job.inf, completion, and which sources may be deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/FileSpec.h"
#include "core/StreamFactoryPC.h"
#include "tasks/ExportJob.h"

namespace fs = std::filesystem;

namespace {

class ExportJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        if (gStreamFactory == nullptr)
            SetStreamFactory(new CStreamFactoryPC());
        m_folder = fs::temp_directory_path() / "vantrel-export-job" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    CFileSpec Folder() const { return CFileSpec(m_folder.string()); }
    CFileSpec In(const std::string& name) const {
        CFileSpec spec(name);
        spec.SetPath(m_folder.string());
        return spec;
    }
    CFileSpec Touch(const std::string& name) const {
        std::ofstream(m_folder / name) << "raw";
        return In(name);
    }
    std::string JobFile() const {
        std::ifstream in(m_folder / "job.inf", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_folder;
};

TEST_F(ExportJobTest, CompleteJobWritesItsFileInNameOrder) {
    CExportJob job("A7", 42, Folder(), true, "C-1");
    job.AddEntry(In("b.ruv"), In("b.tif"));
    job.AddEntry(In("a.ruv"), In("a.tif"));
    EXPECT_FALSE(job.IsComplete());
    job.MarkWritten(In("b.tif"));
    EXPECT_FALSE(job.IsComplete());
    job.MarkWritten(In("A.TIF")); // names compare without case
    EXPECT_TRUE(job.IsComplete());
    job.WriteJobFile();
    EXPECT_EQ(JobFile(), "CustomerID = C-1\r\nCode = A7\r\nSort = 000042\r\na.tif:1:X\r\nb.tif:1:X\r\n");
    ASSERT_TRUE(job.GetSourceAt(0).has_value());
    EXPECT_EQ(job.GetSourceAt(0)->GetName(), "a.ruv");
    EXPECT_FALSE(job.GetSourceAt(2).has_value());
}

TEST_F(ExportJobTest, SortNumbersAndEntryRules) {
    CExportJob job("X", 12345678, Folder(), false, "");
    job.AddEntry(In("1.ruv"), In("out.tif"));
    job.AddEntry(In("2.ruv"), In("out.tif")); // the same output: one entry
    job.MarkWritten(In("unknown.tif"));       // not an entry: nothing
    EXPECT_FALSE(job.IsComplete());
    EXPECT_EQ(job.GetEntryCount(), 1u);
    EXPECT_EQ(job.GetSourceAt(0)->GetName(), "2.ruv");
    EXPECT_EQ(job.FormatJobFile(), "CustomerID = \r\nCode = X\r\nSort = 12345678\r\nout.tif:1:X\r\n");

    CExportJob empty("E", 1, Folder(), true, "C");
    EXPECT_TRUE(empty.IsComplete());
    empty.WriteJobFile();
    EXPECT_FALSE(fs::exists(m_folder / "job.inf"));
}

TEST_F(ExportJobTest, LineBreaksInNamesAddNoLines) {
    CExportJob job("A\r\nB", 7, Folder(), false, "C\n1");
    job.AddEntry(In("s.ruv"), In("evil\r\nname.tif"));
    EXPECT_EQ(job.FormatJobFile(), "CustomerID = C1\r\nCode = AB\r\nSort = 000007\r\nevilname.tif:1:X\r\n");
}

TEST_F(ExportJobTest, OnlySourcesOfSuccessfulExportsAreDeleted) {
    CExportJob job("A", 1, Folder(), true, "C");
    job.AddEntry(Touch("1.ruv"), In("1.tif"));
    job.AddEntry(Touch("2.ruv"), In("2.tif"));
    job.AddEntry(Touch("3.ruv"), In("3.tif"));
    job.MarkWritten(In("1.tif"), true);
    job.MarkWritten(In("2.tif"), false); // failed export
    job.MarkWritten(In("3.tif"), true);
    ASSERT_TRUE(job.IsComplete());
    job.WriteJobFile();
    EXPECT_EQ(JobFile(), "CustomerID = C\r\nCode = A\r\nSort = 000001\r\n1.tif:1:X\r\n2.tif:1:X\r\n3.tif:1:X\r\n");
    job.DeleteSourceFiles();
    EXPECT_FALSE(fs::exists(m_folder / "1.ruv"));
    EXPECT_TRUE(fs::exists(m_folder / "2.ruv"));
    EXPECT_FALSE(fs::exists(m_folder / "3.ruv"));
}

TEST_F(ExportJobTest, ClearedDeleteFlagKeepsEverySource) {
    CExportJob job("A", 1, Folder(), true, "C");
    job.AddEntry(Touch("1.ruv"), In("1.tif"));
    job.MarkWritten(In("1.tif"));
    job.ClearDeleteSources();
    EXPECT_FALSE(job.GetDeleteSources());
    job.DeleteSourceFiles();
    EXPECT_TRUE(fs::exists(m_folder / "1.ruv"));
}

} // namespace
