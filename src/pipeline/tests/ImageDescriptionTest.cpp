#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FakeKeyCoder.h"
#include "core/StreamDirectMemory.h"
#include "settings/ImageDescription.h"

namespace {

// Written from the byte table of the binary form, independently of the reader.
struct DecodedDescription {
    int version;
    int frame, mirror, resolution, descreen, units, reserved, adaptiveLight;
    float zoom, cropLeft, cropTop, cropRight, cropBottom;
    int reservedFlag, rotation, captureType, exposure, aperture, resizeLevel;
    float iso;
    int autoFocus, feederPosition;
};

std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::int16_t Be16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(p[0] << 8 | p[1]);
}
float BeFloat(const std::uint8_t* p) {
    const std::uint32_t bits = Be32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

DecodedDescription DecodeVersion11(const std::uint8_t* b) {
    return {b[0],
            b[1],
            b[2],
            std::uint16_t(Be16(b + 3)),
            std::int8_t(b[5]),
            b[6],
            b[7],
            b[8],
            BeFloat(b + 9),
            BeFloat(b + 13),
            BeFloat(b + 17),
            BeFloat(b + 21),
            BeFloat(b + 25),
            b[29],
            Be16(b + 30),
            b[32],
            Be16(b + 33),
            Be16(b + 35),
            b[37],
            BeFloat(b + 38),
            b[42],
            Be16(b + 43)};
}

std::vector<std::uint8_t> WriteDescription(CImageDescription& description, bool bigEndian) {
    CStreamDirectMemory stream(nullptr, 64);
    stream.SetBigEndian(bigEndian);
    description.WriteToStream(&stream);
    return std::vector<std::uint8_t>(stream.GetData(), stream.GetData() + stream.GetPosition());
}

void ReadBytes(CImageDescription& description, std::vector<std::uint8_t> bytes, bool bigEndian = true) {
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    stream.SetBigEndian(bigEndian);
    EXPECT_TRUE(description.ReadFromStream(&stream));
    EXPECT_EQ(stream.GetPosition(), static_cast<int>(bytes.size()));
}

} // namespace

TEST(ImageDescriptionTest, Defaults) {
    CImageDescription d;
    EXPECT_EQ(d.GetStoredVersion(), 0);
    EXPECT_EQ(d.m_zoom, 100.0f);
    EXPECT_EQ(d.m_resolution, 300);
    EXPECT_FALSE(d.HasCropArea());
    EXPECT_EQ(d.m_frame, 1u);
    EXPECT_EQ(d.m_framePosition, 255);
    EXPECT_EQ(d.m_exposure, 12);
    EXPECT_EQ(d.m_aperture, 9);
    EXPECT_EQ(d.m_iso, 50.0f);
    EXPECT_EQ(d.m_resizeLevel, 1);
    EXPECT_TRUE(d.m_autoFocus);
    EXPECT_EQ(d.m_feederPosition, 1);
    EXPECT_TRUE(d.m_unitsCentimetres);
    EXPECT_TRUE(d.m_reservedFlag);
    EXPECT_EQ(d.GetPixelWidth(), 1);
    EXPECT_EQ(d.GetPixelHeight(), 1);
    EXPECT_EQ(d.GetByteSize(eColorModeRGB), 0u);
}

TEST(ImageDescriptionTest, SizesOfACrop) {
    CImageDescription d;
    d.m_cropRight = 10.16f;
    d.m_cropBottom = 5.08f;
    EXPECT_TRUE(d.HasCropArea());
    EXPECT_EQ(d.GetPixelWidth(), 1200);
    EXPECT_EQ(d.GetPixelHeight(), 600);
    EXPECT_EQ(d.GetByteSize(eColorModeRGB16), 4320000u);
    EXPECT_EQ(d.GetByteSize(eColorModeLineArt), 90000u);
    EXPECT_EQ(d.GetByteSize(eColorModeRGB), 2160000u);
    EXPECT_EQ(d.GetByteSize(eColorModeCMYK), 2880000u);
    EXPECT_EQ(d.GetByteSize(eColorModeGray16), 1440000u);
    EXPECT_EQ(d.GetByteSize(6), 0u);
    EXPECT_EQ(d.GetByteSize(-1), 0u);
    EXPECT_EQ(GetColorModeBitsPerPixel(eColorModeRGB16), 48);
    EXPECT_EQ(GetColorModeBitsPerPixel(eColorModeLineArt), 1);
    EXPECT_EQ(GetColorModeBitsPerPixel(9), 0);
}

