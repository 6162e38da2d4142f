#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "film/FilmDetector.h"
#include "settings/DebugManager.h"

namespace {

constexpr std::uint32_t kWidth = 200;

std::vector<std::uint16_t> Flat(std::uint16_t level, std::uint32_t width = kWidth) {
    return std::vector<std::uint16_t>(width * 3, level);
}

// Pixels alternating between two levels in all three channels.
std::vector<std::uint16_t> Texture(std::uint16_t a = 3000, std::uint16_t b = 9000) {
    std::vector<std::uint16_t> line(kWidth * 3);
    for (std::uint32_t p = 0; p < kWidth; ++p)
        for (int c = 0; c < 3; ++c)
            line[p * 3 + c] = p % 2 ? b : a;
    return line;
}

TEST(FilmDetectorTest, FocusLineIsTheWeightedMostDetailedLine) {
    CFilmDetector detector(CFilmDetector::eLineVariance, kWidth, 0, kWidth, 254.0f, 0.0f, false);
    const auto texture = Texture();
    detector.Reset();
    for (int i = 0; i < 20; ++i)
        detector.AddAndAnalyzeLine(texture.data());
    EXPECT_EQ(detector.FindFocusLine(), -1);
    for (int i = 0; i < 20; ++i)
        detector.AddAndAnalyzeLine(texture.data());
    detector.Evaluate();
    EXPECT_EQ(detector.fFocusLine, 20); // constant detail: the middle line

    // One detailed line off the middle among flat ones; counted from the last Reset.
    const auto flat = Flat(5000);
    struct Case {
        int lines;
        int detailed; // 0: none
        std::int32_t expected;
    };
    // Outside lines 5 .. n - 6 nothing counts; with no detail the answer is the line before
    // the first.
    for (const Case c : {Case{60, 25, 25}, Case{60, 50, 50}, Case{60, 4, -1}, Case{60, 0, -1}}) {
        CFilmDetector fresh(CFilmDetector::eLineVariance, kWidth, 0, kWidth, 254.0f, 0.0f, false);
        fresh.Reset();
        for (int line = 1; line <= c.lines; ++line)
            fresh.AddAndAnalyzeLine(line == c.detailed ? texture.data() : flat.data());
        fresh.Evaluate();
        EXPECT_EQ(fresh.fFocusLine, c.expected) << c.detailed;
    }

    // After a second Reset the answer is counted on from the lines seen before.
    detector.Reset();
    for (int i = 0; i < 40; ++i)
        detector.AddAndAnalyzeLine(texture.data());
    detector.Evaluate();
    EXPECT_EQ(detector.fFocusLine, 40 + 20);
}

TEST(FilmDetectorTest, PictureDivisionsNeedFiveGapLines) {
    struct Case {
        int darkFrom;
        int darkTo;
        int divisions;
    };
    for (const Case c : {Case{41, 45, 1}, Case{41, 44, 0}, Case{96, 100, 0}, Case{1, 5, 0}}) {
        SCOPED_TRACE(c.darkTo);
        CFilmDetector detector(CFilmDetector::eLineInformation, kWidth, 0, kWidth, 254.0f, 0.0f, false);
        const auto texture = Texture();
        const auto dark = Flat(100);
        detector.Reset();
        for (int line = 1; line <= 100; ++line)
            detector.AddAndAnalyzeLine(line >= c.darkFrom && line <= c.darkTo ? dark.data() : texture.data());
        ASSERT_EQ(detector.fLineInfos.size(), 100u);
        EXPECT_EQ(detector.fLineInfos[9].line, 10);
        EXPECT_EQ(detector.fLineInfos[9].mean[1], 6000);
        EXPECT_NEAR(detector.fLineInfos[9].deviation[1], 3000.0, 1e-9);

        std::int32_t filmStart = 0;
        std::int32_t filmEnd = 0;
        std::vector<CFilmDetector::SDivision> divisions;
        EXPECT_EQ(detector.FindPictureDivisions(filmStart, filmEnd, divisions, {0, 0, 0}), c.divisions);
        EXPECT_EQ(filmStart, 7); // the first line past the 0.06 cm margin
        EXPECT_EQ(filmEnd, -1);
        if (c.divisions == 1) {
            EXPECT_EQ(divisions[0].top, 40);
            EXPECT_EQ(divisions[0].bottom, 45);
            EXPECT_DOUBLE_EQ(divisions[0].Du, 0.0);
            EXPECT_DOUBLE_EQ(divisions[0].Be, 9000.0); // line 35
            EXPECT_DOUBLE_EQ(divisions[0].Af, 9000.0); // line 50
            EXPECT_EQ(divisions[0].quietest.mean[0], 100);
        }
    }
}

TEST(FilmDetectorTest, ReferenceColourAndFilmEnd) {
    CFilmDetector detector(CFilmDetector::eLineInformation, kWidth, 0, kWidth, 254.0f, 0.0f, false);
    const auto texture = Texture();
    const auto base = Flat(5000);
    const auto clear = Flat(15500);
    detector.Reset();
    for (int line = 1; line <= 100; ++line) {
        const bool isBase = line >= 31 && line <= 38;
        detector.AddAndAnalyzeLine(line > 80 ? clear.data() : isBase ? base.data() : texture.data());
    }
    std::int32_t filmStart = 0;
    std::int32_t filmEnd = 0;
    std::vector<CFilmDetector::SDivision> divisions;
    // Grey film base is flat: a gap without reference colour and with a matching one, not
    // with a reference far from it.
    EXPECT_EQ(detector.FindPictureDivisions(filmStart, filmEnd, divisions, {0, 0, 0}), 1);
    EXPECT_EQ(filmStart, 7);
    EXPECT_EQ(filmEnd, 80); // ten clear lines 81 .. 90
    EXPECT_EQ(divisions[0].top, 30);
    EXPECT_EQ(divisions[0].bottom, 38);
    EXPECT_EQ(detector.FindPictureDivisions(filmStart, filmEnd, divisions, {5000, 5000, 5000}), 1);
    EXPECT_EQ(detector.FindPictureDivisions(filmStart, filmEnd, divisions, {9000, 2000, 1000}), 0);
}

TEST(FilmDetectorTest, EdgesAreMediansOfEnoughSamples) {
    // Clear gate at both sides, picture between pixels 30 and 169.
    std::vector<std::uint16_t> line = Flat(16000);
    for (std::uint32_t p = 30; p < 170; ++p)
        for (int c = 0; c < 3; ++c)
            line[p * 3 + c] = static_cast<std::uint16_t>(4000 + (p % 7) * 100);
    for (int lines : {20, 25}) {
        CFilmDetector detector(CFilmDetector::eEdgeSamples, kWidth, 0, kWidth, 254.0f, 0.0f, false);
        detector.Reset();
        for (int i = 0; i < lines; ++i)
            detector.AddAndAnalyzeLine(line.data());
        detector.Evaluate();
        EXPECT_EQ(detector.fLeftEdge, lines > 20 ? 37 : 0);
        EXPECT_EQ(detector.fRightEdge, lines > 20 ? 163 : 200);
    }
    // An open gate gives crossed edges: no samples, the stretch's ends.
    const auto open = Flat(16000);
    CFilmDetector detector(CFilmDetector::eEdgeSamples, kWidth, 10, 180, 254.0f, 0.0f, false);
    detector.Reset();
    for (int i = 0; i < 30; ++i)
        detector.AddAndAnalyzeLine(open.data());
    std::array<std::int32_t, 3> means{};
    EXPECT_TRUE(detector.IsEdgeLine(means, false));
    EXPECT_EQ(means[0], 16000);
    detector.Evaluate();
    EXPECT_EQ(detector.fLeftEdge, 10);
    EXPECT_EQ(detector.fRightEdge, 190);
}

TEST(FilmDetectorTest, NegativeDecisionFromThePercentiles) {
    struct Case {
        std::array<std::uint16_t, 3> low;
        std::array<std::uint16_t, 3> high;
        bool negative;
    };
    const Case cases[] = {
        {{2000, 800, 400}, {9000, 4700, 2450}, true},
        {{500, 500, 500}, {14000, 14000, 14000}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> line(kWidth * 3);
        for (std::uint32_t p = 0; p < kWidth; ++p)
            for (int k = 0; k < 3; ++k)
                line[p * 3 + k] = p < kWidth / 2 ? c.low[k] : c.high[k];
        CFilmDetector detector(0, kWidth, 0, kWidth, 254.0f, 0.0f, false);
        std::int32_t points[3] = {-1, -1, -1};
        detector.GetPercentiles(points, 500);
        EXPECT_EQ(points[0], -1); // nothing valid yet: left alone
        detector.Reset();
        for (int i = 0; i < 10; ++i)
            detector.AddAndAnalyzeLine(line.data());
        detector.Evaluate();
        EXPECT_TRUE(detector.fColourValid);
        EXPECT_EQ(detector.fNegative, c.negative);
        detector.GetPercentiles(points, 2);
        EXPECT_NEAR(points[1], c.low[1], 2);
        detector.GetPercentiles(points, 998);
        EXPECT_NEAR(points[2], c.high[2], 2);
    }
}

TEST(FilmDetectorTest, LinesOutsideACollectionAreIgnored) {
    CFilmDetector detector(CFilmDetector::eLineInformation, kWidth, 0, kWidth, 254.0f, 0.0f, false);
    const auto texture = Texture();
    detector.AddAndAnalyzeLine(texture.data());
    EXPECT_TRUE(detector.fLineInfos.empty());
    detector.Reset();
    detector.AddAndAnalyzeLine(texture.data());
    detector.Evaluate();
    detector.AddAndAnalyzeLine(texture.data());
    EXPECT_EQ(detector.fLineInfos.size(), 1u);
    // A window reaching past the line is cut to it.
    CFilmDetector wide(CFilmDetector::eLineInformation | CFilmDetector::eEdgeSamples, kWidth, 150, 500, 254.0f,
                       0.0f, false);
    wide.Reset();
    wide.AddAndAnalyzeLine(texture.data());
    EXPECT_EQ(wide.fLineInfos.size(), 1u);
}

} // namespace

namespace {

// At 25.4 dpi: 10 lines per cm, no margins. Pictures of texture with dark gaps of 8 lines
// at lines 11 .. 18 and 55 .. 62.
std::unique_ptr<CFilmDetector> StripWithTwoGaps() {
    auto detector =
        std::make_unique<CFilmDetector>(CFilmDetector::eLineInformation, kWidth, 0, kWidth, 25.4f, 0.0f, false);
    detector->fFrameLength = 3.6f;
    detector->fGapLength = 0.8f;
    const auto texture = Texture();
    const auto dark = Flat(100);
    detector->Reset();
    for (int line = 1; line <= 100; ++line) {
        const bool gap = (line >= 11 && line <= 18) || (line >= 55 && line <= 62);
        detector->AddAndAnalyzeLine(gap ? dark.data() : texture.data());
    }
    return detector;
}

TEST(FilmDetectorTest, FirstFrameStartFromAChosenPairOfDivisions) {
    const auto strip = StripWithTwoGaps();
    CFilmDetector& detector = *strip;
    std::array<std::int32_t, 3> reference{0, 0, 0};
    // Half a picture is 18 lines; the pair (10-18, 54-62) is chosen and the start is the
    // second gap's bottom less half a picture: 44 lines.
    EXPECT_NEAR(detector.GetFirstFrameStart(reference), 4.4f, 1e-5);
    ASSERT_EQ(detector.fDivisions.size(), 2u);
    EXPECT_EQ(detector.fDivisions[1].top, 54);
    EXPECT_EQ(reference, (std::array<std::int32_t, 3>{100, 100, 100}));
    EXPECT_TRUE(detector.fMoreFilm);
    EXPECT_FALSE(detector.fFilmEnd);

    CFilmDetector::SDivision first;
    CFilmDetector::SDivision second;
    EXPECT_TRUE(detector.ChooseDivision(first, detector.fDivisions, second));
    EXPECT_EQ(first.top, 10);
    EXPECT_EQ(second.bottom, 62);
    // One division: it is the first, no pair.
    EXPECT_FALSE(detector.ChooseDivision(first, {detector.fDivisions[1]}, second));
    EXPECT_EQ(first.top, 54);
    EXPECT_EQ(second.top, 0);

    // The divisions tracked line by line give a start of their own.
    EXPECT_NEAR(detector.GetFrameStartFromDivisions(), 4.4f, 1e-5);
    detector.fDivisions.clear();
    EXPECT_NEAR(detector.GetFrameStartFromDivisions(), (100 - 18) / 10.0f, 1e-5);
}

TEST(FilmDetectorTest, FirstFrameStartWithoutDivisionsOrFilm) {
    CFilmDetector pictures(CFilmDetector::eLineInformation, kWidth, 0, kWidth, 25.4f, 0.0f, false);
    pictures.fFrameLength = 3.6f;
    pictures.fGapLength = 0.8f;
    const auto texture = Texture();
    pictures.Reset();
    for (int line = 1; line <= 100; ++line)
        pictures.AddAndAnalyzeLine(texture.data());
    std::array<std::int32_t, 3> reference{0, 0, 0};
    EXPECT_FLOAT_EQ(pictures.GetFirstFrameStart(reference), 0.8f);
    EXPECT_TRUE(pictures.fMoreFilm);

    CFilmDetector empty(CFilmDetector::eLineInformation, kWidth, 0, kWidth, 25.4f, 0.0f, false);
    const auto clear = Flat(16000);
    empty.Reset();
    for (int line = 1; line <= 100; ++line)
        empty.AddAndAnalyzeLine(clear.data());
    EXPECT_FLOAT_EQ(empty.GetFirstFrameStart(reference), 0.0f);
    EXPECT_TRUE(empty.fFilmEnd);
    EXPECT_FALSE(empty.fMoreFilm);
}

TEST(FilmDetectorTest, TrackedDivisionsFollowTheGaps) {
    // Division tracking classifies each line as it arrives. A gap counts once more than 5
    // gap lines follow the last picture line, and ends once more than 5 picture lines follow
    // the last gap line; it becomes a division when its count reaches a quarter picture
    // (9 lines for 3.6 cm at 25.4 dpi), reaching back to its first gap line.
    struct Case {
        int gapLines;
        float frameLength;
        std::int32_t bottom; // 0: no division
    };
    // With 4.5 cm (a quarter of 11 lines) the gap reaches its count on the line that ends
    // it; the division still ends there and not at line 11.
    for (const Case c : {Case{5, 3.6f, 0}, Case{6, 3.6f, 42}, Case{15, 3.6f, 51}, Case{6, 4.5f, 42}}) {
        SCOPED_TRACE(c.gapLines);
        CFilmDetector detector(CFilmDetector::eDivisionTracking, kWidth, 0, kWidth, 25.4f, 0.0f, false);
        detector.fFrameLength = c.frameLength;
        const auto texture = Texture();
        const auto dark = Flat(100);
        detector.Reset();
        for (int line = 1; line <= 80; ++line)
            detector.AddAndAnalyzeLine(line > 30 && line <= 30 + c.gapLines ? dark.data() : texture.data());
        if (c.bottom == 0) {
            EXPECT_TRUE(detector.fDivisions.empty());
        } else {
            ASSERT_EQ(detector.fDivisions.size(), 1u);
            EXPECT_EQ(detector.fDivisions[0].top, 31);
            EXPECT_EQ(detector.fDivisions[0].bottom, c.bottom);
        }
        EXPECT_FALSE(detector.fFilmEnd);
    }
}

TEST(FilmDetectorTest, MoreFilmAfterSixteenQuartersOfPicture) {
    // A quarter picture is 9 lines (3.6 cm at 25.4 dpi); picture lines from line 1 switch to
    // the picture state at line 6 with a count of 5, so the count passes 16 quarters (144)
    // at line 146. Two gap lines there are too few to end the picture: the next picture
    // line still counts as the first past 16 quarters.
    struct Case {
        int firstGap; // 0: none
        int lines;
        bool moreFilm;
    };
    for (const Case c : {Case{0, 145, false}, Case{0, 146, true}, Case{146, 147, false}, Case{146, 200, true}}) {
        SCOPED_TRACE(c.firstGap * 1000 + c.lines);
        CFilmDetector detector(CFilmDetector::eDivisionTracking, kWidth, 0, kWidth, 25.4f, 0.0f, false);
        detector.fFrameLength = 3.6f;
        const auto texture = Texture();
        const auto dark = Flat(100);
        detector.Reset();
        for (int line = 1; line <= c.lines; ++line) {
            const bool gap = c.firstGap != 0 && line >= c.firstGap && line < c.firstGap + 2;
            detector.AddAndAnalyzeLine(gap ? dark.data() : texture.data());
        }
        EXPECT_EQ(detector.fMoreFilm, c.moreFilm);
        EXPECT_TRUE(detector.fDivisions.empty());
    }
}

} // namespace

namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FilmDetectorTest, DebugFilesFollowDebugValue40) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp ? tmp : "/tmp") + "/detectorXXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const auto texture = Texture();
    const auto dark = Flat(100);
    const auto open = Flat(16000);

    debugValue[40] = 41;
    CFilmDetector detector(CFilmDetector::eLineInformation, kWidth, 0, kWidth, 254.0f, 0.0f, false);
    detector.SetDebugFolder(folder);
    detector.Reset();
    for (int line = 1; line <= 100; ++line)
        detector.AddAndAnalyzeLine(line >= 41 && line <= 45 ? dark.data() : texture.data());
    std::int32_t filmStart = 0;
    std::int32_t filmEnd = 0;
    std::vector<CFilmDetector::SDivision> divisions;
    detector.FindPictureDivisions(filmStart, filmEnd, divisions, {0, 0, 0});
    EXPECT_EQ(ReadText(folder + "/PictDiv"), "0\tTop/Bottom:\t40\t45\t\tLine:\t45\tColor:\t100\t100\t100\t"
                                             "Var:\t0.00\t0.00\t0.00\t\tBe/Du/Af:\t9000.00\t0.00\t9000.00\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/OnEdge"));

    debugValue[40] = 40;
    detector.Evaluate();
    detector.AddAndAnalyzeLine(open.data()); // no longer collecting: nothing
    detector.Reset();
    detector.AddAndAnalyzeLine(open.data());
    std::array<std::int32_t, 3> means{};
    detector.IsEdgeLine(means, false);
    // A clear line that varies: its variations are sd x 100 / mean, with no angle or sum.
    const auto grainyOpen = Texture(15600, 16400);
    detector.AddAndAnalyzeLine(grainyOpen.data());
    EXPECT_TRUE(detector.IsEdgeLine(means, false));
    debugValue[40] = 0;
    EXPECT_EQ(ReadText(folder + "/OnEdge"),
              "Line: 101\t100\t, Edge:1\tPixlimits:\t199\t1\tColorAngle:\t-1\tVarSum:-1.00\tColorVar:\t0.00\t0.00"
              "\t0.00\tColorMean:\t16000\t16000\t16000\n"
              "Line: 102\t100\t, Edge:1\tPixlimits:\t199\t1\tColorAngle:\t-1\tVarSum:-1.00\tColorVar:\t2.50\t2.50"
              "\t2.50\tColorMean:\t16003\t16003\t16003\n");
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

