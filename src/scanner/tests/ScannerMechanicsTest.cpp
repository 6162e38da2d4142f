// The film scanner's motor sequences (drum reference, feeders, strip transport, unloading)
// and its service procedures (home position, monitor positioning, memory test) against the
// simulated scanner.
#include "FilmScannerFixture.h"
#include "film/Frame.h"

#include <algorithm>

namespace {

using filmtest::FilmScannerTest;
using filmtest::CLoggedProgress;
using filmtest::Hex;

// Motor moves (0xE0) as (command, motor, flag, position).
struct SMove {
    int command, motor, flag;
    std::int32_t position;
    bool operator==(const SMove&) const = default;
};

std::vector<SMove> Moves(const CSimulatedFilmScanner& sim, std::size_t from) {
    std::vector<SMove> moves;
    const auto& received = sim.Received();
    for (std::size_t i = from; i < received.size(); ++i) {
        const auto& c = received[i];
        if (c.cdb[0] != 0xE0 || c.dataOutBytes.size() < 4)
            continue;
        const auto& d = c.dataOutBytes;
        moves.push_back({c.cdb[2], c.cdb[3], c.cdb[4],
                         static_cast<std::int32_t>(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24))});
    }
    return moves;
}

std::ostream& operator<<(std::ostream& out, const SMove& m) {
    return out << "{cmd " << m.command << " motor " << m.motor << " flag " << m.flag << " -> " << m.position << "}";
}

TEST_F(FilmScannerTest, DrumReferenceComesFromTheDrumPageOrTheModelsBuiltInValue) {
    struct Case {
        const char* product;
        std::int32_t current;  // home field (11) of copy 1
        std::int32_t defaults; // home field of copy 2
        std::int32_t expected;
    };
    const Case cases[] = {
        {"Sindral 540", 31000, 0, 31000},    {"Sindral 540", -1, 27000, 27000}, {"Sindral 540", -1, -1, 26500},
        {"Sindral 510", -1, -1, 26500},      {"Sindral 550", -1, -1, 159000},   {"Sindral 520", -1, -1, -38000},
        {"Sindral KT", -1, -1, 26500},       {"Sindral 530", -1, -1, 0},
    };
    for (const Case& c : cases) {
        Plug(c.product);
        PlantDrumPage(1, {{11, c.current}, {83, -1}});
        PlantDrumPage(2, {{11, c.defaults}, {83, -1}});
        Attach();
        EXPECT_EQ(scanner->GetDrumReference(), c.expected) << c.product << " " << c.current << " " << c.defaults;
    }
    // Generations 0 and 1 have no reference.
    Plug("Sindral Alto", "V3.0");
    Attach();
    EXPECT_EQ(scanner->GetDrumReference(), 0);
}

TEST_F(FilmScannerTest, OpenDrumStripOffsetAndMemoryTestSendTheirBlocks) {
    Plug("Sindral 540");
    Attach();
    std::size_t from = Mark();
    scanner->OpenDrum();
    ASSERT_EQ(Blocks(from).front(), "E4 00 00 00 01 00 00 00 04 00");
    EXPECT_EQ(Hex(sim->Received()[from].dataOutBytes), "07 03 00 01");

    // Both strip motors at 50000: 1.5 cm is 4696 steps towards smaller positions.
    sim->motorPositions[8] = 50000;
    sim->motorPositions[16] = 50000;
    from = Mark();
    EXPECT_EQ(scanner->MoveToOffset(1.5f), 0);
    EXPECT_EQ(Moves(*sim, from), (std::vector<SMove>{{3, 24, 0, 45304}}));
    EXPECT_EQ(sim->scanModes.back(), 4) << "the transport homes first";

    // Offset 0 still homes and realigns a second motor that lags by more than 10 steps.
    sim->motorPositions[8] = 50000;
    sim->motorPositions[16] = 49000;
    from = Mark();
    scanner->MoveToOffset(0.0f);
    EXPECT_EQ(Moves(*sim, from), (std::vector<SMove>{{8, 16, 0, 50000}, {3, 24, 0, 50000}}));

    from = Mark();
    EXPECT_EQ(scanner->TestScannerMemory(), 0);
    EXPECT_EQ(Blocks(from).front(), "1D 00 01 00 00 00");
    sim->memoryFault = true;
    EXPECT_NE(scanner->TestScannerMemory(), 0);

    // Model 1 (generation 0): nothing is sent.
    Plug("Sindral 505", "L1.3");
    Attach();
    ASSERT_EQ(scanner->GetModel(), 1);
    from = Mark();
    EXPECT_EQ(scanner->TestScannerMemory(), 0);
    EXPECT_TRUE(Blocks(from).empty());
}

