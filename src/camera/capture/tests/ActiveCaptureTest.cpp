// The active capture: the file it starts from, what it keeps, and the progress of its
// development read from the task queues it reports to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "camera/capture/ActiveCapture.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "settings/TaskQueues.h"

namespace fs = std::filesystem;

namespace {

// Task queues whose progress the test packs.
class CPackedQueues : public CTaskQueues {
public:
    std::uint32_t GetProgress() override { return packed; }
    std::uint32_t packed = 0;
};

// A capture whose development the test starts.
class CStartedCapture : public CActiveCapture {
public:
    using CActiveCapture::CActiveCapture;
    void Start(CTaskQueues* source) {
        SetProgressSource(source);
        SetState(kStateStarted);
    }
};

class ActiveCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_folder = fs::temp_directory_path() / "vantrel-active-capture" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        SetStreamFactory(new CStreamFactoryPC);
        m_path = m_folder / "Capture.raw";
        std::ofstream(m_path, std::ios::binary) << "earlier capture";
        m_spec = CFileSpec(m_path.string());
    }
    void TearDown() override {
        SetStreamFactory(nullptr);
        fs::remove_all(m_folder);
    }
    std::string Contents() const {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_folder;
    fs::path m_path;
    CFileSpec m_spec;
};

TEST_F(ActiveCaptureTest, ANewCaptureStartsFromAnEmptyFile) {
    CActiveCapture capture(nullptr, nullptr, 7, m_spec, 2, false);
    EXPECT_EQ(Contents(), "");
    EXPECT_TRUE(capture.IsActive());
    EXPECT_EQ(capture.GetState(), CActiveCapture::kStateNew);
    EXPECT_EQ(capture.GetFileSpec().GetFullPath(), m_spec.GetFullPath());
    EXPECT_NE(capture.GetRawFile(), nullptr);
    EXPECT_EQ(capture.GetSecondValue(), 7);
    EXPECT_EQ(capture.GetDevelopmentMode(), 2);
    // The base starts no development.
    EXPECT_EQ(capture.CreateFull(), 0);
    EXPECT_FALSE(capture.IsRunning());
    capture.WaitForCompletion();
    EXPECT_EQ(capture.GetProgress(), 0.0f);
}

TEST_F(ActiveCaptureTest, AKeptFileKeepsItsContents) {
    CActiveCapture capture(nullptr, nullptr, 0, m_spec, 0, true);
    EXPECT_EQ(Contents(), "earlier capture");
    EXPECT_TRUE(capture.IsActive());
}

TEST_F(ActiveCaptureTest, ProgressIsDoneOverTotalOnceStarted) {
    CPackedQueues queues;
    queues.packed = 0x00640032; // total 100, done 50
    CStartedCapture capture(nullptr, nullptr, 0, m_spec, 0, false);
    EXPECT_EQ(capture.GetProgress(), 0.0f); // before the development started
    capture.Start(&queues);
    EXPECT_FLOAT_EQ(capture.GetProgress(), 0.5f);
    queues.packed = CTaskQueues::Pack(0, 12);
    EXPECT_EQ(capture.GetProgress(), 0.0f); // no total yet
    queues.packed = CTaskQueues::Pack(8, 8);
    EXPECT_FLOAT_EQ(capture.GetProgress(), 1.0f);
}

} // namespace
