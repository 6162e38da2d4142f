// The streaming road: reception by line layout, the row rule, chunking, the dark statistics,
// the column check status and the centre-band comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ShotCorrectionFixture.h"
#include "kernels/VectorMethods.h"

namespace shot_reception_test {

using shot_correction_fixture::CPreferencesScope;
using shot_correction_fixture::SSmallShot;

// Row-rule settings: dark on, black scale 1 (dark time equals the black frame's time), no
// defect repair.
void RowRuleSettings(CCameraPreferences& p) {
    p.fIntegratedExposureScaling = 1;
    p.fBadColumnMethod = 0;
    p.fSubtractBlack = 1;
}

std::vector<std::uint16_t> Correct(SSmallShot& shot, const std::vector<std::uint16_t>& image, int chunk,
                                   CVectorMethods* kernels = nullptr) {
    CRawShotCorrection s;
    s.Init(kernels, false);
    EXPECT_TRUE(shot.Attach(s));
    SShotCorrectionAccess::SetChargeTransfer(s, 90);
    s.SetDarkIntegrationTime(1000);
    SShotCorrectionAccess::SetBlackTime(s, 1000);
    const std::vector<std::uint16_t> stream = shot.Stream(image);
    int last = 0;
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        last = s.ReceiveShotData(stream.data() + at, static_cast<int>(std::min<std::size_t>(chunk, stream.size() - at)),
                                 false);
    EXPECT_EQ(last, shot.h);
    EXPECT_EQ(s.GetRowsCorrected(), shot.h);
    return shot.pixels;
}

TEST(ShotReceptionTest, RowRuleDarkChargeTransferBlackGainAndBurnout) {
    CPreferencesScope preferences;
    RowRuleSettings(*preferences);
    SSmallShot shot(40, 120);
    std::vector<std::uint16_t> image(shot.pixels.size(), 1000);
    image[std::size_t(100) * 40 + 10] = 10000;
    image[std::size_t(101) * 40 + 10] = 5000;
    image[std::size_t(50) * 40 + 20] = 0xFFFF;  // inside the active rectangle
    image[std::size_t(2) * 40 + 20] = 0xFFFF;   // a top dark row: outside
    shot.black[std::size_t(100) * 40 + 10] = 200;
    shot.gain[std::size_t(100) * 40 + 10] = 40000;
    const std::vector<std::uint16_t> out = Correct(shot, image, 1 << 20);
    EXPECT_EQ(out[std::size_t(100) * 40 + 10], 10747);
    // The pixel below lost the 4 carried into it: 5000 - 4 - 1000, plus its own transfer (2).
    EXPECT_EQ(out[std::size_t(101) * 40 + 10], 3998);
    EXPECT_EQ(out[std::size_t(50) * 40 + 20], 0xFFFF);
    EXPECT_TRUE(shot.burnout.GetBit(50 - 6, 20 - 4));
    EXPECT_EQ(out[std::size_t(2) * 40 + 20], 0xFFFF - 1000);
    // Columns outside the active rectangle are left as they arrived.
    EXPECT_EQ(out[std::size_t(100) * 40 + 1], 1000);
}

TEST(ShotReceptionTest, ChunksOfAnySizeCorrectAlikeAndLateWordsChangeNothing) {
    CPreferencesScope preferences;
    RowRuleSettings(*preferences);
    std::mt19937 random(7);
    SSmallShot reference(40, 60);
    std::vector<std::uint16_t> image(reference.pixels.size());
    for (auto& v : image)
        v = static_cast<std::uint16_t>(1000 + random() % 20000);
    // Flat dark rows and trailing dark columns: no dark slope, whatever the chunks.
    for (int c = 0; c < 40; ++c)
        for (int r = 0; r < 60; ++r)
            if (r == 3 || r == 4 || c >= 38)
                image[std::size_t(r) * 40 + c] = 1000;
    const std::vector<std::uint16_t> whole = Correct(reference, image, 1 << 20);
    // Once the first chunk holds the top dark rows (6 lines of 44 words) the dark level is
    // known before any row is corrected.
    for (int chunk : {264, 301, 451, 4095}) {
        SSmallShot shot(40, 60);
        EXPECT_EQ(Correct(shot, image, chunk), whole) << chunk;
    }
    // Without dark subtraction the charge-transfer carry survives every chunk boundary.
    preferences->fSubtractBlack = 0;
    SSmallShot plain(40, 60);
    const std::vector<std::uint16_t> one = Correct(plain, image, 1 << 20);
    for (int chunk : {1, 7, 44, 45, 91}) {
        SSmallShot chunked(40, 60);
        EXPECT_EQ(Correct(chunked, image, chunk), one) << chunk;
    }
    // Words after the last row.
    CRawShotCorrection s;
    s.Init(nullptr, false);
    SSmallShot late(40, 60);
    ASSERT_TRUE(late.Attach(s));
    std::vector<std::uint16_t> stream = late.Stream(image);
    stream.insert(stream.end(), 500, 0x1234);
    s.ReceiveShotData(stream.data(), static_cast<int>(stream.size()), false);
    SSmallShot exact(40, 60);
    CRawShotCorrection t;
    t.Init(nullptr, false);
    ASSERT_TRUE(exact.Attach(t));
    const std::vector<std::uint16_t> plainStream = exact.Stream(image);
    t.ReceiveShotData(plainStream.data(), static_cast<int>(plainStream.size()), false);
    EXPECT_EQ(late.pixels, exact.pixels);
}

TEST(ShotReceptionTest, ScalarAndSSE2RowCorrectionAgree) {
    CPreferencesScope preferences;
    RowRuleSettings(*preferences);
    std::mt19937 random(11);
    for (int band = 0; band < 4; ++band) {
        SSmallShot a(70, 64), b(70, 64);
        std::vector<std::uint16_t> image(a.pixels.size());
        for (auto& v : image)
            v = static_cast<std::uint16_t>(random() % 4 == 0 ? 0xFFFF - random() % 3 : random() % 65536);
        for (std::size_t i = 0; i < a.gain.size(); ++i) {
            a.gain[i] = b.gain[i] = static_cast<std::uint16_t>(4096 + random() % 61440);
            a.black[i] = b.black[i] = static_cast<std::int16_t>(random() % 4000 - 2000);
        }
        CVectorMethods plain;
        CVectorMethodsSSE2 sse2;
        CColumnCorrection columns;
        columns.AllocateBuffers(70);
        for (int c = 0; c < 70; ++c) {
            columns.m_rawOffsets[c] = static_cast<std::uint16_t>(random() % 300);
            columns.m_scaledOffsets[c] = static_cast<std::uint16_t>(random() % 300);
            columns.m_startMap[c] = static_cast<std::uint16_t>(random() % 80);
        }
        const auto run = [&](SSmallShot& shot, CVectorMethods* kernels) {
            CRawShotCorrection s;
            s.Init(kernels, false);
            EXPECT_TRUE(shot.Attach(s));
            s.SetColumnCorrection(&columns);
            SShotCorrectionAccess::SetChargeTransfer(s, 90 + 4000 * band);
            const std::vector<std::uint16_t> stream = shot.Stream(image);
            s.ReceiveShotData(stream.data(), static_cast<int>(stream.size()), false);
        };
        run(a, &plain);
        run(b, &sse2);
        EXPECT_EQ(a.pixels, b.pixels) << band;
    }
}

// The shared vector methods, recording each dark-corrected row and its parameters.
class CRecordingDarkCorrection : public CVectorMethods {
public:
    void ApplyDarkCorrection(const SDarkCorrectionParameters* parameters, const std::uint16_t* preDark,
                             std::uint16_t* data, std::uint16_t transferFraction, std::uint16_t darkLevel,
                             std::uint16_t* residual, const std::int16_t* coefficient, const std::uint16_t* gain,
                             int count, int row) override {
        rows.push_back(row);
        counts.push_back(count);
        last = *parameters;
        CVectorMethods::ApplyDarkCorrection(parameters, preDark, data, transferFraction, darkLevel, residual,
                                            coefficient, gain, count, row);
    }
    std::vector<int> rows, counts;
    SDarkCorrectionParameters last;
};

TEST(ShotReceptionTest, ActiveRowsGoThroughTheSharedDarkCorrection) {
    CPreferencesScope preferences;
    RowRuleSettings(*preferences);
    SSmallShot a(40, 60), b(40, 60);
    std::vector<std::uint16_t> image(a.pixels.size());
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint16_t>(900 + (i * 37) % 3000);
    image[std::size_t(20) * 40 + 12] = 0xFFFF;
    for (std::size_t i = 0; i < a.gain.size(); ++i) {
        a.gain[i] = b.gain[i] = static_cast<std::uint16_t>(30000 + (i * 11) % 6000);
        a.black[i] = b.black[i] = static_cast<std::int16_t>(int(i % 50) - 25);
    }
    CColumnCorrection columns;
    columns.AllocateBuffers(40);
    for (int c = 0; c < 40; ++c) {
        columns.m_rawOffsets[c] = static_cast<std::uint16_t>(c * 3);
        columns.m_scaledOffsets[c] = static_cast<std::uint16_t>(100 - c);
        columns.m_startMap[c] = static_cast<std::uint16_t>(10 + c);
    }
    const auto run = [&](SSmallShot& shot, CVectorMethods* kernels) {
        CRawShotCorrection s;
        s.Init(kernels, false);
        EXPECT_TRUE(shot.Attach(s));
        s.SetColumnCorrection(&columns);
        SShotCorrectionAccess::SetChargeTransfer(s, 90);
        const std::vector<std::uint16_t> stream = shot.Stream(image);
        s.ReceiveShotData(stream.data(), static_cast<int>(stream.size()), false);
    };
    CRecordingDarkCorrection kernels;
    run(a, nullptr);
    run(b, &kernels);
    // The vector methods' rows equal the correction's own rule.
    EXPECT_EQ(a.pixels, b.pixels);
    const int top = b.record.m_cropTop, left = b.record.m_cropLeft;
    std::vector<int> active(std::size_t(b.record.m_cropBottom - top));
    for (std::size_t i = 0; i < active.size(); ++i)
        active[i] = static_cast<int>(i);
    EXPECT_EQ(kernels.rows, active);
    EXPECT_EQ(kernels.counts, std::vector<int>(active.size(), b.record.m_cropRight - left));
    EXPECT_EQ(kernels.last.clipMap, &b.burnout);
    EXPECT_EQ(kernels.last.rowOffset, top);
    EXPECT_EQ(kernels.last.darkIndex, left);
    ASSERT_NE(kernels.last.darkFrames, nullptr);
    EXPECT_EQ(b.pixels[std::size_t(20) * 40 + 12], 0xFFFF);
    EXPECT_TRUE(b.burnout.GetBit(20 - top, 12 - left));
}

TEST(ShotReceptionTest, DarkStatistics) {
    CPreferencesScope preferences;
    RowRuleSettings(*preferences);
    struct Case {
        int width;
        bool noisy;
        bool allDefective;
        bool noise;
    } cases[] = {{60, true, false, false},   // 2 x 50 sampled pixels: no noise
                 {62, true, false, true},    // 2 x 52: noise measured
                 {40, false, true, false}};  // nothing sampled: dark level 1000
    for (const Case& c : cases) {
        SSmallShot shot(c.width, 30);
        std::vector<std::uint16_t> image(shot.pixels.size(), 1200);
        if (c.noisy)
            for (int r = 3; r < 5; ++r)
                for (int x = 0; x < c.width; ++x)
                    image[std::size_t(r) * c.width + x] = static_cast<std::uint16_t>(x % 6 < 3 ? 980 : 1020);
        if (c.allDefective)
            std::fill(shot.gain.begin(), shot.gain.end(), 100);
        CRawShotCorrection s;
        s.Init(nullptr, false);
        ASSERT_TRUE(shot.Attach(s));
        const std::vector<std::uint16_t> stream = shot.Stream(image);
        s.ReceiveShotData(stream.data(), (shot.record.m_cropTop + 2) * shot.Line(), false);
        if (c.allDefective) {
            EXPECT_EQ(s.GetDarkLevel(), 1000.0);
        } else {
            EXPECT_NEAR(s.GetDarkLevel(), 1000.0, 20.0);
        }
        EXPECT_EQ(s.GetNoiseLevel() != 0, c.noise) << c.width;
        EXPECT_EQ(s.GetLastDarkRow(), 999999);
    }
    // A read-out rate below 20000 starts the trailing dark regression.
    SSmallShot shot(40, 30);
    shot.record.m_fRate = 1000;
    shot.record.m_fTime = 10;
    CRawShotCorrection s;
    s.Init(nullptr, false);
    ASSERT_TRUE(shot.Attach(s));
    const std::vector<std::uint16_t> stream = shot.Stream(shot.pixels);
    s.ReceiveShotData(stream.data(), static_cast<int>(stream.size()), false);
    // lines 32, b = 32, m = 32 x 10 / 32 = 10: 32 - 2 - 0 - 10.
    EXPECT_EQ(s.GetLastDarkRow(), 20);
}

TEST(ShotReceptionTest, ColumnCheckStatus) {
    EXPECT_EQ(CRawShotCorrection::ColumnCheckStatus(201, 0), CRawShotCorrection::eSupportTooManyCandidates);
    EXPECT_EQ(CRawShotCorrection::ColumnCheckStatus(200, 0), CRawShotCorrection::eSupportNone);
    EXPECT_EQ(CRawShotCorrection::ColumnCheckStatus(20, 49), CRawShotCorrection::eSupportNone);
    EXPECT_EQ(CRawShotCorrection::ColumnCheckStatus(20, 50), CRawShotCorrection::eSupportTooManyColumns);
    EXPECT_EQ(CRawShotCorrection::ColumnCheckStatus(300, 50), CRawShotCorrection::eSupportTooManyColumns);
}

TEST(ShotReceptionTest, PreImageCheckRunsOnceSeventeenLinesAreIn) {
    CPreferencesScope preferences;
    RowRuleSettings(*preferences);
    SSmallShot shot(40, 40);
    CColumnCorrection columns;
    CRawShotCorrection s;
    s.Init(nullptr, false);
    ASSERT_TRUE(shot.Attach(s));
    s.SetColumnCorrection(&columns);
    const std::vector<std::uint16_t> stream = shot.Stream(shot.pixels);
    // Chunks far smaller than 17 lines: the check still sees 17 whole lines.
    for (std::size_t at = 0; at < stream.size(); at += 13)
        s.ReceiveShotData(stream.data() + at, static_cast<int>(std::min<std::size_t>(13, stream.size() - at)), false);
    EXPECT_EQ(columns.m_lineLength, 40);
    EXPECT_EQ(s.GetRowsCorrected(), 40);
}

TEST(ShotReceptionTest, CompareCentreBands) {
    const int w = 60, rows = 20;
    std::vector<std::uint16_t> a(std::size_t(w) * rows), b(a.size()), c(a.size());
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(r) * w + x;
            a[i] = static_cast<std::uint16_t>(1000 + 10 * x + r);
            b[i] = a[i];
            c[i] = static_cast<std::uint16_t>(a[i] * (r % 2 == 0 ? 1.03 : 0.97));
        }
    EXPECT_TRUE(CRawShotCorrection::CompareCentreBands(a.data(), b.data(), w, 0, rows, w, true));
    EXPECT_TRUE(CRawShotCorrection::CompareCentreBands(a.data(), c.data(), w, 0, rows, w, false));
    EXPECT_FALSE(CRawShotCorrection::CompareCentreBands(a.data(), c.data(), w, 0, rows, w, true));
    // Fewer than 100 pixels above 100.
    EXPECT_FALSE(CRawShotCorrection::CompareCentreBands(a.data(), b.data(), w, 0, 1, 50, false));
}