TEST_F(FilmScannerTest, FeederGivesUpWhenTheFrameStaysOutOfTheLightPath) {
    Plug("Sindral 510");
    PlantStatusPage(1); // a frame feeder
    PlantDrumPage(1, {{11, -1}, {31, -1}});
    PlantDrumPage(2, {{11, -1}, {31, -1}});
    Attach();
    ASSERT_EQ(scanner->GetModel(), 5);
    scanner->SetFrameSetup(false, 0, 4000.0f);
    sim->motorPositions[8] = 2;
    sim->frameInLightPath.reset(); // the feeder holds the frame out of the light path
    const std::size_t from = Mark();
    EXPECT_EQ(scanner->PositionFeeder(5), -2);

    const std::vector<SMove> moves = Moves(*sim, from);
    // The release, then per try the home of the drum, the moves of the five line checks,
    // the move back to slot 2 and the release with flag 1.
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.front(), (SMove{7, 8, 0, 0}));
    EXPECT_EQ(std::count(moves.begin(), moves.end(), SMove{7, 8, 0, 2}), 3);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), SMove{7, 8, 1, 0}), 3);
    // Drum to the unload position: reference 26500 plus the default feeder home -122500.
    EXPECT_EQ(moves.back(), (SMove{3, 1, 0, -96000}));
    EXPECT_EQ(std::count_if(moves.begin(), moves.end(), [](const SMove& m) { return m.motor == 8 && m.position == 5; }), 0)
        << "the feeder is not moved to the slot asked for";
    EXPECT_EQ(catalogue.shown, (std::vector<std::string>{"19:11"}));
    EXPECT_EQ(sim->scanModes.back(), 4);
    EXPECT_EQ(scanner->GetFeederPosition(), 2);
}

TEST_F(FilmScannerTest, FeederPositionsWhenTheFrameSitsInTheLightPathAndHomesOnMinusOne) {
    Plug("Sindral 510");
    PlantStatusPage(1);
    Attach();
    scanner->SetFrameSetup(false, 0, 4000.0f);
    sim->motorPositions[8] = 2;
    // Bright over the film centre (pixel 4000 +- 1.5 cm at 4000 dpi), dark outside 2.2 cm.
    sim->frameInLightPath = std::pair<std::uint32_t, std::uint32_t>{1000, 7000};
    std::size_t from = Mark();
    EXPECT_EQ(scanner->PositionFeeder(5), 0);
    std::vector<SMove> moves = Moves(*sim, from);
    EXPECT_EQ(moves.front(), (SMove{7, 8, 0, 0}));
    EXPECT_EQ(moves.back(), (SMove{7, 8, 0, 5}));
    EXPECT_EQ(std::count(moves.begin(), moves.end(), SMove{7, 8, 1, 0}), 0) << "no recovery when the frame is there";
    EXPECT_EQ(scanner->GetFeederPosition(), 5);

    // The slot already in place: no release, straight to the move.
    sim->motorPositions[8] = 5;
    from = Mark();
    EXPECT_EQ(scanner->PositionFeeder(5), 0);
    EXPECT_EQ(Moves(*sim, from), (std::vector<SMove>{{7, 8, 0, 5}}));

    // -1 only homes the feeder and keeps the slot.
    from = Mark();
    EXPECT_EQ(scanner->PositionFeeder(-1), 0);
    EXPECT_EQ(Moves(*sim, from), (std::vector<SMove>{{5, 8, 0, 0}}));
    EXPECT_EQ(scanner->GetFeederPosition(), 5);

    // Each of the five tries moves the drum 1000 steps from where the check began: back when
    // film shows outside the centre (the outer test fails), forward when the centre is dark.
    struct Case {
        std::pair<std::uint32_t, std::uint32_t> bright;
        std::int32_t move;
    } cases[] = {{{0, 0xFFFFFFFFu}, -1000}, {{0, 0}, 1000}};
    for (const Case& c : cases) {
        sim->frameInLightPath = c.bright;
        sim->motorPositions[1] = 0;
        from = Mark();
        EXPECT_FALSE(scanner->IsFrameInPlace());
        moves = Moves(*sim, from);
        ASSERT_EQ(moves.size(), 6u) << c.move;
        EXPECT_EQ(moves.front(), (SMove{5, 1, 0, 0}));
        EXPECT_EQ(std::count(moves.begin(), moves.end(), SMove{3, 1, 0, c.move}), 5) << c.move;
    }
}

