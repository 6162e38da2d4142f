// The back calibration files of a serial, the black residual, and the black shot operations
// of the correction state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ShotCorrectionFixture.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "core/XRect.h"

namespace k40_calibration_test {

using shot_correction_fixture::CPreferencesScope;

// A file stream factory that counts the streams it opens.
class CCountingFactory : public CStreamFactoryPC {
public:
    CStream* OpenStream(CFileSpec spec) override {
        ++m_opened;
        return CStreamFactoryPC::OpenStream(spec);
    }
    int m_opened = 0;
};

class CFactoryScope {
public:
    explicit CFactoryScope(CStreamFactory* factory) : m_saved(gStreamFactory) { gStreamFactory = factory; }
    ~CFactoryScope() { gStreamFactory = m_saved; }

private:
    CStreamFactory* m_saved;
};

std::filesystem::path MakeFolder() {
    std::string pattern = "/tmp/k40calXXXXXX";
    return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

CFileSpec FolderSpec(const std::filesystem::path& folder) {
    CFileSpec spec;
    spec.SetName(folder.string());
    return spec;
}

TEST(K40CalibrationTest, GeometryByBackType) {
    struct Case {
        int type;
        bool cropped;
        int width, height, right;
    } cases[] = {{1, false, 2060, 3120, 2036}, {3, false, 4090, 4090, 4083}, {4, true, 3070, 4090, 3063},
                 {4, false, 4090, 4090, 4083}, {6, false, 5450, 4090, 5443}, {7, false, 2592, 3884, 2588},
                 {5, false, 0, 0, 0},          {9, false, 0, 0, 0}};
    for (const Case& c : cases) {
        CK40Calibration calibration(c.type, CFileSpec(), c.cropped);
        EXPECT_EQ(calibration.GetGeometry().m_x, c.width) << c.type;
        EXPECT_EQ(calibration.GetGeometry().m_y, c.height) << c.type;
        EXPECT_EQ(calibration.GetActiveRect().m_right, c.right) << c.type;
    }
}

TEST(K40CalibrationTest, SetSerialReadsOnceAndShortGainFileMeansUnityGain) {
    const std::filesystem::path folder = MakeFolder();
    ASSERT_FALSE(folder.empty());
    {
        std::ofstream(folder / "KZ00001234.ccd").put('x');
        std::filesystem::resize_file(folder / "KZ00001234.ccd", 19999999);
    }
    CCountingFactory factory;
    CFactoryScope scope(&factory);
    CK40Calibration calibration(1, FolderSpec(folder));
    EXPECT_TRUE(calibration.SetSerial(1234));
    EXPECT_EQ(factory.m_opened, 3);
    EXPECT_FALSE(calibration.SetSerial(1234));
    EXPECT_EQ(factory.m_opened, 3);
    EXPECT_EQ(calibration.GetGainFrameId(), -1);
    EXPECT_EQ(calibration.GetBlackFrameId(), -1);
    const std::uint16_t* gain = calibration.GetGainFrame();
    ASSERT_NE(gain, nullptr);
    EXPECT_TRUE(std::all_of(gain, gain + 2060 * 3120, [](std::uint16_t g) { return g == 32768; }));
    // A missing file is never created by the read.
    EXPECT_FALSE(std::filesystem::exists(folder / "KZ00001234.cvb"));
    EXPECT_TRUE(calibration.GetColumnCorrection()->GetColumns().empty());
    std::filesystem::remove_all(folder);
}

TEST(K40CalibrationTest, BlackResidualClampsAndMarksFarPixels) {
    for (auto [pixel, residual, marked] : {std::tuple{6500, 5500, true}, {6499, 5499, false}, {500, -1, false}}) {
        CK40Calibration calibration(1);
        const int w = 2060, h = 3120;
        std::vector<std::int16_t> black(std::size_t(w) * h, 1000);
        std::vector<std::uint16_t> gain(black.size(), 32768);
        const std::size_t at = std::size_t(1500) * w + 1000;
        black[at] = static_cast<std::int16_t>(pixel);
        calibration.MakeBlackResidual(black.data(), gain.data());
        // Residuals are signed: a pixel below its level gives a negative one.
        if (residual < 0) {
            EXPECT_LT(black[at], -400) << pixel;
        } else {
            EXPECT_EQ(black[at], residual) << pixel;
        }
        EXPECT_EQ(gain[at] == 0, marked) << pixel;
        EXPECT_LE(std::abs(black[at + 1]), 1);
        EXPECT_EQ(gain[at + 1], 32768);
    }
}

TEST(K40CalibrationTest, WriteBlackFrameWritesOffsetForm) {
    CPreferencesScope preferences;
    const std::filesystem::path folder = MakeFolder();
    CStreamFactoryPC factory;
    CFactoryScope scope(&factory);
    shot_correction_fixture::SSmallShot shot(40, 30);
    shot.black[0] = -5;
    shot.black[1] = 100;
    CRawShotCorrection s;
    s.Init(nullptr, false);
    ASSERT_TRUE(shot.Attach(s));
    CFileSpec spec;
    spec.SetName((folder / "black.raw").string());
    ASSERT_TRUE(s.WriteBlackFrame(spec));
    std::ifstream in(folder / "black.raw", std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), std::size_t(40) * 30 * 2);
    // 32762 and 32867, most significant byte first, then 0x7FFF.
    EXPECT_EQ(bytes[0], 0x7F);
    EXPECT_EQ(bytes[1], 0xFA);
    EXPECT_EQ(bytes[2], 0x80);
    EXPECT_EQ(bytes[3], 0x63);
    EXPECT_EQ(bytes[4], 0x7F);
    EXPECT_EQ(bytes[5], 0xFF);
    std::filesystem::remove_all(folder);
}

TEST(K40CalibrationTest, FlattenBlackShot) {
    CPreferencesScope preferences;
    CRawShotCorrection s;
    s.Init(nullptr, false);
    const int w = 20, h = 10;
    std::vector<std::uint16_t> flat(std::size_t(w) * h, 700);
    s.FlattenBlackShot(flat.data(), nullptr, w, CXRect(0, 0, w, h));
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](std::uint16_t v) { return v == 700; }));
    for (int row : {0, 5}) {
        std::vector<std::uint16_t> shot(std::size_t(w) * h, 700);
        std::vector<std::uint16_t> defects(shot.size(), 32768);
        shot[std::size_t(row) * w + 7] = 30000;
        s.FlattenBlackShot(shot.data(), defects.data(), w, CXRect(0, 0, w, h));
        EXPECT_EQ(shot[std::size_t(row) * w + 7], 30000) << row;
        EXPECT_EQ(defects[std::size_t(row) * w + 7] == 0, row != 0) << row;
        EXPECT_EQ(defects[std::size_t(row) * w + 8], 32768);
    }
    preferences->fZeroBlackPattern = 1;
    s.Init(nullptr, false);
    s.FlattenBlackShot(flat.data(), nullptr, w, CXRect(0, 0, w, h));
    EXPECT_EQ(flat[3], 0);
}

} // namespace k40_calibration_test