TEST(FilmDetectorTest, NormalisationPerSampleClampsPerChannelDoesNot) {
    // Gains count by their integer part; factor 10000 is 1.0.
    std::vector<float> gains(kWidth * 3, 3.7f);
    std::vector<std::int32_t> darks(kWidth * 3, 1000);
    const float channelGains[3] = {2.9f, 1.0f, 1.0f};
    struct Case {
        bool perSample;
        std::uint16_t level;
        std::array<std::uint16_t, 3> mean;
        float factor = 10000.0f;
    };
    const Case cases[] = {
        {true, 3000, {6000, 6000, 6000}},
        {true, 7000, {16383, 16383, 16383}},
        {true, 500, {0, 0, 0}},
        {false, 9000, {16000, 8000, 8000}},
        {false, 20000, {38000, 19000, 19000}},
        {false, 800, {0, 0, 0}},
        // Fractions are cut off: 2001 x 3 x 1.2345 = 7410.70; 8001 x 2 x 1.2345 = 19754.47,
        // 8001 x 1.2345 = 9877.23; 3000 x 3 x 1.8203 = 16382.7 stays under the clamp.
        {true, 3001, {7410, 7410, 7410}, 12345.0f},
        {false, 9001, {19754, 9877, 9877}, 12345.0f},
        {true, 4000, {16382, 16382, 16382}, 18203.0f},
        // 37000 x 2 x 0.9 = 66600 wraps to 1064; 37000 x 0.9 = 33300.
        {false, 38000, {1064, 33300, 33300}, 9000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        CFilmDetector detector(CFilmDetector::eLineInformation, kWidth, 0, kWidth, 254.0f, 0.0f, false);
        if (c.perSample)
            detector.SetDarkGainNormalization(gains.data(), darks.data(), c.factor);
        else
            detector.SetOffsetGainNormalization(channelGains, 1000, c.factor);
        detector.Reset();
        detector.AddAndAnalyzeLine(Flat(c.level).data());
        ASSERT_EQ(detector.fLineInfos.size(), 1u);
        EXPECT_EQ(detector.fLineInfos[0].mean, c.mean);
    }
}

TEST(FilmDetectorTest, MedianRemovesSingleSpikes) {
    // One bright pixel per channel in a flat line leaves no trace after the median.
    auto line = Flat(4000);
    line[50 * 3] = 16000;
    line[0] = 16000;
    line[(kWidth - 1) * 3 + 2] = 16000;
    CFilmDetector detector(CFilmDetector::eLineInformation, kWidth, 0, kWidth, 254.0f, 0.0f, false);
    detector.Reset();
    detector.AddAndAnalyzeLine(line.data());
    EXPECT_EQ(detector.fLineInfos[0].mean, (std::array<std::uint16_t, 3>{4000, 4000, 4000}));
    EXPECT_DOUBLE_EQ(detector.fLineInfos[0].deviation[0], 0.0);
}

TEST(FilmDetectorTest, MedianIsEachPixelsMedianOfFiveWithTheEndsRepeated) {
    // Every pixel of a line of scattered levels read back through a one-pixel measured
    // stretch, against the sorted five the pixel is centred in (the first and last two take
    // the nearest full window's median).
    constexpr std::uint32_t width = 37;
    std::vector<std::uint16_t> line(width * 3);
    std::uint32_t seed = 12345;
    for (auto& v : line) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<std::uint16_t>((seed >> 16) % 16384);
    }
    line[10 * 3] = line[11 * 3] = line[12 * 3] = 9000; // ties
    for (std::uint32_t p = 0; p + 2 <= width; ++p) {
        CFilmDetector detector(CFilmDetector::eLineInformation, width, p, 2, 254.0f, 0.0f, false);
        detector.Reset();
        detector.AddAndAnalyzeLine(line.data());
        const std::uint32_t centre = std::clamp<std::uint32_t>(p, 2, width - 3);
        for (int c = 0; c < 3; ++c) {
            std::array<std::uint16_t, 5> window{};
            for (int k = 0; k < 5; ++k)
                window[k] = line[(centre - 2 + k) * 3 + c];
            std::sort(window.begin(), window.end());
            EXPECT_EQ(detector.fLineInfos[0].mean[c], window[2]) << "pixel " << p << " channel " << c;
        }
    }
}

} // namespace
