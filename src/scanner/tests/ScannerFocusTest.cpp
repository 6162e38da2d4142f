// The focus table and its defaults, the lens model, the frame set-up and the autofocus sweep
// of the film scanner.
#include "FilmScannerFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scanner/ScanLineAnalyzer.h"
#include "settings/DebugManager.h"

namespace {

using filmtest::FilmScannerTest;

// Model 3 (sensor setting 1, pitch 0.0009 cm) with its default rows, entry 16 cleared and the
// drum start of entry 1 at 0.
struct FocusTest : FilmScannerTest {
    void SetUp() override {
        Plug("Sindral Alto", "V3.0");
        Attach();
        ASSERT_EQ(scanner->GetModel(), 3);
        ASSERT_FLOAT_EQ(scanner->GetPixelPitch(), 0.0009f);
        scanner->ApplyFocusDefaults(true);
        auto table = scanner->GetStoredTriples();
        table[16] = {0, 0, 0};
        table[1][2] = 0;
        scanner->SetFocusTable(table);
    }
};

TEST_F(FocusTest, CheckModeInterpolatesAClearedCalibrationEntryAndRestoresDrumStarts) {
    EXPECT_FALSE(scanner->CheckFocusDefaults());
    scanner->ApplyFocusDefaults(false);
    const auto& entry = scanner->GetStoredTriples()[16];
    EXPECT_NEAR(entry[0], 466753, 2);
    EXPECT_NEAR(entry[1], 833911, 2);
    EXPECT_EQ(entry[2], 280000);
    EXPECT_EQ(scanner->GetStoredTriples()[1][2], 25800);

    // A table equal to the defaults passes and stays as it is.
    const auto before = scanner->GetStoredTriples();
    EXPECT_TRUE(scanner->CheckFocusDefaults());
    scanner->ApplyFocusDefaults(false);
    EXPECT_EQ(scanner->GetStoredTriples(), before);

    // A drum start above 100000 is replaced even where the row has a resolution.
    auto table = before;
    table[4][2] = 250000;
    scanner->SetFocusTable(table);
    scanner->ApplyFocusDefaults(false);
    EXPECT_EQ(scanner->GetStoredTriples()[4][2], 18000);
}

TEST_F(FocusTest, LensModelThroughTheFourEntriesGivesThePositionsOfAResolution) {
    // The model's default rows as they are (entry 16 at 466000, 834000).
    scanner->ApplyFocusDefaults(true);
    CScannerSCSI::LensModel model;
    ASSERT_TRUE(scanner->FitLensModel(0, model));
    EXPECT_NEAR(scanner->GetCCDFocusPosition(0, 2800.0f), 466026, 5);
    EXPECT_NEAR(scanner->GetOpticFocusPosition(0, 2800.0f), 835346, 5);
    // Entry 16 moved to its interpolated place moves the fit with it.
    auto table = scanner->GetStoredTriples();
    table[16] = {466753, 833911, 280000};
    scanner->SetFocusTable(table);
    EXPECT_NEAR(scanner->GetCCDFocusPosition(0, 2800.0f), 466798, 5);
    EXPECT_NEAR(scanner->GetOpticFocusPosition(0, 2800.0f), 835985, 5);
}

TEST_F(FocusTest, ABrokenLensFitIsRefusedAndTheSetupKeepsItsPositions) {
    scanner->ApplyFocusDefaults(false);
    struct Case {
        const char* what;
        int entry;
        std::array<std::int32_t, 3> triple;
    };
    const auto good = scanner->GetStoredTriples();
    const Case cases[] = {
        {"entries 3 and 16 on one CCD position", 16, {good[3][0], 834000, 280000}},
        {"entry 7 on entry 3", 7, good[3]},
        {"all of one class at zero", 3, {0, 0, 576000}},
    };
    for (const Case& c : cases) {
        auto table = good;
        table[static_cast<std::size_t>(c.entry)] = c.triple;
        if (std::string(c.what).find("all") != std::string::npos)
            table[16] = table[7] = table[18] = {0, 0, 0};
        scanner->SetFocusTable(table);
        CScannerSCSI::LensModel model;
        EXPECT_FALSE(scanner->FitLensModel(0, model)) << c.what;
        scanner->SetFocusPositions(123456, 654321);
        scanner->SetFocusForFrame(1, 255, false);
        EXPECT_EQ(scanner->GetCCDPosition(), 123456) << c.what;
        EXPECT_EQ(scanner->GetOpticPosition(), 654321) << c.what;
    }
}

TEST_F(FocusTest, DescreenRaisesBothPositionsByTheMagnificationFormula) {
    scanner->ApplyFocusDefaults(false);
    serviceAccessBits = 0x2; // no -1000 for the frame id
    scanner->SetFocusForFrame(1, 255, false);
    const std::int32_t ccd = scanner->GetCCDPosition();
    const std::int32_t optic = scanner->GetOpticPosition();
    const double m = 0.0009 * scanner->GetResolutionSetting() / 2.54;
    const double b = std::sqrt(1 + m * m * m * m);
    description.m_descreen = 10;
    scanner->SetFocusForFrame(1, 255, false);
    EXPECT_NEAR(scanner->GetCCDPosition() - ccd, (1 + m * m) / b * 5000, 1.0);
    EXPECT_NEAR(scanner->GetOpticPosition() - optic, m * m / b * 5000, 1.0);
    // The focus offset goes to both.
    description.m_descreen = 0;
    scanner->SetFocusOffset(700);
    scanner->SetFocusForFrame(1, 255, false);
    EXPECT_EQ(scanner->GetCCDPosition(), ccd + 700);
    EXPECT_EQ(scanner->GetOpticPosition(), optic + 700);
}

TEST_F(FilmScannerTest, DrumGearingDividesTheDrumStartAdvance) {
    struct Case {
        const char* product;
        double key; // negative: not set
        std::int32_t added;
    };
    const Case cases[] = {
        {"Sindral 540", -1.0, 30000}, {"Sindral 540", 1.5, 20000}, {"Sindral 540", 3.0, 30000},
        {"Sindral 540", 0.05, 23185}, {"Sindral KT", 1.5, 44776},
    };
    for (const Case& c : cases) {
        Plug(c.product);
        Attach();
        if (c.key >= 0.0)
            debug.SetKey(u"DrumGearing", c.key, false);
        scanner->SetDrumStart(1000);
        scanner->ApplyDrumGearing();
        EXPECT_EQ(scanner->GetDrumStart(), 1000 + c.added) << c.product << " " << c.key;
        debug.RemoveKey(u"DrumGearing", false);
    }
}

// The autofocus sweep of model 12 at 4000 dpi: 20000 steps over 400 lines.
struct AutofocusTest : FilmScannerTest {
    void SetUp() override {
        Plug("Sindral 540");
        Attach();
        scanner->SetFrameSetup(false, 0, 4000.0f);
        scanner->SetFocusPositions(300000, 500000);
        scanner->SetDrumStart(20000);
        scanner->SetScanGeometry(24, 1048, 1024, 2000);
        scanner->SetScanLines(0, 3000);
        // An integration time above the sweep's floor of 2600: the sweep keeps it.
        auto mainboard = CSimulatedFilmScanner::Page(0x20, 25);
        mainboard[27 - 8] = 0xB8; // 3000
        mainboard[28 - 8] = 0x0B;
        sim->pages[{0x20, 1}] = mainboard;
    }
};

TEST_F(AutofocusTest, SharpestLineGivesTheCorrectionAndBorderLinesNone) {
    struct Case {
        std::uint32_t peak;
        std::int32_t correction;
    };
    const Case cases[] = {{150, 2500}, {200, 0}, {260, -3000}, {2, 9900}, {0, -1}, {1, -1}, {398, -1}, {399, -1}};
    for (const Case& c : cases) {
        sim->focusPeakLine = c.peak;
        std::int32_t correction = 12345;
        EXPECT_EQ(scanner->RunAutoFocus(correction), 0);
        EXPECT_EQ(correction, c.correction) << "peak on line " << c.peak;
        EXPECT_EQ(scanner->GetLastFocus(), c.correction) << "peak on line " << c.peak;
    }
    // The indicator's span: twice the smaller focus position less 5000.
    EXPECT_EQ(scanner->GetFocusRange(), 2 * (300000 - 5000));
    // The sweep window: 400 lines from focus pair +10000 (sensor at 54, optic at 58).
    const auto& w = sim->window;
    const auto le32 = [&](std::size_t at) {
        return static_cast<std::int32_t>(w[at] | (w[at + 1] << 8) | (w[at + 2] << 16) | (static_cast<std::uint32_t>(w[at + 3]) << 24));
    };
    EXPECT_EQ(le32(54), 310000);
    EXPECT_EQ(le32(58), 510000);
    EXPECT_EQ(le32(14), 2000);
    EXPECT_EQ(le32(22), 1024);
}

// The line scale of a scan (models 10 and 14) does not reach the sweep's window: its
// resolution stays 2167.4666 dpi, and the scan keeps its scale afterwards.
TEST_F(AutofocusTest, TheSweepWindowIsNotLineScaled) {
    sim->focusPeakLine = 200;
    const auto le32 = [&](std::size_t at) {
        const auto& w = sim->window;
        return static_cast<std::int32_t>(w[at] | (w[at + 1] << 8) | (w[at + 2] << 16) | (static_cast<std::uint32_t>(w[at + 3]) << 24));
    };
    for (double scale : {1.0, 5.0 / 3.0, 2.0}) {
        scanner->SetLineScale(scale);
        std::int32_t correction = 12345;
        ASSERT_EQ(scanner->RunAutoFocus(correction), 0);
        EXPECT_EQ(correction, 0) << scale;
        EXPECT_EQ(le32(10), 21674666) << scale;
        EXPECT_EQ(scanner->GetLineScale(), scale);
    }
    scanner->SetLineScale(1.0);
}

class CCancellingProgress : public CProgress {
public:
    bool IsCancelled() override { return ++asked > cancelAfter; }
    int cancelAfter = 50;
    int asked = 0;
};

TEST_F(AutofocusTest, CancelAndModelsWithoutAutofocus) {
    sim->focusPeakLine = 150;
    std::int32_t correction = 0;
    CCancellingProgress progress;
    scanner->SetProgress(&progress);
    EXPECT_EQ(scanner->GetLastFocus(), -1);
    EXPECT_EQ(scanner->RunAutoFocus(correction), 1);
    EXPECT_EQ(correction, -1);
    EXPECT_EQ(scanner->GetLastFocus(), -1) << "a cancelled sweep measured nothing";
    const auto blocks = Blocks();
    const auto scan = std::find_if(blocks.begin(), blocks.end(), [](const std::string& b) { return b.rfind("1B", 0) == 0; });
    EXPECT_NE(std::find_if(scan, blocks.end(), [](const std::string& b) { return b.rfind("DB", 0) == 0; }), blocks.end())
        << "the sweep's scan is ended";
    scanner->SetProgress(nullptr);

    // Model 11 does not take part.
    Plug("Sindral 530");
    Attach();
    scanner->SetScanGeometry(24, 1048, 1024, 0);
    const std::size_t from = Mark();
    EXPECT_EQ(scanner->RunAutoFocus(correction), 0);
    EXPECT_EQ(correction, -1);
    EXPECT_TRUE(Blocks(from).empty());
}

// A final scan of model 12 runs the autofocus before it starts: at 3200 optical dpi when the
// scan begins, below 3000 (where the scan start skips it) inside the calibration, after the
// light measurement and before the dark calibration.
TEST_F(FilmScannerTest, ScanPreparationTakesTheAutofocusCorrectionOrFailsWith8) {
    struct Case {
        std::uint32_t peak;
        std::uint16_t status;
        std::int32_t offset;
        std::uint32_t frame; // 1 scans at 3200 optical dpi, 2 at 2040
    };
    for (const Case& c : {Case{150, 0, 2500, 1}, Case{0, 8, 0, 1}, Case{399, 8, 0, 1}, Case{150, 0, 2500, 2},
                          Case{0, 8, 0, 2}}) {
        Plug("Sindral 540");
        auto mainboard = CSimulatedFilmScanner::Page(0x20, 25);
        mainboard[27 - 8] = 0x50; // integration time 50000
        mainboard[28 - 8] = 0xC3;
        sim->pages[{0x20, 1}] = mainboard;
        sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{400}; };
        sim->whiteLevel = [](std::uint32_t, int) { return std::uint16_t{12000}; };
        sim->focusPeakLine = c.peak;
        Attach();
        description.m_frame = c.frame;
        description.m_resolution = 4000;
        description.m_cropLeft = 0.0f;
        description.m_cropRight = 0.508f;
        description.m_cropTop = 1.0f;
        description.m_cropBottom = 1.254f;
        const std::uint16_t status = scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0);
        EXPECT_EQ(status, c.status) << "peak " << c.peak << " frame " << c.frame;
        if (status == 0) {
            EXPECT_EQ(scanner->GetFocusOffset(), c.offset) << c.frame;
        }
        // The sweep's scan (SCAN with motor 6 and flags 8): below 3000 dpi before the
        // calibration's white mode (2, with drum move), at 3200 after its last black mode;
        // the scan itself starts last (motor 1, flags 8).
        const auto blocks = Blocks();
        const auto sweep = std::find(blocks.begin(), blocks.end(), "1B 00 08 06 01 00");
        const auto white = std::find(blocks.begin(), blocks.end(), "F0 00 01 01 00 01 00 00 02 00");
        const auto black = std::find_if(blocks.rbegin(), blocks.rend(),
                                        [](const std::string& b) { return b.rfind("F0 00 01 00 ", 0) == 0; })
                               .base();
        ASSERT_NE(sweep, blocks.end()) << "no autofocus sweep, frame " << c.frame;
        if (c.frame == 2)
            EXPECT_LT(sweep - blocks.begin(), white - blocks.begin()) << "the sweep runs inside the calibration";
        else
            EXPECT_GT(sweep - blocks.begin(), black - blocks.begin()) << "the sweep runs when the scan begins";
        const auto scan = std::find_if(blocks.rbegin(), blocks.rend(),
                                       [](const std::string& b) { return b.rfind("1B", 0) == 0; });
        if (status == 0) {
            EXPECT_EQ(*scan, "1B 00 08 01 01 00");
        }
        scanner->EndScan();
    }
}

