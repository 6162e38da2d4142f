#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "camera/capture/RawCaptureLoader.h"
#include "camera/capture/tests/CameraFixture.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "kernels/BitMap32Buffer.h"
#include "kernels/VectorMethods.h"
#include "pipeline/RawColorParams.h"
#include "raw/develop/CaptureFrame.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"

namespace raw_capture_loader_test {

TEST(RawCaptureLoaderRules, ExposureCodesAndCropRounding) {
    EXPECT_EQ(ExposureCodeToMilliseconds(27), 500.0);
    EXPECT_EQ(ExposureCodeToMilliseconds(28), 1000.0);
    EXPECT_EQ(ExposureCodeToMilliseconds(36), 4000.0);
    EXPECT_EQ(ExposureCodeToMilliseconds(30), 1000.0);
    const CXRect left = RoundCropRect(CXRect(7, 5, 107, 45));
    EXPECT_EQ(left.m_left, 4);
    EXPECT_EQ(left.m_top, 4);
    EXPECT_EQ(left.m_right, 108); // 103 wide, made even
    EXPECT_EQ(left.m_bottom, 46);
    const CXRect width = RoundCropRect(CXRect(0, 0, 101, 10));
    EXPECT_EQ(width.m_right - width.m_left, 102);
    const CXRect negative = RoundCropRect(CXRect(-2, -3, 6, 5));
    EXPECT_EQ(negative.m_left, -4);
    EXPECT_EQ(negative.m_top, -4);
}

TEST(RawCaptureLoaderRules, CropPastTheStoredAreaReplicatesTwoApart) {
    // Stored 6 x 5 pixels, sample = 10 x row + column.
    std::vector<std::uint16_t> stored(6 * 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c)
            stored[r * 6 + c] = static_cast<std::uint16_t>(10 * r + c);
    const CXRect crop(-2, -2, 8, 7);
    std::vector<std::uint16_t> out(10 * 9, 0xFFFF);
    ASSERT_TRUE(CopyCaptureCrop(stored.data(), 6, 5, 1, crop, out.data(), nullptr));
    auto at = [&out](int row, int column) { return out[(row + 2) * 10 + (column + 2)]; };
    EXPECT_EQ(at(0, -2), 0);  // column -2 from column 0
    EXPECT_EQ(at(0, -1), 1);  // column -1 from column 1
    EXPECT_EQ(at(1, 6), 14);  // column 6 from column 4
    EXPECT_EQ(at(1, 7), 15);  // column 7 from column 5
    EXPECT_EQ(at(5, 2), 32);  // row 5 from row 3
    EXPECT_EQ(at(6, 3), 43);  // row 6 from row 4
    EXPECT_EQ(at(-2, 2), 2);  // row -2 from row 0
    EXPECT_EQ(at(-1, -1), 11); // row -1 from row 1, column -1 from column 1
    EXPECT_EQ(at(6, 7), 45);
}

// The margins of a capture's buffer layout.
struct Margins {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class RawCaptureLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
        m_camera = std::make_unique<CFixtureCamera>(m_clock);
    }
    void TearDown() override {
        m_camera.reset();
        SetStreamFactory(nullptr);
    }
    // A capture file of a mosaic capture: width x height with `count` stored samples
    // (sample i = i), the given rotation and shutter code.
    CFileSpec WriteCapture(const std::string& name, int width, int height, std::uint32_t count, float rotation = 0,
                           int shutterCode = 30, Margins margins = {}, CBitMap32Buffer* burnout = nullptr,
                           const std::function<void(CRawCaptureInfo&)>& edit = {}) {
        std::remove(tifftest::TempPath(name).c_str());
        CFileSpec spec(name);
        spec.SetPath(tifftest::TempPath(""));
        CRawImageFile file(spec);
        file.Open(false);
        CSourceInfo source;
        source.SetKind(1);
        auto* capture = new CRawCaptureInfo();
        capture->m_format = CRawCaptureInfo::kCurrentFormat;
        capture->m_ccdType = 4;
        capture->m_rotation = rotation;
        capture->m_shutterIndex = static_cast<std::uint8_t>(shutterCode);
        capture->m_bufferInfo.m_format = 3;
        capture->m_bufferInfo.m_width = width;
        capture->m_bufferInfo.m_height = height;
        capture->m_bufferInfo.m_leftMargin = margins.left;
        capture->m_bufferInfo.m_topMargin = margins.top;
        capture->m_bufferInfo.m_rightMargin = margins.right;
        capture->m_bufferInfo.m_bottomMargin = margins.bottom;
        if (edit)
            edit(*capture);
        source.SetCaptureInfo(capture);
        file.WriteSourceInfo(&source);
        std::vector<std::uint16_t> samples(count);
        for (std::uint32_t i = 0; i < count; ++i)
            samples[i] = static_cast<std::uint16_t>(i);
        file.WriteRawData(samples.data(), count);
        if (burnout != nullptr)
            file.WriteBurnoutBuffer(burnout);
        file.SetWidth(static_cast<std::uint32_t>(width));
        file.SetHeight(static_cast<std::uint32_t>(height));
        file.Save();
        file.Close();
        return spec;
    }