TEST(ImageDescriptionTest, OversizedOutputIsClampedNotWrapped) {
    CImageDescription d;
    d.m_resolution = 4000;
    d.m_zoom = 1000.0f;
    d.m_cropRight = 50.0f;  // 787,402 pixels: far beyond 16 bits
    d.m_cropBottom = 50.0f; // and far beyond 4 GiB of RGB16
    EXPECT_EQ(d.GetPixelWidth(), 65535);
    EXPECT_EQ(d.GetPixelHeight(), 787402);
    EXPECT_EQ(d.GetByteSize(eColorModeRGB16), 0xFFFFFFFFu);

    // Exactly 65536 pixels would have wrapped to 0 and then read as 1.
    d.m_resolution = 254;
    d.m_zoom = 100.0f;
    d.m_cropRight = 655.36f;
    EXPECT_EQ(d.GetPixelWidth(), 65535);

    // An inverted crop has no size rather than a huge wrapped one.
    d.m_cropLeft = 10.0f;
    d.m_cropRight = 0.0f;
    d.m_cropBottom = 5.0f;
    EXPECT_EQ(d.GetPixelWidth(), 1);
    EXPECT_EQ(d.GetByteSize(eColorModeRGB), 0u);
}

TEST(ImageDescriptionTest, BinaryFormMatchesTheByteTable) {
    CImageDescription d;
    d.m_frame = 0x1234; // only the low byte is stored
    d.m_mirror = true;
    d.m_resolution = 0xABCD;
    d.m_descreen = -2;
    d.m_unitsCentimetres = false;
    d.m_adaptiveLight = 7;
    d.m_zoom = 150.5f;
    d.m_cropLeft = 1.25f;
    d.m_cropTop = 2.5f;
    d.m_cropRight = 3.75f;
    d.m_cropBottom = 5.0f;
    d.m_reservedFlag = false;
    d.m_rotation = 270;
    d.m_captureType = 0x305;
    d.m_exposure = -3;
    d.m_aperture = 0x12345;
    d.m_resizeLevel = 4;
    d.m_iso = 400.0f;
    d.m_autoFocus = false;
    d.m_feederPosition = -7;

    const std::vector<std::uint8_t> bytes = WriteDescription(d, true);
    ASSERT_EQ(bytes.size(), 45u);
    const DecodedDescription x = DecodeVersion11(bytes.data());
    EXPECT_EQ(x.version, 11);
    EXPECT_EQ(x.frame, 0x34);
    EXPECT_EQ(x.mirror, 1);
    EXPECT_EQ(x.resolution, 0xABCD);
    EXPECT_EQ(x.descreen, -2);
    EXPECT_EQ(x.units, 0);
    EXPECT_EQ(x.reserved, 0);
    EXPECT_EQ(x.adaptiveLight, 7);
    EXPECT_EQ(x.zoom, 150.5f);
    EXPECT_EQ(x.cropLeft, 1.25f);
    EXPECT_EQ(x.cropTop, 2.5f);
    EXPECT_EQ(x.cropRight, 3.75f);
    EXPECT_EQ(x.cropBottom, 5.0f);
    EXPECT_EQ(x.reservedFlag, 0);
    EXPECT_EQ(x.rotation, 270);
    EXPECT_EQ(x.captureType, 5);
    EXPECT_EQ(x.exposure, -3);
    EXPECT_EQ(x.aperture, 0x2345);
    EXPECT_EQ(x.resizeLevel, 4);
    EXPECT_EQ(x.iso, 400.0f);
    EXPECT_EQ(x.autoFocus, 0);
    EXPECT_EQ(x.feederPosition, -7);

    // Little-endian streams swap each multi-byte field in place.
    const std::vector<std::uint8_t> little = WriteDescription(d, false);
    ASSERT_EQ(little.size(), 45u);
    EXPECT_EQ(little[3], 0xCD);
    EXPECT_EQ(little[4], 0xAB);
    EXPECT_EQ(little[43], bytes[44]);
    EXPECT_EQ(little[44], bytes[43]);

    CImageDescription back;
    back.m_framePosition = 9;
    back.m_legacyFrameWord = 9;
    ReadBytes(back, little, false);
    EXPECT_EQ(back.GetStoredVersion(), 11);
    EXPECT_EQ(back.m_frame, 0x34u);
    EXPECT_EQ(back.m_captureType, 5u);
    EXPECT_EQ(back.m_aperture, 0x2345);
    EXPECT_EQ(back.m_framePosition, 255); // not carried: default
    EXPECT_EQ(back.m_legacyFrameWord, 0); // not carried: default
    back.m_frame = d.m_frame;
    back.m_captureType = d.m_captureType;
    back.m_aperture = d.m_aperture;
    EXPECT_TRUE(back == d);
}

