#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <cstdint>
#include <vector>

#include "camera/storage/K40ColorCalibration.h"
#include "camera/storage/K40ShotRecord.h"
#include "core/StreamPC.h"
#include "core/XRect.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "raw/corrections/ColumnCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/CaptureProgress.h"
#include "raw/develop/ShotCalibration.h"
#include "settings/CameraPreferences.h"
#include "settings/Progress.h"

namespace shot_calibration_test {

constexpr int kWidth = 16, kHeight = 12;

struct SShot {
    std::vector<std::uint8_t> raw, dark, gain;
    CRawShotImage image;
    SShot()
        : raw(kWidth * kHeight * 2 + 16), dark(raw.size()), gain(raw.size()),
          image(kWidth, kHeight, std::array<std::uint8_t*, 3>{raw.data(), dark.data(), gain.data()}) {
        image.SetupSensor(7, 3, false, false); // margins 4
    }
    std::uint16_t& Gain(int row, int column) { return image.GetBuffer(CRawShotImage::eGainMap, row)[column]; }
    std::uint16_t& Dark(int row, int column) { return image.GetBuffer(CRawShotImage::eDarkFrame, row)[column]; }
};

// A sparse scratch file of `size` bytes holding a gain record of `width` x `height` at its start.
std::unique_ptr<CHandleStreamPC> GainStream(int size, int width, int height, std::uint16_t value) {
    auto stream = std::make_unique<CHandleStreamPC>(size);
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * height, value);
    CK40ShotRecord record;
    InitShotRecord(record);
    record.version = 3;
    InitShotHeader(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width), record, 0, 0,
                   samples.data(), samples.size());
    stream->Seek(0);
    WriteShotRecordToStream(stream.get(), record);
    return stream;
}

std::unique_ptr<CHandleStreamPC> DarkStream(int size, std::vector<std::uint16_t>& samples, std::uint16_t flags) {
    auto stream = std::make_unique<CHandleStreamPC>(size);
    CK40ColorCalibrationRecord record;
    InitColorCalibrationRecord(record);
    record.version = 2;
    record.flags = flags;
    SetColorCalibrationGeometry(record, 0, kWidth, kHeight, 0);
    SetColorCalibrationSamples(record, 77, 0, false, samples.data(), samples.size());
    stream->Seek(0);
    WriteColorCalibrationToStream(stream.get(), record);
    return stream;
}

TEST(ShotCalibration, GainStreamsAtTheLimitOrOfAnotherSizeCountAsMissing) {
    const struct {
        int size, width, height;
        bool loaded;
    } cases[] = {
        {kMissingCalibrationBytes, kWidth, kHeight, false},
        {kMissingCalibrationBytes + 1, kWidth, kHeight, true},
        {kMissingCalibrationBytes + 1, kWidth, kHeight + 1, false},
    };
    for (const auto& c : cases) {
        SShot shot;
        std::fill_n(shot.image.GetBuffer(CRawShotImage::eGainMap, 0), kWidth * kHeight, std::uint16_t{5});
        auto stream = GainStream(c.size, c.width, c.height, 0x9000);
        LoadShotCalibration(stream.get(), shot.image, nullptr, 2, nullptr);
        EXPECT_EQ(shot.Gain(5, 5), c.loaded ? 0x9000 : 0x8000) << c.size;
        EXPECT_EQ(shot.image.GetProcessingFlag(0), c.loaded ? 3 : -1) << c.size;
        EXPECT_EQ(shot.image.GetProcessingFlag(1), -1);
        EXPECT_EQ(shot.image.GetCalibrationSummary().kind, 2);
    }
}

TEST(ShotCalibration, DarkFrameIsLevelledAndExtremesLoseTheirGain) {
    SShot shot;
    std::vector<std::uint16_t> dark(kWidth * kHeight, 200);
    dark[6 * kWidth + 6] = 200 + 5600;                                      // levelled well above 5500
    dark[7 * kWidth + 7] = static_cast<std::uint16_t>(200 - 5500);          // exactly -5500 after levelling
    dark[5 * kWidth + 6] = 200 + 100;
    auto gain = GainStream(kMissingCalibrationBytes + 1, kWidth, kHeight, 0x8000);
    auto stream = DarkStream(kMissingCalibrationBytes + 1, dark, 0);
    EXPECT_TRUE(LoadShotCalibration(gain.get(), shot.image, stream.get(), 1, nullptr));
    EXPECT_EQ(shot.image.GetProcessingFlag(1), 2);
    EXPECT_EQ(shot.image.GetCalibrationSummary().darkValue, 77);
    // The four active rows (4..7) are every row's window: 32 samples at 200 and the three
    // odd ones' share.
    const int level = (32 * 200 + 5600 - 5500 + 100) / 32;
    EXPECT_EQ(static_cast<std::int16_t>(shot.Dark(6, 6)), 200 + 5600 - level);
    EXPECT_EQ(shot.Gain(6, 6), 0);
    EXPECT_EQ(shot.Gain(7, 7), 0);
    EXPECT_EQ(shot.Gain(5, 6), 0x8000);
    EXPECT_EQ(static_cast<std::int16_t>(shot.Dark(5, 6)), 300 - level);
    EXPECT_EQ(shot.Dark(0, 0), 200); // margins are not levelled

    // A record that says it is levelled is taken as it is.
    SShot kept;
    auto gain2 = GainStream(kMissingCalibrationBytes + 1, kWidth, kHeight, 0x8000);
    auto levelled = DarkStream(kMissingCalibrationBytes + 1, dark, 4);
    EXPECT_TRUE(LoadShotCalibration(gain2.get(), kept.image, levelled.get(), 1, nullptr));
    EXPECT_EQ(kept.Dark(6, 6), 200 + 5600);
}