TEST_F(FilmScannerTest, UnloadAsksAndOpensTheDrumUnlessAFeederIsFitted) {
    Plug("Sindral 540");
    Attach();
    std::size_t from = Mark();
    scanner->UnloadFilm();
    EXPECT_EQ(catalogue.asked, (std::vector<std::string>{"4:21"}));
    EXPECT_TRUE(Moves(*sim, from).empty()) << "no means no";

    catalogue.answer = true;
    from = Mark();
    scanner->UnloadFilm();
    EXPECT_EQ(Moves(*sim, from), (std::vector<SMove>{{5, 1, 0, 0}, {3, 1, 0, -20000}}));
    EXPECT_EQ(Blocks(from).back(), "E4 00 00 00 01 00 00 00 04 00");

    Plug("Sindral 540");
    PlantStatusPage(1);
    Attach();
    from = Mark();
    scanner->UnloadFilm();
    EXPECT_EQ(catalogue.shown.back(), "19:36");
    EXPECT_TRUE(Moves(*sim, from).empty());
}

TEST_F(FilmScannerTest, HomePositionFollowsTheReferenceEdgeDownTheDrum) {
    // Model 12 searches down from 5000: bright everywhere above the edge at 0, then the
    // centre pattern (only sample 3000 bright) down to -20000, then dark.
    Plug("Sindral 540");
    Attach();
    sim->drumLine = [](std::int32_t drum, std::uint32_t pixel, int) -> std::uint16_t {
        if (drum > 0)
            return 9000;
        if (drum > -20000)
            return pixel >= 900 && pixel < 1100 ? 9000 : 500;
        return 500;
    };
    EXPECT_EQ(scanner->MeasureHomePosition(false), -20000);
    EXPECT_EQ(sim->scanModes.back(), 4);
    EXPECT_EQ(description.m_resizeLevel, 1);

    // A first line in the wrong state, and the scan abort flag: -1.
    sim->drumLine = [](std::int32_t, std::uint32_t, int) -> std::uint16_t { return 500; };
    EXPECT_EQ(scanner->MeasureHomePosition(false), -1);

    // Models without parameters read once at 0: 0 for a bright line, -1 otherwise.
    Plug("Sindral Alto", "V3.0");
    Attach();
    sim->drumLine = [](std::int32_t, std::uint32_t, int) -> std::uint16_t { return 9000; };
    const std::size_t from = Mark();
    EXPECT_EQ(scanner->MeasureHomePosition(false), 0);
    for (const SMove& m : Moves(*sim, from))
        EXPECT_TRUE(m.motor != 1 || m.position == 0) << m;
    sim->drumLine = [](std::int32_t, std::uint32_t, int) -> std::uint16_t { return 500; };
    EXPECT_EQ(scanner->MeasureHomePosition(false), -1);
}

TEST_F(FilmScannerTest, MonitorPositionParksTheDrumAt40000PlusTheOffset) {
    Plug("Sindral 540");
    Attach();
    scanner->SetDrumOffset(-300);
    EXPECT_EQ(scanner->PositionForMonitor(1, false, false), 0);
    EXPECT_EQ(scanner->GetDrumStart(), 39700);
    EXPECT_EQ(sim->windowWidth, 7992u);
    EXPECT_EQ(sim->scanModes.back(), 3);

    // Keeping the drum moves it back to where it stood.
    sim->motorPositions[1] = 12345;
    EXPECT_EQ(scanner->PositionForMonitor(1, false, true), 0);
    EXPECT_EQ(scanner->GetDrumStart(), 12045);

    // A scanner that does not answer.
    filmtest::CFixtureScanner lone(&clock);
    EXPECT_EQ(lone.PositionForMonitor(1, false, false), 3);
}

