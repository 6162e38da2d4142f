// Holder identification and frame finding against the simulated scanner: holder-code lines
// at the drum start, apertures with and without film, prescan frames and the frame line.
#include <gtest/gtest.h>

#include <algorithm>

#include "FilmScannerFixture.h"
#include "film/FilmDetector.h"
#include "film/FrameManager.h"
#include "scanner/FoundFrame.h"
#include "scanner/ScanSpec.h"

namespace filmtest {
namespace {

using SAperture = CSimulatedFilmScanner::SAperture;

// The drum positions the motor was sent to with the absolute command (3).
std::vector<std::int32_t> DrumMoves(const CSimulatedFilmScanner& sim, std::size_t from) {
    std::vector<std::int32_t> moves;
    const auto& received = sim.Received();
    for (std::size_t i = from; i < received.size(); ++i) {
        const auto& c = received[i];
        if (c.cdb[0] == 0xE0 && c.cdb[3] == 1 && c.dataOutBytes.size() >= 4)
            moves.push_back(static_cast<std::int32_t>(c.dataOutBytes[0] | (c.dataOutBytes[1] << 8) |
                                                      (c.dataOutBytes[2] << 16) |
                                                      (static_cast<std::uint32_t>(c.dataOutBytes[3]) << 24)));
    }
    return moves;
}

bool SentScan(const CSimulatedFilmScanner& sim, std::size_t from) {
    const auto& received = sim.Received();
    return std::any_of(received.begin() + static_cast<std::ptrdiff_t>(from), received.end(),
                       [](const auto& c) { return c.cdb[0] == 0x1B; });
}

struct HolderTest : FilmScannerTest {
    // The simulated holder with the apertures of a holder frame as the frame list places them.
    void PlaceApertures(std::int32_t holderFrame, std::vector<SAperture> contents) {
        for (std::size_t i = 0; i < contents.size(); ++i) {
            const auto number = static_cast<std::uint8_t>(i + 1);
            contents[i].offset = frames->GetFrameOffset(holderFrame, number);
            contents[i].height = frames->GetFrameHeight(holderFrame, number);
        }
        sim->apertures = contents;
    }
    void PlugHolderScanner(const std::string& product) {
        Plug(product);
        Attach();
        scanner->SetFrameSetup(false, 0, 4000.0f);
        scanner->quick.lineStep = 4;
        sim->motorPositions[1] = 20000;
    }
};

TEST_F(HolderTest, HolderCodeNamesTheHolderAndFilmInTheAperturesPicksTheFrame) {
    PlugHolderScanner("Sindral 510");
    sim->holderCode = 0x7604;
    struct Case {
        SAperture::EContent first, second;
        std::int32_t frame;
    };
    const Case cases[] = {
        {SAperture::kFlatFilm, SAperture::kOpen, 1},          // film only in aperture 1
        {SAperture::kFlatFilm, SAperture::kTexturedFilm, 40}, // film in both
        {SAperture::kOpen, SAperture::kFlatFilm, 40},         // only in aperture 2: the holder
        {SAperture::kOpen, SAperture::kOpen, 40},
    };
    for (const Case& c : cases) {
        SAperture first, second;
        first.content = c.first;
        second.content = c.second;
        PlaceApertures(40, {first, second});
        std::int32_t frame = 0;
        EXPECT_EQ(scanner->IdentifyHolder(frame, true), 0);
        EXPECT_EQ(frame, c.frame) << c.first << " " << c.second;
    }
    // A calibration without exposure still tests with a bounded prescan (no division by 0).
    scanner->quick.exposure = 0;
    SAperture first, second;
    second.content = SAperture::kOpen;
    PlaceApertures(40, {first, second});
    std::int32_t tested = 0;
    EXPECT_EQ(scanner->IdentifyHolder(tested, true), 0);
    EXPECT_EQ(tested, 1);
    EXPECT_EQ(sim->window[26] | (sim->window[27] << 8), [&] {
        return static_cast<int>(frames->GetFrameHeight(40, 2) * 160000 / 9000) + scanner->GetRingLines() + 1;
    }());
    scanner->quick.exposure = 3000;
    // Without the aperture test the holder frame stands.
    std::int32_t frame = 0;
    const std::size_t from = Mark();
    EXPECT_EQ(scanner->IdentifyHolder(frame, false), 0);
    EXPECT_EQ(frame, 40);
    EXPECT_FALSE(SentScan(*sim, from));
}

TEST_F(HolderTest, HolderSearchesTitleAnUntitledProgressAsAPreviewAndLeaveTheScanDetectionOff) {
    PlugHolderScanner("Sindral 510");
    sim->holderCode = 0x7706;
    SAperture first, second;
    PlaceApertures(40, {first, second});
    std::vector<FoundFrame> found;
    std::int32_t count = 0;
    std::int32_t frame = 0;
    struct Case {
        const char* title; // the caller's run title, nullptr: no run begun
        bool identify;     // the code reading through the identification, else the frame finding
        std::vector<std::string> first;
    };
    const Case cases[] = {
        {nullptr, true, {"Begin 0 P", "Text 21:10"}},
        {nullptr, false, {"Begin 0 P", "Text 21:11"}},
        {"R", true, {"Begin 1000 R", "Text 21:10"}},
        {"C", false, {"Begin 1000 C", "Text 21:11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title != nullptr ? c.title : "-") + (c.identify ? " identify" : " frames"));
        CLoggedProgress progress;
        if (c.title != nullptr)
            progress.Begin(1000, c.title);
        scanner->SetProgress(&progress);
        scanner->SetDetectFilm(true);
        sim->motorPositions[1] = 20000;
        if (c.identify)
            ASSERT_EQ(scanner->IdentifyHolder(frame, false), 0);
        else
            ASSERT_EQ(scanner->FindFramesInHolder(40, count, found, 0, 0, SRelativeCrop{}, true), 0);
        ASSERT_GE(progress.log.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(progress.log.begin(), progress.log.begin() + 2), c.first);
        EXPECT_EQ(std::count_if(progress.log.begin(), progress.log.end(),
                                [](const std::string& line) { return line.rfind("Begin", 0) == 0; }),
                  1)
            << "a titled progress keeps its title";
        if (!c.identify)
            EXPECT_FALSE(scanner->IsDetectingFilm()) << "the frame finding leaves the detection of the scan off";
        scanner->SetProgress(nullptr);
    }
}

TEST_F(HolderTest, CodeReadingStepsAlongTheDrumUntilAMarkOrACodeIsSeen) {
    PlugHolderScanner("Sindral 510");
    // The code shows from 5000 steps on: two moves of 2500, then the code.
    sim->holderCode = 0x7706;
    sim->holderCodeFrom = 25000;
    bool empty = true, codeRead = false;
    std::uint16_t code = 0;
    std::size_t from = Mark();
    EXPECT_EQ(scanner->ReadHolderCode(empty, codeRead, code), 0);
    EXPECT_TRUE(codeRead);
    EXPECT_FALSE(empty);
    EXPECT_EQ(code, 0x7706);
    EXPECT_EQ(DrumMoves(*sim, from), (std::vector<std::int32_t>{22500, 25000}));
    EXPECT_EQ(sim->scanModes.back(), 2);
    // Marks that never make a code: four lines, each followed by a move of 2500, nothing read.
    sim->motorPositions[1] = 20000;
    sim->holderCodeFrom = INT32_MIN;
    sim->holderCodeCell = 30;
    from = Mark();
    EXPECT_EQ(scanner->ReadHolderCode(empty, codeRead, code), 0);
    EXPECT_FALSE(codeRead);
    EXPECT_FALSE(empty);
    EXPECT_EQ(DrumMoves(*sim, from), (std::vector<std::int32_t>{22500, 25000, 27500, 30000}));
    std::int32_t frame = 0;
    sim->motorPositions[1] = 20000;
    EXPECT_EQ(scanner->IdentifyHolder(frame, true), 0);
    EXPECT_EQ(frame, -2);
    // An empty drum shows light across the middle: no holder.
    sim->holderCode.reset();
    EXPECT_EQ(scanner->IdentifyHolder(frame, true), 0);
    EXPECT_EQ(frame, -1);
}

TEST_F(HolderTest, DrumStartSearchFindsTheLastPositionShowingTheCode) {
    PlugHolderScanner("Sindral 540");
    scanner->holderReader = nullptr;
    sim->holderCode = 0x7604;
    sim->motorPositions[1] = 10000;
    sim->holderCodeFrom = 15000;
    sim->holderCodeTo = 15500;
    std::int32_t offset = -1;
    EXPECT_EQ(scanner->SearchDrumStart(offset, false), 0);
    EXPECT_EQ(offset, 5400);
    sim->motorPositions[1] = 10000;
    EXPECT_EQ(scanner->FindDrumStartOffset(), 0);
    EXPECT_EQ(scanner->GetDrumOffset(), 5400 - 2835);
    // A bright drum (no holder) stops the search at once: no offset.
    sim->holderCode.reset();
    sim->motorPositions[1] = 10000;
    const std::size_t from = Mark();
    EXPECT_EQ(scanner->FindDrumStartOffset(), 0);
    EXPECT_EQ(scanner->GetDrumOffset(), 0);
    EXPECT_TRUE(DrumMoves(*sim, from).empty());
}

TEST_F(HolderTest, FrameAgainstFeederState) {
    struct Case {
        const char* product;
        std::uint8_t feeder;
        bool slideTableIn;
        std::int32_t frame;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"Sindral 540", 2, false, 44, 0}, // slide feeder and its frame
        {"Sindral 540", 2, false, 1, 6},  // slide feeder, another frame
        {"Sindral 540", 0, false, 44, 7}, // the feeder's frame without the feeder
        {"Sindral 510", 0, false, 1, 0},  {"Sindral 510", 0, true, 1, 4}, // slide table in, a holder frame
        {"Sindral 510", 0, false, 31, 3}, // slide table out, the table's frame
        {"Sindral 510", 0, true, 31, 0},
    };
    for (const Case& c : cases) {
        Plug(c.product);
        PlantStatusPage(c.feeder);
        sim->pages[{0x27, 1}][12 - 8] = c.slideTableIn ? 1 : 0;
        Attach();
        EXPECT_EQ(scanner->CheckFrameAgainstFeeder(c.frame), c.expected) << c.product << " " << c.frame;
    }
}

// The scan's preparation refuses a frame that does not suit the slide table: the scanner is
// sent home, the message of the mismatch is shown, and no window or scan follows. (On the
// feeder models the frame list already refuses a frame of the other feeder state.)
TEST_F(HolderTest, AScanOfAFrameThatDoesNotSuitTheFeederStateGoesHomeWithItsMessage) {
    struct Case {
        const char* product;
        std::uint8_t feeder;
        bool slideTableIn;
        std::int32_t frame;
        const char* message; // null: the preparation goes on
    };
    const Case cases[] = {
        {"Sindral 510", 0, false, 31, "19:3"}, // the slide table's frame, the table out
        {"Sindral 510", 0, true, 1, "19:4"},   // a holder frame, the table in
        {"Sindral 510", 0, false, 1, nullptr},
    };
    for (const Case& c : cases) {
        Plug(c.product);
        PlantStatusPage(c.feeder);
        // Byte 11 set: the light table reports itself, which the preparation accepts with
        // the slide table in.
        sim->pages[{0x27, 1}][11 - 8] = 1;
        sim->pages[{0x27, 1}][12 - 8] = c.slideTableIn ? 1 : 0;
        Attach();
        description.m_frame = static_cast<std::uint32_t>(c.frame);
        description.m_framePosition = 255;
        catalogue.shown.clear();
        const std::size_t from = Mark();
        const std::uint16_t status = scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0);
        const auto blocks = Blocks(from);
        const bool windowOrScan = std::any_of(blocks.begin(), blocks.end(), [](const std::string& b) {
            return b.rfind("24 ", 0) == 0 || b.rfind("1B ", 0) == 0;
        });
        if (c.message != nullptr) {
            EXPECT_EQ(status, 1) << c.product << " " << c.frame;
            EXPECT_EQ(catalogue.shown, std::vector<std::string>{c.message}) << c.product << " " << c.frame;
            ASSERT_FALSE(blocks.empty());
            EXPECT_EQ(blocks.back(), "F0 00 00 04 00 01 00 00 02 00") << c.product << " " << c.frame;
            EXPECT_FALSE(windowOrScan) << c.product << " " << c.frame;
        } else {
            EXPECT_TRUE(windowOrScan) << "a suiting frame was refused";
            EXPECT_TRUE(std::none_of(catalogue.shown.begin(), catalogue.shown.end(),
                                     [](const std::string& s) { return s.rfind("19:", 0) == 0; }));
        }
        scanner->EndScan();
    }
}

TEST_F(HolderTest, OlderScannersListTheCroppedAperturesWithoutScanning) {
    Plug("Sindral Alto", "V3.0");
    Attach();
    ASSERT_EQ(scanner->GetModel(), 3);
    std::vector<FoundFrame> found;
    std::int32_t count = 0;
    const std::size_t from = Mark();
    EXPECT_EQ(scanner->FindFramesInHolder(33, count, found, 0, 0, SRelativeCrop{}, true), 0);
    ASSERT_EQ(count, 5);
    ASSERT_EQ(found.size(), 5u);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].Aperture, i + 1);
        EXPECT_EQ(found[i].Index, i + 1);
        EXPECT_FLOAT_EQ(found[i].AutoPosition, 0.5f);
        EXPECT_EQ(found[i].EdgeHigh, (std::array<std::uint16_t, 3>{16383, 16383, 16383}));
        EXPECT_FLOAT_EQ(found[i].Bottom, frames->GetFrameHeight(33, static_cast<std::uint8_t>(i + 1)));
        EXPECT_FLOAT_EQ(found[i].Right, frames->GetFrameWidth(33, static_cast<std::uint8_t>(i + 1)));
    }
    EXPECT_FALSE(SentScan(*sim, from));
    // A crop narrows each record.
    found.clear();
    EXPECT_EQ(
        scanner->FindFramesInHolder(33, count, found, 0, 0, SRelativeCrop{0.1f, 0.2f, 0.9f, 0.8f}, true), 0);
    ASSERT_EQ(count, 5);
    EXPECT_FLOAT_EQ(found[0].Top, 0.2f * frames->GetFrameHeight(33, 1));
    EXPECT_FLOAT_EQ(found[0].Left, 0.1f * frames->GetFrameWidth(33, 1));
}