TEST(ImageDescriptionTest, DefaultWritesFortyFiveBytes) {
    CImageDescription d;
    const std::vector<std::uint8_t> bytes = WriteDescription(d, true);
    const std::vector<std::uint8_t> expected = {
        0x0B, 0x01, 0x00, 0x01, 0x2C, 0x00, 0x01, 0x00, 0x00,                      // version .. AdaptiveLight
        0x42, 0xC8, 0x00, 0x00,                                                    // Zoom 100.0
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, // crop
        0x01, 0x00, 0x00, 0x00,       // ReservedFlag, Rotation, CaptureType
        0x00, 0x0C, 0x00, 0x09, 0x01, // Exposure, Aperture, ResizeLevel
        0x42, 0x48, 0x00, 0x00,       // ISO 50.0
        0x01, 0x00, 0x01};            // AutoFocus, FeederPosition
    EXPECT_EQ(bytes, expected);
}

TEST(ImageDescriptionTest, ReadsOlderVersions) {
    // Version 1: 11 bytes with the two legacy bytes after Frame; everything else default.
    CImageDescription v1;
    v1.m_zoom = 5.0f;
    v1.m_iso = 800.0f;
    ReadBytes(v1, {0x01, 0x07, 0x22, 0x99, 0x01, 0x00, 0x48, 0xFF, 0x00, 0x55, 0x03});
    EXPECT_EQ(v1.GetStoredVersion(), 1);
    EXPECT_EQ(v1.m_frame, 7u);
    EXPECT_EQ(v1.m_legacyFrameWord, 0x22);
    EXPECT_TRUE(v1.m_mirror);
    EXPECT_EQ(v1.m_resolution, 72);
    EXPECT_EQ(v1.m_descreen, -1);
    EXPECT_FALSE(v1.m_unitsCentimetres);
    EXPECT_EQ(v1.m_adaptiveLight, 3);
    EXPECT_EQ(v1.m_zoom, 100.0f);
    EXPECT_EQ(v1.m_iso, 50.0f);
    EXPECT_TRUE(v1.m_reservedFlag);

    // Version 3: legacy bytes, zoom and crop, ReservedFlag; no rotation yet.
    std::vector<std::uint8_t> v3 = {0x03, 0x02, 0x05, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x01, 0x00, 0x00};
    const std::uint8_t floats[] = {0x42, 0xC8, 0,    0,    0x3F, 0x80, 0,    0,    0x40, 0,
                                   0,    0,    0x40, 0x40, 0,    0,    0x40, 0x80, 0,    0};
    v3.insert(v3.end(), std::begin(floats), std::end(floats));
    v3.push_back(0x00);
    CImageDescription d3;
    d3.m_rotation = 90;
    ReadBytes(d3, v3);
    EXPECT_EQ(d3.m_legacyFrameWord, 5);
    EXPECT_EQ(d3.m_cropLeft, 1.0f);
    EXPECT_EQ(d3.m_cropTop, 2.0f);
    EXPECT_EQ(d3.m_cropRight, 3.0f);
    EXPECT_EQ(d3.m_cropBottom, 4.0f);
    EXPECT_FALSE(d3.m_reservedFlag);
    EXPECT_EQ(d3.m_rotation, 0);

    // Version 8: no legacy bytes; up to ResizeLevel, then ISO keeps 50.
    CImageDescription full;
    full.m_rotation = 180;
    full.m_exposure = -300;
    full.m_resizeLevel = 3;
    full.m_iso = 200.0f;
    std::vector<std::uint8_t> v8 = WriteDescription(full, true);
    v8.resize(38);
    v8[0] = 8;
    CImageDescription d8;
    ReadBytes(d8, v8);
    EXPECT_EQ(d8.m_rotation, 180);
    EXPECT_EQ(d8.m_exposure, -300);
    EXPECT_EQ(d8.m_resizeLevel, 3);
    EXPECT_EQ(d8.m_iso, 50.0f);
    EXPECT_EQ(d8.m_legacyFrameWord, 0);
}

TEST(ImageDescriptionTest, KeyedForm) {
    CImageDescription d;
    d.m_descreen = -3;
    d.m_rotation = 90;
    d.m_cropRight = 2.5f;
    CFakeKeyCoder coder;
    d.Encode(&coder);
    EXPECT_EQ(coder.KeyOrder(),
              (std::vector<std::string>{"streamableVersion", "Frame", "Mirror", "Resolution", "Descreen",
                                        "AdaptiveLight", "Zoom", "CropLeft", "CropTop", "CropRight",
                                        "CropBottom", "Rotation", "CaptureType", "Exposure", "Aperture",
                                        "ResizeLevel", "ISO", "AutoFocus", "FeederPosition"}));
    EXPECT_EQ(coder.Find("streamableVersion")->longValue, 11);
    EXPECT_EQ(coder.Find("Descreen")->longValue, -3);
    EXPECT_EQ(coder.Find("Zoom")->kind, CFakeKeyCoder::eDouble);
    EXPECT_EQ(coder.Find("Mirror")->kind, CFakeKeyCoder::eBool);

    CImageDescription back;
    back.m_framePosition = 4;
    back.Decode(&coder);
    EXPECT_EQ(back.GetStoredVersion(), 0); // not read
    EXPECT_EQ(back.m_framePosition, 4);    // not carried
    back.m_framePosition = 255;
    EXPECT_TRUE(back == d);

    // A stored rotation of 1 means none; a missing zoom reads 0; values are cut to width.
    coder.Find("Rotation")->longValue = 1;
    coder.Find("Resolution")->longValue = 0x10000 + 72;
    coder.Remove("Zoom");
    back.Decode(&coder);
    EXPECT_EQ(back.m_rotation, 0);
    EXPECT_EQ(back.m_resolution, 72);
    EXPECT_EQ(back.m_zoom, 0.0f);
    coder.Find("Rotation")->longValue = 2;
    back.Decode(&coder);
    EXPECT_EQ(back.m_rotation, 2);
}