TEST_F(FilmScannerTest, AnOlderScannerIsPreparedForTheMonitorWithItsSensorPrimed) {
    Plug("Sindral Alto");
    Attach();
    const std::size_t from = Mark();
    EXPECT_EQ(scanner->PositionForMonitor(1, true, true), 0);
    std::vector<std::uint8_t> windowsAndReads;
    // Per window of the older layout (big-endian): width (byte 22), lines (26), the line-count
    // field that light mode 0 fills with the white and dark line counts (52) and the kind (70).
    struct SWindow {
        std::uint32_t width, lines;
        std::uint16_t lineCounts, kind;
        bool operator==(const SWindow&) const = default;
    };
    std::vector<SWindow> windows;
    const auto be32 = [](const std::vector<std::uint8_t>& w, std::size_t at) {
        return (std::uint32_t{w[at]} << 24) | (std::uint32_t{w[at + 1]} << 16) | (std::uint32_t{w[at + 2]} << 8) | w[at + 3];
    };
    for (std::size_t i = from; i < sim->Received().size(); ++i) {
        const SSimCommand& command = sim->Received()[i];
        const std::uint8_t opcode = command.cdb[0];
        if (opcode == 0x24 || opcode == 0x28)
            windowsAndReads.push_back(opcode);
        if (opcode == 0x24 && command.dataOutBytes.size() >= 72) {
            const auto& w = command.dataOutBytes;
            windows.push_back({be32(w, 22), be32(w, 26), static_cast<std::uint16_t>((w[52] << 8) | w[53]),
                               static_cast<std::uint16_t>((w[70] << 8) | w[71])});
        }
    }
    // Parking sends its empty window first, then the sensor is primed.
    EXPECT_EQ(windowsAndReads, (std::vector<std::uint8_t>{0x24, 0x24, 0x24, 0x28, 0x28, 0x24}));
    const std::uint32_t full = scanner->GetLineLength();
    const std::uint16_t kind = scanner->HasExtendedCommands() ? 2 : 0;
    const std::uint16_t lineKind = scanner->HasExtendedCommands() ? 3 : 1;
    // The parking window has light mode 0: its line-count field holds the white and dark
    // line counts (50 + 180). The priming uses light mode 1 throughout: the field holds 2.
    const auto parkingCounts = static_cast<std::uint16_t>(50 + scanner->GetDarkLineCount());
    EXPECT_EQ(windows, (std::vector<SWindow>{{0, 0, parkingCounts, kind},
                                             {0, 0, 2, kind},
                                             {full, 1, 2, kind},
                                             {full, 1, 2, lineKind}}))
        << "parking, then empty, one full line, the full line of the line mode";

    // Without a transport nothing is sent.
    filmtest::CFixtureScanner lone(&clock);
    lone.PrimeSensor();
}

TEST_F(FilmScannerTest, HoldersOfTheFixedLightKindsAskForTheirLevelOnMotorCommandModels) {
    Plug("Sindral 540");
    Attach();
    const auto holderOfKind = [&](std::int32_t kind) {
        for (const auto& frame : frames->GetFrames())
            if (frames->FindFrame(frame->fFrame, true) != nullptr && frames->GetFrameType(frame->fFrame) == kind)
                return frame->fFrame;
        return -1;
    };
    const std::int32_t kind5 = holderOfKind(5);
    const std::int32_t kind4 = holderOfKind(4);
    ASSERT_GE(kind5, 0);
    ASSERT_GE(kind4, 0);
    EXPECT_EQ(scanner->GetFrameLightLevel(kind5), 55000u);
    EXPECT_EQ(scanner->GetFrameLightLevel(kind4), 39000u);
    scanner->SetLineStep(2);
    EXPECT_EQ(scanner->GetFrameLightLevel(kind5), 27500u) << "divided by the line step";
    const std::int32_t plain = holderOfKind(0);
    if (plain >= 0) {
        EXPECT_EQ(scanner->GetFrameLightLevel(plain), 0u);
    }

    // A model driven without motor commands and not of interface class 2 has no fixed levels.
    Plug("Sindral Alto");
    Attach();
    EXPECT_EQ(scanner->GetFrameLightLevel(kind5), 0u);
}

TEST_F(FilmScannerTest, ServiceWhiteCalibrationMeasuresEveryHolderAndStep) {
    using M = filmtest::CFixtureScanner::SMeasurement;
    Plug("Sindral 540");
    Attach();
    EXPECT_EQ(scanner->RunServiceWhiteCalibration(nullptr), 0);
    // Holder type 5: two warm-ups at step 1, then the four steps; holder type 4 likewise
    // with one first pass.
    const std::vector<M> expected = {{5, 1, false}, {5, 1, false}, {5, 1, true}, {5, 2, true}, {5, 3, true},
                                     {5, 4, true},  {4, 1, false}, {4, 1, true}, {4, 2, true}, {4, 3, true},
                                     {4, 4, true}};
    EXPECT_EQ(scanner->measured, expected);
    EXPECT_TRUE(scanner->AreTablesLoaded());

    // The first failing measurement ends it with its result; the tables count as not loaded.
    scanner->measured.clear();
    scanner->failAt = 4;
    scanner->failResult = 7;
    EXPECT_EQ(scanner->RunServiceWhiteCalibration(nullptr), 7);
    EXPECT_EQ(scanner->measured.size(), 4u);
    EXPECT_FALSE(scanner->AreTablesLoaded());

    // Alt held: nothing is measured.
    filmtest::CHeldKeys keys;
    keys.held[eHeldKeyAlt] = true;
    SetKeyStateSource(&keys);
    scanner->measured.clear();
    scanner->RunServiceWhiteCalibration(nullptr);
    EXPECT_TRUE(scanner->measured.empty());

    // A scanner that does not answer: 3.
    filmtest::CFixtureScanner lone(&clock);
    EXPECT_EQ(lone.RunServiceWhiteCalibration(nullptr), 3);
    EXPECT_FALSE(lone.AreTablesLoaded());
}

