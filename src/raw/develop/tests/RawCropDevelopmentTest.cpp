// The raw development behind the crop development of captures, over capture files written as
// the program writes them: banded and one-piece developments give the same bytes with the
// noise reduction on, the developed picture follows the scene (turned captures too), and
// captures the development cannot read are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/capture/CaptureDevelopment.h"
#include "camera/capture/CaptureExportLinks.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/RawColorCorrection.h"
#include "imagefiles/LensInfo.h"
#include "raw/develop/RawCropDevelopment.h"
#include "raw/develop/tests/DevelopTestSupport.h"
#include "settings/DebugManager.h"
#include "tasks/CameraWorkerTasks.h"

namespace rcd_test {

constexpr int kWidth = 360, kHeight = 640, kMargin = 8;

void Scene(int x, int y, double* rgb) {
    rgb[0] = 9000 + 30000.0 * x / kWidth + 2000 * std::sin(y * 0.05);
    rgb[1] = 12000 + 20000.0 * y / kHeight + 1500 * std::cos(x * 0.04);
    rgb[2] = 7000 + 15000.0 * (x + y) / (kWidth + kHeight);
}

std::vector<std::uint16_t> SceneMosaic() {
    std::vector<std::uint16_t> m(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double rgb[3];
            Scene(x, y, rgb);
            m[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint16_t>(rgb[(y & 1) + (x & 1)]);
        }
    return m;
}

struct CaptureOptions {
    float rotation = 0;
    std::int16_t layout = 1;
    int missingSamples = 0;
    std::int32_t settingMask = -1;
    std::int16_t storedStrength = 0;
    std::int16_t colourModel = 0; // the back identity the capture records as its colour model
    bool lensRecords = false;
    // The stored samples instead of the scene's mosaic (a multi-shot composite).
    const std::vector<std::uint16_t>* stored = nullptr;
};

CFileSpec WriteCaptureFile(const std::string& name, const CaptureOptions& options) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    std::filesystem::remove(folder / name);
    CFileSpec spec;
    spec.SetPath(folder.string());
    spec.SetName(name);
    CRawImageFile file(spec);
    file.SetWidth(8);
    file.SetHeight(6);
    EXPECT_EQ(file.Open(false), 0);
    std::vector<std::uint8_t> lines(8 * 6 * 6, 0x40);
    EXPECT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true), 0);
    std::vector<std::uint16_t> samples = options.stored != nullptr ? *options.stored : SceneMosaic();
    samples.resize(samples.size() - static_cast<std::size_t>(options.missingSamples));
    EXPECT_EQ(file.WriteRawData(samples.data(), static_cast<std::uint32_t>(samples.size())), 0);
    CSourceInfo source;
    source.SetKind(1);
    source.CreateCaptureInfo();
    CRawCaptureInfo* capture = source.GetCaptureInfo();
    capture->m_ccdType = 4;
    capture->m_iso = 100;
    capture->m_rotation = options.rotation;
    capture->m_settingMask = options.settingMask;
    capture->m_identity3 = options.colourModel;
    capture->m_bufferInfo.m_auxValueA = options.storedStrength;
    if (options.lensRecords) {
        std::uint8_t block[CRawCaptureInfo::kCameraBlockSize] = {};
        block[1] = 0x11; // the lens records the selector below knows
        capture->SetCameraBlock(2, block);
    }
    auto& b = capture->m_bufferInfo;
    b.m_format = 5;
    b.m_width = kWidth;
    b.m_height = kHeight;
    b.m_leftMargin = b.m_rightMargin = b.m_topMargin = b.m_bottomMargin = kMargin;
    b.m_sampleLayout = options.layout;
    EXPECT_EQ(file.WriteSourceInfo(&source), 0);
    EXPECT_EQ(file.Save(), 0);
    EXPECT_EQ(file.Close(), 0);
    return spec;
}

std::vector<std::uint8_t> StreamBytesOf(const std::vector<std::uint16_t>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    WriteShortArray(&stream, reinterpret_cast<const std::int16_t*>(samples.data()),
                    static_cast<unsigned>(samples.size()));
    return bytes;
}

