// The pixel-fault list of the film scanner: its text block, loading from the scanner, the
// repair of scanned lines, the fault computation, the CCD calibration on a simulated sensor
// with planted column faults, and reports.
#include "FilmScannerFixture.h"

#include <algorithm>
#include <fstream>

#include "core/ServiceLevel.h"
#include "settings/DebugManager.h"

namespace {

using filmtest::FilmScannerTest;

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

const std::string kEmptyBlock = std::string("Faul Pixs", 10) + "  0\n  0\n  0\n" + "  0\t  0\n  0\t  0\n  0\t  0\n" + "0\n";

TEST(PixelFaultBlock, EmptyListAndOneFaultHaveTheirExactBytes) {
    SPixelFaults faults;
    EXPECT_EQ(Text(CScannerSCSI::FormatFaultBlock(faults)), kEmptyBlock);
    EXPECT_EQ(kEmptyBlock.size(), 48u);

    faults.list = {1, 1234, -300, 0, 0, 1};
    const std::string one = Text(CScannerSCSI::FormatFaultBlock(faults));
    EXPECT_EQ(one, std::string("Faul Pixs", 10) + "  1\n  0\n  0\n" + "  0\t  0\n1234\t-300\n" +
                       "  0\t  0\n  0\t  0\n" + "1\n");
    EXPECT_EQ(one.size(), 58u);

    // Round trip of a list with faults in every colour, marked codes clamped to 999.
    faults.list = {2, 100, 250, 2000, -400, 1, 3000, 6250, 1, 7000, -120, 1};
    faults.largest = {400, 250, 120};
    faults.limit = {90, 80, 70};
    const std::vector<std::uint8_t> block = CScannerSCSI::FormatFaultBlock(faults);
    EXPECT_EQ(CScannerSCSI::FaultBlockLength(block.data(), block.size()), block.size());
    SPixelFaults back;
    ASSERT_TRUE(CScannerSCSI::ParseFaultBlock(block.data(), block.size(), back));
    EXPECT_EQ(back.list, (std::vector<std::int16_t>{2, 100, 250, 2000, -400, 1, 3000, 999, 1, 7000, -120, 1}));
    EXPECT_EQ(back.largest, faults.largest);
    EXPECT_EQ(back.limit, faults.limit);
}

TEST(PixelFaultBlock, DamagedBlocksGiveAnEmptyList) {
    const std::string valid = std::string("Faul Pixs", 10) + "  1\n  0\n  0\n" + "  5\t  5\n 100\t +50\n" +
                              "  0\t  0\n  0\t  0\n" + "1\n";
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string tooMany = valid;
    tooMany.replace(10, 3, "201");
    std::string negative = valid;
    negative.replace(10, 3, " -1");
    const Case cases[] = {
        {"no head", std::string("Faul Pixz", 10) + valid.substr(10)},
        {"a count over 200", tooMany},
        {"a negative count", negative},
        {"cut inside the faults", valid.substr(0, 40)},
        {"cut before the status", valid.substr(0, valid.size() - 2)},
        {"shorter than a head", valid.substr(0, 12)},
    };
    for (const Case& c : cases) {
        SPixelFaults faults;
        faults.list = {9, 9, 9};
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        EXPECT_FALSE(CScannerSCSI::ParseFaultBlock(bytes, c.bytes.size(), faults)) << c.what;
        EXPECT_EQ(faults.list, (std::vector<std::int16_t>{0, 0, 0, 0})) << c.what;
    }
    SPixelFaults faults;
    ASSERT_TRUE(CScannerSCSI::ParseFaultBlock(reinterpret_cast<const std::uint8_t*>(valid.data()), valid.size(), faults));
    EXPECT_EQ(faults.list, (std::vector<std::int16_t>{1, 100, 50, 0, 0, 1}));
}

TEST_F(FilmScannerTest, OlderScannersLoadTheirFaultsFromCopyOneOrElseCopyTwo) {
    const std::string block = std::string("Faul Pixs", 10) + "  1\n  0\n  0\n" + "  5\t  5\n 123\t -45\n" +
                              "  0\t  0\n  0\t  0\n" + "1\n";
    std::vector<std::uint8_t> memory(1024, 0);
    memory.insert(memory.end(), block.begin(), block.end());

    struct Case {
        bool copy1, copy2;
        std::vector<std::int16_t> list;
        std::int16_t status;
    };
    const Case cases[] = {
        {true, false, {1, 123, -45, 0, 0, 1}, 1},
        {false, true, {1, 123, -45, 0, 0, 1}, 1},
        {false, false, {0, 0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        Plug("Sindral Alto", "V3.0");
        if (c.copy1)
            sim->blocks[0xE0000000] = memory;
        if (c.copy2)
            sim->blocks[0xD8000000] = memory;
        Attach();
        EXPECT_EQ(scanner->GetPixelFaults(false).list, c.list) << c.copy1 << c.copy2;
        EXPECT_EQ(scanner->GetPixelFaultStatus(), c.status) << c.copy1 << c.copy2;
    }

    // A scanner that answers the block short: what is missing reads as zero, the list is empty.
    Plug("Sindral Alto", "V3.0");
    std::vector<std::uint8_t> cut(memory.begin(), memory.begin() + 1024 + 30);
    sim->blocks[0xE0000000] = cut;
    Attach();
    EXPECT_EQ(scanner->GetPixelFaults(false).list, (std::vector<std::int16_t>{0, 0, 0, 0}));
}

TEST_F(FilmScannerTest, ACCDPageWhoseCountsPassItsLengthGivesAnEmptyList) {
    Plug("Sindral 540");
    auto page = CSimulatedFilmScanner::Page(0x21, 27);
    page[15 - 8] = 5; // five red faults, none delivered
    sim->pages[{0x21, 1}] = page;
    Attach();
    scanner->ReloadPixelFaults();
    EXPECT_EQ(scanner->GetPixelFaults(false).list, (std::vector<std::int16_t>{0, 0, 0, 0}));

    // A report with more than 200 faults of a colour keeps the first 200.
    std::string report = "Red limit:\t90\nGreen limit:\t80\nBlue limit:\t70\n\n";
    for (int i = 0; i < 230; ++i)
        report += "Blue:\t" + std::to_string(100 + i) + "\t-150\n";
    SPixelFaults faults;
    ASSERT_TRUE(CScannerSCSI::ParseFaultReport(report, faults));
    EXPECT_EQ(faults.list[2], 200);
    EXPECT_EQ(faults.list.size(), 3u + 400u + 1u);
}

TEST_F(FilmScannerTest, ListedFaultsAreRepairedFromTheirNeighboursInsideTheScan) {
    Plug("Sindral 540");
    Attach();
    // The 20 pixels of the line start at sensor pixel 100 (behind the 24 lead-in pixels).
    scanner->SetScanGeometry(24, 44, 20, 100);
    scanner->GetPixelFaults().list = {3, 110, 500, 100, 500, 119, 500, 1, 105, -300, 0, 1};
    std::vector<std::uint16_t> line(60, 7000);
    line[3 * 9] = 1001;
    line[3 * 10] = 5000;
    line[3 * 11] = 1002;
    line[3 * 5 + 1] = 0;
    line[3 * 4 + 1] = 2000;
    line[3 * 6 + 1] = 2001;
    line[0] = 9999;
    line[3 * 19] = 9999;
    scanner->CorrectPixelFaults(line.data(), 0);
    EXPECT_EQ(line[3 * 10], 1001);
    EXPECT_EQ(line[3 * 5 + 1], 2000);
    EXPECT_EQ(line[0], 9999) << "the first scan pixel stays";
    EXPECT_EQ(line[3 * 19], 9999) << "the last scan pixel stays";

    // The test pattern of debug value 18 = 2: black, neighbours, neighbours, white, untouched.
    debugValue[18] = 2;
    const std::pair<std::uint32_t, std::uint16_t> pattern[] = {{0, 0}, {30, 1001}, {90, 16383}, {120, 5000}};
    for (const auto& [lineNumber, expected] : pattern) {
        line[3 * 10] = 5000;
        scanner->CorrectPixelFaults(line.data(), lineNumber);
        EXPECT_EQ(line[3 * 10], expected) << lineNumber;
    }
}

TEST(PixelFaultComputation, NeighboursAndLimits) {
    using Candidate = CScannerSCSI::SFaultCandidate;
    struct Case {
        const char* what;
        std::vector<Candidate> in;
        std::vector<std::int32_t> keptPixels;
    };
    const Case cases[] = {
        {"equal sizes: the right one stays", {{0, 10, 40}, {0, 11, 40}}, {11}},
        {"-30 outweighs +50", {{1, 10, -30}, {1, 11, 50}}, {10}},
        {"+70 outweighs -30", {{1, 10, -30}, {1, 11, 70}}, {11}},
        {"other colours are not neighbours", {{0, 10, 40}, {1, 11, 90}}, {10, 11}},
        {"a gap of one pixel keeps both", {{2, 10, 40}, {2, 12, 90}}, {10, 12}},
    };
    for (const Case& c : cases) {
        std::vector<Candidate> candidates = c.in;
        CScannerSCSI::DropNeighbourCandidates(candidates);
        std::vector<std::int32_t> pixels;
        for (const Candidate& f : candidates)
            pixels.push_back(f.pixel);
        EXPECT_EQ(pixels, c.keptPixels) << c.what;
    }
    EXPECT_EQ(CScannerSCSI::FaultLimitPercent(99), 300);
    EXPECT_EQ(CScannerSCSI::FaultLimitPercent(100), 100);
    EXPECT_EQ(CScannerSCSI::FaultLimitPercent(450), 450);
}

// The CCD calibration of a generation 2 scanner over a flat simulated sensor.
struct CCDCalibrationTest : FilmScannerTest {
    void SetUp() override {
        Plug("Sindral 540");
        Attach();
        sim->flatField = 8000;
    }
    std::size_t CCDSelects(std::size_t from) const {
        std::size_t n = 0;
        for (std::size_t i = from; i < sim->Received().size(); ++i)
            if (sim->Received()[i].cdb[0] == 0x55 && sim->Received()[i].dataOutBytes.size() > 8 &&
                (sim->Received()[i].dataOutBytes[8] & 0x3F) == 0x21)
                ++n;
        return n;
    }
};

TEST_F(CCDCalibrationTest, FindsABrightRedAndADarkGreenColumn) {
    sim->columnFaults[{1500, 0}] = 90;
    sim->columnFaults[{2500, 1}] = -60;
    for (std::uint32_t bits : {0u, 1u}) {
        serviceAccessBits = bits;
        const std::size_t from = Mark();
        EXPECT_EQ(scanner->CalibrateCCD(nullptr), 0);
        const std::vector<std::int16_t>& list = scanner->GetPixelFaults().list;
        ASSERT_EQ(list.size(), 8u);
        EXPECT_EQ(list[0], 1);
        // Both columns stand out in every line: their codes carry the 6000 mark.
        EXPECT_EQ(list[1], 1500);
        EXPECT_GT(list[2] - 6000, 100) << "a bright column: a large positive offset";
        EXPECT_EQ(list[3], 1);
        EXPECT_EQ(list[4], 2500);
        EXPECT_LT(list[5] - 6000, -100) << "a dark column: a large negative offset";
        EXPECT_LT(list[5], 6000);
        EXPECT_EQ(list[6], 0);
        EXPECT_EQ(list[7], static_cast<std::int16_t>(bits));
        EXPECT_EQ(CCDSelects(from), 1u) << "the list goes to the CCD page";
        // What the page now holds reads back as the list.
        SPixelFaults stored;
        CModePageCCD page;
        page.ReadCopy(transport.get(), 1);
        ASSERT_TRUE(page.UnpackFaults(stored));
        EXPECT_EQ(stored.list, list);
    }
    EXPECT_TRUE(scanner->IsFaultCorrectionOn()) << "fault correction is restored";
}

// The passes judge the lines as the line reader gives them, dark-corrected and calibrated: a
// column that only answers the light weaker, in its white as in the scan, is no fault.
TEST_F(CCDCalibrationTest, AColumnTheWhiteCalibrationEvensOutIsNoFault) {
    sim->whiteLevel = [](std::uint32_t pixel, int colour) {
        const std::uint16_t white = CSimulatedFilmScanner::WhiteLevel(pixel, colour);
        return pixel == 2000 && colour == 0 ? static_cast<std::uint16_t>(white - 3000) : white;
    };
    sim->columnFaults[{1500, 0}] = 90;
    ASSERT_EQ(scanner->CalibrateCCD(nullptr), 0);
    const std::vector<std::int16_t>& list = scanner->GetPixelFaults().list;
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 1500);
    EXPECT_EQ(list[3], 0);
    EXPECT_EQ(list[4], 0);
}

TEST_F(CCDCalibrationTest, ThePictureHoldsBothPassesAndTheFirstRunsCandidateRows) {
    sim->columnFaults[{1500, 0}] = 90;
    sim->columnFaults[{2500, 1}] = -60;
    CDebugManager debug;
    SetDebugManager(&debug);
    debug.SetKey(u"SaveCCDCalibrationPicture", 1, false);
    const std::uint16_t result = scanner->CalibrateCCD(nullptr);
    SetDebugManager(nullptr);
    ASSERT_EQ(result, 0);

    const std::uint32_t leadIn = scanner->GetLeadInPixels();
    const std::size_t width = 3 * static_cast<std::size_t>(scanner->GetLineLength() - leadIn);
    // The picture is some 240 MB: read whole in one call, not byte by byte.
    std::ifstream file(folder / "CCDCalibrationPicture.raw", std::ios::binary | std::ios::ate);
    ASSERT_TRUE(file);
    const auto size = static_cast<std::size_t>(file.tellg());
    // 3946 lines of the first pass, 50 candidate rows, 3946 lines of the second pass.
    ASSERT_EQ(size, (2 * 3946 + 50) * width * 2);
    std::vector<std::uint16_t> samples(size / 2);
    file.seekg(0);
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(size)));
    // The rows mark the first run's candidates: both columns and the neighbours of the bright
    // one (dropped later, as the list shows), nothing else.
    std::vector<std::size_t> candidates;
    for (const auto& f : scanner->GetFirstRunCandidates())
        candidates.push_back(3 * static_cast<std::size_t>(f.pixel) + static_cast<std::size_t>(f.colour));
    std::sort(candidates.begin(), candidates.end());
    EXPECT_TRUE(std::binary_search(candidates.begin(), candidates.end(), 3 * (1500 - leadIn)));
    EXPECT_TRUE(std::binary_search(candidates.begin(), candidates.end(), 3 * (2500 - leadIn) + 1));
    EXPECT_LT(candidates.size(), 10u);
    for (std::size_t row = 3946; row < 3946 + 50; ++row) {
        const std::uint16_t* r = samples.data() + row * width;
        std::vector<std::size_t> marked;
        for (std::size_t i = 0; i < width; ++i) {
            if (r[i] != 0) {
                EXPECT_EQ(r[i], 6144) << "row " << row << " sample " << i;
                marked.push_back(i);
            }
        }
        EXPECT_EQ(marked, candidates) << "row " << row;
    }
    // The measured lines around them are scanned light, not candidate rows.
    EXPECT_GT(samples[3945 * width + 3 * 100], 1000);
    EXPECT_GT(samples[(3946 + 50) * width + 3 * 100], 1000);
}

