#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <memory>
#include <string>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "settings/ImageDescription.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"
#include "testing/HexText.h"

namespace {

using vantrel_testing::Hex;

// A simulated scanner of the given product behind a transport, with the built-in frames.
struct ScannerOptics : ::testing::Test {
    ScannerOptics() {
        folder = std::filesystem::temp_directory_path() / ("vantrel-optics-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        CFileSpec prefs;
        prefs.SetPath(folder.string());
        frames = std::make_unique<CFrameManager>(prefs);
        SetFrameManager(frames.get());
        serviceAccessBits = 0;
        description.m_frame = 1;
        description.m_framePosition = 255;
        description.m_zoom = 100.0f;
        description.m_resizeLevel = 1;
    }
    ~ScannerOptics() override {
        scanner.reset();
        SetFrameManager(nullptr);
        serviceAccessBits = 0;
        std::filesystem::remove_all(folder);
    }
    void Attach(const std::string& product, const std::string& revision = "R123") {
        sim = std::make_shared<CSimulatedFilmScanner>("Quorax", product, revision);
        bus = std::make_shared<CSimulatedBus>();
        bus->Attach(CDeviceID(0, 3), sim);
        transport = std::make_unique<CRecordingTransport>(bus);
        transport->SetDeviceID(CDeviceID(0, 3));
        transport->SetConnected(true);
        scanner.reset();
        scanner = std::make_unique<CScannerSCSI>();
        scanner->SetInterface(transport.get());
        scanner->SetImageDescription(&description);
    }

    std::filesystem::path folder;
    std::unique_ptr<CFrameManager> frames;
    CImageDescription description;
    std::shared_ptr<CSimulatedFilmScanner> sim;
    std::shared_ptr<CSimulatedBus> bus;
    std::unique_ptr<CRecordingTransport> transport;
    std::unique_ptr<CScannerSCSI> scanner;
};

TEST_F(ScannerOptics, StepsOfModel12FrameOneAndTheStepChosenForAResolution) {
    Attach("Sindral 540");
    ASSERT_EQ(scanner->GetModel(), 12);
    const float steps[] = {3200.0f, 1600.0f, 3200.0f / 3.0f, 800.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(scanner->GetStepResolution(i, &description), steps[i]) << i;
    EXPECT_EQ(scanner->GetStepResolution(4, &description), 0.0f); // generation 2 has four steps
    EXPECT_EQ(scanner->GetStepCount(1, 255), 4);
    EXPECT_FLOAT_EQ(scanner->GetLowestResolution(), 800.0f);

    struct Case {
        std::uint16_t dpi;
        int divisor;
        float optical;
        float scale;
    } cases[] = {
        {1000, 3, 3200.0f / 3.0f, 0.9375f},
        {3200, 1, 3200.0f, 1.0f},
        {3190, 1, 3200.0f, 1.0f},       // 0.9969: within 1 % counts as exactly 1
        {1400, 2, 1600.0f, 0.875f},     // 1400 / 1.15 = 1217 is above 1066.67
        {900, 4, 800.0f, 1.125f},       // 900 / 1.15 = 782.6: the coarsest step does
        {6400, 1, 3200.0f, 2.0f},       // never finer than step 0
    };
    for (const Case& c : cases) {
        description.m_resolution = c.dpi;
        EXPECT_EQ(scanner->GetStepDivisor(false, &description), c.divisor) << c.dpi;
        EXPECT_FLOAT_EQ(scanner->GetOpticalResolution(), c.optical) << c.dpi;
        EXPECT_FLOAT_EQ(scanner->GetScaleFactor(), c.scale) << c.dpi;
    }
    EXPECT_EQ(scanner->GetStepDivisor(true, &description), 4);
}

TEST_F(ScannerOptics, StepsUsableFollowTheModelGroupsThresholds) {
    struct Case {
        const char* product;
        float x;
        int usable;
    } cases[] = {
        {"Sindral 540", 2899.5f, 4}, // 2899.5 + 0.5 reaches 2900
        {"Sindral 540", 2899.4f, 3},
        {"Sindral 540", 1499.0f, 1},
        {"Sindral 540", 1000.0f, 1}, // below every threshold: still one step
        {"Sindral 540", 0.0f, 4},    // no resolution: all steps
        {"Sindral N5", 2299.5f, 2},
        {"Sindral N5", 3100.0f, 4},
        {"Sindral 530", 100.0f, 4},  // model 11 keeps its steps
        {"Sindral 550", 100.0f, 4},  // model 9 too
    };
    for (const Case& c : cases) {
        Attach(c.product);
        EXPECT_EQ(scanner->GetStepsUsableAt(c.x), c.usable) << c.product << " " << c.x;
    }
}

TEST_F(ScannerOptics, ResolutionLimitOfALineStep) {
    Attach("Sindral 540");
    const CFrame* frame = frames->FindFrame(1, false);
    ASSERT_NE(frame, nullptr);
    const float floor = std::round(7992.0f * 2.54f / frames->GetModelExtraEntry(frame->fFrameClass));
    auto& probes = scanner->GetStepProbes();
    struct Case {
        int step;
        float probe;
        float limit;
    } cases[] = {
        {4, 2950.0f, 2950.0f}, // 50 above threshold 2900: the probe
        {4, 3000.0f, 3000.0f}, // 100 above: threshold / 10 x 10 + 100
        {4, 2900.0f, 3000.0f}, // not above
        {4, 0.0f, 3000.0f},
        {1, 0.0f, 1600.0f},
    };
    for (const Case& c : cases) {
        probes = {};
        probes[static_cast<std::size_t>(c.step - 1)] = c.probe;
        EXPECT_FLOAT_EQ(scanner->GetStepResolutionLimit(&description, c.step), std::max(c.limit, floor))
            << c.step << " " << c.probe;
    }
    // With service bit 0x8 the floor is the model table's lowest resolution of the class.
    serviceAccessBits = 0x8;
    probes = {};
    EXPECT_FLOAT_EQ(scanner->GetStepResolutionLimit(&description, 1),
                    std::max(1600.0f, GetScannerModelRow(12).minResolution[frame->fFrameClass]));
}

TEST_F(ScannerOptics, FrameWidthsLimitsAndEstimates) {
    Attach("Sindral 540");
    // A class the model lacks: no maximum width, and the minimum over 0.4 dpi.
    int missing = -1;
    for (int c = 0; c < 8 && missing < 0; ++c)
        if (GetScannerModelRow(12).maxResolution[c] == 0.0f)
            missing = c;
    ASSERT_GE(missing, 0);
    EXPECT_EQ(scanner->GetMaxFrameWidth(missing), 0.0f);
    EXPECT_FLOAT_EQ(scanner->GetMinFrameWidth(missing), 7992.0f * 2.54f / 0.4f);
    EXPECT_FLOAT_EQ(scanner->GetMinFrameWidth(0), 7992.0f * 2.54f / (GetScannerModelRow(12).maxResolution[0] + 0.4f));

    // Input lines: pixel height over the scale factor.
    description.m_resolution = 1000;
    description.m_cropTop = 0.0f;
    description.m_cropBottom = 2.54f;
    EXPECT_EQ(scanner->GetInputLineEstimate(), static_cast<std::uint32_t>(1000 / 0.9375f));
    // Generation 2, models 12/13: L = 3200 x 2.54 / (3 x 2.54), r = 3200 / 3.
    EXPECT_EQ(scanner->EstimateScanSeconds(&description, 0),
              static_cast<std::int32_t>(3200.0 / 3.0 * 0.00012 / 34.0 * (3200.0 / 3.0) + 13.0));

    // A model of width variant 0 never accepts a frame.
    Attach("Sindral Lumo");
    description.m_resolution = 1000;
    EXPECT_FALSE(scanner->CheckFrame(1000));
}

TEST_F(ScannerOptics, CheckFrameAcceptsResolutionsBetweenTheLimitsOfAStep) {
    Attach("Sindral 540");
    description.m_resolution = 1000;
    // x = 3199 (truncated), upper 3262; step 4 limit 3000: 800 x 4 = 3200 is accepted.
    EXPECT_TRUE(scanner->CheckFrame(800));
    // 3300 is above 1.02 x x at step 1 and every coarser product is higher still.
    EXPECT_FALSE(scanner->CheckFrame(3300));
}

} // namespace

namespace {

TEST_F(ScannerOptics, ColourOffsetAndRingFollowTheLineStep) {
    struct Case {
        const char* product;
        std::int16_t step;
        double lineScale;
        int offset;
        int ring;
    } cases[] = {
        {"Sindral 540", 4, 1.0, 3, 7},   // 7992 pixels: rows 12 lines apart
        {"Sindral 540", 1, 1.0, 12, 25},
        {"Sindral 540", 2, 5.0 / 3.0, 10, 21},
        {"Sindral 540", 3, 2.0, 8, 17},
    };
    for (const Case& c : cases) {
        Attach(c.product);
        scanner->SetLineStep(c.step);
        scanner->SetLineScale(c.lineScale);
        scanner->SetupColourOffset();
        EXPECT_EQ(scanner->GetColourOffset(), c.offset) << c.step;
        EXPECT_EQ(scanner->GetRingLines(), c.ring) << c.step;
        EXPECT_TRUE(scanner->AllocateRing());
    }
    // A line scale that would need more than the 50 ring buffers is refused.
    scanner->SetLineStep(1);
    scanner->SetLineScale(2.5);
    scanner->SetupColourOffset();
    EXPECT_FALSE(scanner->AllocateRing());
}

TEST_F(ScannerOptics, ScanWindowsOfBothGenerations) {
    Attach("Sindral 540");
    scanner->SetLineStep(2);
    scanner->SetupColourOffset(); // ring 13
    CScannerSCSI::SScanWindow w;
    w.firstPixel = 3676;
    w.firstLine = 10;
    w.width = 320;
    w.lines = 174;
    w.lineStep = 2;
    w.resolution = 3200.0f;
    w.drumPosition = 5;
    auto bytes = scanner->BuildWindow(w);
    ASSERT_EQ(bytes.size(), 68u);
    EXPECT_EQ(Hex(&bytes[6], 2), "3C 00");
    EXPECT_EQ(Hex(&bytes[10], 4), "00 24 F4 00");
    EXPECT_EQ(Hex(&bytes[14], 4), "5C 0E 00 00");
    EXPECT_EQ(Hex(&bytes[26], 4), "BC 00 00 00"); // 13 + 1 + 174
    EXPECT_EQ(bytes[48], 1);                            // not own type
    EXPECT_EQ(bytes[49], 2);
    EXPECT_EQ(Hex(&bytes[62], 4), "05 00 00 00"); // no 1300 taken on generation 2
    // Light mode -1 asks for the white lines' value.
    w.lightMode = -1;
    bytes = scanner->BuildWindow(w);
    EXPECT_EQ(Hex(&bytes[10], 4), "2C 39 18 00"); // 50 x 31750 = 1587500
    // A resolution value below 100 sends no window.
    w.lightMode = 0;
    w.resolution = 0.001f;
    const std::size_t before = sim->Received().size();
    EXPECT_THROW(scanner->SetWindow(w), std::runtime_error);
    EXPECT_EQ(sim->Received().size(), before);

    // Model 2: 84 bytes big-endian, 180 dark lines + 50 white lines at 52.
    Attach("Sindral Alto", "V3.0");
    sim->sensorByte = 0; // the 5984-pixel sensor
    scanner->SetInterface(transport.get());
    ASSERT_EQ(scanner->GetModel(), 2);
    CScannerSCSI::SScanWindow empty;
    empty.kind = 2;
    bytes = scanner->BuildWindow(empty);
    ASSERT_EQ(bytes.size(), 84u);
    EXPECT_EQ(Hex(&bytes[6], 2), "00 4C");
    EXPECT_EQ(Hex(&bytes[52], 2), "00 E6");
    EXPECT_EQ(Hex(&bytes[64], 4), "FF FF FA EC"); // drum 0 - 1300
    EXPECT_EQ(Hex(&bytes[70], 2), "00 02");
    EXPECT_EQ(bytes[77], 1);
}

TEST_F(ScannerOptics, ComposedLinesTakeTheirColourRowsFromTheRing) {
    // Model 9: its optics carry film strips on the strip transport.
    Attach("Sindral 550");
    scanner->SetLineStep(4); // offset 3, ring 7
    scanner->SetupColourOffset();
    ASSERT_TRUE(scanner->AllocateRing());
    // Ring line k holds 1000 x (k + 1) + sample index.
    for (std::uint32_t k = 0; k < 7; ++k)
        for (std::uint32_t i = 0; i < 12; ++i)
            scanner->GetRingLine(k)[i] = static_cast<std::uint16_t>(1000 * (k + 1) + i);
    scanner->SetScanGeometry(1, 4, 2, 0);
    scanner->SetInputLine(9); // red (9 + 6) mod 7 = 1, green 12 mod 7 = 5, blue 9 mod 7 = 2
    std::uint16_t line[6] = {};
    auto& gains = scanner->GetWhiteGains();
    gains.assign(12, CScannerSCSI::kUnityGain);
    scanner->ComposeLine(line);
    EXPECT_EQ(std::vector<std::uint16_t>(line, line + 6),
              (std::vector<std::uint16_t>{2003, 6004, 3005, 2006, 6007, 3008}));
    // Gains and the dark offset, clipped at 16383 above 16382; no overflow for big gains.
    gains[3] = 20000;
    gains[4] = 2000000000;
    scanner->SetDarkOffset(-3);
    scanner->ComposeLine(line);
    EXPECT_EQ(line[0], 4003);
    EXPECT_EQ(line[1], 16383);
    EXPECT_EQ(line[2], 3002);
    // The strip transport swaps red and blue.
    scanner->SetDarkOffset(0);
    gains.assign(12, CScannerSCSI::kUnityGain);
    scanner->SetFrameSetup(false, 5, 1000.0f);
    scanner->ComposeLine(line);
    EXPECT_EQ(line[0], 3003);
    EXPECT_EQ(line[2], 2005);
}

TEST_F(ScannerOptics, ReadScanDataBlocks) {
    Attach("Sindral 540");
    std::vector<std::uint16_t> data(3 * 10 * 2);
    const std::size_t before = sim->Received().size();
    scanner->ReadScanData(data.data(), 60, false, 0, 1, 2);
    ASSERT_GT(sim->Received().size(), before);
    const auto& cdb = sim->Received()[before].cdb;
    EXPECT_EQ(Hex(cdb.data(), cdb.size()), "28 00 01 00 02 01 00 00 78 00");
}

} // namespace