// Peak signal to noise of a developed picture (width x height, turned by `rotation`) against
// the scene it was sampled from, leaving a border (4 pixels); an unturned crop's picture
// starts at (left, top) of the developed image.
double ScenePsnr(const std::vector<std::uint16_t>& rgb, int width, int height, int rotation, int left = 0,
                 int top = 0, int border = 4) {
    double squares = 0;
    long n = 0;
    const int activeHeight = kHeight - 2 * kMargin;
    for (int y = border; y + border < height; ++y)
        for (int x = border; x + border < width; ++x) {
            int sx = x + left + kMargin, sy = y + top + kMargin;
            if (rotation == 90) { // output rows are sensor columns, output columns run up the sensor
                sx = kMargin + y;
                sy = kMargin + activeHeight - 1 - x;
            }
            double scene[3];
            Scene(sx, sy, scene);
            for (int c = 0; c < 3; ++c) {
                const double d = rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] - std::floor(scene[c]);
                squares += d * d;
                ++n;
            }
        }
    return 10 * std::log10(65535.0 * 65535.0 / (squares / n));
}

class RawCropDevelopmentTest : public RawDevelopTest {
protected:
    void SetUp() override {
        RawDevelopTest::SetUp();
        SetFileSpecSeparator('/');
        SetStreamFactory(new CStreamFactoryPC());
        // The bands' overlap exists for the noise reduction: develop with it.
        m_debug.RemoveKey(u"noNr", false);  // a key counts by being there
    }
    void TearDown() override {
        SetStreamFactory(nullptr);
        RawDevelopTest::TearDown();
    }
};

TEST_F(RawCropDevelopmentTest, BandsOnThreadsGiveTheOnePieceBytesAndTheScene) {
    const CFileSpec spec = WriteCaptureFile("crop-develop.ruv", {});
    CRawImageFile raw(spec);
    struct Case {
        CXRect crop;
        int width, height;
    } cases[] = {{CXRect(0, 0, 0, 0), kWidth - 2 * kMargin, kHeight - 2 * kMargin},
                 {CXRect(10, 7, 211, 600), 201, 593}};
    for (const Case& c : cases) {
        CRawCropDevelopment banded(4), single(1);
        std::int32_t width = 0, height = 0, stored = -1;
        int kind = 0;
        std::uint32_t flags = 1;
        ASSERT_TRUE(banded.GetImageInfo(&raw, width, height, kind, flags, stored));
        EXPECT_EQ(width, kWidth - 2 * kMargin);
        EXPECT_EQ(height, kHeight - 2 * kMargin);
        EXPECT_EQ(kind, 1);
        ASSERT_GT(PlanCaptureBands(0, c.height, 4, GetCaptureBandMargin(), false).size(), 1u);

        SCropDevelopRequest request;
        request.crop = c.crop;
        const std::size_t samples = static_cast<std::size_t>(c.width) * c.height * 3;
        std::vector<std::uint16_t> whole(samples);
        ASSERT_TRUE(DevelopCaptureCropSingle(whole.data(), &raw, request, single));
        std::vector<std::uint8_t> bytes(samples * 2 + 16, 0xEE);
        CStreamDirectMemory output(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(DevelopCaptureCrop(&output, &raw, request, banded));
        EXPECT_EQ(output.GetPosition(), static_cast<int>(samples * 2));
        bytes.resize(samples * 2);
        EXPECT_TRUE(bytes == StreamBytesOf(whole)) << "banded output differs from the one-piece development";
        if (c.crop.m_left == c.crop.m_right) {
            EXPECT_GT(ScenePsnr(whole, c.width, c.height, 0), 30.0);
        }
    }
}

// The composite a four-shot (scale 1) or sixteen-shot (scale 2) capture stores: RGB pixels of
// the scene over the active area, `scale` pixels a sensor pixel, already in the developed
// orientation.
std::vector<std::uint16_t> SceneComposite(int scale) {
    const int w = (kWidth - 2 * kMargin) * scale, h = (kHeight - 2 * kMargin) * scale;
    std::vector<std::uint16_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double scene[3];
            Scene(kMargin + x / scale, kMargin + y / scale, scene);
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<std::uint16_t>(scene[c]);
        }
    return rgb;
}