TEST_F(FilmScannerTest, AnOlderScannersCCDCalibrationWritesTheParameterBlock) {
    Plug("Sindral Alto", "V3.0");
    Attach();
    ASSERT_EQ(scanner->GetGeneration(), 1);
    // A window without dark lines of its own: the scanner's dark lines come first, as many as
    // the dark calibration reads, then its white lines.
    sim->darkLines = static_cast<std::uint32_t>(scanner->GetDarkLineCount());
    sim->flatField = 8000;
    // A column that stands out in the calibrated lines by some 90 (60 in its raw samples).
    sim->columnFaults[{3000, 2}] = 60;
    serviceAccessBits = 1;
    EXPECT_EQ(scanner->CalibrateCCD(nullptr), 0);
    const std::vector<std::int16_t>& list = scanner->GetPixelFaults().list;
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[2], 1);
    EXPECT_EQ(list[3], 3000);
    // The text block behind the parameter block's 1024 bytes, its code clamped to 999.
    const std::vector<std::uint8_t>& block = sim->blocks[0xE0000000];
    ASSERT_GT(block.size(), 1024u);
    const std::string text(block.begin() + 1024, block.end());
    EXPECT_EQ(text.substr(0, 22), std::string("Faul Pixs", 10) + "  0\n  0\n  1\n");
    EXPECT_NE(text.find("3000\t+999\n1\n"), std::string::npos) << text;
}