TEST(ImageDescriptionTest, Orientation) {
    CImageDescription d;
    int a = 10, b = 20;
    d.SwapIfQuarterTurn(a, b);
    EXPECT_EQ(a, 10);
    d.m_rotation = 270;
    d.SwapIfQuarterTurn(a, b);
    EXPECT_EQ(a, 20);

    struct Case {
        std::int16_t rotation;
        bool mirror;
        int x, y; // forward image of (3, 5) in a 100 x 40 image
    };
    const Case cases[] =
        {
            {0, false, 3, 5},    {90, false, 35, 3}, {180, false, 97, 35},
            {270, false, 5, 97}, {0, true, 97, 5},   {90, true, 35, 97},
            {180, true, 3, 35},  {270, true, 5, 3},  {45, true, 97, 5}, // unknown rotation: mirror only
        };
    for (const Case& c : cases) {
        d.m_rotation = c.rotation;
        d.m_mirror = c.mirror;
        int x = 3, y = 5;
        d.TransformPoint(x, y, 100, 40, false);
        EXPECT_EQ(x, c.x) << c.rotation << " " << c.mirror;
        EXPECT_EQ(y, c.y) << c.rotation << " " << c.mirror;
        if (c.rotation == 45)
            continue;
        // The inverse takes the output's width and height.
        int w = 100, h = 40;
        d.SwapIfQuarterTurn(w, h);
        d.TransformPoint(x, y, w, h, true);
        EXPECT_EQ(x, 3) << c.rotation << " " << c.mirror;
        EXPECT_EQ(y, 5) << c.rotation << " " << c.mirror;
    }

    d.m_rotation = 90;
    d.m_mirror = false;
    int left = 10, top = 5, right = 30, bottom = 15;
    d.TransformRect(left, top, right, bottom, 100, 40, false);
    EXPECT_EQ(left, 25);
    EXPECT_EQ(top, 10);
    EXPECT_EQ(right, 35);
    EXPECT_EQ(bottom, 30);
}

TEST(ImageDescriptionTest, FitCropToLength) {
    // Unset crop, target longer than the source at this zoom: 5 % and 95 %.
    CImageDescription d;
    EXPECT_TRUE(d.FitHeightToLength(30.0f, 20.0f));
    EXPECT_FLOAT_EQ(d.m_cropTop, 1.0f);
    EXPECT_FLOAT_EQ(d.m_cropBottom, 19.0f);
    EXPECT_FLOAT_EQ(d.m_zoom, 30.0f * 100.0f / 18.0f);

    // A set crop: the zoom changes so that the crop becomes the target.
    CImageDescription set;
    set.m_cropTop = 2.0f;
    set.m_cropBottom = 6.0f;
    EXPECT_TRUE(set.FitHeightToLength(8.0f, 20.0f));
    EXPECT_FLOAT_EQ(set.m_zoom, 200.0f);
    EXPECT_FLOAT_EQ(set.m_cropTop, 2.0f);

    // Unset crop covering the whole source, target shorter: a window of that length,
    // centred, at the same zoom.
    CImageDescription window;
    EXPECT_FALSE(window.FitHeightToLength(10.0f, 20.0f));
    EXPECT_FLOAT_EQ(window.m_zoom, 100.0f);
    EXPECT_FLOAT_EQ(window.m_cropTop, 5.0f);
    EXPECT_FLOAT_EQ(window.m_cropBottom, 15.0f);

    // A set crop of no length leaves the zoom alone instead of dividing by zero.
    CImageDescription flat;
    flat.m_cropTop = 3.0f;
    flat.m_cropBottom = 3.0f;
    EXPECT_FALSE(flat.FitHeightToLength(8.0f, 20.0f));
    EXPECT_EQ(flat.m_zoom, 100.0f);
}