// Four- and sixteen-shot captures develop their stored composite: the developed size (twice
// the active area for sixteen shots), the scene in the picture, bands on threads giving the
// one-piece bytes, a crop at its place.
TEST_F(RawCropDevelopmentTest, MultiShotCapturesDevelopTheirComposite) {
    const int activeWidth = kWidth - 2 * kMargin, activeHeight = kHeight - 2 * kMargin;
    for (int shots : {4, 16}) {
        const int scale = shots == 16 ? 2 : 1;
        const std::vector<std::uint16_t> composite = SceneComposite(scale);
        CaptureOptions options;
        options.layout = static_cast<std::int16_t>(shots);
        options.stored = &composite;
        const CFileSpec spec = WriteCaptureFile("crop-develop-multishot.ruv", options);
        CRawImageFile raw(spec);
        CRawCropDevelopment banded(3), single(1);
        std::int32_t width = 0, height = 0, stored = 0;
        int kind = 0;
        std::uint32_t flags = 0;
        ASSERT_TRUE(banded.GetImageInfo(&raw, width, height, kind, flags, stored)) << shots;
        EXPECT_EQ(kind, shots);
        EXPECT_EQ(width, activeWidth * scale);
        EXPECT_EQ(height, activeHeight * scale);

        SCropDevelopRequest request;
        const std::size_t samples = static_cast<std::size_t>(width) * height * 3;
        std::vector<std::uint16_t> whole(samples);
        ASSERT_TRUE(DevelopCaptureCropSingle(whole.data(), &raw, request, single)) << shots;
        // The picture follows the composite (the scene at the composite's scale).
        double squares = 0;
        for (int y = 4; y < height - 4; ++y)
            for (int x = 4; x < width - 4; ++x)
                for (int c = 0; c < 3; ++c) {
                    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3 + c;
                    const double d = double(whole[i]) - composite[i];
                    squares += d * d;
                }
        const double psnr =
            10 * std::log10(65535.0 * 65535.0 / (squares / (3.0 * (width - 8) * (height - 8))));
        EXPECT_GT(psnr, 35.0) << shots << " shots";

        ASSERT_GT(PlanCaptureBands(0, height, 3, GetCaptureBandMargin(), false).size(), 1u);
        std::vector<std::uint8_t> bytes(samples * 2 + 16, 0xEE);
        CStreamDirectMemory output(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(DevelopCaptureCrop(&output, &raw, request, banded)) << shots;
        EXPECT_EQ(output.GetPosition(), static_cast<int>(samples * 2));
        bytes.resize(samples * 2);
        EXPECT_TRUE(bytes == StreamBytesOf(whole)) << shots << " shots: banded output differs from one piece";

        // A crop develops the whole picture's pixels at its place, away from its edges.
        const CXRect crop(30, 200, 150, 330);
        request.crop = crop;
        std::vector<std::uint16_t> part(static_cast<std::size_t>(120) * 130 * 3);
        ASSERT_TRUE(DevelopCaptureCropSingle(part.data(), &raw, request, single)) << shots;
        int off = 0;
        for (int y = 8; y < 122; ++y)
            for (int x = 8; x < 112; ++x)
                for (int c = 0; c < 3; ++c)
                    off += std::abs(int(part[(static_cast<std::size_t>(y) * 120 + x) * 3 + c]) -
                                    int(whole[(static_cast<std::size_t>(y + crop.m_top) * width + x + crop.m_left) * 3 + c])) > 2;
        EXPECT_EQ(off, 0) << shots << " shots: the crop is not the picture's own place";
    }
}

// The program starts with debug value 36 set, which develops by the gradient interpolation:
// a crop away from the image's corner, a band of 16 rows among them, develops its own place of
// the scene there too, not an empty picture. The whole image is compared up to its edges, and
// every pixel of its outermost rows and columns follows the scene (the interpolation's tiles
// reach 30 pixels and more past the sensor's data there).
TEST_F(RawCropDevelopmentTest, GradientInterpolationDevelopsCropsAtTheirPlace) {
    debugValue[36] = 1;
    const CFileSpec spec = WriteCaptureFile("crop-develop-gradient.ruv", {});
    CRawImageFile raw(spec);
    const CXRect crops[] = {CXRect(0, 0, 0, 0), CXRect(40, 300, 300, 316), CXRect(12, 150, 330, 420),
                            CXRect(0, 0, kWidth - 2 * kMargin, 24)};
    for (const CXRect& crop : crops) {
        CRawCropDevelopment development(1);
        SCropDevelopRequest request;
        request.crop = crop;
        const bool whole = crop.m_left == crop.m_right;
        const int width = whole ? kWidth - 2 * kMargin : crop.m_right - crop.m_left;
        const int height = whole ? kHeight - 2 * kMargin : crop.m_bottom - crop.m_top;
        std::vector<std::uint16_t> rgb(static_cast<std::size_t>(width) * height * 3);
        ASSERT_TRUE(DevelopCaptureCropSingle(rgb.data(), &raw, request, development));
        EXPECT_GT(ScenePsnr(rgb, width, height, 0, crop.m_left, crop.m_top, 0), 30.0)
            << crop.m_left << "," << crop.m_top << " " << width << " x " << height;
        int off = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (x != 0 && y != 0 && x != width - 1 && y != height - 1)
                    continue;
                double scene[3];
                Scene(x + crop.m_left + kMargin, y + crop.m_top + kMargin, scene);
                for (int c = 0; c < 3; ++c)
                    off += std::abs(rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] - scene[c]) >
                           0.06 * scene[c];
            }
        EXPECT_EQ(off, 0) << "edge samples off the scene, crop at " << crop.m_left << "," << crop.m_top;
    }
}