// A failure writes nothing; only the program's debug mode says so.
TEST_F(CCDCalibrationTest, TooManyFaultsFailAndWriteNothing) {
    for (std::uint32_t i = 0; i < 25; ++i)
        sim->columnFaults[{1000 + 100 * i, 0}] = 90;
    const SPixelFaults before = scanner->GetPixelFaults();
    for (const bool debugMode : {false, true}) {
        catalogue.shown.clear();
        SetDebugMode(debugMode);
        const std::size_t from = Mark();
        const std::uint16_t result = scanner->CalibrateCCD(nullptr);
        SetDebugMode(false);
        EXPECT_EQ(result, 2);
        EXPECT_EQ(CCDSelects(from), 0u);
        EXPECT_EQ(scanner->GetPixelFaults().list, before.list);
        EXPECT_EQ(catalogue.shown, debugMode ? std::vector<std::string>{"CCD calibration error!"} : std::vector<std::string>{})
            << debugMode;
    }
}

TEST_F(CCDCalibrationTest, CancelEndsWithoutComputation) {
    sim->columnFaults[{1500, 0}] = 90;
    class CCancel : public CProgress {
    public:
        bool IsCancelled() override { return ++asked > 100; }
        int asked = 0;
    } progress;
    const std::size_t from = Mark();
    EXPECT_EQ(scanner->CalibrateCCD(&progress), 1);
    EXPECT_EQ(CCDSelects(from), 0u);
    EXPECT_EQ(scanner->GetPixelFaults().list, (std::vector<std::int16_t>{0, 0, 0, 0}));
}