TEST_F(FilmScannerTest, FocusEvaluationMeasuresFiveWindowsAndAppendsItsLine) {
    Plug("Sindral 540");
    auto mainboard = CSimulatedFilmScanner::Page(0x20, 25);
    mainboard[27 - 8] = 0x50; // integration time 50000
    mainboard[28 - 8] = 0xC3;
    sim->pages[{0x20, 1}] = mainboard;
    sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{400}; };
    sim->whiteLevel = [](std::uint32_t, int) { return std::uint16_t{12000}; };
    sim->focusPeakLine = 200;
    Attach();
    const CFileSpec kept = GetPrefsFolderSpec();
    CFileSpec prefs;
    prefs.SetPath(folder.string());
    SetPrefsFolderSpec(prefs);

    std::int32_t resolution = 0;
    std::array<std::int32_t, 5> means{};
    // Positions outside 0..3 scan nothing.
    std::size_t from = Mark();
    EXPECT_EQ(scanner->EvaluateFocusPoint(4, nullptr, resolution, 0, means), 1);
    EXPECT_TRUE(Blocks(from).empty());

    from = Mark();
    EXPECT_EQ(scanner->EvaluateFocusPoint(0, nullptr, resolution, 0, means), 0);
    EXPECT_EQ(resolution, 5760);
    for (std::int32_t mean : means)
        EXPECT_GT(mean, 0);
    // The scan: 7884 pixels (the sensor around centre 4000) from pixel 58.
    const auto& w = sim->window;
    EXPECT_EQ(w[14] | (w[15] << 8), 58);
    EXPECT_EQ(w[22] | (w[23] << 8), 7884);
    std::ifstream file(folder / "Firmware" / "Focus evaluation");
    std::string text;
    ASSERT_TRUE(std::getline(file, text));
    EXPECT_EQ(text.substr(0, 8), "\t5760\t0\t") << text;
    int tabs = 0;
    for (char ch : text)
        tabs += ch == '\t';
    EXPECT_EQ(tabs, 9);
    SetPrefsFolderSpec(kept);
}