    CManualClock m_clock{1000};
    std::unique_ptr<CFixtureCamera> m_camera;
};

TEST_F(RawCaptureLoaderTest, LoadsTheCropOfAStoredMosaic) {
    const CFileSpec spec = WriteCapture("loader_full.ruvr", 40, 30, 40 * 30, 0, 27);
    CRawImageFile file(spec);
    SRawFrameRecord frame;
    ASSERT_TRUE(LoadRawCaptureFile(*m_camera, &file, &frame, false, nullptr, 2));
    EXPECT_EQ(frame.channels, 1);
    EXPECT_EQ(frame.activeRect.m_right, 40);
    EXPECT_EQ(frame.activeRect.m_bottom, 30);
    // Active 0..40 grown by 2: left -2 down to -4, 44 wide, 34 high.
    EXPECT_EQ(frame.cropRect.m_left, -4);
    EXPECT_EQ(frame.cropRect.m_right, 42);
    EXPECT_EQ(frame.cropWidth, 46);
    EXPECT_EQ(frame.exposureMs, 500.0);
    EXPECT_EQ(frame.wordsPerRow, (40 + 63) / 32);
    const auto sample = [&frame](int row, int column) {
        return frame.samples[std::size_t(row - frame.cropRect.m_top) * frame.cropWidth + (column - frame.cropRect.m_left)];
    };
    EXPECT_EQ(sample(0, 0), 0);
    EXPECT_EQ(sample(5, 7), 5 * 40 + 7);
    EXPECT_EQ(sample(29, 39), 29 * 40 + 39);
    EXPECT_EQ(sample(3, -1), 3 * 40 + 1);
    EXPECT_EQ(sample(31, 2), 29 * 40 + 2);
}

TEST_F(RawCaptureLoaderTest, StoredCountAndAngleRules) {
    struct Case {
        std::uint32_t count;
        bool loads;
    };
    for (const Case c : {Case{34 * 24, true}, Case{46 * 36, true}, Case{33 * 23, false}, Case{47 * 37, false}}) {
        const CFileSpec spec = WriteCapture("loader_count.ruvr", 40, 30, c.count);
        CRawImageFile file(spec);
        SRawFrameRecord frame;
        EXPECT_EQ(LoadRawCaptureFile(*m_camera, &file, &frame, false, nullptr, 0), c.loads) << c.count;
    }
    // -90 degrees count as 270 and turn the shot: the active area is exchanged.
    const CFileSpec spec = WriteCapture("loader_turned.ruvr", 40, 30, 40 * 30, -90.0f);
    CRawImageFile file(spec);
    SRawFrameRecord frame;
    ASSERT_TRUE(LoadRawCaptureFile(*m_camera, &file, &frame, false, nullptr, 0));
    EXPECT_EQ(frame.angle, 270);
    EXPECT_EQ(frame.activeRect.m_right, 30);
    EXPECT_EQ(frame.activeRect.m_bottom, 40);
    // Angles read from a damaged file: NaN, out of range or beyond what an int holds.
    for (const float rotation : {360.0f, -361.0f, 1e10f, -1e10f, std::numeric_limits<float>::quiet_NaN()}) {
        const CFileSpec bad = WriteCapture("loader_bad_angle.ruvr", 40, 30, 40 * 30, rotation);
        CRawImageFile badFile(bad);
        SRawFrameRecord badFrame;
        EXPECT_FALSE(LoadRawCaptureFile(*m_camera, &badFile, &badFrame, false, nullptr, 0)) << rotation;
    }
}

// Capture flag 0x10 marks a later sensor whose stored setting mask has bit 13 while the
// setting table's entry 8192 is below 1 or missing; the file is read back from disk.
TEST_F(RawCaptureLoaderTest, TheLayoutFlagOfLaterSensorsFollowsTheSettingTable) {
    struct Case {
        int ccdType;
        std::int32_t mask;
        int entry;  // -1: no entry 8192
        bool flagged;
    };
    for (const Case c : {Case{15, 0x2000, -1, true}, Case{16, -1, 0, true}, Case{15, 0x2000, 1, false},
                         Case{15, 0x2000, 2, false}, Case{15, 0x1000, -1, false}, Case{14, 0x2000, -1, false}}) {
        const CFileSpec spec = WriteCapture("loader_layout.ruvr", 40, 30, 40 * 30, 0, 30, {}, nullptr,
                                            [&c](CRawCaptureInfo& capture) {
                                                capture.m_ccdType = static_cast<std::uint8_t>(c.ccdType);
                                                capture.m_settingMask = c.mask;
                                                if (c.entry >= 0)
                                                    capture.m_settingValues[8192] = c.entry;
                                            });
        CRawImageFile file(spec);
        SRawFrameRecord frame;
        ASSERT_TRUE(LoadRawCaptureFile(*m_camera, &file, &frame, false, nullptr, 0)) << c.ccdType;
        EXPECT_EQ((frame.captureFlags & 0x10) != 0, c.flagged) << c.ccdType << " " << c.mask << " " << c.entry;
        EXPECT_EQ(frame.captureFlags & 0x08, 0) << "sensor types from 8 on";
    }
}