TEST_F(FilmScannerTest, AReportLoadsBackIntoTheScanner) {
    Plug("Sindral 540");
    Attach();
    const std::string path = (folder / "report.txt").string();
    {
        std::ofstream report(path);
        report << "New CCD calibration 12:0 15/6-2024\nIntegrationtime 3000, Shutter 0 Faults 1, 1, 0\n"
                  "Red limit:\t90\nGreen limit:\t80\nBlue limit:\t70\n\n"
                  "Red:\t1500\t6360\nGreen:\t2500\t-240\n\n\n"
                  "Second run\nIntegrationtime 3000, Shutter 1 Faults 1, 0, 0\n"
                  "Red limit:\t90\nGreen limit:\t80\nBlue limit:\t70\n\n"
                  "Red:\t1500\t6360\nRed:\t1700\t4150\nGreen:\t2500\t-240\n\n\n";
    }
    CFileSpec spec;
    spec.SetPath(folder.string());
    spec.SetName("report.txt");
    std::size_t from = Mark();
    ASSERT_TRUE(scanner->LoadPixelFaultReport(spec));
    const SPixelFaults& faults = scanner->GetPixelFaults();
    EXPECT_EQ(faults.list, (std::vector<std::int16_t>{2, 1500, 6360, 1700, 4150, 1, 2500, -240, 0, 1}));
    EXPECT_EQ(faults.largest[0], 360);
    EXPECT_EQ(faults.limit[0], 150);
    EXPECT_EQ(faults.largest[1], 240);
    EXPECT_EQ(faults.largest[2], 0);
    EXPECT_EQ(faults.limit[2], 0x4000) << "no blue fault: the smallest deviation keeps its start";
    bool written = false;
    for (std::size_t i = from; i < sim->Received().size(); ++i)
        written = written || (sim->Received()[i].cdb[0] == 0x55 && (sim->Received()[i].dataOutBytes[8] & 0x3F) == 0x21);
    EXPECT_TRUE(written);

    {
        std::ofstream report(path);
        report << "Red:\t1500\t6360\n";
    }
    from = Mark();
    EXPECT_FALSE(scanner->LoadPixelFaultReport(spec));
    EXPECT_EQ(Mark(), from) << "nothing is written";
    EXPECT_EQ(scanner->GetPixelFaults().list.front(), 2);
}

} // namespace