TEST_F(HolderTest, PrescanFindsFilmPerApertureAndPlacesTheAutofocusOnTheFrameLine) {
    PlugHolderScanner("Sindral 510");
    SAperture first, second;
    first.frameLine = 0.03f; // too close to the aperture's end: the middle is used
    second.frameLine = 0.3f;
    PlaceApertures(40, {first, second});
    std::vector<FoundFrame> found;
    std::int32_t count = 0;
    const std::size_t from = Mark();
    ASSERT_EQ(scanner->FindFramesInHolder(40, count, found, 0, 0, SRelativeCrop{}, true), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(found[0].Aperture, 1);
    EXPECT_EQ(found[1].Aperture, 2);
    EXPECT_FLOAT_EQ(found[0].AutoPosition, 0.5f);
    EXPECT_NEAR(found[1].AutoPosition, 0.3f, 0.03f);
    EXPECT_GT(found[1].DetectedLine, 0);
    EXPECT_LT(found[0].EdgeHigh[1], 16383);
    EXPECT_TRUE(SentScan(*sim, from));
    EXPECT_EQ(Blocks(from).back().substr(0, 2), "DB");

    // An open aperture holds no film and gives no record.
    second.content = SAperture::kOpen;
    PlaceApertures(40, {first, second});
    ASSERT_EQ(scanner->FindFramesInHolder(40, count, found, 0, 0, SRelativeCrop{}, true), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(found[0].Aperture, 1);

    // With the debug key every frame is focused in the middle of its crop.
    second.content = SAperture::kFlatFilm;
    PlaceApertures(40, {first, second});
    debug.SetKey(u"AutoFocusInCenter", 1, false);
    ASSERT_EQ(
        scanner->FindFramesInHolder(40, count, found, 0, 0, SRelativeCrop{0.0f, 0.2f, 1.0f, 0.6f}, true), 0);
    ASSERT_EQ(count, 2);
    EXPECT_FLOAT_EQ(found[1].AutoPosition, 0.4f);
}

TEST_F(HolderTest, AutofocusPassFocusesEveryFoundFrame) {
    PlugHolderScanner("Sindral 510");
    std::vector<FoundFrame> found(2);
    found[0].FrameID = 40;
    found[0].Aperture = 1;
    found[0].Right = 5.0f;
    found[0].Bottom = 5.0f;
    found[1] = found[0];
    found[1].Aperture = 2;
    found[1].AutoPosition = 0.25f;
    found[1].Left = 1.0f;
    sim->focusPeakLine = 200;
    std::int32_t count = 0;
    const std::size_t from = Mark();
    EXPECT_EQ(scanner->AutoFocusFrames(found, count, SFrameScanSettings{}), 0);
    EXPECT_EQ(count, 2);
    int scans = 0;
    for (const auto& c : sim->Received())
        if (&c >= &sim->Received()[from] && c.cdb[0] == 0x1B)
            ++scans;
    EXPECT_EQ(scans, 2);
    for (const FoundFrame& f : found)
        EXPECT_NE(f.FocusCorrection, -1);
    // The last sweep covers the second frame's film across the line: from 1 cm, 4 cm wide.
    const double perCm = scanner->GetResolutionSetting() / (scanner->GetLineStep() * 2.54);
    EXPECT_EQ(sim->windowFirstPixel, static_cast<std::uint32_t>(perCm * 1.0));
    EXPECT_EQ(sim->windowWidth, static_cast<std::uint32_t>(perCm * 4.0));
    // Without the autofocus preference nothing is scanned.
    scanner->SetAutofocus(false);
    const std::size_t later = Mark();
    EXPECT_EQ(scanner->AutoFocusFrames(found, count, SFrameScanSettings{}), 0);
    EXPECT_FALSE(SentScan(*sim, later));
}

} // namespace
} // namespace filmtest

