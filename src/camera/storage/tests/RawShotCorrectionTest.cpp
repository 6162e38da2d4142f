// The correction state's life cycle, calibration loading and shot preparation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ShotCorrectionFixture.h"
#include "core/StreamDirectMemory.h"

namespace raw_shot_correction_test {

using shot_correction_fixture::CPreferencesScope;

// A calibration record in memory of n x m pixels with every table a correction needs.
std::unique_ptr<CalibrationRecord> MakeRecord(int n, int m, int version = 14) {
    auto r = std::make_unique<CalibrationRecord>();
    r->header.tag = kCalibrationTag;
    r->header.version = static_cast<std::uint16_t>(version);
    r->header.totalLength = 4096;
    r->header.badColumnOffset = 1024;
    r->header.width = static_cast<std::uint16_t>(n);
    r->header.height = static_cast<std::uint16_t>(m);
    r->header.blackTopRowCount = 2;
    r->header.channelGainShift = 14;
    r->header.channelGain = {16384, 16384, 16384};
    r->gainRows.assign(std::size_t(n) * m, 32768);
    r->blackRows.assign(std::size_t(n) * (m + 2), 0);
    r->blemishRows.assign(std::size_t(4) * m, 0);
    return r;
}

TEST(RawShotCorrectionTest, LoadCalibrationChecksTagVersionTablesAndChannelDepth) {
    CPreferencesScope preferences;
    struct Case {
        int version;
        bool dropBlemish;
        bool shortGain;
        bool ok;
    } cases[] = {{5, false, false, false}, {6, false, false, true}, {14, true, false, false}, {14, false, true, false}};
    for (const Case& c : cases) {
        CRawShotCorrection s;
        s.Init(nullptr, false);
        auto record = MakeRecord(8, 6, c.version);
        if (c.dropBlemish)
            record->blemishRows.clear();
        if (c.shortGain)
            record->gainRows.resize(10);
        EXPECT_EQ(s.UseCalibrationRecord(std::move(record), false), c.ok) << c.version;
        EXPECT_EQ(s.GetGainMap() != nullptr, c.ok);
        EXPECT_EQ(s.GetGainSection() != nullptr, c.ok);
    }
    struct Depth {
        int depth;
        std::uint16_t value, factor;
    } depths[] = {{12, 1000, 8000}, {15, 1000, 1000}, {16, 1000, 500}};
    for (const Depth& d : depths) {
        CRawShotCorrection s;
        s.Init(nullptr, false);
        auto record = MakeRecord(8, 6);
        record->header.channelGainShift = static_cast<std::uint16_t>(d.depth);
        record->header.channelGain = {d.value, d.value, d.value};
        ASSERT_TRUE(s.UseCalibrationRecord(std::move(record), false));
        EXPECT_EQ(s.GetChannelFactor(0), d.factor) << d.depth;
        EXPECT_EQ(s.GetChannelFactor(2), d.factor) << d.depth;
    }
}

TEST(RawShotCorrectionTest, LoadCalibrationFromStreamRefusesVersionFive) {
    CPreferencesScope preferences;
    std::vector<std::uint8_t> bytes(512, 0);
    std::memcpy(bytes.data(), "GAIN", 4);
    bytes[4] = 0x00;
    bytes[5] = 0x02;  // total length 512
    bytes[32] = 5;    // version
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    stream.SetBigEndian(false);
    CRawShotCorrection s;
    s.Init(nullptr, false);
    EXPECT_FALSE(s.LoadCalibration(&stream, false));
    EXPECT_FALSE(s.HasValidCalibration());
    EXPECT_FALSE(s.LoadCalibration(nullptr, false));
}

TEST(RawShotCorrectionTest, DarkIntegrationTimeAndGainShift) {
    CPreferencesScope preferences;
    preferences->fIntegratedExposureScaling = 0;
    CRawShotCorrection s;
    s.Init(nullptr, false);
    for (auto [value, expected] : {std::pair{1725, 125}, {1726, 126}, {5000, 3400}, {0, 125}}) {
        s.SetDarkIntegrationTime(value);
        EXPECT_EQ(s.GetDarkIntegrationTime(), expected) << value;
    }
    preferences->fIntegratedExposureScaling = 1;
    s.Init(nullptr, false);
    s.SetDarkIntegrationTime(1726);
    EXPECT_EQ(s.GetDarkIntegrationTime(), 1726);
    for (auto [sensitivity, shift] : {std::pair{50, 0}, {70, 0}, {71, 1}, {100, 1}, {400, 3}, {0, 0}}) {
        CK40_ImageCaptureData record;
        record.m_body.m_value = static_cast<std::uint16_t>(sensitivity);
        s.PrepareTransferredShot(record);
        EXPECT_EQ(s.GetGainShift(), shift) << sensitivity;
    }
}

TEST(RawShotCorrectionTest, PreviewAndOrientation) {
    CPreferencesScope preferences;
    CRawShotCorrection s;
    s.Init(nullptr, false);
    std::uint16_t target[12] = {};
    for (int reduction : {3, 0, -2}) {
        s.SetPreview(reduction, nullptr, target);
        EXPECT_EQ(s.GetPreviewReduction(), 6);
        EXPECT_EQ(s.GetPreviewTarget(), nullptr);
    }
    s.SetPreview(4, nullptr, target);
    EXPECT_EQ(s.GetPreviewReduction(), 4);
    EXPECT_EQ(s.GetPreviewTarget(), target);

    shot_correction_fixture::SSmallShot shot(40, 30);
    ASSERT_TRUE(shot.Attach(s));
    struct Case {
        float angle;
        int rotation;
        bool swapped;
    } cases[] = {{44.9f, 0, false}, {45.0f, 90, true}, {224.9f, 180, false}, {225.0f, 270, true},
                 {-45.0f, 0, false}, {315.0f, 0, false}, {-100.0f, 270, true}, {400.0f, 0, false}};
    for (const Case& c : cases) {
        shot.record.m_orientation = c.angle;
        s.SetOrientation();
        EXPECT_EQ(s.GetRotation(), c.rotation) << c.angle;
        const int aw = 32, ah = 20;
        EXPECT_EQ(shot.burnout.GetWidth(), c.swapped ? ah : aw) << c.angle;
        EXPECT_EQ(shot.burnout.GetHeight(), c.swapped ? aw : ah) << c.angle;
    }
}

TEST(RawShotCorrectionTest, PrepareShotRewritesGeometryAndRefusesWhatDoesNotFit) {
    CPreferencesScope preferences;
    std::vector<std::uint16_t> buffer(std::size_t(4090) * 4090);
    CK40_ImageCaptureData record(buffer.data());
    record.m_width = 4192;
    record.m_height = 4200;
    record.m_cropLeft = 35;
    record.m_cropTop = 30;
    CRawShotCorrection s;
    s.Init(nullptr, false);
    EXPECT_TRUE(s.PrepareShot(&record, buffer.size()));
    EXPECT_EQ(record.m_width, 4090);
    EXPECT_EQ(record.m_height, 4090);
    EXPECT_EQ(record.m_cropRight, 4083);
    EXPECT_EQ(record.m_cropBottom, 4086);
    // A buffer too small for the rewritten geometry, or lines too short for the layout.
    CK40_ImageCaptureData small(buffer.data());
    small.m_width = 4192;
    small.m_cropLeft = 35;
    small.m_cropTop = 30;
    EXPECT_FALSE(s.PrepareShot(&small, buffer.size() - 1));
    CK40_ImageCaptureData narrow(buffer.data());
    narrow.m_width = 4100;
    narrow.m_cropLeft = 35;
    narrow.m_cropTop = 30;
    EXPECT_FALSE(s.PrepareShot(&narrow, buffer.size()));
    const std::uint16_t words[4] = {1, 2, 3, 4};
    EXPECT_EQ(s.ReceiveShotData(words, 4, false), -1);
}

TEST(RawShotCorrectionTest, FreeTwiceAndReuseAfterInit) {
    CPreferencesScope preferences;
    auto* s = new CRawShotCorrection;
    s->Init(nullptr, false);
    ASSERT_TRUE(s->UseCalibrationRecord(MakeRecord(8, 6), false));
    CK40_ImageCaptureData record;
    s->PrepareTransferredShot(record);
    s->Free();
    EXPECT_EQ(s->GetGainMap(), nullptr);
    EXPECT_EQ(s->GetShot(), nullptr);
    EXPECT_FALSE(s->HasValidCalibration());
    s->Free();
    s->Init(nullptr, true);
    EXPECT_TRUE(s->UseCalibrationRecord(MakeRecord(8, 6), false));
    s->Free();
    delete s;
}

TEST(RawShotCorrectionTest, MarkKnownBadColumnsAndDefectivePixels) {
    CPreferencesScope preferences;
    CRawShotCorrection s;
    s.Init(nullptr, false);
    shot_correction_fixture::SSmallShot shot(40, 30);
    ASSERT_TRUE(shot.Attach(s));
    CColumnCorrection columns;
    std::vector<std::uint16_t> map(40, 1);
    map[12] = 0;
    columns.AddColumnsFromMap(map.data(), 40, CXRect(0, 0, 40, 1));
    s.SetColumnCorrection(&columns);
    s.MarkKnownBadColumns();
    // A column defective from row 1: rows 0 .. 3 marked.
    for (int r = 0; r < 30; ++r)
        EXPECT_EQ(shot.gain[std::size_t(r) * 40 + 12] == 0, r <= 3) << r;
    s.MarkDefectivePixel(30, 5);
    s.MarkDefectivePixel(-1, 5);
    s.MarkDefectivePixel(5, 40);
    EXPECT_EQ(shot.gain[std::size_t(5) * 40 + 5], 32768);
}

} // namespace raw_shot_correction_test