// The strength every band gets comes from the capture record: its setting mask's bit 0x1000
// gives 0, else the stored strength, 20 for none; the colour model in place of model 4 is the
// record's back identity (5 without a capture record).
TEST_F(RawCropDevelopmentTest, StrengthAndColourModelComeFromTheCaptureRecord) {
    struct Case {
        std::int32_t mask;
        std::int16_t stored;
        std::int32_t strength;
    } cases[] = {{0, 0, 20}, {0, 35, 35}, {0x1000, 35, 0}, {~0x1000, -7, -7}};
    for (const Case& c : cases) {
        CaptureOptions options;
        options.settingMask = c.mask;
        options.storedStrength = c.stored;
        options.colourModel = static_cast<std::int16_t>(c.stored + 1);
        const CFileSpec spec = WriteCaptureFile("crop-develop-strength.ruv", options);
        CRawImageFile raw(spec);
        CRawCropDevelopment development(1);
        std::int32_t width = 0, height = 0, stored = 0;
        int kind = 0;
        std::uint32_t flags = 0;
        ASSERT_TRUE(development.GetImageInfo(&raw, width, height, kind, flags, stored));
        EXPECT_EQ(flags, static_cast<std::uint32_t>(c.mask));
        EXPECT_EQ(CaptureStrengthFromInfo(flags, stored), c.strength) << c.mask << " " << c.stored;
        CCaptureExportCamera camera(nullptr, &development);
        EXPECT_EQ(camera.GetCaptureColorModel(&raw), c.stored + 1);
    }
    CCaptureExportCamera camera(nullptr, nullptr);
    EXPECT_EQ(camera.GetCaptureColorModel(nullptr), 5);
}

// A lens the test's selector knows: illumination coefficients only (brighter outward).
bool RcdTestLens(const std::uint8_t* dynInfo, const std::uint8_t*, int, int count, double* coefficients) {
    for (int i = 0; i < count; ++i)
        coefficients[i] = 0;
    if (dynInfo[0] != 0x11 || count < 20)
        return false;
    coefficients[15] = 0.2;
    return true;
}

// The same lens, also distorting (barrel).
bool RcdDistortingLens(const std::uint8_t* dynInfo, const std::uint8_t* lensInfo, int kelvin, int count,
                       double* coefficients) {
    if (!RcdTestLens(dynInfo, lensInfo, kelvin, count, coefficients))
        return false;
    coefficients[12] = 0.05;
    return true;
}