TEST_F(FilmScannerTest, FocusCalibrationSweepsToTheSharpestPositionAndMeasuresTheTarget) {
    Plug("Sindral 540");
    auto mainboard = CSimulatedFilmScanner::Page(0x20, 25);
    mainboard[27 - 8] = 0x50; // integration time 50000
    mainboard[28 - 8] = 0xC3;
    sim->pages[{0x20, 1}] = mainboard;
    // The target at 960 dpi: bars of 480 pixels from pixel 100 on, sharpest on line 60 of
    // the sweep.
    sim->focusPeakLine = 60;
    sim->barPeriod = 960;
    sim->barOffset = 100;
    Attach();
    const auto before = scanner->GetStoredTriples()[18];
    ASSERT_EQ(before, (std::array<std::int32_t, 3>{51000, 203000, 96000}));
    scanner->BeginFocusCalibration();
    EXPECT_EQ(scanner->CalibrateFocusPoint(nullptr, 0, 18), 0);
    // 200 lines of 50 steps from 56000 down: line 60 is 53000; 960 pixels a period are
    // 377 pixels per cm, the target's magnification.
    EXPECT_EQ(scanner->GetStoredTriples()[18], (std::array<std::int32_t, 3>{53000, 203000, 377 * 254}));
    std::ifstream log(folder / "Calibration");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Format:\t960\tT\n"), std::string::npos);
    EXPECT_NE(text.find("Best:\t53000\tSize:\t377\n"), std::string::npos);
    EXPECT_NE(text.find("Size OK!\n"), std::string::npos);

    // The sharpest line at the sweep's border: the sweep doubles and tries again; a cancel
    // ends the calibration with 1 and leaves the entry.
    sim->focusPeakLine = 2;
    scanner->SetFocusTable([&] {
        auto table = scanner->GetStoredTriples();
        table[18] = before;
        return table;
    }());
    class CCancel : public CProgress {
    public:
        bool IsCancelled() override { return ++asked > 500; }
        int asked = 0;
    } progress;
    EXPECT_EQ(scanner->CalibrateFocusPoint(&progress, 0, 18), 1);
    EXPECT_EQ(scanner->GetStoredTriples()[18], before);
}