TEST_F(FilmScannerTest, StripPreparationGivesUpWhenTheLeaderStaysCovered) {
    Plug("Sindral KT");
    Attach();
    sim->motorPositions[8] = 60000;
    sim->motorPositions[16] = 60000;
    // Film over the light: the three averages stay far below 10000.
    sim->whiteLevel = [](std::uint32_t, int) { return std::uint16_t{3000}; };
    const std::size_t from = Mark();
    EXPECT_EQ(scanner->PrepareStripScan(&description, nullptr, false), 17);
    // Four retries, each 3 cm further (9393 steps) along the strip.
    std::vector<SMove> strip;
    for (const SMove& m : Moves(*sim, from))
        if (m.motor == 24)
            strip.push_back(m);
    ASSERT_EQ(strip.size(), 4u);
    EXPECT_EQ(strip.front(), (SMove{3, 24, 0, 60000 + 9393}));
    EXPECT_FALSE(scanner->IsPrepareOnly());

    // The preparation names itself only in a progress object that shows no text yet.
    CLoggedProgress fresh;
    EXPECT_EQ(scanner->PrepareStripScan(&description, &fresh, false), 17);
    ASSERT_FALSE(fresh.log.empty());
    EXPECT_EQ(fresh.log.front(), "Text 21:6");
    CLoggedProgress busy;
    busy.SetText("frame 3");
    EXPECT_EQ(scanner->PrepareStripScan(&description, &busy, false), 17);
    EXPECT_EQ(std::count(busy.log.begin(), busy.log.end(), "Text 21:6"), 0);
    EXPECT_EQ(busy.GetText(), "frame 3");

    // The film-free test itself: a clear light path is free.
    sim->whiteLevel = nullptr;
    bool free = false;
    EXPECT_EQ(scanner->CheckFilmFree(-1, free), 0);
    EXPECT_TRUE(free);
    EXPECT_EQ(sim->windowWidth, 7992u / 4);
}

TEST_F(FilmScannerTest, DrumStartSearchStepsAlongTheDrumToTheClampsEdge) {
    Plug("Sindral 540");
    Attach();
    scanner->SetFrameSetup(false, 0, 4000.0f);
    sim->motorPositions[1] = 10000;
    // The clamp's edge shows from 5000 to 5500 steps past the start.
    scanner->holderReader = [this] {
        const std::int32_t off = sim->motorPositions[1] - 10000;
        return CScannerSCSI::SHolderLineAnswer{off >= 5000 && off < 5500, false};
    };
    std::int32_t offset = -1;
    const std::size_t from = Mark();
    EXPECT_EQ(scanner->SearchDrumStart(offset, false), 0);
    EXPECT_EQ(offset, 5400);
    std::vector<std::int32_t> visited;
    for (const SMove& m : Moves(*sim, from))
        if (m.motor == 1 && m.command == 3)
            visited.push_back(m.position - 10000);
    EXPECT_EQ(visited, (std::vector<std::int32_t>{2500, 5000, 5200, 5400, 5600}));
    EXPECT_EQ(sim->scanModes.back(), 2);

    sim->motorPositions[1] = 10000;
    EXPECT_EQ(scanner->FindDrumStartOffset(), 0);
    EXPECT_EQ(scanner->GetDrumOffset(), 5400 - 2835);

    // No edge within 10000 steps: no offset.
    scanner->holderReader = [] { return CScannerSCSI::SHolderLineAnswer{false, false}; };
    sim->motorPositions[1] = 10000;
    EXPECT_EQ(scanner->FindDrumStartOffset(), 0);
    EXPECT_EQ(scanner->GetDrumOffset(), 0);
}