TEST(ShotCalibration, DefectMapsFromGainAndDarkOutliers) {
    SShot shot;
    shot.Gain(4, 9) = 0;
    BuildDefectMapFromGain(shot.image);
    EXPECT_TRUE(shot.image.IsDefective(4, 9));
    EXPECT_FALSE(shot.image.IsDefective(4, 8));
    shot.Dark(2, 5) = 5001;
    shot.Dark(3, 5) = 5001;
    shot.Dark(3, 6) = 5000;
    shot.Dark(5, 5) = static_cast<std::uint16_t>(-5001);
    EXPECT_EQ(MarkDarkOutliers(shot.image), 2);
    EXPECT_FALSE(shot.image.IsDefective(2, 5));
    EXPECT_TRUE(shot.image.IsDefective(3, 5));
    EXPECT_FALSE(shot.image.IsDefective(3, 6));
    EXPECT_TRUE(shot.image.IsDefective(5, 5));
    EXPECT_EQ(MarkDarkOutliers(shot.image), 0);
}

TEST(ShotCalibration, CaptureColumnBandFollowsTheCaptureRecord) {
    CK40_ImageCaptureData record;
    record.m_cropLeft = 101;
    record.m_cropTop = 20;
    record.m_cropBottom = 3000;
    CXRect band = CaptureColumnBand(record);
    EXPECT_EQ(band.m_left, 98);
    EXPECT_EQ(band.m_right, 4188);
    EXPECT_EQ(band.m_top, 14);
    EXPECT_EQ(band.m_bottom, 3004);
    record.m_cropLeft = 100;
    record.m_backSN = 3001;
    band = CaptureColumnBand(record);
    EXPECT_EQ(band.m_left, 98);
    EXPECT_EQ(band.m_top, 524);
    // On a frame narrower than the band nothing is read outside it.
    SShot shot;
    std::vector<std::uint16_t> samples(kWidth * kHeight, 1000);
    EXPECT_EQ(DetectCaptureColumnDefects(record, shot.image, samples.data(), nullptr), 1);
}

TEST(ShotCalibration, ColumnCorrectionRoundTripsAndABadDocumentKeepsTheList) {
    SShot shot;
    ASSERT_TRUE(shot.image.GetColumnCorrection().AddDetectedColumn(8));
    CHandleStreamPC stream(0);
    ASSERT_TRUE(SaveColumnCorrection(&stream, shot.image));
    ASSERT_GT(stream.GetLength(), 0);

    SShot loaded;
    for (int row = 0; row < kHeight; ++row)
        loaded.Gain(row, 12) = 0; // a dead column in the gain map joins the list
    stream.Seek(0);
    EXPECT_TRUE(LoadColumnCorrection(&stream, loaded.image));
    EXPECT_TRUE(loaded.image.GetColumnCorrection().HasColumn(8));
    EXPECT_TRUE(loaded.image.GetColumnCorrection().HasColumn(12));

    CHandleStreamPC empty(0);
    EXPECT_FALSE(LoadColumnCorrection(&empty, loaded.image));
    CHandleStreamPC damaged(0);
    const char text[] = "<plist><dict><key>ColCount</key><integer>-1</integer></dict></plist>";
    damaged.Write(text, sizeof(text) - 1);
    damaged.Seek(0);
    EXPECT_FALSE(LoadColumnCorrection(&damaged, loaded.image));
    EXPECT_TRUE(loaded.image.GetColumnCorrection().HasColumn(8));
    EXPECT_EQ(loaded.image.GetColumnCorrection().GetColumns().size(), 2u);
}