// Entries 3 (5760 dpi) and 7 (1440 dpi) each find the target's middle mark, whose width gives
// the size; the centre chosen after entry 7 is the pixel that the two mark starts point to,
// and it is the centre the scans use from then on.
TEST_F(FilmScannerTest, FocusCalibrationOfEntriesThreeAndSevenChoosesTheCCDCentre) {
    Plug("Sindral 540");
    auto mainboard = CSimulatedFilmScanner::Page(0x20, 25);
    mainboard[27 - 8] = 0x50; // integration time 50000
    mainboard[28 - 8] = 0xC3;
    sim->pages[{0x20, 1}] = mainboard;
    sim->focusPeakLine = 200;
    Attach();
    const std::uint16_t before = scanner->GetCCDCentre();
    scanner->BeginFocusCalibration();

    // 5760 dpi: a dark mark of 1701 pixels (0.75 cm) from pixel 4010, size 2268.
    sim->barEdges = {3400, 4010, 5711, 6400};
    ASSERT_EQ(scanner->CalibrateFocusPoint(nullptr, 0, 3), 0);
    EXPECT_EQ(scanner->GetStoredTriples()[3][2], 2268 * 254);
    EXPECT_EQ(scanner->GetCCDCentre(), before) << "one measure chooses nothing";

    // 1440 dpi: a dark mark of 426 pixels from pixel 4030, size 568. The starts move by 20
    // pixels while the size falls by 1700: the centre lies 2268 / 1700 x 20 beyond 4010.
    sim->barEdges = {3600, 4030, 4456, 4900};
    ASSERT_EQ(scanner->CalibrateFocusPoint(nullptr, 0, 7), 0);
    EXPECT_EQ(scanner->GetStoredTriples()[7][2], 568 * 254);
    EXPECT_EQ(scanner->GetCCDCentre(), 4036);

    // The two measures were used up: entry 7 alone again changes nothing.
    sim->barEdges = {3600, 4070, 4496, 4900};
    ASSERT_EQ(scanner->CalibrateFocusPoint(nullptr, 0, 7), 0);
    EXPECT_EQ(scanner->GetCCDCentre(), 4036);
}