TEST_F(FilmScannerTest, DumpSampleCommandsNameTheFrameKind) {
    Plug("Sindral 540");
    Attach();
    std::size_t from = Mark();
    scanner->SendDumpSample(false);
    scanner->SetFrameSetup(true, 0, 4000.0f);
    scanner->SendDumpSample(true);
    EXPECT_EQ(Blocks(from), (std::vector<std::string>{"D4 00 01 01 00 00", "D4 00 02 00 00 00"}));
}

// A scan on a feeder model searches the drum start first and still delivers the scan's lines.
TEST_F(FilmScannerTest, AFeederScanSearchesTheDrumStartAndKeepsItsGeometry) {
    const auto scan = [&](bool feeder) {
        Plug("Sindral 540");
        if (feeder)
            PlantStatusPage(1);
        auto mainboard = CSimulatedFilmScanner::Page(0x20, 25);
        mainboard[27 - 8] = 0x50; // integration time 50000
        mainboard[28 - 8] = 0xC3;
        sim->pages[{0x20, 1}] = mainboard;
        sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{400}; };
        sim->whiteLevel = [](std::uint32_t, int) { return std::uint16_t{12000}; };
        sim->filmLevel = [](std::uint32_t pixel, std::uint32_t line) {
            return static_cast<std::uint16_t>(4000 + (pixel + 37 * line) % 7000);
        };
        Attach();
        scanner->SetAutofocus(false);
        description.m_resolution = 2000;
        description.m_cropLeft = 0.0f;
        description.m_cropRight = 0.254f;
        description.m_cropTop = 1.0f;
        description.m_cropBottom = 1.127f;
        const std::size_t from = Mark();
        EXPECT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
        std::vector<std::vector<std::uint16_t>> lines;
        std::vector<std::uint16_t> buffer(3 * 9000);
        for (int guard = 0; guard < 10000; ++guard) {
            std::uint32_t count = 0;
            if (scanner->ReadLine(buffer.data(), count) != 0)
                break;
            lines.emplace_back(buffer.begin(), buffer.begin() + count);
        }
        scanner->EndScan();
        bool frameID = false;
        for (std::size_t i = from; i < sim->Received().size(); ++i)
            frameID = frameID || (sim->Received()[i].cdb[0] == 0xF0 && sim->Received()[i].cdb[3] == 2);
        EXPECT_EQ(frameID, feeder) << "the drum start search runs in the frame-ID mode";
        return lines;
    };
    const auto plain = scan(false);
    const auto withFeeder = scan(true);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(withFeeder.size(), plain.size());
    EXPECT_TRUE(withFeeder == plain) << "the same lines";
}

} // namespace

namespace {

TEST_F(FilmScannerTest, IdleTimersOfTimingClassTwoLiveInTheTimingPage) {
    Plug("Sindral 540");
    auto page = CSimulatedFilmScanner::Page(0x28, 21);
    page[3] = 600 & 0xFF; // light off in seconds at byte 11
    page[4] = 600 >> 8;
    page[5] = 60; // power off at byte 13
    sim->pages[{0x28, 1}] = page;
    Attach();
    std::uint16_t lightOff = 0, powerOff = 0;
    scanner->ReadIdleTimers(lightOff, powerOff);
    EXPECT_EQ(lightOff, 10);
    EXPECT_EQ(powerOff, 60);

    // Unchanged values send nothing; a new light-off time reaches the page as seconds.
    std::size_t from = Mark();
    scanner->WriteIdleTimers();
    for (std::size_t i = from; i < sim->Received().size(); ++i)
        EXPECT_NE(sim->Received()[i].cdb[0], 0x55);
    scanner->SetIdleTimers(40, 70);
    scanner->WriteIdleTimers();
    const auto& written = sim->pages[{0x28, 1}];
    ASSERT_GE(written.size(), 7u);
    EXPECT_EQ(written[3] | written[4] << 8, 2400);
    EXPECT_EQ(written[5] | written[6] << 8, 70);

    // Other timing classes keep the scanner object's values and never touch the page.
    Plug("Sindral Alto", "V3.0");
    Attach();
    scanner->SetIdleTimers(30, 50);
    from = Mark();
    scanner->ReadIdleTimers(lightOff, powerOff);
    scanner->WriteIdleTimers();
    EXPECT_EQ(lightOff, 30);
    EXPECT_EQ(powerOff, 50);
    EXPECT_EQ(Mark(), from);
}

} // namespace