TEST(RawShotImage, CaptureRecordIsCopiedIn) {
    CRawShotImage image(8, 8);
    CK40_ImageCaptureData record(90.0f, 12, 34);
    image.AssignCaptureRecord(record);
    EXPECT_EQ(image.GetCaptureRecord().m_previewWidth, 12);
    EXPECT_FLOAT_EQ(image.GetCaptureRecord().m_orientation, 90.0f);
    EXPECT_EQ(image.GetProcessingFlag(0), -1);
    EXPECT_EQ(image.GetProcessingFlag(1), -1);
}

TEST(ShotCalibration, DarkFrameLoadHandsTheSensorCorrectionItsFrameNoiseAndColumns) {
    CCameraPreferences preferences;
    SetCameraPreferences(&preferences);
    for (const int kind : {0, 4}) {
        SCOPED_TRACE(kind);
        preferences.fRowCorrectionType = kind;
        SShot shot;
        std::vector<std::int16_t> samples(kWidth * kHeight);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(i * 3 - 100);
        CHandleStreamPC stream(0);
        WriteShortArray(&stream, samples.data(), static_cast<unsigned>(samples.size()));
        stream.Seek(0);
        SDarkCalibrationRecord record;
        record.noiseMean = 12;
        record.noiseLevel = 34;
        record.darkValue = 56;
        record.fixedColumns = {RampItem{5, 100, 200, 7, 9}, RampItem{9, 0, 12, 0, 4}};
        ASSERT_TRUE(LoadDarkFrame(&stream, shot.image, &record, 0.2, 0.6, nullptr));
        EXPECT_EQ(static_cast<std::int16_t>(shot.Dark(0, 0)), -100);
        EXPECT_EQ(static_cast<std::int16_t>(shot.Dark(11, 15)), (kWidth * kHeight - 1) * 3 - 100);
        EXPECT_EQ(shot.image.GetNoiseMean(), 12);
        EXPECT_EQ(shot.image.GetNoiseLevel(), 34);
        const RawCorrectionContext& context = shot.image.GetSensorCorrection();
        EXPECT_EQ(context.darkFrame, shot.image.GetBuffer(CRawShotImage::eDarkFrame, 0));
        EXPECT_EQ(context.blackShotMean, 12);
        EXPECT_EQ(context.blackShotNoise, 34);
        EXPECT_EQ(context.readNoise, 56);
        ASSERT_EQ(context.rampItemCount, 2);
        EXPECT_EQ(context.rampItems[0].column, 5);
        EXPECT_EQ(context.rampItems[0].endRow, 200);
        EXPECT_EQ(context.rampItems[1].endValue, 4);
        EXPECT_EQ(context.gainFrame != nullptr, kind == 4);
        EXPECT_EQ(context.defectMask != nullptr, kind == 4);
    }
    // A stream shorter than the frame loads nothing.
    SShot shot;
    CHandleStreamPC stream(kWidth * kHeight * 2 - 1);
    shot.Dark(3, 3) = 77;
    EXPECT_FALSE(LoadDarkFrame(&stream, shot.image, nullptr, 0.0, 1.0, nullptr));
    EXPECT_EQ(shot.Dark(3, 3), 77);
    SetCameraPreferences(nullptr);
}

// A type-7 frame (margins 4) of 40 x 340 whose dark frame is 100 everywhere.
struct SOnsetShot {
    static constexpr int kW = 40;
    int height;
    std::vector<std::uint8_t> raw, dark, gain;
    CRawShotImage image;
    explicit SOnsetShot(int h)
        : height(h), raw(static_cast<std::size_t>(kW) * h * 2 + 16), dark(raw.size()), gain(raw.size()),
          image(kW, h, std::array<std::uint8_t*, 3>{raw.data(), dark.data(), gain.data()}) {
        image.SetupSensor(7, 3, false, false);
        std::fill_n(image.GetBuffer(CRawShotImage::eDarkFrame, 0), static_cast<std::size_t>(kW) * h,
                    std::uint16_t{100});
    }
    std::uint16_t& Dark(int row, int column) { return image.GetBuffer(CRawShotImage::eDarkFrame, row)[column]; }
    void SetColumn(int column, int fromRow, std::uint16_t value) {
        for (int row = fromRow; row < height; ++row)
            Dark(row, column) = value;
    }
};

TEST(ShotCalibration, HotColumnsAreFollowedUpInBandsAndMarkedFromTheirOnset) {
    SOnsetShot shot(340);  // bottom band rows 236..335
    shot.SetColumn(20, 130, 300);  // starts inside the band of rows 36..135
    shot.SetColumn(26, 10, 300);   // every image row
    shot.SetColumn(30, 200, 140);  // only 40 above its neighbours
    DetectColumnOnsets(shot.image);
    EXPECT_EQ(shot.Dark(35, 20), 100);
    EXPECT_EQ(shot.Dark(36, 20), 0x7FFF);
    EXPECT_EQ(shot.Dark(339, 20), 0x7FFF);
    // Stood out up to the top margin: marked from the last band walked.
    EXPECT_EQ(shot.Dark(35, 26), 300);
    EXPECT_EQ(shot.Dark(36, 26), 0x7FFF);
    EXPECT_EQ(shot.Dark(339, 30), 140);
    EXPECT_EQ(shot.image.GetSensorCorrection().columnReference[20], 100);

    // Fewer than 100 active rows: nothing, not even the reference levels.
    SOnsetShot small(107);
    small.SetColumn(20, 0, 300);
    DetectColumnOnsets(small.image);
    EXPECT_EQ(small.Dark(100, 20), 300);
    EXPECT_EQ(small.image.GetSensorCorrection().columnReference, nullptr);
}

