// The shrinking reader of raw capture files against files written by the raw file code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "camera/capture/FullImageReader.h"
#include "core/FileSpec.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "settings/TaskQueues.h"

namespace {

class FullImageReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
        m_folder = std::filesystem::temp_directory_path() / "fullimagereader";
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { SetStreamFactory(nullptr); }

    CFileSpec Spec(const std::string& name) const {
        std::filesystem::remove(m_folder / name);
        CFileSpec spec(name);
        spec.SetPath(m_folder.string());
        return spec;
    }
    // A raw capture file whose image lines hold the given samples (width x height x 3).
    static void WriteImage(const CFileSpec& spec, std::uint32_t width, std::uint32_t height,
                           const std::vector<std::uint16_t>& samples) {
        CRawImageFile file(spec);
        file.SetWidth(width);
        file.SetHeight(height);
        ASSERT_EQ(file.Open(false), 0);
        // The lines in the stream's byte order (big-endian).
        std::vector<std::uint8_t> bytes;
        for (std::uint16_t s : samples) {
            bytes.push_back(static_cast<std::uint8_t>(s >> 8));
            bytes.push_back(static_cast<std::uint8_t>(s));
        }
        ASSERT_EQ(file.WriteImageLines(bytes.data(), static_cast<std::uint32_t>(bytes.size()), true), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }

    std::filesystem::path m_folder;
};

class CCountingTaskQueues : public CTaskQueues {
public:
    // Answers a cancel at its cancelAt-th question.
    bool IsCancelled() override { return cancelAt != 0 && ++asked >= cancelAt; }
    void ReportProgress(std::uint32_t packed) override { reports.push_back(packed); }
    std::size_t cancelAt = 0;
    std::size_t asked = 0;
    std::vector<std::uint32_t> reports;
};

} // namespace

TEST(FullImageReaderFactorTest, FactorWithinBudget) {
    struct Case {
        std::uint32_t width, height, budget, factor;
    } const cases[] = {
        {4000, 5000, 4000000, 3}, // 1333 x 1666
        {7, 5, 6, 2},
        {7, 5, 35, 1},
        {100, 1, 10, 0}, // 10 would need a height of 0
        {7, 5, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFullImageReader::FindFactor(c.width, c.height, c.budget), c.factor)
            << c.width << "x" << c.height << " within " << c.budget;
}

TEST_F(FullImageReaderTest, ShrinksSevenByFiveToTruncatedBlockMeans) {
    const CFileSpec spec = Spec("small.ruvr");
    std::vector<std::uint16_t> samples(7 * 5 * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>((i * 7919 + 13) % 65536);
    WriteImage(spec, 7, 5, samples);

    std::vector<std::uint16_t> out(3 * 2 * 3 + 3, 0xABCD);
    CFullImageReader reader(spec, out.data(), 6);
    ASSERT_TRUE(reader.IsValid()) << reader.GetError();
    EXPECT_EQ(reader.GetOutputWidth(), 3);
    EXPECT_EQ(reader.GetOutputHeight(), 2);
    int steps = 1;
    while (!reader.ReadStep())
        ++steps;
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(reader.GetError(), CFullImageReader::eOK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int row, int col) { return std::uint32_t(samples[(row * 7 + col) * 3 + c]); };
                const std::uint32_t sum =
                    at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) + at(2 * y + 1, 2 * x + 1);
                EXPECT_EQ(out[(y * 3 + x) * 3 + c], sum / 4) << x << "," << y << " channel " << c;
            }
    EXPECT_EQ(out[18], 0xABCD); // nothing written past the image
}

TEST_F(FullImageReaderTest, ProgressEveryFiftyLinesAndCancel) {
    const CFileSpec spec = Spec("tall.ruvr");
    WriteImage(spec, 2, 200, std::vector<std::uint16_t>(2 * 200 * 3, 1000));
    std::vector<std::uint16_t> out(2 * 200 * 3);
    {
        CFullImageReader reader(spec, out.data(), 1000);
        auto progress = std::make_unique<CCountingTaskQueues>();
        progress->SetRange(100);
        CCountingTaskQueues* seen = progress.get();
        reader.SetProgress(std::move(progress));
        while (!reader.ReadStep()) {
        }
        // Lines 50, 100 and 150; the last line ends the job without a report.
        EXPECT_EQ(seen->reports, (std::vector<std::uint32_t>{100u << 16 | 25, 100u << 16 | 50, 100u << 16 | 75}));
        EXPECT_EQ(out.back(), 1000);
    }
    {
        CFullImageReader reader(spec, out.data(), 1000);
        auto progress = std::make_unique<CCountingTaskQueues>();
        progress->cancelAt = 2;
        reader.SetProgress(std::move(progress));
        while (!reader.ReadStep()) {
        }
        EXPECT_EQ(reader.GetError(), CFullImageReader::eCancelled);
        EXPECT_EQ(reader.GetLinesRead(), 100u);
    }
}

TEST_F(FullImageReaderTest, RefusesUnreadableInput) {
    const CFileSpec spec = Spec("cut.ruvr");
    WriteImage(spec, 40, 30, std::vector<std::uint16_t>(40 * 30 * 3, 5));
    std::vector<std::uint16_t> out(40 * 30 * 3);
    {
        CFullImageReader reader(spec, out.data(), 0);
        EXPECT_FALSE(reader.IsValid());
        EXPECT_EQ(reader.GetError(), CFullImageReader::eBadBudget);
        EXPECT_TRUE(reader.ReadStep());
    }
    // Cut inside the image data: refused before a single line is read.
    const std::string path = (m_folder / "cut.ruvr").string();
    const auto size = std::filesystem::file_size(path);
    std::vector<char> bytes(size);
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
    std::uint32_t offset = 0;
    {
        CRawImageFile file(spec);
        ASSERT_EQ(file.Open(true), 0);
        offset = static_cast<std::uint32_t>(file.GetImageDataStream()->GetPosition());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), offset + 100);
    CFullImageReader reader(spec, out.data(), 100000);
    EXPECT_FALSE(reader.IsValid());
    EXPECT_NE(reader.GetError(), CFullImageReader::eOK);
    EXPECT_TRUE(reader.ReadStep());
    // Not a raw file at all.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "plain text";
    CFullImageReader text(spec, out.data(), 100000);
    EXPECT_FALSE(text.IsValid());
}
