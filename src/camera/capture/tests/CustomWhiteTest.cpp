// The camera's custom white balance: gains from a raw file written by the capture writer and
// from the raw frame in the camera, the refusal of mostly clipped or dark pictures, the
// white-balance mode it sets and the reset that returns to the state before.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/CaptureRawWriter.h"
#include "camera/capture/CustomWhite.h"
#include "camera/capture/tests/CameraFixture.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "raw/develop/CaptureFrame.h"

namespace custom_white_test {

using Gains = std::array<double, 3>;

// The sample of a pattern colour (0 red, 1 green, 2 blue) at a place of the mosaic.
using Painter = std::function<std::uint16_t(int colour, int row, int column)>;

int ColourAt(int row, int column) {
    return (row & 1) == 0 ? ((column & 1) == 0 ? 0 : 1) : ((column & 1) == 0 ? 1 : 2);
}

// Red, green, blue everywhere.
Painter Flat(std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
    return [=](int colour, int, int) { return colour == 0 ? red : colour == 1 ? green : blue; };
}

class CWhiteCamera : public CFixtureCamera {
public:
    using CFixtureCamera::CFixtureCamera;
    using CCamera::InstallCaptureFrame;
};

class CustomWhiteTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
        m_camera = std::make_unique<CWhiteCamera>(m_clock);
        auto frame = std::make_unique<CCaptureFrame>(kWidth, kHeight);
        m_raw.assign(std::size_t(kWidth) * kHeight, 0);
        frame->SetRawPlane(m_raw.data());
        frame->SetupSensor(4, 0, false, false);
        m_frame = frame.get();
        m_camera->InstallCaptureFrame(std::move(frame));
    }
    void TearDown() override {
        m_camera.reset();
        SetStreamFactory(nullptr);
    }

    // Paints the active area; the margins get a strong magenta that must not count.
    void Paint(const Painter& paint) {
        int left = 0, top = 0, right = 0, bottom = 0;
        m_frame->GetActiveBounds(left, top, right, bottom);
        for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column) {
                const int colour = ColourAt(row, column);
                const bool active = row >= top && row < bottom && column >= left && column < right;
                m_raw[std::size_t(row) * kWidth + column] =
                    active ? paint(colour, row, column) : static_cast<std::uint16_t>(colour == 1 ? 600 : 30000);
            }
    }

    // The camera's raw frame stored by the capture writer.
    CFileSpec WriteShot(const std::string& name) {
        std::remove(tifftest::TempPath(name).c_str());
        CFileSpec spec(name);
        spec.SetPath(tifftest::TempPath(""));
        std::vector<std::uint16_t> image(std::size_t(kWidth) * kHeight * 3, 0);
        CRawImageFile file(spec);
        CCamera::SProgressRange range;
        SCaptureWrite capture;
        capture.image = image.data();
        capture.width = kWidth;
        capture.height = kHeight;
        SaveCaptureToRawFile(&file, *m_camera, range, capture);
        return spec;
    }

    CManualClock m_clock{1000};
    std::unique_ptr<CWhiteCamera> m_camera;
    CCaptureFrame* m_frame = nullptr;
    std::vector<std::uint16_t> m_raw;
};