TEST_F(FocusTest, TheParameterBlockCarriesTheTableAndThe3200Mark) {
    // Model 3's defaults have a 3200 dpi row: the mark is set, the key can clear it.
    ASSERT_TRUE(scanner->IsFocus3200());
    ASSERT_EQ(scanner->SyncModePages(false, false, false), 0);
    const std::vector<std::uint8_t>& block = sim->blocks[0xE0000000];
    ASSERT_GT(block.size(), 66u + 24u * 20u);
    EXPECT_EQ(block[41], '1');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 66 + 24 * 16, 24), "      0,      0,      0,");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 66 + 24 * 3, 24), " 299500,1000000, 576000,");
    debug.SetKey(u"focus3200Bit", 0, false);
    ASSERT_EQ(scanner->SyncModePages(false, false, false), 0);
    EXPECT_EQ(sim->blocks[0xE0000000][41], '0');
}

TEST_F(FilmScannerTest, FocusSetupIsCurrentForTheHolderClassAndAResolutionInItsRange) {
    Plug("Sindral 540");
    PlantStatusPage(0);
    Attach();
    scanner->SetFrameSetup(false, 0, 4000.0f);
    EXPECT_TRUE(scanner->IsFocusSetupCurrent());
    EXPECT_FLOAT_EQ(scanner->GetResolutionSetting(), 4000.0f);
    // Above 6300 dpi (and for an own-type frame) the set-up is made again.
    struct Case {
        bool ownType;
        float resolution;
    };
    for (const Case& c : {Case{false, 6400.0f}, Case{true, 4000.0f}}) {
        scanner->SetFrameSetup(c.ownType, 0, c.resolution);
        scanner->SetFocusPositions(1, 1);
        EXPECT_FALSE(scanner->IsFocusSetupCurrent()) << c.resolution;
        EXPECT_NE(scanner->GetCCDPosition(), 1) << "positions of a new frame set-up";
        EXPECT_LE(scanner->GetResolutionSetting(), 6300.0f);
    }
}

} // namespace