// The capture's lens reaches the development: with the request's band value as lens
// correction flags (4: illumination) and its development value as strength (percent) the
// corners brighten against the centre; without flags, or at strength 0, nothing changes.
TEST_F(RawCropDevelopmentTest, LensCorrectionsFollowTheRequestsValues) {
    SetLensSelector(&RcdTestLens);
    CaptureOptions options;
    options.lensRecords = true;
    const CFileSpec spec = WriteCaptureFile("crop-develop-lens.ruv", options);
    CRawImageFile raw(spec);
    const int width = kWidth - 2 * kMargin, height = kHeight - 2 * kMargin;
    auto develop = [&](std::int16_t flags, std::int32_t strength) {
        CRawCropDevelopment development(1);
        SCropDevelopRequest request;
        request.bandValue = flags;
        request.developValue = strength;
        std::vector<std::uint16_t> rgb(static_cast<std::size_t>(width) * height * 3);
        EXPECT_TRUE(DevelopCaptureCropSingle(rgb.data(), &raw, request, development));
        return rgb;
    };
    const std::vector<std::uint16_t> plain = develop(0, 0);
    EXPECT_EQ(develop(0, 100), plain);
    EXPECT_EQ(develop(4, 0), plain);
    const std::vector<std::uint16_t> lit = develop(4, 100);
    auto at = [&](const std::vector<std::uint16_t>& rgb, int x, int y) {
        return static_cast<double>(rgb[(static_cast<std::size_t>(y) * width + x) * 3 + 1]);
    };
    EXPECT_NEAR(at(lit, width / 2, height / 2), at(plain, width / 2, height / 2), at(plain, width / 2, height / 2) * 0.01);
    EXPECT_GT(at(lit, 10, 10), at(plain, 10, 10) * 1.03);
    EXPECT_GT(at(lit, width - 10, height - 10), at(plain, width - 10, height - 10) * 1.03);
    // Each band is corrected at its own place in the picture: the bands on threads give the
    // one-piece picture (but for the demosaic's context at the bands' seams), lit, and lit and
    // undistorted by a lens that also distorts.
    for (const std::int16_t flags : {std::int16_t{4}, std::int16_t{6}}) {
        SetLensSelector(flags == 4 ? &RcdTestLens : &RcdDistortingLens);
        CRawCropDevelopment single(1), banded(4);
        SCropDevelopRequest request;
        request.bandValue = flags;
        request.developValue = 100;
        ASSERT_GT(PlanCaptureBands(0, height, 4, GetCaptureBandMargin(), false).size(), 1u);
        std::vector<std::uint16_t> whole(static_cast<std::size_t>(width) * height * 3);
        ASSERT_TRUE(DevelopCaptureCropSingle(whole.data(), &raw, request, single));
        std::vector<std::uint8_t> bytes(whole.size() * 2 + 16, 0xEE);
        CStreamDirectMemory output(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(DevelopCaptureCrop(&output, &raw, request, banded));
        double worst = 0;
        for (int y = 8; y < height - 8; ++y)
            for (int x = 8; x < width - 8; ++x)
                for (int c = 0; c < 3; ++c) {
                    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3 + c;
                    const double one = whole[i], band = bytes[2 * i] | bytes[2 * i + 1] << 8;
                    worst = std::max(worst, std::fabs(one - band) / std::max(one, 1.0));
                }
        EXPECT_LT(worst, 0.002) << "lens flags " << flags;
        EXPECT_NE(develop(flags, 100), plain);
    }
    SetLensSelector(nullptr);
}

// A turned capture develops turned, and its bands on threads (bands of developed rows: sensor
// columns at 90 and 270, rows from the bottom at 180) give the one-piece bytes.
TEST_F(RawCropDevelopmentTest, TurnedCaptureDevelopsTurnedInBandsAsInOnePiece) {
    for (int rotation : {90, 180, 270}) {
        CaptureOptions options;
        options.rotation = static_cast<float>(rotation);
        const CFileSpec spec = WriteCaptureFile("crop-develop-turned.ruv", options);
        CRawImageFile raw(spec);
        CRawCropDevelopment banded(3), single(1);
        std::int32_t width = 0, height = 0, stored = 0;
        int kind = 0;
        std::uint32_t flags = 0;
        ASSERT_TRUE(banded.GetImageInfo(&raw, width, height, kind, flags, stored));
        const bool across = rotation != 180;
        EXPECT_EQ(width, across ? kHeight - 2 * kMargin : kWidth - 2 * kMargin) << rotation;
        EXPECT_EQ(height, across ? kWidth - 2 * kMargin : kHeight - 2 * kMargin) << rotation;
        ASSERT_GT(PlanCaptureBands(0, height, 3, GetCaptureBandMargin(), false).size(), 1u);
        SCropDevelopRequest request;
        const std::size_t samples = static_cast<std::size_t>(width) * height * 3;
        std::vector<std::uint16_t> rgb(samples);
        ASSERT_TRUE(DevelopCaptureCropSingle(rgb.data(), &raw, request, single));
        if (rotation == 90) {
            EXPECT_GT(ScenePsnr(rgb, width, height, 90), 30.0);
        }
        std::vector<std::uint8_t> bytes(samples * 2 + 16, 0xEE);
        CStreamDirectMemory output(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(DevelopCaptureCrop(&output, &raw, request, banded)) << rotation;
        EXPECT_EQ(output.GetPosition(), static_cast<int>(samples * 2));
        bytes.resize(samples * 2);
        EXPECT_TRUE(bytes == StreamBytesOf(rgb)) << "banded output of a capture turned " << rotation
                                                 << " differs from the one-piece development";
    }
}

// A job develops with the settings read when it was prepared: a green-mismatch mode that
// reads a stored map (a capture has none), set after the preparation, changes nothing of the
// band; a job prepared with that mode ends its own band (0), not the process.
TEST_F(RawCropDevelopmentTest, JobsDevelopWithTheSettingsReadWhenTheyWerePrepared) {
    const CFileSpec spec = WriteCaptureFile("crop-develop-settings.ruv", {});
    CRawImageFile raw(spec);
    CRawCropDevelopment development(1);
    const CXRect area(20, 30, 84, 94);
    const std::size_t samples = 64 * 64 * 3;
    auto develop = [&](SCropJob& job, std::vector<std::uint16_t>& output) {
        CDevelopStripArgs args;
        args.destination = output.data();
        args.mosaic = &job;
        CTaskProcessCrop strip(&development.GetStripDeveloper(), args);
        return strip.Run();
    };
    SCropJob first, second, third;
    first.area = second.area = third.area = area;
    ASSERT_TRUE(development.Prepare(&raw, first));
    ASSERT_TRUE(development.Prepare(&raw, second));
    std::vector<std::uint16_t> reference(samples), later(samples, 0x1234), failed(samples, 0x1234);
    EXPECT_EQ(develop(first, reference), 1);
    debugValue[40] = 79;
    EXPECT_EQ(develop(second, later), 1);
    EXPECT_TRUE(later == reference) << "a setting changed after the preparation reached the band";
    ASSERT_TRUE(development.Prepare(&raw, third));
    EXPECT_EQ(develop(third, failed), 0);
    for (SCropJob* job : {&first, &second, &third})
        development.Release(*job);
}

TEST_F(RawCropDevelopmentTest, CapturesItCannotReadAreRefused) {
    struct Case {
        const char* name;
        CaptureOptions options;
        CXRect crop;
    } cases[] = {{"short samples", {0, 1, 1}, CXRect()},
                 {"layout of five", {0, 5, 0}, CXRect()},
                 {"four-shot layout without its composite", {0, 4, 0}, CXRect()},
                 {"crop past the right edge", {}, CXRect(0, 0, kWidth - 2 * kMargin + 1, 10)}};
    for (const Case& c : cases) {
        const CFileSpec spec = WriteCaptureFile("crop-develop-refused.ruv", c.options);
        CRawImageFile raw(spec);
        CRawCropDevelopment development(2);
        SCropDevelopRequest request;
        request.crop = c.crop;
        std::vector<std::uint8_t> bytes(64);
        CStreamDirectMemory output(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_FALSE(DevelopCaptureCrop(&output, &raw, request, development)) << c.name;
        EXPECT_EQ(output.GetPosition(), 0) << c.name;
    }
    CRawCropDevelopment development(2);
    SCropDevelopRequest request;
    std::vector<std::uint16_t> rgb(16);
    EXPECT_FALSE(DevelopCaptureCropSingle(rgb.data(), nullptr, request, development));
}

// The request's colour model (the method override) and film curve type reach the colour
// correction of every band: each changes the developed picture, and the banded development
// still gives the one-piece bytes.
TEST_F(RawCropDevelopmentTest, ColourModelAndFilmCurveReachEveryBand) {
    // The per-hue matrices through the film curve's tone curve.
    m_preferences.fColorMethod = 2;
    const CFileSpec spec = WriteCaptureFile("crop-develop-model.ruv", {});
    CRawImageFile raw(spec);
    const int width = kWidth - 2 * kMargin, height = kHeight - 2 * kMargin;
    const std::size_t samples = static_cast<std::size_t>(width) * height * 3;
    auto develop = [&](std::int32_t model, std::int32_t curve) {
        SCropDevelopRequest request;
        request.valueA = model;
        request.valueB = curve;
        CRawCropDevelopment single(1), banded(4);
        std::vector<std::uint16_t> whole(samples);
        EXPECT_TRUE(DevelopCaptureCropSingle(whole.data(), &raw, request, single));
        std::vector<std::uint8_t> bytes(samples * 2);
        CStreamDirectMemory output(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_TRUE(DevelopCaptureCrop(&output, &raw, request, banded));
        EXPECT_TRUE(bytes == StreamBytesOf(whole)) << "bands differ at model " << model << " curve " << curve;
        return whole;
    };
    const std::vector<std::uint16_t> plain = develop(0, 2);
    const std::vector<std::uint16_t> uncorrected = develop(CRawColorCorrection::eOverrideNoCorrection, 2);
    const std::vector<std::uint16_t> standardCurve = develop(0, 0);
    EXPECT_NE(uncorrected, plain);
    EXPECT_NE(standardCurve, plain);
    EXPECT_NE(standardCurve, uncorrected);
}

} // namespace rcd_test