TEST_F(CustomWhiteTest, GainsFromAWrittenShotMakeTheUsableCellsNeutral) {
    struct SCase {
        const char* name;
        Painter paint;
        bool computed;
        Gains gains;
    };
    const SCase cases[] = {
        {"neutral", Flat(20000, 20000, 20000), true, {1.0, 1.0, 1.0}},
        {"cast", Flat(10000, 20000, 5000), true, {2.0, 1.0, 4.0}},
        // The cells with a clipped or a dark sample are left out; the rest give the gains.
        {"some clipped",
         [](int colour, int row, int column) -> std::uint16_t {
             if (row % 8 < 2 && colour == 0)
                 return 65535;
             if (column % 8 < 2 && colour == 2)
                 return 100;
             return colour == 0 ? 8000 : colour == 1 ? 16000 : 12800;
         },
         true,
         {2.0, 1.0, 1.25}},
        {"a quarter usable",
         [](int colour, int row, int) -> std::uint16_t {
             return row % 8 < 6 ? 65535 : (colour == 0 ? 10000 : colour == 1 ? 20000 : 10000);
         },
         true,
         {2.0, 1.0, 2.0}},
        {"mostly clipped",
         [](int colour, int row, int) -> std::uint16_t {
             return row % 16 < 14 ? 65535 : (colour == 1 ? 20000 : 10000);
         },
         false,
         {}},
        {"mostly dark", Flat(300, 400, 200), false, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Paint(c.paint);
        const CFileSpec spec = WriteShot(std::string("custom_white_") + (c.computed ? "a" : "b") + ".ruvr");
        CRawImageFile file(spec);
        Gains gains{-1.0, -1.0, -1.0};
        EXPECT_EQ(ComputeRawFileWhite(file, gains), c.computed);
        EXPECT_EQ(gains, (c.computed ? c.gains : Gains{-1.0, -1.0, -1.0}));
    }
}

// A file whose stored samples do not fit its capture record's sizes gives no white.
TEST_F(CustomWhiteTest, AFileWhoseSamplesMisfitItsRecordIsRefused) {
    Paint(Flat(10000, 20000, 5000));
    const CFileSpec spec = WriteShot("custom_white_misfit.ruvr");
    {
        CRawImageFile file(spec);
        file.Open(false);
        CSourceInfo source = *file.GetSourceInfo();
        source.GetCaptureInfo()->m_bufferInfo.m_height = kHeight + 2;
        file.WriteSourceInfo(&source);
        file.Save();
        file.Close();
    }
    CRawImageFile file(spec);
    Gains gains{};
    EXPECT_FALSE(ComputeRawFileWhite(file, gains));
    CRawImageFile missing(CFileSpec("custom_white_none.ruvr"));
    EXPECT_FALSE(m_camera->ComputeCustomWhite(&missing));
    EXPECT_FALSE(m_camera->HasCustomWhite());
}

// Multi-shot pictures are stored as RGB over their active area.
TEST(CustomWhiteArea, RgbPixelsCountOneByOne) {
    std::vector<std::uint16_t> rgb;
    for (int pixel = 0; pixel < 16; ++pixel) {
        const bool clipped = pixel % 4 == 0;
        rgb.insert(rgb.end(), {std::uint16_t(clipped ? 65535 : 3000), 6000, std::uint16_t(clipped ? 1000 : 1500)});
    }
    SCustomWhiteArea area{rgb.data(), 4, 4, 3, 0, 0, 4, 4};
    Gains gains{};
    ASSERT_TRUE(ComputeAreaWhite(area, gains));
    EXPECT_EQ(gains, (Gains{2.0, 1.0, 4.0}));
    // An area reaching past the picture is refused.
    area.bottom = 5;
    EXPECT_FALSE(ComputeAreaWhite(area, gains));
}

TEST_F(CustomWhiteTest, TheCameraStoresTheWhiteInModeTwoAndTheResetRestores) {
    m_camera->SetNeutral(1.5f, 1.0f, 1.25f);
    m_camera->SetWhiteBalanceMode(7);
    Paint(Flat(10000, 20000, 5000));
    const CFileSpec spec = WriteShot("custom_white_camera.ruvr");
    Paint(Flat(65535, 65535, 65535));

    // From the file; the frame in the camera is all clipped and gives none.
    EXPECT_FALSE(m_camera->ComputeCustomWhite(nullptr));
    EXPECT_EQ(m_camera->GetWhiteBalanceMode(), 7);
    CRawImageFile file(spec);
    ASSERT_TRUE(m_camera->ComputeCustomWhite(&file));
    EXPECT_EQ(m_camera->GetNeutral(), (Gains{2.0, 1.0, 4.0}));
    EXPECT_EQ(m_camera->GetCustomWhite(), (Gains{2.0, 1.0, 4.0}));
    EXPECT_EQ(m_camera->GetWhiteBalanceMode(), 2);

    // A second one from the frame replaces it; the reset still goes back to the first state.
    Paint(Flat(16000, 16000, 8000));
    ASSERT_TRUE(m_camera->ComputeCustomWhite(nullptr));
    EXPECT_EQ(m_camera->GetNeutral(), (Gains{1.0, 1.0, 2.0}));
    m_camera->ResetCustomWhite();
    EXPECT_FALSE(m_camera->HasCustomWhite());
    EXPECT_EQ(m_camera->GetCustomWhite(), (Gains{}));
    EXPECT_EQ(m_camera->GetWhiteBalanceMode(), 7);
    EXPECT_EQ(m_camera->GetNeutral(), (Gains{1.5, 1.0, 1.25}));
    // Nothing to reset: the state stays.
    m_camera->SetWhiteBalanceMode(3);
    m_camera->ResetCustomWhite();
    EXPECT_EQ(m_camera->GetWhiteBalanceMode(), 3);
}

} // namespace custom_white_test