// The seam of the two-output sensors (types 8 and 9) is half their raw stride in, moved by the
// stored left margin less the sensor's stitch offset (66 columns); other sensors have none.
TEST_F(RawCaptureLoaderTest, TheStitchColumnOfTwoOutputSensors) {
    struct Case {
        int ccdType;
        int left;
        std::int32_t column;
    };
    for (const Case c : {Case{8, 24, 6626 / 2 + 24 - 66}, Case{9, 24, 7346 / 2 + 24 - 66},
                         Case{8, 0, 3313 - 66}, Case{4, 24, -1}, Case{6, 24, -1}}) {
        const CFileSpec spec =
            WriteCapture("loader_stitch.ruvr", 40, 30, 40 * 30, 0, 30, {c.left, 0, 0, 0}, nullptr,
                         [&c](CRawCaptureInfo& capture) { capture.m_ccdType = static_cast<std::uint8_t>(c.ccdType); });
        CRawImageFile file(spec);
        SRawFrameRecord frame;
        ASSERT_TRUE(LoadRawCaptureFile(*m_camera, &file, &frame, false, nullptr, 0)) << c.ccdType;
        EXPECT_EQ(frame.stitchColumn, c.column) << c.ccdType << " " << c.left;
    }
}

// The frame's colour correction is made for the capture's sensor, from that sensor's look-up
// table at the table's reference temperature, and corrects through the vector kernels.
TEST_F(RawCaptureLoaderTest, TheFrameCarriesTheSensorsColourCorrection) {
    for (const int ccdType : {4, 8}) {
        const CFileSpec spec =
            WriteCapture("loader_colour.ruvr", 40, 30, 40 * 30, 0, 30, {}, nullptr, [ccdType](CRawCaptureInfo& capture) {
                capture.m_ccdType = static_cast<std::uint8_t>(ccdType);
                capture.m_captureSetting = 60;
            });
        CRawImageFile file(spec);
        SRawFrameRecord frame;
        ASSERT_TRUE(LoadRawCaptureFile(*m_camera, &file, &frame, false, nullptr, 0)) << ccdType;
        ASSERT_NE(frame.colorCorrection, nullptr) << ccdType;
        EXPECT_EQ(frame.captureValue, 60);
        EXPECT_EQ(frame.colorCorrection->GetLut(), GetCameraLut(ccdType, 0)) << ccdType;
        EXPECT_EQ(frame.colorCorrection->GetColorTemperature(), double(GetCameraFlashTemperature(ccdType, 0)));
        EXPECT_EQ(frame.colorCorrection->GetVectorMethodsObject(), GetVectorMethods());
    }
}