TEST_F(FilmScannerTest, TheResolutionMeasureReadsTheTargetBarAtTheGivenResolution) {
    Plug("Sindral 540");
    Attach();
    const std::uint32_t pixels = scanner->GetLineLength();
    std::vector<std::uint16_t> line(3 * static_cast<std::size_t>(pixels), 10000);
    // A dark bar of 300 pixels: the 0.75 cm bar of the target at 400 pixels per cm.
    for (std::uint32_t i = 3000; i < 3300; ++i)
        line[3 * static_cast<std::size_t>(i) + 1] = 500;
    struct Case {
        double resolution;
        std::uint32_t expected;
    };
    // At 1000 ppi the bar is expected 295..492 pixels wide; at 2000 ppi it is too narrow.
    for (const Case& c : {Case{1000.0, 400u}, Case{2000.0, 0u}, Case{0.0, 0u}, Case{-5.0, 0u}})
        EXPECT_EQ(scanner->MeasureResolution(line.data(), pixels, c.resolution), c.expected) << c.resolution;
    const std::vector<std::uint16_t> flat(3 * static_cast<std::size_t>(pixels), 10000);
    EXPECT_EQ(scanner->MeasureResolution(flat.data(), pixels, 1000.0), 0u);
    EXPECT_EQ(scanner->MeasureResolution(nullptr, pixels, 1000.0), 0u);
}

