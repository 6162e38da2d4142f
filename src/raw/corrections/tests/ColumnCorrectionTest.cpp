#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "core/KeyCoderPC.h"
#include "core/XRect.h"
#include "raw/corrections/ColumnCorrection.h"
#include "settings/CameraPreferences.h"
#include "settings/Progress.h"
#include "tables/CoreRecordKeys.h"
#include "tasks/SupportInfo.h"

namespace column_correction_test {
namespace {

constexpr int kWidth = 100;

// A band of `rows` x 100 samples of 1000.
std::vector<std::uint16_t> Band(int rows) { return std::vector<std::uint16_t>(static_cast<std::size_t>(rows) * kWidth, 1000); }

void SetColumn(std::vector<std::uint16_t>& band, int column, std::uint16_t value, int fromRow = 0) {
    for (std::size_t at = static_cast<std::size_t>(fromRow) * kWidth + column; at < band.size(); at += kWidth)
        band[at] = value;
}

struct Detection {
    bool formed;
    std::uint16_t variance, threshold, count;
    std::vector<std::uint16_t> hits;
};

Detection Detect(const std::vector<std::uint16_t>& band, int rows) {
    Detection d{false, 0xAAAA, 0xAAAA, 0xAAAA, std::vector<std::uint16_t>(kWidth)};
    d.formed = DetectBadColumns(band.data(), kWidth, nullptr, &d.variance, &d.threshold, &d.count,
                                CXRect(0, 0, kWidth, rows), d.hits.data());
    return d;
}

class PreferencesScope {
public:
    explicit PreferencesScope(int level) {
        m_preferences.fColumnDetectLevel = static_cast<std::int16_t>(level);
        SetCameraPreferences(&m_preferences);
    }
    ~PreferencesScope() { SetCameraPreferences(nullptr); }

private:
    CCameraPreferences m_preferences;
};

// Decodes a keyed document holding the entries and the given "ColCount".
int Decoded(std::vector<CColumnInfo> entries, long count, CColumnCorrection& correction) {
    CKeyCoderPC writer("", false);
    writer.WriteLong(kStreamableVersionKey, 0);
    writer.WriteLong(kColumnCorrectionColCountKey, count);
    if (!entries.empty())
        EncodeColumnList(static_cast<int>(entries.size()), &writer, entries.data());
    const std::string path = ::testing::TempDir() + "column_list_case.xml";
    std::ofstream(path) << writer.GetDocumentText();
    CKeyCoderPC reader(path, true);
    return correction.Decode(&reader);
}

} // namespace

// The column profile, worked out row by row, is the mean over groups of five triples of rows of
// the median of the triples' medians, exactly as a column-at-a-time walk gives it; the band's
// height need not be a whole number of groups and its left edge need not be the image's.
TEST(ColumnDetection, ProfileIsTheMeanOfMediansOfEachColumn) {
    const int width = 61, height = 97, stride = 64;
    std::vector<std::uint16_t> image(static_cast<std::size_t>(stride) * height);
    std::uint32_t seed = 3;
    for (auto& v : image) {
        seed = seed * 1664525u + 1013904223u;
        // Small values repeat often (ties), large ones reach the top of the range.
        v = static_cast<std::uint16_t>((seed >> 8) % 7 == 0 ? 0xFFFF - (seed >> 20) % 3 : (seed >> 16) % 5);
    }
    const CXRect rect(3, 2, 3 + width - 5, height);
    std::vector<std::uint16_t> profile(static_cast<std::size_t>(width), 0xABCD);
    ASSERT_TRUE(ComputeColumnProfile(image.data(), stride, rect, profile.data()));
    const int groups = (rect.m_bottom - rect.m_top) / 3 / 5;
    for (int x = rect.m_left; x < rect.m_right; ++x) {
        unsigned sum = 0;
        for (int g = 0; g < groups; ++g) {
            std::uint16_t m[5];
            for (int i = 0; i < 5; ++i) {
                const std::uint16_t* t = image.data() + (rect.m_top + 3 * (5 * g + i)) * stride + x;
                std::uint16_t v[3] = {t[0], t[stride], t[2 * stride]};
                std::sort(v, v + 3);
                m[i] = v[1];
            }
            sum += MedianOfFive(m[0], m[1], m[2], m[3], m[4]);
        }
        EXPECT_EQ(profile[static_cast<std::size_t>(x - rect.m_left)], sum / groups) << "column " << x;
    }
    EXPECT_EQ(profile[static_cast<std::size_t>(width - 5)], 0xABCD) << "wrote past the band";
    EXPECT_FALSE(ComputeColumnProfile(image.data(), stride, CXRect(0, 0, width, 14), profile.data()));
}

TEST(ColumnDetection, HitsVarianceAndThresholdPerBand) {
    struct Case {
        const char* name;
        int rows;
        int level; // -1: no preferences (768)
        std::vector<std::pair<int, std::uint16_t>> bright;
        bool everyFourth;
        Detection expected;
        std::vector<std::pair<int, std::uint16_t>> hits;
    };
    const std::vector<Case> cases{
        {"one bright column", 30, -1, {{40, 1200}}, false, {true, 0, 8, 1, {}}, {{40, 200}}},
        {"detect level 0", 30, 0, {{40, 1200}}, false, {true, 0, 8, 1, {}}, {{40, 200}}},
        // One of an adjacent pair is always the median of its three, so it counts as quiet
        // (variance 412): only a low level lets the pair through.
        {"adjacent pair keeps the larger", 30, 1, {{40, 1200}, {41, 1300}}, false, {true, 412, 8, 2, {}}, {{41, 300}}},
        {"15 rows form one group", 15, -1, {{40, 1200}}, false, {true, 0, 8, 1, {}}, {{40, 200}}},
        {"14 rows form none", 14, -1, {{40, 1200}}, false, {false, 0xAAAA, 0xAAAA, 0xAAAA, {}}, {}},
        // Excess 10 on every fourth column: variance 18, threshold 768 x 18 >> 8 = 54.
        {"threshold from the variance", 30, -1, {}, true, {true, 18, 54, 0, {}}, {}},
        {"level 0 keeps the floor of 8", 30, 0, {}, true, {true, 18, 8, 24, {}}, {{4, 10}, {96, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PreferencesScope> preferences;
        if (c.level >= 0)
            preferences = std::make_unique<PreferencesScope>(c.level);
        std::vector<std::uint16_t> band = Band(c.rows);
        for (const auto& [column, value] : c.bright)
            SetColumn(band, column, value);
        if (c.everyFourth)
            for (int x = 0; x < kWidth; x += 4)
                SetColumn(band, x, 1010);
        const Detection d = Detect(band, c.rows);
        EXPECT_EQ(d.formed, c.expected.formed);
        EXPECT_EQ(d.variance, c.expected.variance);
        EXPECT_EQ(d.threshold, c.expected.threshold);
        EXPECT_EQ(d.count, c.expected.count);
        if (!c.everyFourth && d.formed) {
            EXPECT_EQ(std::count_if(d.hits.begin(), d.hits.end(), [](std::uint16_t h) { return h != 0; }),
                      static_cast<long>(c.hits.size()));
        }
        for (const auto& [column, value] : c.hits)
            EXPECT_EQ(d.hits[column], value) << column;
    }
}

TEST(ColumnCorrection, OffsetsAreScaledByASixteenBitFactor) {
    struct Case {
        std::uint16_t numerator, denominator, raw, scaled;
    };
    for (const Case& c : {Case{3000, 4096, 100, 73}, Case{40000, 2048, 100, 353}, Case{4096, 4096, 500, 500}}) {
        CColumnCorrection correction;
        correction.AllocateBuffers(64);
        correction.ResetBuffers();
        ASSERT_TRUE(correction.SetColumnOffset(20, c.raw));
        correction.ScaleColumnOffsets(c.numerator, c.denominator);
        EXPECT_EQ(correction.m_scaledOffsets[20], c.scaled) << c.numerator;
        EXPECT_EQ(correction.m_flags[20], 1);
        EXPECT_EQ(correction.m_flags[21], 0);
        EXPECT_EQ(correction.m_scaledOffsets[21], 0);
    }
}

TEST(ColumnCorrection, ListingKeepsOrderAndDistanceAndWholeColumnsBlockOffsets) {
    CColumnCorrection correction;
    EXPECT_TRUE(correction.AddDetectedColumn(30));
    EXPECT_TRUE(correction.AddDetectedColumn(10));
    EXPECT_FALSE(correction.AddDetectedColumn(12)); // two from 10
    EXPECT_TRUE(correction.AddDetectedColumn(13));  // three away: in order
    correction.m_modified = 0;
    EXPECT_FALSE(correction.AddDetectedColumn(13)); // found again: counted
    EXPECT_EQ(correction.m_modified, 1);
    // A map whose column 50 (of the rectangle from 2) is 0 throughout; column 51 only partly.
    std::vector<std::uint16_t> map(8 * 60, 1);
    for (int y = 1; y < 7; ++y) {
        map[y * 60 + 52] = 0;
        map[y * 60 + 53] = y < 6 ? 0 : 1;
    }
    EXPECT_EQ(correction.AddColumnsFromMap(map.data(), 60, CXRect(2, 1, 58, 7)), 58);
    EXPECT_EQ(correction.AddColumnsFromMap(map.data(), 60, CXRect(9, 1, 9, 7)), 9);
    std::vector<std::array<int, 3>> listed;
    for (const CColumnInfo& e : correction.GetColumns())
        listed.push_back({e.column, e.pixel, e.count});
    EXPECT_EQ(listed, (std::vector<std::array<int, 3>>{{10, 32770, 0}, {13, 32770, 1}, {30, 32770, 0}, {50, 1, 0}}));
    EXPECT_FALSE(correction.AddDetectedColumn(50));
    EXPECT_EQ(correction.GetColumnPixel(50), 1);
    EXPECT_EQ(correction.GetColumnPixel(51), 0);
    EXPECT_TRUE(correction.HasDetectedColumns());

    correction.AllocateBuffers(60);
    correction.ResetBuffers();
    EXPECT_EQ(correction.m_startMap[13], 32770);
    for (const auto& [column, value, accepted] :
         std::vector<std::tuple<int, int, bool>>{{20, 5, true}, {20, 0, false}, {2, 5, false}, {3, 5, true},
                                                 {57, 5, true}, {58, 5, false}, {48, 5, false}, {52, 5, false},
                                                 {47, 5, true}, {53, 5, true}})
        EXPECT_EQ(correction.SetColumnOffset(column, static_cast<std::uint16_t>(value)), accepted) << column;
    correction.Clear();
    EXPECT_TRUE(correction.GetColumns().empty());
    EXPECT_EQ(correction.m_lineLength, 0);
}

TEST(ColumnCorrection, CaptureUpdateFindsOnsetsAndFillsTheSupportRecord) {
    struct Case {
        const char* name;
        int rows;
        std::vector<CColumnInfo> listed;
        std::int32_t pixelAfter;
    };
    // Column 40 turns bright (1500) at row 3/5 of the band, with one sample of 1600 five rows on.
    for (const Case& c : {Case{"onset at the brightest sample past the step", 200, {}, 125},
                          Case{"a different earlier start", 200, {{40, 60, 0}}, 32769},
                          Case{"same start", 200, {{40, 125, 0}}, 125},
                          Case{"band too short for the step windows", 100, {}, 32769},
                          Case{"whole column stays", 200, {{40, 1, 0}, {70, 1, 0}}, 1}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> band = Band(c.rows);
        const int from = c.rows * 3 / 5;
        SetColumn(band, 40, 1500, from);
        band[static_cast<std::size_t>(from + 5) * kWidth + 40] = 1600;
        CColumnCorrection correction;
        ASSERT_EQ(Decoded(c.listed, static_cast<long>(c.listed.size()), correction), 0);
        CSupportInfo support;
        EXPECT_EQ(correction.UpdateFromCapture(band.data(), kWidth, &support, CXRect(0, 0, kWidth, c.rows)), 1);
        EXPECT_EQ(support.m_preImageStatus, 0);
        EXPECT_EQ(support.m_preImageDetectCount, 1);
        EXPECT_EQ(support.m_preImageThreshold, 8);
        ASSERT_EQ(support.m_preImageColumns.size(), 1u);
        EXPECT_EQ(support.m_preImageColumns[0].m_x, 40);
        EXPECT_EQ(correction.GetColumnPixel(40), c.pixelAfter);
        EXPECT_EQ(support.m_ccdColumns.size(), c.pixelAfter == 1 ? 2u : 0u);
    }
}

TEST(ColumnCorrection, FiftyHitsChangeNothing) {
    // Every third column of a 200-column band is bright: 66 hits.
    std::vector<std::uint16_t> band(30 * 200, 1000);
    for (std::size_t at = 0; at < band.size(); ++at)
        if (at % 200 % 3 == 0)
            band[at] = 1200;
    CColumnCorrection correction;
    CSupportInfo support;
    correction.UpdateFromCapture(band.data(), 200, &support, CXRect(0, 0, 200, 30));
    EXPECT_GE(support.m_preImageDetectCount, 50);
    EXPECT_EQ(support.m_preImageStatus, 2);
    EXPECT_TRUE(correction.GetColumns().empty());
    EXPECT_TRUE(support.m_preImageColumns.empty());
}

TEST(ColumnCorrection, KeyedFormRoundTripsAndRefusesCountsItCannotHold) {
    CColumnCorrection original;
    for (int c : {5, 40, 90})
        original.AddDetectedColumn(c);
    CKeyCoderPC writer("", false);
    original.Encode(&writer);
    const std::string path = ::testing::TempDir() + "column_correction.xml";
    std::ofstream(path) << writer.GetDocumentText();
    {
        CColumnCorrection copy;
        CKeyCoderPC reader(path, true);
        ASSERT_EQ(copy.Decode(&reader), 0);
        ASSERT_EQ(copy.GetColumns().size(), 3u);
        EXPECT_EQ(copy.GetColumns()[1].column, 40);
        EXPECT_EQ(copy.GetColumnPixel(90), 32770);
    }
    if (std::system("xmllint --version >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);
    }

    const std::vector<CColumnInfo> three{{5, 1, 0}, {40, 32770, 2}, {90, 300, 0}};
    for (const auto& [count, result, kept] :
         std::vector<std::tuple<long, int, std::size_t>>{{-1, 1, 1}, {4, 1, 1}, {2, 0, 2}, {0, 0, 0}}) {
        CColumnCorrection correction;
        correction.AddDetectedColumn(60);
        EXPECT_EQ(Decoded(three, count, correction), result) << count;
        EXPECT_EQ(correction.GetColumns().size(), kept) << count;
    }
}

// An entry that lacks one of its keys is not read, and the list held before stays.
TEST(ColumnCorrectionDecode, AnEntryMissingAKeyKeepsTheListItHad) {
    const std::vector<CColumnInfo> three{{5, 1, 0}, {40, 32770, 2}, {90, 300, 0}};
    CKeyCoderPC writer("", false);
    writer.WriteLong(kStreamableVersionKey, 0);
    writer.WriteLong(kColumnCorrectionColCountKey, 3);
    std::vector<CColumnInfo> entries = three;
    EncodeColumnList(3, &writer, entries.data());
    const std::string text = writer.GetDocumentText();
    for (const std::string& cut : {std::string("<key>Pixel</key>\n        <integer>32770</integer>\n"),
                                   std::string("<key>count</key>\n        <integer>2</integer>\n")}) {
        std::string damaged = text;
        const std::size_t at = damaged.find(cut);
        ASSERT_NE(at, std::string::npos);
        damaged.erase(at, cut.size());
        const std::string path = ::testing::TempDir() + "column_list_damaged.xml";
        std::ofstream(path) << damaged;
        CKeyCoderPC reader(path, true);
        std::vector<CColumnInfo> read(3, CColumnInfo{9, 9, 9});
        int count = 3;
        DecodeColumnList(&count, &reader, read.data());
        EXPECT_EQ(count, 1);
        EXPECT_EQ(read[1].column, 9);  // the broken entry keeps its values
        CColumnCorrection correction;
        correction.AddDetectedColumn(60);
        EXPECT_EQ(correction.Decode(&reader), 1);
        ASSERT_EQ(correction.GetColumns().size(), 1u);
        EXPECT_EQ(correction.GetColumns()[0].column, 60);
    }
}

} // namespace column_correction_test