// The camera takes a mosaic file of its sensor's layout into its shot image's raw frame, as a
// single shot, for the capture worker to develop from there.
TEST_F(RawCaptureLoaderTest, TheCameraLoadsAMosaicFileIntoItsShotImage) {
    ASSERT_TRUE(m_camera->SetSensorType(4, 0, false));
    const CCaptureFrame* shot = m_camera->GetCaptureFrame();
    ASSERT_NE(shot, nullptr);
    const int width = shot->GetWidth(), height = shot->GetHeight();
    const auto count = static_cast<std::uint32_t>(width * height);
    const Margins margins{shot->GetLeftMargin(), shot->GetTopMargin(), shot->GetRightMargin(), shot->GetBottomMargin()};
    // The file's burnout map marks one clipped sample; the shot image's mask holds another
    // shot's before the load.
    CBitMap32Buffer* mask = shot->GetClippingMask();
    ASSERT_NE(mask, nullptr);
    CBitMap32Buffer burnout(mask->GetWidth(), mask->GetHeight());
    burnout.SetBit(9, 33);
    mask->SetBit(2, 3);
    const CFileSpec spec = WriteCapture("loader_picture.ruvr", width, height, count, 0, 30, margins, &burnout);
    CRawImageFile file(spec);
    m_camera->GetCaptureFrame()->SetShotMode(4);
    ASSERT_TRUE(LoadCameraPicture(*m_camera, &file, nullptr));
    const std::uint16_t* raw = shot->GetBuffer(CCaptureFrame::eRawFrame, 0);
    ASSERT_NE(raw, nullptr);
    for (const std::uint32_t i : {0u, 7u, 41u, count - 1})
        EXPECT_EQ(raw[i], static_cast<std::uint16_t>(i)) << i;
    EXPECT_EQ(shot->GetShotMode(), 1);
    EXPECT_TRUE(mask->AnyBitInRect(9, 33, 10, 34));
    EXPECT_FALSE(mask->AnyBitInRect(2, 3, 3, 4));
    // A file without burnout map leaves no clipped sample.
    const CFileSpec plain = WriteCapture("loader_picture_plain.ruvr", width, height, count, 0, 30, margins);
    CRawImageFile plainFile(plain);
    ASSERT_TRUE(LoadCameraPicture(*m_camera, &plainFile, nullptr));
    EXPECT_FALSE(mask->AnyBitInRect(0, 0, mask->GetHeight(), mask->GetWidth()));
    std::remove(tifftest::TempPath("loader_picture_plain.ruvr").c_str());
    // A file of another layout, a turned capture (it needs the rotation buffer) and a file
    // without capture record are refused, and the shot image is left alone.
    const CFileSpec other = WriteCapture("loader_picture_other.ruvr", width - 2, height, count - height, 0, 30, margins);
    CRawImageFile otherFile(other);
    EXPECT_FALSE(LoadCameraPicture(*m_camera, &otherFile, nullptr));
    const CFileSpec moved = WriteCapture("loader_picture_moved.ruvr", width, height, count, 0, 30,
                                         {margins.left + 2, margins.top, margins.right, margins.bottom});
    CRawImageFile movedFile(moved);
    EXPECT_FALSE(LoadCameraPicture(*m_camera, &movedFile, nullptr));
    const CFileSpec turned = WriteCapture("loader_picture_turned.ruvr", width, height, count, 90.0f, 30, margins);
    CRawImageFile turnedFile(turned);
    EXPECT_FALSE(LoadCameraPicture(*m_camera, &turnedFile, nullptr));
    EXPECT_FALSE(LoadCameraPicture(*m_camera, nullptr, nullptr));
    EXPECT_EQ(raw[41], 41u);
    std::remove(tifftest::TempPath("loader_picture.ruvr").c_str());
    std::remove(tifftest::TempPath("loader_picture_other.ruvr").c_str());
    std::remove(tifftest::TempPath("loader_picture_moved.ruvr").c_str());
    std::remove(tifftest::TempPath("loader_picture_turned.ruvr").c_str());
}

TEST_F(RawCaptureLoaderTest, FilesWithoutACaptureRecordAreRefused) {
    std::remove(tifftest::TempPath("loader_none.ruvr").c_str());
    CFileSpec spec("loader_none.ruvr");
    spec.SetPath(tifftest::TempPath(""));
    CRawImageFile file(spec);
    SRawFrameRecord frame;
    EXPECT_FALSE(LoadRawCaptureFile(*m_camera, &file, &frame, false, nullptr, 0));
    EXPECT_FALSE(LoadRawCaptureFile(*m_camera, nullptr, &frame, false, nullptr, 0));
}

TEST_F(RawCaptureLoaderTest, LegacyCaptureModeWord) {
    struct Case {
        std::uint16_t word;
        std::uint32_t height;
        bool record;
        std::uint16_t mode;
    };
    for (const Case c : {Case{0x0123, 800, true, 0x0123}, Case{0x0223, 800, true, 256}, Case{0x0223, 1200, true, 1280},
                         Case{0x0100, 1200, true, 0x0100}, Case{0x0100, 800, false, 0}}) {
        std::remove(tifftest::TempPath("legacy.ruvr").c_str());
        CFileSpec spec("legacy.ruvr");
        spec.SetPath(tifftest::TempPath(""));
        {
            CRawImageFile file(spec);
            file.Open(false);
            file.SetWidth(10);
            file.SetHeight(c.height);
            file.SetupImageDirectory(10, c.height);
            if (c.record) {
                CStream* stream = file.GetDirectory()->CreateTag(kRawDataHeader, 484, 1);
                ASSERT_NE(stream, nullptr);
                std::vector<std::uint8_t> bytes(484, 0);
                // Written in the file's byte order (big-endian).
                bytes[0] = static_cast<std::uint8_t>(c.word >> 8);
                bytes[1] = static_cast<std::uint8_t>(c.word);
                stream->Write(bytes.data(), 484);
            }
            file.Save();
            file.Close();
        }
        CRawImageFile file(spec);
        file.Open(true);
        EXPECT_EQ(ReadLegacyCaptureMode(file.GetDirectory()), c.mode) << c.word << " " << c.height;
        file.Close();
    }
    EXPECT_EQ(ReadLegacyCaptureMode(nullptr), 0);
}

} // namespace raw_capture_loader_test
