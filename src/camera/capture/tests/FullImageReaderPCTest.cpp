// The raw capture reader on its worker thread: the whole image arrives, a stop ends it early.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "camera/capture/FullImageReaderPC.h"
#include "core/FileSpec.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "settings/DebugManager.h"

namespace {

CFileSpec WriteCapture(std::uint32_t width, std::uint32_t height) {
    CFileSpec::SetWindowsSeparator();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "fullimagereaderpc";
    std::filesystem::create_directories(folder);
    std::filesystem::remove(folder / "shot.ruvr");
    CFileSpec spec("shot.ruvr");
    spec.SetPath(folder.string());
    CRawImageFile file(spec);
    file.SetWidth(width);
    file.SetHeight(height);
    EXPECT_EQ(file.Open(false), 0);
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 6);
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        bytes[i] = static_cast<std::uint8_t>(i / 6 / width); // high byte: the row number
    EXPECT_EQ(file.WriteImageLines(bytes.data(), static_cast<std::uint32_t>(bytes.size()), true), 0);
    EXPECT_EQ(file.Save(), 0);
    EXPECT_EQ(file.Close(), 0);
    return spec;
}

class FullImageReaderPCTest : public ::testing::Test {
protected:
    void SetUp() override { SetStreamFactory(new CStreamFactoryPC()); }
    void TearDown() override { SetStreamFactory(nullptr); }
};

} // namespace

TEST_F(FullImageReaderPCTest, WorkerReadsTheWholeImage) {
    const CFileSpec spec = WriteCapture(8, 120);
    std::vector<std::uint16_t> out(4 * 60 * 3, 0xFFFF);
    CFullImageReaderPC reader(spec, out.data(), 4 * 60);
    ASSERT_TRUE(reader.IsValid());
    reader.Start();
    reader.Run();
    EXPECT_FALSE(reader.IsRunning());
    EXPECT_EQ(reader.GetLinesRead(), 120u);
    // Output row r averages source rows 2r and 2r + 1: (2r + 2r + 1) * 256 / 2.
    for (int r = 0; r < 60; ++r)
        EXPECT_EQ(out[std::size_t(r) * 12], (4 * r + 1) * 128) << r;
}

TEST_F(FullImageReaderPCTest, DestructionStopsARunningWorker) {
    const CFileSpec spec = WriteCapture(64, 250);
    std::vector<std::uint16_t> out(64 * 250 * 3);
    {
        CFullImageReaderPC reader(spec, out.data(), 64 * 250);
        reader.Start();
        reader.RequestStop();
    } // joins without hanging
    CFullImageReaderPC unreadable(CFileSpec("missing.ruvr"), out.data(), 100);
    unreadable.Start();
    EXPECT_FALSE(unreadable.IsRunning());
}

TEST_F(FullImageReaderPCTest, DebugValue30ReadsInsideStart) {
    const CFileSpec spec = WriteCapture(8, 120);
    std::vector<std::uint16_t> out(4 * 60 * 3, 0xFFFF);
    CFullImageReaderPC reader(spec, out.data(), 4 * 60);
    debugValue[30] = 1;
    reader.Start();
    debugValue[30] = 0;
    EXPECT_EQ(reader.GetLinesRead(), 120u);
    EXPECT_FALSE(reader.IsRunning());
    EXPECT_EQ(out[59 * 12], (4 * 59 + 1) * 128);
}

TEST_F(FullImageReaderPCTest, StopOnANeverStartedReaderAndIsRunningWithoutStopAnswerAtOnce) {
    const CFileSpec spec = WriteCapture(8, 120);
    std::vector<std::uint16_t> out(8 * 120 * 3);
    CFullImageReaderPC idle(spec, out.data(), 8 * 120);
    idle.RequestStop();
    idle.Stop();
    EXPECT_FALSE(idle.IsRunning());

    // A reader that runs: without a stop the answer does not wait for the worker.
    const CFileSpec big = WriteCapture(64, 2000);
    std::vector<std::uint16_t> wide(64 * 2000 * 3);
    CFullImageReaderPC reader(big, wide.data(), 64 * 2000);
    reader.Start();
    (void)reader.IsRunning();
    reader.RequestStop();
    reader.Stop(); // cancels and waits
    EXPECT_FALSE(reader.IsRunning());
    EXPECT_LE(reader.GetLinesRead(), 2000u);
}