namespace filmtest {
namespace {

using SAperture = CSimulatedFilmScanner::SAperture;

int StripMoves(const CSimulatedFilmScanner& sim, std::size_t from) {
    int moves = 0;
    const auto& received = sim.Received();
    for (std::size_t i = from; i < received.size(); ++i)
        if (received[i].cdb[0] == 0xE0 && received[i].cdb[3] == 24)
            ++moves;
    return moves;
}

struct StripTest : FilmScannerTest {
    void PlugStrip(std::vector<std::pair<float, float>> gaps) {
        Plug("Sindral KT");
        Attach();
        ASSERT_EQ(scanner->GetModel(), 13);
        scanner->SetStripParameters(true, CFrameManager::GetFeederStep(6), 0.15f);
        SAperture strip;
        strip.offset = 0.0f;
        strip.height = 100.0f;
        strip.content = SAperture::kTexturedFilm;
        strip.gaps = std::move(gaps);
        sim->apertures = {strip};
        sim->whiteLevel = [](std::uint32_t, int) -> std::uint16_t { return 12500; };
    }
};

TEST_F(StripTest, GapFinderWithoutGapsFindsNoFrameAndLeavesTheStrip) {
    PlugStrip({});
    debugValue[13] = 0;
    std::vector<FoundFrame> found(3);
    std::int32_t count = -1;
    const std::size_t from = Mark();
    EXPECT_EQ(scanner->FindStripFrame(count, found, 45), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(StripMoves(*sim, from), 0);
    EXPECT_TRUE(std::any_of(sim->Received().begin() + static_cast<std::ptrdiff_t>(from),
                            sim->Received().end(), [](const auto& c) { return c.cdb[0] == 0x1B; }));
}

TEST_F(StripTest, GapFinderTakesTheFrameBetweenTwoGapsAPitchApart) {
    // Gaps of 0.3 cm whose tops lie one pitch (3 cm) apart within the 4 cm section.
    PlugStrip({{0.4f, 0.7f}, {3.4f, 3.7f}});
    scanner->SetStripParameters(true, 3.0f, 0.15f);
    debugValue[13] = 0;
    scanner->SetAutofocus(false);
    std::vector<FoundFrame> found;
    std::int32_t count = 0;
    const std::size_t from = Mark();
    ASSERT_EQ(scanner->FindStripFrameByGaps(found, count, 45), 0);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(found[0].Top, 0.7f, 0.03f);
    EXPECT_NEAR(found[0].Bottom, 3.4f, 0.03f);
    EXPECT_EQ(StripMoves(*sim, from), 0);
    // Across the line the frame takes the film edges as they are, relative to the reference
    // pixels (the line-run finder widens them; this one does not).
    scanner->SetFilmEdges(150, 600);
    ASSERT_EQ(scanner->FindStripFrameByGaps(found, count, 45), 0);
    ASSERT_EQ(count, 1);
    const double p = scanner->GetResolutionSetting() / (scanner->GetLineStep() * 2.54);
    const double r = scanner->GetLeadInPixels();
    EXPECT_NEAR(found[0].Left, (150 - r) / p, 1e-4);
    EXPECT_NEAR(found[0].Right, (600 - r) / p, 1e-4);
    // Crossed edges give no film across the line: the frame keeps no width rather than a
    // negative one.
    scanner->SetFilmEdges(600, 150);
    ASSERT_EQ(scanner->FindStripFrameByGaps(found, count, 45), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(found[0].Left, 0.0f);
    EXPECT_EQ(found[0].Right, 0.0f);
    scanner->SetFilmEdges(0, 0);
    // One gap far into the section: the strip is moved to it and searched again.
    PlugStrip({{2.0f, 2.3f}});
    scanner->SetStripParameters(true, 3.0f, 0.15f);
    scanner->SetAutofocus(false);
    const std::size_t again = Mark();
    ASSERT_EQ(scanner->FindStripFrameByGaps(found, count, 45), 0);
    EXPECT_GE(StripMoves(*sim, again), 1);
}

TEST_F(StripTest, LineRunFinderPositionsTheStripAtTheFirstFrameAndListsTwoFrames) {
    // A leader gap, then frames separated by gaps longer than the closing run.
    PlugStrip({{0.0f, 0.4f}, {1.6f, 2.0f}, {3.4f, 3.8f}});
    debugValue[13] = 1;
    std::vector<FoundFrame> found;
    std::int32_t count = 0;
    const std::size_t from = Mark();
    scanner->SetDetectFilm(true);
    ASSERT_EQ(scanner->FindStripFrame(count, found, 45), 0);
    ASSERT_EQ(count, 2);
    EXPECT_FALSE(scanner->IsDetectingFilm()) << "the search leaves the detection of the scan off";
    EXPECT_EQ(StripMoves(*sim, from), 1); // brought to the first frame once
    EXPECT_NEAR(found[0].Top, 0.4f, 0.05f);
    EXPECT_NEAR(found[0].Bottom, 1.6f, 0.05f);
    EXPECT_NEAR(found[1].Top, 2.0f, 0.05f);
    EXPECT_NEAR(found[1].Bottom, 3.4f, 0.05f);
    EXPECT_GT(found[0].AutoPosition, 0.0f);
    EXPECT_LT(found[0].AutoPosition, 1.0f);
    // With debug value 40 the detector writes its line classes into the data folder.
    debugValue[40] = 40;
    ASSERT_EQ(scanner->FindStripFrame(count, found, 45), 0);
    debugValue[40] = 0;
    EXPECT_TRUE(std::filesystem::exists(folder / "OnEdge"));
    // The strip's section without any frame gives none.
    PlugStrip({{0.0f, 100.0f}});
    ASSERT_EQ(scanner->FindStripFrame(count, found, 45), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(StripTest, StripSearchTitlesOnlyAnUntitledProgressAsAPreview) {
    PlugStrip({{0.0f, 0.4f}, {1.6f, 2.0f}, {3.4f, 3.8f}});
    for (const int runs : {0, 1}) {
        debugValue[13] = runs;
        std::vector<FoundFrame> found;
        std::int32_t count = 0;
        CLoggedProgress fresh;
        scanner->SetProgress(&fresh);
        ASSERT_EQ(scanner->FindStripFrame(count, found, 45), 0);
        ASSERT_GE(fresh.log.size(), 2u);
        EXPECT_EQ(fresh.log[0], "Begin 0 P");
        EXPECT_EQ(fresh.log[1], "Text 21:11");
        CLoggedProgress titled;
        titled.Begin(1000, "W");
        scanner->SetProgress(&titled);
        ASSERT_EQ(scanner->FindStripFrame(count, found, 45), 0);
        ASSERT_GE(titled.log.size(), 2u);
        EXPECT_EQ(titled.log[1], "Text 21:11");
        EXPECT_EQ(titled.GetCaption(), "W");
        scanner->SetProgress(nullptr);
    }
}

TEST_F(StripTest, LineRunFinderMovesACutOffFirstFrameOnByTheSection) {
    // A leader gap and then film to the end of the section: the frame runs into the last
    // lines, is taken as cut off and the strip moves on, by 3.5 cm on the 35 mm strip and by
    // the whole section on the medium-format strip, before the section is read again.
    for (const auto& [variant, frame] : {std::pair{0, 45}, std::pair{2, 50}}) {
        SCOPED_TRACE(frame);
        Plug("Sindral KT");
        auto status = CSimulatedFilmScanner::Page(0x27, 12);
        status[19 - 8] = static_cast<std::uint8_t>(variant);
        sim->pages[{0x27, 1}] = status;
        Attach();
        ASSERT_EQ(frames->GetDefaultFrameID(), frame);
        scanner->SetStripParameters(true, CFrameManager::GetFeederStep(frame == 45 ? 6 : 7), 0.15f);
        SAperture strip;
        strip.height = 100.0f;
        strip.content = SAperture::kTexturedFilm;
        strip.gaps = {{0.0f, 0.4f}};
        sim->apertures = {strip};
        sim->whiteLevel = [](std::uint32_t, int) -> std::uint16_t { return 12500; };
        debugValue[13] = 1;
        std::int32_t group = frames->GetFrameGroup(frame);
        if (group < 0)
            group = frame;
        const auto lines = static_cast<std::int32_t>(frames->GetFrameHeight(group, 255) * 300.0f / 2.54f);
        const double section = frame == 45 ? 3.5 : lines * 2.54 / 300.0;
        std::vector<FoundFrame> found;
        std::int32_t count = -1;
        const std::size_t from = Mark();
        ASSERT_EQ(scanner->FindStripFrame(count, found, frame), 0);
        EXPECT_EQ(count, 0); // the cut-off frame did not close: it is not listed
        ASSERT_EQ(StripMoves(*sim, from), 1);
        const double moved = (sim->motorPositions[8] - sim->motorPositions[24]) / 3131.0;
        EXPECT_NEAR(moved, section - 0.1, 0.01);
    }
}

} // namespace
} // namespace filmtest

namespace filmtest {
namespace {

TEST_F(FilmScannerTest, ScanWithFilmDetectionFeedsEveryDeliveredLineToTheDetector) {
    Plug("Sindral 530");
    Attach();
    ASSERT_EQ(scanner->GetModel(), 11);
    auto page = CSimulatedFilmScanner::Page(0x20, 25);
    for (int i = 0; i < 4; ++i)
        page[static_cast<std::size_t>(19 + i)] = static_cast<std::uint8_t>(50000u >> (8 * i));
    sim->pages[{0x20, 1}] = page;
    sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{400}; };
    sim->whiteLevel = [](std::uint32_t, int) { return std::uint16_t{12000}; };
    sim->filmLevel = [](std::uint32_t, std::uint32_t) { return std::uint16_t{6200}; };
    scanner->SetDetectFilm(true);
    debugValue[13] = 0;
    CScanSpec request = scanner->MakePreviewSpec(300000);
    ASSERT_EQ(scanner->StartScan(&description, true, nullptr, 0, 0, &request, false, 0), 0);
    std::vector<std::uint16_t> buffer(3 * 9000);
    std::size_t lines = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        std::uint32_t count = 0;
        if (scanner->ReadLine(buffer.data(), count) != 0)
            break;
        ++lines;
    }
    ASSERT_GT(lines, 0u);
    const CFilmDetector& detector = scanner->GetFilmDetector();
    EXPECT_EQ(detector.fLineInfos.size(), lines);
    EXPECT_TRUE(detector.fColourValid);
    // Without the flag the detector is left alone.
    scanner->SetDetectFilm(false);
    ASSERT_EQ(scanner->StartScan(&description, true, nullptr, 0, 0, &request, false, 0), 0);
    std::uint32_t count = 0;
    scanner->ReadLine(buffer.data(), count);
    EXPECT_EQ(scanner->GetFilmDetector().fLineInfos.size(), lines);
}

} // namespace
} // namespace filmtest

namespace filmtest {
namespace {

// A holder on the drum: apertures (cm past the drum reference) of a width across the line,
// bright inside, dark elsewhere.
struct SDrumAperture {
    double from, to, width;
};

TEST_F(HolderTest, MeasurementWalksTheApertureEdgesOfAnUnknownHolder) {
    Plug("Sindral 540");
    auto ccd = CSimulatedFilmScanner::Page(0x21, 27);
    ccd[11 - 8] = static_cast<std::uint8_t>(3996 & 0xFF);
    ccd[12 - 8] = static_cast<std::uint8_t>(3996 >> 8);
    sim->pages[{0x21, 1}] = ccd;
    Attach();
    frames->SetScanner(scanner.get());
    scanner->quick.lineStep = 4;
    const std::int32_t reference = scanner->GetDrumReference();
    // The code of no known holder shows at the resting position; along the drum two
    // apertures 2.4 cm wide.
    sim->motorPositions[1] = reference + 1000;
    sim->holderCode = 0x2100;
    sim->holderCodeFrom = reference + 1000;
    sim->holderCodeTo = reference + 1001;
    // Cells of 0.09 cm at the resolution of the measurement's frame (2 on this model).
    scanner->SetFocusForFrame(2, 255, false);
    sim->holderCodeCell = static_cast<std::uint32_t>(0.09 * scanner->GetResolutionSetting() / 2.54);
    std::vector<SDrumAperture> holder = {{3.51, 6.99, 2.4}, {7.51, 10.99, 2.4}};
    CFixtureScanner* measured = scanner.get();
    sim->drumLine = [&](std::int32_t drum, std::uint32_t pixel, int) -> std::uint16_t {
        const double cm = (drum - reference) / 11300.0;
        const double perCm = measured->GetResolutionSetting() / 2.54;
        const double across = std::abs(static_cast<double>(pixel) * sim->lineStep - 3996.0) / perCm;
        for (const SDrumAperture& a : holder)
            if (cm >= a.from && cm <= a.to && across <= a.width / 2)
                return 12000;
        return 100;
    };
    std::vector<SMeasuredAperture> apertures;
    ASSERT_EQ(scanner->MeasureHolder(apertures), 0);
    ASSERT_EQ(apertures.size(), 3u);
    struct Expected {
        int number;
        float offset, length, width, framingOffset, framingLength, framingWidth;
    };
    const Expected expected[] = {
        {1, 0.6f, 3.5f, 2.4f, 0.25f, 4.2f, 2.8f},
        {2, 4.6f, 3.5f, 2.4f, 4.25f, 4.2f, 2.8f},
        {0, 0.0f, 0.0f, 0.0f, 0.25f, 8.2f, 2.8f},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const SMeasuredAperture& a = apertures[i];
        const Expected& e = expected[i];
        EXPECT_EQ(a.code, 0x2100);
        EXPECT_EQ(a.number, e.number) << i;
        EXPECT_FLOAT_EQ(a.offset, e.offset) << i;
        EXPECT_FLOAT_EQ(a.length, e.length) << i;
        EXPECT_FLOAT_EQ(a.width, e.width) << i;
        EXPECT_FLOAT_EQ(a.framingOffset, e.framingOffset) << i;
        EXPECT_FLOAT_EQ(a.framingLength, e.framingLength) << i;
        EXPECT_FLOAT_EQ(a.framingWidth, e.framingWidth) << i;
    }
    EXPECT_EQ(sim->scanModes.back(), 4); // home at the end

    // The measurement runs in a progress window of its own, which carries its texts and its
    // cancel, and gives the caller's progress object back when it closes.
    class CAlwaysCancel : public CProgress {
    public:
        bool IsCancelled() override { return true; }
    } callers;
    scanner->SetProgress(&callers);
    CWindowCatalogue windows;
    SetMessageFactory(&windows);
    ASSERT_EQ(scanner->MeasureHolder(apertures), 0) << "the caller's progress object is not asked";
    EXPECT_EQ(apertures.size(), 3u);
    ASSERT_GE(windows.texts.size(), 4u);
    EXPECT_EQ(windows.texts.front(), "9:7");
    EXPECT_EQ(windows.texts[1], "9:8");
    EXPECT_TRUE(std::any_of(windows.texts.begin(), windows.texts.end(), [](const std::string& t) {
        return t.ends_with(" 9:9");
    }));
    EXPECT_EQ(windows.texts.back(), "released");
    windows.texts.clear();
    windows.cancelAfter = 3;
    EXPECT_EQ(scanner->MeasureHolder(apertures), 1);
    EXPECT_EQ(windows.texts.back(), "released");
    EXPECT_EQ(sim->scanModes.back(), 4);
    SetMessageFactory(&catalogue);
    EXPECT_EQ(scanner->MeasureHolder(apertures), 1) << "the caller's progress object is back";
    scanner->SetProgress(nullptr);

    // A holder that is bright where the search begins is not measured; an empty drum
    // answers 11.
    holder = {{1.0, 6.99, 2.4}};
    EXPECT_EQ(scanner->MeasureHolder(apertures), 10);
    EXPECT_TRUE(apertures.empty());
    sim->holderCode.reset();
    sim->drumLine = nullptr;
    EXPECT_EQ(scanner->MeasureHolder(apertures), 11);
}

} // namespace
} // namespace filmtest

namespace filmtest {
namespace {

// Answers cancel from the n-th question on.
class CCancelAfter : public CProgress {
public:
    explicit CCancelAfter(int calls) : left(calls) {}
    bool IsCancelled() override {
        ++asked;
        return --left < 0;
    }
    int left;
    int asked = 0;
};

TEST_F(HolderTest, CancelStopsThePrescanAndAHolderAgainstTheFeederIsRefused) {
    PlugHolderScanner("Sindral 510");
    SAperture first, second;
    PlaceApertures(40, {first, second});
    // A whole run counts the questions; the prescan's lines ask last.
    CCancelAfter counting(1 << 30);
    scanner->SetProgress(&counting);
    std::vector<FoundFrame> found;
    std::int32_t count = 0;
    ASSERT_EQ(scanner->FindFramesInHolder(40, count, found, 0, 0, SRelativeCrop{}, true), 0);
    CCancelAfter progress(counting.asked - 30);
    scanner->SetProgress(&progress);
    const std::size_t from = Mark();
    EXPECT_EQ(scanner->FindFramesInHolder(40, count, found, 0, 0, SRelativeCrop{}, true), 1);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(SentScan(*sim, from));
    EXPECT_EQ(Blocks(from).back().substr(0, 2), "DB");
    scanner->SetProgress(nullptr);

    // The slide feeder's holder on a scanner without the feeder: the user is asked to change
    // the feeder; declining leaves the holder refused.
    Plug("Sindral 540");
    PlantStatusPage(0);
    Attach();
    scanner->SetFrameSetup(false, 0, 4000.0f);
    scanner->quick.lineStep = 4;
    sim->holderCode = 0x7716;
    std::int32_t frame = 0;
    EXPECT_EQ(scanner->IdentifyHolder(frame, true), 19);
    EXPECT_EQ(catalogue.asked, (std::vector<std::string>{"19:8"}));
    // A holder frame against the slide table is refused by the frame finding.
    sim->pages[{0x27, 1}][12 - 8] = 1;
    EXPECT_EQ(scanner->FindFramesInHolder(40, count, found, 0, 0, SRelativeCrop{}, true), 19);
}

} // namespace
} // namespace filmtest

namespace filmtest {
namespace {

TEST_F(FilmScannerTest, CropFromFilmEdgesAndStripFlagsWithoutADetector) {
    Plug("Sindral KT");
    Attach();
    EXPECT_FALSE(scanner->HasFrameAhead());
    EXPECT_FALSE(scanner->IsStripEnd());
    EXPECT_EQ(scanner->GetStripPosition(), 0.0f);
    scanner->SetFrameSetup(false, 6, 4000.0f);
    scanner->SetLineStep(4);
    const double p = 4000.0 / (4 * 2.54);
    const std::uint32_t width = scanner->GetLineLength() / 4 + 6;
    struct Case {
        std::uint32_t left, right;
        double expectedLeft, expectedRight;
    };
    const Case cases[] = {
        {0, 0, 0.0, (width - 6) / p},               // edges unknown: the whole line
        {100, 1500, (100 - 6) / p, (1500 - 6) / p}, // both edges inside
        {4, width + 10, 0.0, (width - 6) / p},      // edges outside the line
        {1500, 100, -1.0, -1.0},                    // crossed edges leave the record
    };
    for (const Case& c : cases) {
        scanner->SetFilmEdges(c.left, c.right);
        FoundFrame record;
        record.Left = -1.0f;
        record.Right = -1.0f;
        scanner->SetCropFromFilmEdges(record);
        EXPECT_NEAR(record.Left, c.expectedLeft, 1e-4) << c.left << " " << c.right;
        EXPECT_NEAR(record.Right, c.expectedRight, 1e-4) << c.left << " " << c.right;
    }
}

} // namespace
} // namespace filmtest