TEST(ShotCalibration, FixedColumnsGetTheirOnsetRampsFromTheDarkFrame) {
    struct Case {
        const char* name;
        int fromRow;       // the column is 100 darker from this row on
        int startRow, startValue, endRow, endValue;
    };
    const Case cases[] = {
        // Bottom band: Q = 100 at row 286. Band 136..235 still 86 down: U 186, V 86;
        // p = 286 x 14 / 100 = 40, so the ramp starts at row 0 with 60.
        {"ramp reaches the top", 150, 0, 60, 286, 100},
        // Band 136..235 only 16 down: p = 286 x 84 / 100 = 240 > Q, so the ramp starts at
        // row 286 - 240 = 46 with 0.
        {"ramp starts part-way", 220, 46, 0, 286, 100},
        // Not darker at the bottom band: untouched ramp.
        {"not below its neighbours", 340, 340, 0, 340, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SOnsetShot shot(340);
        const std::uint16_t columns[] = {10};
        InitColumnRamps(&shot.image.GetSensorCorrection(), 1, columns);
        shot.SetColumn(10, c.fromRow, 0);
        DetectColumnOnsets(shot.image);
        const RampItem& item = shot.image.GetSensorCorrection().rampItems[0];
        EXPECT_EQ(item.startRow, c.startRow);
        EXPECT_EQ(item.startValue, c.startValue);
        EXPECT_EQ(item.endRow, c.endRow);
        EXPECT_EQ(item.endValue, c.endValue);
        EXPECT_NE(shot.Dark(339, 10), 0x7FFF);  // a dark column is never marked
    }
}

// Records the positions (of 1000 steps) and texts it is given.
class RecordingProgress : public CProgress {
public:
    RecordingProgress() { Begin(1000, "calibration"); }
    void SetPosition(std::uint32_t position) override { positions.push_back(position); }
    void SetText(const char* text) override { texts.emplace_back(text); }
    std::vector<std::uint32_t> positions;
    std::vector<std::string> texts;
};

TEST(ShotCalibration, CaptureProgressReportsBasePlusPositionAndKeepsItsStatus) {
    RecordingProgress reporter;
    SCaptureProgress progress;
    progress.reporter = &reporter;
    SetCaptureProgressBase(progress, 0.25);
    SetCaptureProgressStatus(progress, "Dark frame");
    SetCaptureProgressSpan(progress, 0.125, 0.5);
    ReportCaptureProgress(progress, 0.5);
    EXPECT_EQ(reporter.positions, (std::vector<std::uint32_t>{250, 375, 750}));
    EXPECT_EQ(reporter.texts, std::vector<std::string>{"Dark frame"});
    EXPECT_EQ(progress.status, "Dark frame");
    EXPECT_DOUBLE_EQ(progress.span, 0.5);
    SetCaptureProgressBase(progress, 0.5);
    EXPECT_TRUE(progress.status.empty());
    // Without a reporter the record alone changes.
    SCaptureProgress quiet;
    SetCaptureProgressSpan(quiet, 0.3, 0.2);
    SetCaptureProgressStatus(quiet, "x");
    EXPECT_DOUBLE_EQ(quiet.position, 0.3);
    EXPECT_EQ(quiet.status, "x");

    SLevelStatistics statistics;
    statistics.histogram[7] = 9;
    statistics.counters[1] = 4;
    InitLevelStatistics(statistics, 42);
    EXPECT_EQ(statistics.value, 42);
    EXPECT_EQ(statistics.counters[1], 0);
    EXPECT_EQ(statistics.minimum, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(statistics.maximum, -1);
    EXPECT_EQ(statistics.histogram[7], 0);
    SLevelMeans means{0, 10.0, 20.0, 1.0, 2.0};
    FinishMeans(means);
    EXPECT_DOUBLE_EQ(means.mean1, 1.0);  // no count: unchanged
    means.count = 4;
    FinishMeans(means);
    EXPECT_DOUBLE_EQ(means.mean1, 2.5);
    EXPECT_DOUBLE_EQ(means.mean2, 5.0);
}

} // namespace shot_calibration_test