// The preview binned from the stream takes each colour where the sensor's filter has it: red
// at the frame's even rows and columns, blue at its odd ones, whatever the parity of the
// active rectangle's first row and column (a back's active area may start at an odd one).
TEST(ShotReceptionTest, PreviewTakesTheColoursAtTheSensorsFilterSites) {
    CPreferencesScope preferences;
    RowRuleSettings(*preferences);
    constexpr std::uint16_t kDark = 1000, kRed = 4000, kGreen = 2000, kBlue = 1000;
    for (auto [left, top] : {std::pair{4, 6}, {5, 6}, {4, 7}, {5, 7}}) {
        SSmallShot shot(40, 60);
        shot.record.m_cropLeft = static_cast<std::uint16_t>(left);
        shot.record.m_cropTop = static_cast<std::uint16_t>(top);
        std::vector<std::uint16_t> image(shot.pixels.size(), kDark);
        for (int r = top; r < shot.record.m_cropBottom; ++r)
            for (int c = left; c < shot.record.m_cropRight; ++c)
                image[std::size_t(r) * 40 + c] = static_cast<std::uint16_t>(
                    kDark + ((r & 1) == 0 ? ((c & 1) == 0 ? kRed : kGreen) : ((c & 1) == 0 ? kGreen : kBlue)));
        CRawShotCorrection s;
        s.Init(nullptr, false);
        ASSERT_TRUE(shot.Attach(s));
        s.SetDarkIntegrationTime(1000);
        SShotCorrectionAccess::SetBlackTime(s, 1000);
        std::vector<std::uint16_t> preview(std::size_t(3) * 40 * 60, 0);
        s.SetPreview(4, nullptr, preview.data());
        const std::vector<std::uint16_t> stream = shot.Stream(image);
        s.ReceiveShotData(stream.data(), static_cast<int>(stream.size()), false);
        // Every bin of 4 x 4 holds four samples of red and blue and eight of green.
        const int bins = (shot.record.m_cropRight - left) / 4 * ((shot.record.m_cropBottom - top) / 4);
        for (int i = 0; i < bins; ++i) {
            const std::uint16_t* pixel = preview.data() + 3 * i;
            ASSERT_NEAR(pixel[0], kRed, 40) << left << "," << top << " bin " << i;
            ASSERT_NEAR(pixel[1], kGreen, 40) << left << "," << top << " bin " << i;
            ASSERT_NEAR(pixel[2], kBlue, 40) << left << "," << top << " bin " << i;
        }
        EXPECT_NEAR(s.ChannelMean(0), kRed, 40);
        EXPECT_NEAR(s.ChannelMean(2), kBlue, 40);
    }
}

} // namespace shot_reception_test