namespace {

// Generation 2 keeps no drum starts in its stored set: rows with a resolution are not checked,
// so a stored set of a model 11 scanner as it reads it passes without a warning.
TEST_F(FilmScannerTest, AGeneration2StoredSetWithoutDrumStartsPassesTheDefaultsCheck) {
    Plug("Sindral 530", "R123");
    Attach();
    ASSERT_EQ(scanner->GetModel(), 11);
    auto table = scanner->GetStoredTriples();
    for (auto& entry : table)
        entry = {0, 0, 0};
    table[0][0] = 20500;
    table[1][0] = 48500;
    table[15][2] = 4000;
    scanner->SetFocusTable(table);
    EXPECT_TRUE(scanner->CheckFocusDefaults());
}

// The line analyser of the monitor window: equal parts of fPixelCount / parts pixels (the
// remainder left out), and the channels' ranges over the whole line or, with debug value 47
// at 74, over the part and the rest of the line on its side of the middle.
TEST_F(FilmScannerTest, LineSharpnessOfAPartTakesTheRangesOfItsSideOfTheLine) {
    Plug("Sindral 540");
    Attach();
    scanner->SetFrameSetup(false, 0, 1000.0f);
    // 1003 pixels: four parts of 250, the last three pixels in no part. Each part has its own
    // contrast, and pixel 1001 (past the parts) is the line's darkest red.
    std::vector<std::uint16_t> line(3 * 1003);
    for (std::size_t i = 0; i < 1003; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            line[3 * i + c] = static_cast<std::uint16_t>(8000 + ((i + c) % 2 == 0 ? 1 : -1) * (200 * (i / 250 + 1) + 64 * c));
    line[3 * 1001] = 100;
    const auto measure = [&](std::uint32_t first, std::uint32_t from, std::uint32_t to, int channel) {
        std::array<std::int32_t, 6> ranges{0x4000, 0x4000, 0x4000, 0, 0, 0};
        for (std::uint32_t i = from; i < to; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                ranges[c] = std::min<std::int32_t>(ranges[c], line[3 * i + c]);
                ranges[c + 3] = std::max<std::int32_t>(ranges[c + 3], line[3 * i + c]);
            }
        std::array<std::int32_t, 4> result{};
        scanner->MeasureSharpness(line.data(), first, 250, ranges.data(), &result);
        return result[static_cast<std::size_t>(channel)];
    };
    const CScanLineAnalyzer analyzer(line.data(), 1003, scanner.get());
    struct Case {
        std::int16_t debug;
        int part;
        std::uint32_t from, to;
    };
    for (const Case c : {Case{0, 0, 0, 1003}, Case{0, 3, 0, 1003}, Case{74, 0, 0, 250}, Case{74, 1, 0, 500},
                         Case{74, 2, 500, 1003}, Case{74, 3, 750, 1003}}) {
        debugValue[47] = c.debug;
        for (int channel = 0; channel < 4; ++channel) {
            const std::int32_t expected = measure(250 * static_cast<std::uint32_t>(c.part), c.from, c.to, channel);
            EXPECT_GT(expected, 0);
            EXPECT_EQ(analyzer.GetSharpness(4, c.part, channel), expected)
                << "debug " << c.debug << " part " << c.part << " channel " << channel;
        }
    }
    debugValue[47] = 0;
    // Parts of one pixel, and a scanner without the measure, give 0.
    EXPECT_EQ(CScanLineAnalyzer(line.data(), 3, scanner.get()).GetSharpness(4, 0, 0), 0);
    EXPECT_EQ(CScanLineAnalyzer(line.data(), 1003, nullptr).GetSharpness(4, 0, 0), 0);
}

} // namespace
