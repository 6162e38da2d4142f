#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "color/ColorManager.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/ServiceLevel.h"
#include "core/StreamDirectMemory.h"
#include "devices/HWInterface.h"
#include "film/FilmRepair.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "pipeline/ImageDataPC.h"
#include "pipeline/LineHandler.h"
#include "scanner/ScannerSCSIPC.h"
#include "scanner/ScannerTIFF.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"
#include "testing/DeviceImageData.h"
#include "testing/HexText.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace {

using vantrel_testing::Hex;

class CShownMessages : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return std::to_string(section) + ":" + std::to_string(number);
    }
    int ShowError(const std::string& text) override {
        shown.push_back(text);
        return 0;
    }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
    std::vector<std::string> shown;
};

class CCancelAfter : public CProgress {
public:
    // Cancelled from the (asks + 1)th question on.
    explicit CCancelAfter(int asks) : fAsks(asks) {}
    bool IsCancelled() override { return ++fAsked > fAsks; }

private:
    int fAsks;
    int fAsked = 0;
};

class CScannerScanRunTestScanner : public CScannerSCSIPC {
public:
    using CScannerSCSIPC::CScannerSCSIPC;
    void SetProgress(CProgress* progress) { fProgress = progress; }
    void SetWindowGeometry(std::uint32_t windowStart, std::uint32_t scanPixels) {
        fWindowStart = windowStart;
        fScanPixels = scanPixels;
        fCalibrationPixels = scanPixels;
    }
    void SetOwnType(bool ownType) { fOwnTypeFrame = ownType; }
    // A frame set-up whose optical resolution is this (0: the frame's own).
    std::int16_t SetFocusForFrame(std::int32_t frame, std::int32_t variant, bool gearingOnly) override {
        const std::int16_t result = CScannerSCSIPC::SetFocusForFrame(frame, variant, gearingOnly);
        if (forcedResolution > 0.0f)
            fResolution = forcedResolution;
        return result;
    }
    float forcedResolution = 0.0f;
};

// A simulated scanner behind a transport, the built-in frames, a data folder and a debug
// manager for the debug keys.
struct ScanRun : ::testing::Test {
    ScanRun() {
        folder = std::filesystem::temp_directory_path() / ("vantrel-scanrun-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        CFileSpec prefs;
        prefs.SetPath(folder.string());
        frames = std::make_unique<CFrameManager>(prefs);
        SetFrameManager(frames.get());
        SetMessageFactory(&messages);
        SetDebugManager(&debug);
        ResetScanAbort();
        description.m_frame = 1;
        description.m_framePosition = 255;
        description.m_zoom = 100.0f;
        description.m_resizeLevel = 1;
    }
    ~ScanRun() override {
        scanner.reset();
        SetFrameManager(nullptr);
        SetMessageFactory(nullptr);
        SetDebugManager(nullptr);
        ResetScanAbort();
        std::filesystem::remove_all(folder);
    }
    void Attach(const std::string& product, const std::string& revision = "R123") {
        sim = std::make_shared<CSimulatedFilmScanner>("Quorax", product, revision);
        bus = std::make_shared<CSimulatedBus>();
        bus->Attach(CDeviceID(0, 3), sim);
        transport = std::make_unique<CRecordingTransport>(bus);
        transport->SetDeviceID(CDeviceID(0, 3));
        transport->SetConnected(true);
        Reattach();
    }
    // A new scanner object on the same simulated scanner.
    void Reattach() {
        scanner.reset();
        scanner = std::make_unique<CScannerScanRunTestScanner>(&clock);
        scanner->SetAllowedModels(0xFFFF);
        scanner->SetInterface(transport.get());
        scanner->SetImageDescription(&description);
        CFileSpec data;
        data.SetPath(folder.string());
        scanner->SetFolder(data);
    }
    // The commands with this opcode (and this byte 3 when given) since command `from`.
    std::vector<SSimCommand> Commands(std::uint8_t opcode, std::size_t from = 0, int byte3 = -1) const {
        std::vector<SSimCommand> found;
        const auto& received = sim->Received();
        for (std::size_t i = from; i < received.size(); ++i)
            if (received[i].cdb[0] == opcode && (byte3 < 0 || received[i].cdb[3] == byte3))
                found.push_back(received[i]);
        return found;
    }
    void SetIntegrationTime(std::uint32_t time) {
        std::vector<std::uint8_t> page = CSimulatedFilmScanner::Page(0x20, 25);
        for (int i = 0; i < 4; ++i)
            page[static_cast<std::size_t>(19 + i)] = static_cast<std::uint8_t>(time >> (8 * i));
        sim->pages[{0x20, 1}] = page;
    }

    std::filesystem::path folder;
    std::unique_ptr<CFrameManager> frames;
    CShownMessages messages;
    CDebugManager debug;
    CManualClock clock{1000};
    CImageDescription description;
    std::shared_ptr<CSimulatedFilmScanner> sim;
    std::shared_ptr<CSimulatedBus> bus;
    std::unique_ptr<CRecordingTransport> transport;
    std::unique_ptr<CScannerScanRunTestScanner> scanner;
};

// ---------------------------------------------------------------------------------------
// Exposure values, shutter

TEST_F(ScanRun, ExposureValuesAndTheirInverseAtLineStepOne) {
    Attach("Sindral 530");
    ASSERT_EQ(scanner->GetModel(), 11);
    struct Case {
        std::int32_t exposure;
        std::uint32_t time;
    };
    for (const Case& c : {Case{1, 8203}, Case{501, 135147}, Case{1001, 262091}, Case{1002, 2}, Case{2001, 2001}})
        EXPECT_EQ(scanner->ExposureToIntegrationTime(c.exposure, 1), c.time) << c.exposure;
    EXPECT_EQ(scanner->IntegrationTimeToExposure(135147, 1), 501);
    EXPECT_EQ(scanner->IntegrationTimeToExposure(8203, 1), 1);
    EXPECT_EQ(scanner->ExposureToIntegrationTime(1, 4), 3059u);

    Attach("Sindral 540");
    ASSERT_EQ(scanner->GetModel(), 12);
    EXPECT_EQ(scanner->ExposureToIntegrationTime(1001, 1), 157254u);
    EXPECT_EQ(scanner->IntegrationTimeToExposure(157254, 1), 1001);
}

TEST_F(ScanRun, ShutterCommandCarriesTheClosingPerColour) {
    Attach("Sindral 540");
    SetIntegrationTime(50000);
    const std::size_t from = sim->Received().size();
    scanner->SetShutter(50, 1);
    const auto sent = Commands(0xE4, from);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Hex(sent[0].cdb), "E4 00 00 00 01 00 00 00 0C 00");
    EXPECT_EQ(Hex(sent[0].dataOutBytes), "05 04 12 8A 05 04 22 8A 05 04 32 8A");
    scanner->SetShutter(0, 1);
    EXPECT_EQ(Hex(Commands(0xE4, from).back().dataOutBytes), "05 04 10 00 05 04 20 00 05 04 30 00");
}

// The light measurement ends, with the shutter open, on the integration time the model
// allows: the scanner's own time clamped into the model's range, or the forced one.
TEST_F(ScanRun, LightMeasurementLimitsTheIntegrationTimeToTheModelsRange) {
    struct Case {
        const char* product;
        std::uint32_t time;
        int forced; // -1: no "ForceIntegrationtime" key
        std::uint32_t exposure;
    };
    const Case cases[] = {
        {"Sindral 540", 30000, -1, 12000}, // above the maximum of 12000
        {"Sindral 540", 9000, -1, 0},      // within the range: no change
        {"Sindral 530", 30000, -1, 50000}, // below the minimum of 50000
        {"Sindral 530", 95000, -1, 90000},
        {"Sindral 540", 30000, 20000, 20000}, // the forced time is the maximum
        {"Sindral 540", 30000, 0, 0},         // a forced 0 leaves the time alone
    };
    for (const Case& c : cases) {
        Attach(c.product);
        SetIntegrationTime(c.time);
        if (c.forced >= 0)
            debug.SetKey(u"ForceIntegrationtime", c.forced, false);
        scanner->SetFocusForFrame(1, 255, false);
        scanner->SetLineStep(1);
        scanner->ReadIntegrationTime(true);
        std::uint32_t exposure = 77;
        EXPECT_EQ(scanner->MeasureLight(exposure, true, 0, false), 0) << c.product << " " << c.time;
        EXPECT_EQ(exposure, c.exposure) << c.product << " " << c.time << " " << c.forced;
        debug.RemoveKey(u"ForceIntegrationtime", false);
    }
}

// ---------------------------------------------------------------------------------------
// Dark calibration and tracking

TEST_F(ScanRun, DarkLevelsNoiseAndTheTooHighStatus) {
    Attach("Sindral 530");
    scanner->SetLineStep(2);
    scanner->SetWindowGeometry(12, 112);
    struct Case {
        std::uint16_t level;
        std::uint16_t status;
    };
    for (const Case& c : {Case{3, 0}, Case{800, 0}, Case{801, 2}, Case{2, 1}}) {
        sim->darkLevel = [&c](std::uint32_t, int) { return c.level; };
        sim->scanModes.push_back(0);
        std::uint16_t status = 99;
        ASSERT_EQ(scanner->CalibrateDark(&status), 0);
        EXPECT_EQ(status, c.status) << c.level;
        EXPECT_EQ(scanner->GetDarkLevels()[40], c.level);
        EXPECT_FLOAT_EQ(scanner->GetDarkNoise(), 0.0f);
    }
}

TEST_F(ScanRun, DarkNoiseOfAnAlternatingDarkAndTheDarkOffsetOfOldScanners) {
    Attach("Sindral Alto", "L3.5");
    ASSERT_EQ(scanner->GetModel(), 2);
    ASSERT_EQ(scanner->GetGeneration(), 1);
    scanner->SetLineStep(1);
    scanner->SetWindowGeometry(0, 100);
    // +1 and -1 around 300 from line to line: a variance of 1.
    // A window without dark lines of its own: the scanner's dark lines come first.
    sim->darkLines = 1000;
    scanner->SetScanWindow(0, 0, 0, 100, 100, 1, 0, 0);
    std::uint32_t* reads = &sim->linesRead;
    sim->darkLevel = [reads](std::uint32_t, int) { return static_cast<std::uint16_t>(*reads % 2 != 0 ? 301 : 299); };
    ASSERT_EQ(scanner->CalibrateDark(nullptr), 0);
    EXPECT_NEAR(scanner->GetDarkNoise(), 1.0f, 1e-4);
    EXPECT_FLOAT_EQ(scanner->GetNoiseFactor(), 13.0f);
    scanner->ComputeGains(-1, -1);
    EXPECT_EQ(scanner->GetDarkOffset(), 10);
    scanner->SetOwnType(true);
    scanner->ComputeGains(-1, -1);
    EXPECT_EQ(scanner->GetDarkOffset(), 5);
}

TEST_F(ScanRun, TenDarkLinesCountNoLineAndLeaveTheNoiseAtZero) {
    Attach("Sindral 530");
    debug.SetKey(u"DarkLineCount", 10, false);
    scanner->SetLineStep(2);
    scanner->SetWindowGeometry(12, 112);
    sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{900}; };
    sim->scanModes.push_back(0);
    std::uint16_t status = 99;
    ASSERT_EQ(scanner->CalibrateDark(&status), 0);
    EXPECT_EQ(status, 0); // no line counted: neither too low nor too high
    EXPECT_EQ(scanner->GetDarkLevels()[40], 0);
    EXPECT_FLOAT_EQ(scanner->GetDarkNoise(), 0.0f);
    EXPECT_EQ(Commands(0x28).size(), 10u);
}

TEST_F(ScanRun, DarkTrackingFollowsARisingDarkAfterTenLines) {
    Attach("Sindral 530");
    scanner->SetLineStep(2);
    scanner->SetWindowGeometry(12, 20);
    scanner->SetDarkTrackingArmed(true);
    ASSERT_TRUE(scanner->IsDarkTrackingActive());
    // Calibrated dark 100 everywhere; zone A at 100, zone B 20 above it.
    scanner->GetDarkLevels().assign(60, 100);
    scanner->SetDarkReference({100, 100, 100}, {20, 20, 20});
    scanner->ResetDarkTracking();
    std::vector<std::uint16_t> line(60);
    for (std::uint32_t k = 0; k < 14; ++k) {
        // The dark of raw line k is 100 + k, in the zones and in the image.
        const std::uint16_t dark = static_cast<std::uint16_t>(100 + k);
        for (std::size_t p = 0; p < 20; ++p)
            for (std::size_t c = 0; c < 3; ++c)
                line[3 * p + c] = static_cast<std::uint16_t>(p < 3 ? dark : (p < 10 ? dark + 20 : 5000 + dark));
        scanner->TrackDarkLine(line.data());
        scanner->SubtractDark(line.data(), 20);
        // Up to ten tracked lines the calibrated dark is taken off; then the fitted one,
        // one line ahead: dark + k + 1.
        const std::uint16_t expected = static_cast<std::uint16_t>(k < 10 ? 5000 + k : 4999);
        EXPECT_EQ(line[3 * 15], expected) << k;
        EXPECT_EQ(line[3 * 15 + 2], expected) << k;
    }
    scanner->SetLineStep(3);
    EXPECT_FALSE(scanner->IsDarkTrackingActive());
}

// ---------------------------------------------------------------------------------------
// Stored white tables

TEST_F(ScanRun, StoredTablesPackTenBitsOnModel9AndSixteenBitsElsewhere) {
    Attach("Sindral 550");
    ASSERT_EQ(scanner->GetModel(), 9);
    std::vector<std::uint16_t> values(scanner->GetStoredTableValues(), 0);
    values[0] = 16383;
    values[1] = 16;
    values[2] = 0;
    values[3] = 8192;
    std::vector<std::uint8_t> image = scanner->PackStoredTable(values);
    EXPECT_EQ(image.size(), 3u + 62625u);
    EXPECT_EQ(Hex(image, 0, 8), "05 3F F0 FF C0 10 02 00");
    std::vector<std::uint16_t> back;
    ASSERT_TRUE(scanner->UnpackStoredTable(image, back));
    EXPECT_EQ(back[0], 16368);
    EXPECT_EQ(back[1], 16);
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(back[3], 8192);
    image.pop_back();
    EXPECT_FALSE(scanner->UnpackStoredTable(image, back)); // short
    image.push_back(0);
    image[0] = 6;
    EXPECT_FALSE(scanner->UnpackStoredTable(image, back)); // unknown format

    Attach("Sindral 540");
    values.assign(scanner->GetStoredTableValues(), 0);
    values[1] = 0x1234;
    image = scanner->PackStoredTable(values);
    EXPECT_EQ(image.size(), 3u + 100200u);
    EXPECT_EQ(Hex(image, 0, 7), "05 3F F0 00 00 34 12");
}

TEST_F(ScanRun, StoredTablesSaveToScannerMemoryAndTextAndLoadBack) {
    Attach("Sindral 540");
    auto& tables = scanner->GetStoredTableData();
    for (std::size_t t = 0; t < 3; ++t)
        tables[t].assign(scanner->GetStoredTableValues(), static_cast<std::uint16_t>(1000 * (t + 1)));
    tables[0][5] = 12345;
    scanner->SaveStoredTables(0, false);
    // Generation 2: two tables (optics kind 0) with a header of length and byte sum.
    ASSERT_EQ(sim->sent.count(0x81), 1u);
    ASSERT_EQ(sim->sent.count(0x82), 1u);
    EXPECT_EQ(sim->sent.count(0x83), 0u);
    const std::vector<std::uint8_t>& header = sim->sent[112];
    ASSERT_EQ(header.size(), 16u);
    EXPECT_EQ(Hex(header, 0, 4), "6B 87 01 00"); // 100203 bytes
    EXPECT_EQ(sim->sent[0x81].size(), 100203u);
    const auto sends = Commands(0x2A);
    EXPECT_EQ(Hex(sends[1].cdb), "2A 00 81 00 00 01 00 10 00 00");
    // The text file holds the format, the values and the light bytes.
    std::ifstream text(folder / "White Calibration");
    ASSERT_TRUE(text.good());
    int format = 0, first = 0, second = 0;
    text >> format >> first >> second;
    EXPECT_EQ(format, 5);
    EXPECT_EQ(first, 1000);

    // Loading: scanner memory first, each table read back in two parts.
    const std::size_t half = (100200 + 6) / 4 * 2;
    for (std::uint8_t type : {std::uint8_t{0x81}, std::uint8_t{0x82}}) {
        sim->dataTypes[type] = sim->sent[type];
        sim->dataTypes[static_cast<std::uint8_t>(type + 16)] =
            std::vector<std::uint8_t>(sim->sent[type].begin() + static_cast<std::ptrdiff_t>(half), sim->sent[type].end());
    }
    std::filesystem::remove(folder / "White Calibration");
    Reattach();
    EXPECT_EQ(scanner->LoadStoredTables(0), 0);
    ASSERT_TRUE(scanner->AreTablesLoaded());
    EXPECT_EQ(scanner->GetStoredTableData()[0][5], 12345);
    EXPECT_EQ(scanner->GetStoredTableData()[1][7], 2000);
    // Then the text file.
    scanner->SaveStoredTables(0, true);
    sim->dataTypes.clear();
    Reattach();
    EXPECT_EQ(scanner->LoadStoredTables(0), 0);
    ASSERT_TRUE(scanner->AreTablesLoaded());
    EXPECT_EQ(scanner->GetStoredTableData()[0][5], 12345);
    EXPECT_EQ(scanner->GetStoredTableData()[1][0], 2000);
}

TEST_F(ScanRun, DamagedOrMissingTableFilesLoadNothing) {
    Attach("Sindral 540");
    EXPECT_EQ(scanner->LoadStoredTables(0), -1);
    for (const char* content : {"5\n1 2 3\n", "9\n", "abc", ""}) {
        std::ofstream(folder / "White Calibration") << content;
        Attach("Sindral 540");
        EXPECT_EQ(scanner->LoadStoredTables(0), 0) << content;
        EXPECT_FALSE(scanner->AreTablesLoaded()) << content;
    }
    // Only the other set's file: it is loaded and names its own set.
    std::filesystem::remove(folder / "White Calibration");
    Attach("Sindral 540");
    for (auto& table : scanner->GetStoredTableData())
        table.assign(scanner->GetStoredTableValues(), 7);
    {
        std::string body = "2\n";
        for (int t = 0; t < 3; ++t)
            for (std::uint32_t i = 0; i < scanner->GetStoredTableValues(); ++i)
                body += "7 ";
        std::ofstream(folder / "White Calibration Glass") << body;
    }
    Attach("Sindral 540");
    EXPECT_EQ(scanner->LoadStoredTables(0), 0);
    EXPECT_TRUE(scanner->AreTablesLoaded());
    EXPECT_EQ(scanner->GetLoadedTableSet(), 1);
    EXPECT_EQ(scanner->GetTableLight()[0], 0); // format 2 keeps no light bytes
    // An own-type frame without valid tables has no white: 5.
    Attach("Sindral 540");
    std::ofstream(folder / "White Calibration Glass") << "5\n1 2 3\n";
    scanner->SetOwnType(true);
    EXPECT_EQ(scanner->CalibrateWhite(0), 5);
    // Without a data folder nothing is read or written.
    Attach("Sindral 540");
    scanner->SetFolder(CFileSpec());
    EXPECT_EQ(scanner->LoadStoredTables(0), -1);
    scanner->SaveStoredTables(1, false);
    EXPECT_FALSE(std::filesystem::exists(folder / "White Calibration"));
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------
// Whole scans from the simulated scanner

struct WholeScan : ScanRun {
    // Model 11 (reversed optics, generation 2) with flat levels: dark 400, white 12000.
    void AttachModel11() {
        Attach("Sindral 530");
        ASSERT_EQ(scanner->GetModel(), 11);
        ASSERT_TRUE(scanner->IsLineReversed());
        SetIntegrationTime(50000);
        sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{400}; };
        sim->whiteLevel = [](std::uint32_t, int) { return std::uint16_t{12000}; };
        sim->filmLevel = [](std::uint32_t, std::uint32_t) { return std::uint16_t{6200}; };
    }
    // Every line until the end: the lines and their sample counts.
    std::vector<std::vector<std::uint16_t>> ReadAll(std::uint16_t& last) {
        std::vector<std::vector<std::uint16_t>> lines;
        std::vector<std::uint16_t> buffer(3 * 9000);
        for (int guard = 0; guard < 100000; ++guard) {
            std::uint32_t count = 0;
            last = scanner->ReadLine(buffer.data(), count);
            if (last != 0)
                break;
            lines.emplace_back(buffer.begin(), buffer.begin() + count);
        }
        return lines;
    }
    void FinalScanDescription() {
        description.m_resolution = 1600;
        description.m_zoom = 100.0f;
        description.m_cropLeft = 0.0f;
        description.m_cropRight = 0.508f;
        description.m_cropTop = 1.0f;
        description.m_cropBottom = 1.254f;
    }
    // Scans through the image data of the device, on the test's transport, into a 16-bit RGB
    // file of the test folder: the scan's status.
    int ScanIntoFile(std::unique_ptr<CScannerScanRunTestScanner> device, const char* name) {
        device->SetAllowedModels(0xFFFF);
        device->SetInterface(transport.get());
        CDeviceImageData data(device.release());
        data.m_imageDescription = description;
        data.m_record.m_mode = eColorModeRGB16;
        data.PrepareCorrection();
        SetFileSpecSeparator('/');
        CFileSpec file;
        file.SetPath(folder.string());
        file.SetName(name);
        return data.ScanToFile(file);
    }
};

TEST_F(WholeScan, PreviewRunsAtLineStepFourThroughTheResampler) {
    AttachModel11();
    const CScanSpec spec = scanner->MakePreviewSpec(300000);
    EXPECT_EQ(spec.GetReference(), 443u);
    EXPECT_EQ(spec.GetWidth(), 443u);
    EXPECT_EQ(spec.GetHeight(), 450u);
    CScanSpec request = spec;
    ASSERT_EQ(scanner->StartScan(&description, true, nullptr, 0, 0, &request, false, 0), 0);
    EXPECT_EQ(scanner->GetLineStep(), 4);
    std::uint16_t last = 0;
    const auto lines = ReadAll(last);
    EXPECT_EQ(last, CScanner::kEndOfData);
    ASSERT_EQ(lines.size(), 450u);
    EXPECT_EQ(lines.front().size(), 3u * 443u);
    EXPECT_FALSE(scanner->IsScanRunning());
}

// The front button of a scanner that has one stops a running scan, as a cancel does; the
// scanner without a button is never asked and scans to the end.
TEST_F(WholeScan, TheFrontButtonStopsARunningScan) {
    struct Case {
        const char* product;
        bool hasButton;
    } cases[] = {{"Sindral N5", true}, {"Sindral 530", false}};
    for (const Case& c : cases) {
        Attach(c.product);
        SetIntegrationTime(50000);
        ResetScanAbort();
        CScanSpec request = scanner->MakePreviewSpec(300000);
        ASSERT_EQ(scanner->StartScan(&description, true, nullptr, 0, 0, &request, false, 0), 0) << c.product;
        std::vector<std::uint16_t> buffer(3 * 9000);
        std::uint32_t count = 0;
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(scanner->ReadLine(buffer.data(), count), 0) << c.product << " line " << i;
        const std::size_t queries = Commands(0xD3).size();
        EXPECT_EQ(queries > 0, c.hasButton) << c.product;
        sim->buttonPressed = true;
        std::uint16_t status = 0;
        int delivered = 0;
        for (; delivered < 1000 && status == 0; ++delivered)
            status = scanner->ReadLine(buffer.data(), count);
        if (c.hasButton) {
            // The button is asked once the transport has no read out: the scan stops before
            // its last line, with the abort flag set.
            EXPECT_EQ(status, 1) << c.product;
            EXPECT_LT(5u + static_cast<unsigned>(delivered), scanner->GetLineCount());
            EXPECT_TRUE(IsScanAborted());
        } else {
            EXPECT_EQ(status, CScanner::kEndOfData) << c.product;
            EXPECT_EQ(Commands(0xD3).size(), 0u) << c.product;
        }
        scanner->EndScan();
        sim->buttonPressed = false;
        ResetScanAbort();
    }
}

TEST_F(WholeScan, FinalScanCalibratesAndDeliversCalibratedLines) {
    AttachModel11();
    FinalScanDescription();
    ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    EXPECT_EQ(scanner->GetLineStep(), 2);
    const std::vector<std::uint8_t>& window = sim->window;
    ASSERT_EQ(window.size(), 68u);
    EXPECT_EQ(Hex(window, 10, 4), "00 24 F4 00");
    EXPECT_EQ(scanner->GetFirstColumn(), 3676u);
    EXPECT_EQ(scanner->GetInputWidth(), 320u);
    EXPECT_EQ(window[26] | (window[27] << 8), 174);
    std::uint16_t last = 0;
    const auto lines = ReadAll(last);
    EXPECT_EQ(last, CScanner::kEndOfData);
    ASSERT_EQ(lines.size(), 160u);
    EXPECT_EQ(lines.front().size(), 3u * 320u);
    // (6200 - 400) x trunc(17406 x 10000 / 11600) / 10000 + 35
    EXPECT_EQ(lines[5][0], 8737);
    EXPECT_EQ(lines[159][3 * 319 + 2], 8737);
}

// A stopped scan marks the scanner for a home move: the next scan starts with the home flag
// (SCAN flags 0) instead of 8. Beginning a focus calibration clears the mark.
TEST_F(WholeScan, AStoppedScanStartsTheNextWithAHomeMoveUnlessAFocusCalibrationBegan) {
    struct Case {
        bool focusCalibration;
        std::uint8_t flags;
    } cases[] = {{false, 0}, {true, 8}};
    for (const Case& c : cases) {
        AttachModel11();
        FinalScanDescription();
        scanner->AbortScan();
        if (c.focusCalibration) {
            scanner->BeginFocusCalibration();
            scanner->EndScan();
        }
        const std::size_t from = sim->Received().size();
        ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
        const auto scans = Commands(0x1B, from);
        ASSERT_FALSE(scans.empty());
        EXPECT_EQ(scans.back().cdb[2], c.flags) << c.focusCalibration;
        scanner->EndScan();
        // The mark lasts for one start only.
        const std::size_t again = sim->Received().size();
        ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
        EXPECT_EQ(Commands(0x1B, again).back().cdb[2], 8);
        scanner->EndScan();
    }
}

TEST_F(WholeScan, ReversedPixelsClippingAndASecondScanReusingTheWhiteCalibration) {
    AttachModel11();
    FinalScanDescription();
    // Sensor pixel 3995 is opaque, 3994 open, the rest film; the lamp settles for six lines.
    sim->filmLevel = [](std::uint32_t pixel, std::uint32_t) {
        return std::uint16_t{pixel == 3995 ? std::uint16_t{400} : (pixel == 3994 ? std::uint16_t{12000} : std::uint16_t{6200})};
    };
    sim->whiteSettleLines = 6;
    ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    std::uint16_t last = 0;
    const auto first = ReadAll(last);
    ASSERT_EQ(first.size(), 160u);
    for (const auto& line : first) {
        EXPECT_EQ(line[0], 35);    // opaque: the dark offset
        EXPECT_EQ(line[3], 16383); // open: clipped
        EXPECT_EQ(line[6], 8737);
        EXPECT_EQ(line[3 * 319 + 1], 8737);
    }
    const std::size_t from = sim->Received().size();
    ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    const auto second = ReadAll(last);
    EXPECT_EQ(last, CScanner::kEndOfData);
    EXPECT_TRUE(Commands(0xF0, from, 0).empty());
    EXPECT_TRUE(Commands(0xF0, from, 1).empty());
    EXPECT_EQ(second, first);
}

TEST_F(WholeScan, DarkTooHighRetriesOnceThenWarnsAndScansOn) {
    AttachModel11();
    FinalScanDescription();
    sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{801}; };
    sim->filmLevel = [](std::uint32_t, std::uint32_t) { return std::uint16_t{6200}; };
    ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    const auto moves = Commands(0xE0);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(Hex(moves[0].cdb), "E0 00 05 01 00 00 00 00 04 00");
    const auto black = Commands(0xF0, 0, 0);
    ASSERT_GE(black.size(), 2u);
    EXPECT_EQ(Hex(black.back().cdb), "F0 00 01 00 01 01 00 00 02 00");
    EXPECT_EQ(std::count(messages.shown.begin(), messages.shown.end(), "Dark calibration values too high!"), 1);
    std::uint16_t last = 0;
    EXPECT_EQ(ReadAll(last).size(), 160u);
    EXPECT_EQ(last, CScanner::kEndOfData);
}

// Dark levels too low: the second measurement follows without a drum move, and only the
// program's debug mode says so; the scan goes on with the measured levels either way.
TEST_F(WholeScan, DarkTooLowRetriesAndWarnsOnlyInDebugMode) {
    for (const bool debugMode : {false, true}) {
        AttachModel11();
        FinalScanDescription();
        sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{2}; };
        messages.shown.clear();
        SetDebugMode(debugMode);
        const std::size_t from = sim->Received().size();
        const std::uint16_t started = scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0);
        SetDebugMode(false);
        ASSERT_EQ(started, 0) << debugMode;
        EXPECT_TRUE(Commands(0xE0, from).empty()) << "no drum move for values too low";
        const auto black = Commands(0xF0, from, 0);
        ASSERT_GE(black.size(), 2u);
        EXPECT_EQ(Hex(black.back().cdb), "F0 00 01 00 01 01 00 00 02 00");
        EXPECT_EQ(std::count(messages.shown.begin(), messages.shown.end(), "Dark calibration values too low!"),
                  debugMode ? 1 : 0);
        std::uint16_t last = 0;
        EXPECT_EQ(ReadAll(last).size(), 160u);
        EXPECT_EQ(last, CScanner::kEndOfData);
    }
}

// The scan window's resolution value carries the drum gearing of the debug key: a value
// between 0.4 and 2 as it is, one below 0.1 as 1.2939, any other none.
TEST_F(WholeScan, TheWindowsResolutionTakesTheDrumGearing) {
    auto windowResolution = [&](double key) {
        AttachModel11();
        FinalScanDescription();
        if (key >= 0.0)
            debug.SetKey(u"DrumGearing", key, false);
        EXPECT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0) << key;
        debug.RemoveKey(u"DrumGearing", false);
        const std::vector<std::uint8_t>& w = sim->window;
        const std::uint32_t r = w.size() >= 14 ? w[10] | (w[11] << 8) | (w[12] << 16) | (std::uint32_t{w[13]} << 24) : 0;
        scanner->EndScan();
        return r;
    };
    const std::uint32_t plain = windowResolution(-1.0);
    ASSERT_EQ(plain, 16000000u);
    EXPECT_EQ(windowResolution(1.5), 24000000u);
    EXPECT_EQ(windowResolution(3.0), plain);
    EXPECT_EQ(windowResolution(0.2), plain);
    EXPECT_EQ(windowResolution(0.05), static_cast<std::uint32_t>(std::lround(16000000 * 1.2939)));
}

// While the block reader's next block is still being read, the lines of its current block
// are ready; once they are used up nothing is ready until the block has come in, and the
// lines after the input has ended need no read.
TEST_F(WholeScan, DataIsReadyFromTheBlockReaderWhileItsNextBlockIsStillOut) {
    AttachModel11();
    FinalScanDescription();
    ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    std::vector<std::uint16_t> buffer(3 * 9000);
    std::uint32_t count = 0;
    ASSERT_EQ(scanner->ReadLine(buffer.data(), count), 0);
    transport->SetHoldCompletions(true);
    int whileHeld = 0;
    for (; whileHeld < 1000 && scanner->CheckDataReady(0); ++whileHeld)
        ASSERT_EQ(scanner->ReadLine(buffer.data(), count), 0);
    EXPECT_GT(whileHeld, 0) << "the current block's lines were not ready";
    EXPECT_LT(whileHeld, 1000) << "lines were ready that were not read yet";
    EXPECT_FALSE(scanner->CheckDataReady(0));
    transport->SetHoldCompletions(false);
    std::uint16_t last = 0;
    int lines = 1 + whileHeld;
    for (int guard = 0; guard < 100000; ++guard) {
        ASSERT_TRUE(scanner->CheckDataReady(0)) << "after line " << lines;
        last = scanner->ReadLine(buffer.data(), count);
        if (last != 0)
            break;
        ++lines;
    }
    EXPECT_EQ(last, CScanner::kEndOfData);
    EXPECT_EQ(lines, 160);
}

TEST_F(WholeScan, RefusedStarts) {
    struct Case {
        const char* what;
        float resolution;
        float cropBottom;
        std::uint32_t integrationTime;
        std::uint16_t status;
    } cases[] = {
        {"window resolution below 100", 0.0001f, 1.254f, 50000, 1},
        {"65501 input lines", 0.0f, 1.0f + 2.54f * 65501.0f / 1600.0f, 50000, 21},
        {"65500 input lines", 0.0f, 1.0f + 2.54f * 65500.0f / 1600.0f, 50000, 0},
        {"a line scale beyond the ring", 0.0f, 1.254f, 1, 1},
    };
    for (const Case& c : cases) {
        AttachModel11();
        FinalScanDescription();
        description.m_cropBottom = c.cropBottom;
        scanner->forcedResolution = c.resolution;
        SetIntegrationTime(c.integrationTime);
        EXPECT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), c.status)
            << c.what;
        scanner->EndScan();
    }
    EXPECT_EQ(std::count(messages.shown.begin(), messages.shown.end(), "SetWindow - dpi too low"), 1);
}

// A file opened as the current source makes the frame manager judge frames for the file;
// a scan of the device afterwards judges them for the device again, instead of refusing its
// frame as the wrong holder (10).
TEST_F(WholeScan, AScanAfterAFileSourceJudgesTheFramesForTheScanner) {
    AttachModel11();
    FinalScanDescription();
    CScannerTIFF file(&description);
    frames->SetScanner(&file);
    ASSERT_FALSE(frames->IsFrameAvailable(1)) << "the file source accepts the scanner's frame";
    EXPECT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    EXPECT_EQ(frames->GetScanner(), scanner.get());
    EXPECT_EQ(description.m_frame, 1u);
    scanner->EndScan();
}

TEST_F(WholeScan, ScanLinesThroughTheChainIntoAMemoryStreamAndAFile) {
    AttachModel11();
    FinalScanDescription();
    // The RGB16 output handler, unconverted: four times the 14-bit samples, in the
    // stream's byte order.
    std::vector<std::uint8_t> memory(320 * 6 * 160);
    CStreamDirectMemory stream(memory.data(), static_cast<int>(memory.size()));
    CRGB16LineHandler handler;
    handler.SetConvert(false);
    handler.Setup(nullptr, 320, &stream);
    ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    std::vector<std::uint16_t> line(3 * 320);
    int lines = 0;
    for (std::uint32_t count = 0; scanner->ReadLine(line.data(), count) == 0; count = 0, ++lines)
        handler.HandleLine(line.data());
    EXPECT_EQ(lines, 160);
    EXPECT_EQ(stream.GetPosition(), static_cast<int>(memory.size()));
    const auto sample = [&](std::size_t index) {
        return stream.IsBigEndian() ? (memory[2 * index] << 8) | memory[2 * index + 1]
                                    : memory[2 * index] | (memory[2 * index + 1] << 8);
    };
    EXPECT_EQ(sample(0), 34948);
    EXPECT_EQ(sample(3 * 320 * 160 - 1), 34948);

    // The whole run into a TIFF file.
    EXPECT_EQ(ScanIntoFile(std::make_unique<CScannerScanRunTestScanner>(&clock), "scan.tif"), 0);
    ASSERT_TRUE(std::filesystem::exists(folder / "scan.tif"));
    EXPECT_GT(std::filesystem::file_size(folder / "scan.tif"), 320u * 160u * 6u);
    if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tiffinfo is not installed";
    const std::string command = "tiffinfo " + (folder / "scan.tif").string() + " 2>&1";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    EXPECT_NE(text.find("Image Width: 320 Image Length: 160"), std::string::npos) << text;
    EXPECT_NE(text.find("Bits/Sample: 16"), std::string::npos) << text;
}

// A scanner taken away during a scan (the device list detaches its transport) delivers no
// further line: the image data's scan into a file ends with the unavailable scanner's status
// instead of writing the line buffer's old contents as scanned lines and reporting success.
TEST_F(WholeScan, AScannerDetachedDuringAScanEndsItAsUnavailable) {
    AttachModel11();
    FinalScanDescription();
    class CDetachingScanner : public CScannerScanRunTestScanner {
    public:
        using CScannerScanRunTestScanner::CScannerScanRunTestScanner;
        std::uint16_t ReadLine(std::uint16_t* destination, std::uint32_t& sampleCount) override {
            if (++calls == 20)
                SetInterface(nullptr);
            const std::uint16_t status = CScannerScanRunTestScanner::ReadLine(destination, sampleCount);
            if (status == 0 && calls >= 20)
                ++afterDetach;
            return status;
        }
        int calls = 0;
        int afterDetach = 0;
    };
    auto owned = std::make_unique<CDetachingScanner>(&clock);
    CDetachingScanner* device = owned.get();
    EXPECT_EQ(ScanIntoFile(std::move(owned), "detached.tif"), CScannerSCSI::kStatusUnavailable);
    EXPECT_GE(device->calls, 20);
    EXPECT_EQ(device->afterDetach, 0) << "lines were delivered by a detached scanner";
}

// ---------------------------------------------------------------------------------------
// Short calibrations, white line counts, smoothness and the CCD centre

TEST_F(WholeScan, QuickCalibrationMeasuresOneWhiteAndOneDarkLineAndIsKept) {
    AttachModel11();
    scanner->SetFocusForFrame(1, 255, false);
    scanner->SetLineStep(4);
    ASSERT_EQ(scanner->QuickCalibrate(), 0);
    EXPECT_FLOAT_EQ(scanner->GetWhiteMeans()[1], 12000.0f);
    EXPECT_NEAR(scanner->GetGainAverages()[0], 1.7406e8 / 12000.0, 0.01);
    EXPECT_EQ(scanner->GetDarkReferenceLevel(), 400);
    EXPECT_EQ(scanner->GetCalibrationRecord().integrationTime, 50000u);
    EXPECT_FALSE(scanner->GetCalibrationRecord().calibrated);
    // The same model and resolution keep it: no scan mode is sent again.
    const std::size_t from = sim->Received().size();
    ASSERT_EQ(scanner->QuickCalibrate(), 0);
    EXPECT_TRUE(Commands(0xF0, from, 0).empty());

    // A black white line gives the neutral gain instead of dividing by zero.
    AttachModel11();
    sim->whiteLevel = [](std::uint32_t, int) { return std::uint16_t{0}; };
    scanner->SetFocusForFrame(1, 255, false);
    scanner->SetLineStep(4);
    ASSERT_EQ(scanner->QuickCalibrate(), 0);
    EXPECT_FLOAT_EQ(scanner->GetGainAverages()[1], 10000.0f);
}

// Each quick calibration first recalibrates the front-end offsets when they are due: the
// interval is 1, 2, 4, 8 and then 15 hours of 3600 ticks of 17 ms, and a kept calibration
// sends nothing else, so every black-calibration mode seen here is a recalibration.
TEST_F(WholeScan, QuickCalibrationRecalibratesTheOffsetsAtDoublingIntervals) {
    AttachModel11();
    scanner->SetFocusForFrame(1, 255, false);
    scanner->SetLineStep(4);
    ASSERT_EQ(scanner->QuickCalibrate(), 0);
    EXPECT_TRUE(scanner->HasFreshOffsets());
    scanner->SetFreshOffsets(false);
    for (const std::uint32_t hours : {1u, 2u, 4u, 8u, 15u, 15u}) {
        clock.Advance(hours * 3600u * 17u - 2000u);
        std::size_t from = sim->Received().size();
        ASSERT_EQ(scanner->QuickCalibrate(), 0);
        EXPECT_TRUE(Commands(0xF0, from, 0).empty()) << hours;
        EXPECT_FALSE(scanner->HasFreshOffsets()) << hours;
        clock.Advance(4000u);
        from = sim->Received().size();
        ASSERT_EQ(scanner->QuickCalibrate(), 0);
        EXPECT_EQ(Commands(0xF0, from, 0).size(), 1u) << hours;
        EXPECT_TRUE(scanner->HasFreshOffsets()) << hours;
        scanner->SetFreshOffsets(false);
    }
    // With "ReuseBlackOffset" the due recalibration is skipped.
    debug.SetKey(u"ReuseBlackOffset", 1, false);
    clock.Advance(16u * 3600u * 17u);
    const std::size_t from = sim->Received().size();
    ASSERT_EQ(scanner->QuickCalibrate(), 0);
    EXPECT_TRUE(Commands(0xF0, from, 0).empty());
    debug.RemoveKey(u"ReuseBlackOffset", false);
}

TEST_F(WholeScan, CalibrationForAFrameGivesGainsOverTheWholeLine) {
    AttachModel11();
    ASSERT_EQ(scanner->CalibrateForFrame(-1, 0), 0);
    EXPECT_EQ(scanner->GetLineStep(), 4);
    // 17406 x 10000 / (12000 - 400), truncated; the lead-in pixels keep the neutral gain.
    const std::vector<std::int32_t>& gains = scanner->GetWhiteGains();
    const std::size_t leadIn = 24 / 4;
    EXPECT_EQ(gains[3 * (leadIn + 100)], 15005);
    EXPECT_EQ(gains[3 * (leadIn + 1000) + 2], 15005);
    EXPECT_EQ(scanner->GetDarkLevels()[3 * (leadIn + 5)], 400);
}

// The strip transport is in use exactly while the frame set-up is a film strip frame (class
// 5) on a scanner whose optics carry strips (kind 2): the set-up of the description's frame
// switches it, and with it the film motor (8 for 1) and the window's strip flag.
TEST_F(ScanRun, AStripFrameSetUpPutsTheStripTransportInUse) {
    std::int32_t stripFrame = -1;
    for (std::int32_t id = 1; id < 1000 && stripFrame < 0; ++id)
        if (const CFrame* frame = frames->FindFrame(id, false); frame != nullptr && frame->fFrameClass == 5 &&
                                                              !frame->fOwnType)
            stripFrame = id;
    ASSERT_GE(stripFrame, 0) << "no film strip frame among the built-in frames";
    struct Case {
        const char* model;
        std::int32_t frame;
        bool strip;
    } cases[] = {{"Sindral 550", stripFrame, true}, {"Sindral 550", 1, false}, {"Sindral 540", stripFrame, false}};
    for (const Case& c : cases) {
        Attach(c.model);
        sim->motorPositions[1] = 0;
        sim->motorPositions[8] = 0;
        scanner->SetFocusForFrame(c.frame, 255, false);
        EXPECT_EQ(scanner->IsStripTransportActive(), c.strip) << c.model << " frame " << c.frame;
        scanner->MoveMotor(1, 4321, 1, 0);
        EXPECT_EQ(sim->motorPositions[c.strip ? 8 : 1], 4321) << c.model << " frame " << c.frame;
        const auto window = scanner->BuildWindow(CScannerSCSI::SScanWindow{
            0, 0, 10, 1, 1, 0, 0, 0, 1000.0f, false, scanner->IsStripTransportActive(), 2, 0, 0});
        ASSERT_EQ(window.size(), 68u);
        EXPECT_EQ(window[66], c.strip ? 1 : 0) << c.model << " frame " << c.frame;
    }
}

// 100 white lines only where the calibration keeps the ten largest samples: a frame of its
// own type or a scanner of the other optics averages 50.
TEST_F(ScanRun, WhiteLineCountsOfSixOrLessAreRefused) {
    struct Case {
        const char* model;
        int key;
        bool strip;
        bool ownType;
        std::int32_t count;
    };
    for (const Case& c : {Case{"Sindral 550", 0, false, false, 50}, Case{"Sindral 550", 0, true, false, 100},
                          Case{"Sindral 550", 0, true, true, 50}, Case{"Sindral 530", 0, true, false, 50},
                          Case{"Sindral 550", 6, false, false, 50}, Case{"Sindral 550", 7, false, false, 7},
                          Case{"Sindral 550", 200, true, false, 200}}) {
        Attach(c.model);
        if (c.key > 0)
            debug.SetKey(u"WhiteLineCount", c.key, false);
        else
            debug.RemoveKey(u"WhiteLineCount", false);
        scanner->SetFrameSetup(c.ownType, c.strip ? 5 : 0, 1000.0f);
        EXPECT_EQ(scanner->GetWhiteLineCount(), c.count) << c.model << " " << c.key << " " << c.strip;
    }
}

TEST_F(ScanRun, WhiteSmoothnessFailsOnAStepBetweenNeighbouringWindows) {
    Attach("Sindral 530");
    scanner->SetLineStep(2);
    scanner->SetWindowGeometry(12, 412);
    std::vector<float>& white = scanner->GetWhiteLevels();
    white.assign(3 * 412, 12000.0f);
    EXPECT_TRUE(scanner->CheckWhiteSmoothness());
    EXPECT_FALSE(scanner->HasSmoothnessFailure());
    // One colour of eighteen pixels at a third of the level: the two windows differ by more
    // than an 8.3th of the larger one.
    for (std::size_t p = 200; p < 218; ++p)
        for (std::size_t c = 0; c < 3; ++c)
            white[3 * p + c] = 4000.0f;
    EXPECT_FALSE(scanner->CheckWhiteSmoothness());
    EXPECT_TRUE(scanner->HasSmoothnessFailure());

    // In debug mode each check appends its largest relative difference, the sensor pixel
    // and bed position where it lies, and the line step: "Error!" after a failure.
    SetDebugMode(true);
    white.assign(3 * 412, 12000.0f);
    white[3 * 100 + 1] = 11880.0f;
    EXPECT_TRUE(scanner->CheckWhiteSmoothness());
    for (std::size_t p = 200; p < 218; ++p)
        for (std::size_t c = 0; c < 3; ++c)
            white[3 * p + c] = 4000.0f;
    EXPECT_FALSE(scanner->CheckWhiteSmoothness());
    SetDebugMode(false);
    std::ifstream dump(folder / "Smoothness");
    std::string smooth, failed;
    std::getline(dump, smooth);
    std::getline(dump, failed);
    const double width = scanner->GetFrameWidth(false, nullptr);
    const auto expected = [&](long difference, long pixel, const char* end) {
        char text[128];
        std::snprintf(text, sizeof text, "%.4li\tPix:%.4li\tBedPos:%.3li mm\tTake:2\t%s", difference, pixel,
                      static_cast<long>(5.0 * width * (pixel - 4000) / 4000.0 + 165.0), end);
        return std::string(text);
    };
    // 120 of a window's 216000, x 10000: 5 (truncated), first where the dip is the last
    // value of the second window: scan pixel 89, 77 pixels into the window at step 2.
    EXPECT_EQ(smooth, expected(5, 154, ""));
    EXPECT_EQ(failed.substr(failed.size() - 6), "Error!");
}

// The crossing is taken within 100 pixels of the model's nominal centre: 4000 on most
// models, 3000 on the Sindral Alto (a fixed 4000 refused every centre of that model).
TEST_F(ScanRun, CCDCentreFromTwoPositions) {
    struct Case {
        const char* model;
        std::int32_t x1;
        double y1;
        std::int32_t x2;
        double y2;
        std::int32_t centre;
    };
    for (const Case& c : {Case{"Sindral 530", 3950, 30, 4050, -70, 3980}, Case{"Sindral 530", 3000, 10, 3100, -10, 4000},
                          Case{"Sindral 530", 3950, 5, 4050, 5, 4000}, Case{"Sindral 530", 3900, 0, 4000, -1, 3900},
                          Case{"Sindral Alto", 3000, 10, 3100, -10, 3050}, Case{"Sindral Alto", 3950, 30, 4050, -70, 3000}}) {
        Attach("Sindral 530");
        // The first Alto (model index 2) has its own nominal centre.
        if (c.model == std::string("Sindral Alto"))
            scanner->SetModel(2);
        EXPECT_EQ(scanner->ComputeCCDCentre(c.x1, c.y1, c.x2, c.y2), c.centre) << c.model << " " << c.x1;
        EXPECT_EQ(scanner->GetCCDCentre(), c.centre);
    }
}

TEST_F(ScanRun, DarkAndWhiteDumpsGoToTheDataFolder) {
    Attach("Sindral 530");
    debug.SetKey(u"SaveDark", 1, false);
    scanner->SetLineStep(2);
    scanner->SetWindowGeometry(12, 20);
    sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{321}; };
    sim->scanModes.push_back(0);
    ASSERT_EQ(scanner->CalibrateDark(nullptr), 0);
    std::ifstream dump(folder / "DarkCal");
    ASSERT_TRUE(dump.good());
    std::string first, line;
    std::getline(dump, first);
    std::getline(dump, line);
    EXPECT_EQ(first, "");
    EXPECT_EQ(line, "321\t321\t321\t");

    // The picture: twenty lines of the 8 scan pixels, then 50 plot rows; a flat dark has
    // variance 0, marked in the last row only.
    debug.SetKey(u"SaveDarkCalibrationPicture", 1, false);
    debug.SetKey(u"DarkLineCount", 20, false);
    sim->scanModes.push_back(0);
    ASSERT_EQ(scanner->CalibrateDark(nullptr), 0);
    std::ifstream picture(folder / "DarkCalibrationPicture.raw", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(picture)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), (20u + 50u) * 24u * 2u);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 321 & 0xFF);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[1]), 321 >> 8);
    const std::size_t lastRow = (20u + 49u) * 24u * 2u;
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[lastRow + 1]), 0x20);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[lastRow - 1]), 0x00);
}

TEST_F(WholeScan, OlderScannerScansWithDarkTrackingAndEndsWithTwoEmptyWindows) {
    Attach("Sindral Alto", "L3.5");
    ASSERT_EQ(scanner->GetModel(), 2);
    ASSERT_EQ(scanner->GetGeneration(), 1);
    sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{400}; };
    sim->whiteLevel = [](std::uint32_t, int) { return std::uint16_t{12000}; };
    sim->filmLevel = [](std::uint32_t, std::uint32_t) { return std::uint16_t{6200}; };
    description.m_resolution = 1000;
    description.m_cropLeft = 0.0f;
    description.m_cropRight = 0.508f;
    description.m_cropTop = 0.0f;
    description.m_cropBottom = 0.254f;
    ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    const std::size_t lines = static_cast<std::size_t>(description.GetPixelHeight());
    std::uint16_t last = 0;
    const auto read = ReadAll(last);
    EXPECT_EQ(last, CScanner::kEndOfData);
    ASSERT_EQ(read.size(), lines);
    ASSERT_FALSE(read.empty());
    // Film 6200 over dark 400 and white 12000 at the target 17406, plus the dark offset of a
    // noiseless dark (0).
    for (const auto& line : read)
        EXPECT_EQ(line[3], 8702);
    // The end: two empty windows of the extended layout.
    std::vector<SSimCommand> windows = Commands(0x24);
    ASSERT_GE(windows.size(), 2u);
    for (std::size_t i = windows.size() - 2; i < windows.size(); ++i) {
        const std::vector<std::uint8_t>& w = windows[i].dataOutBytes;
        ASSERT_EQ(w.size(), 84u);
        EXPECT_EQ(Hex(w, 6, 2), "00 4C");
        EXPECT_EQ(Hex(w, 52, 2), "00 E6"); // 50 white and 180 dark lines
        EXPECT_EQ(Hex(w, 22, 8), "00 00 00 00 00 00 00 00");
    }
}

TEST_F(WholeScan, ServiceTableMeasurementFillsTheLineOfItsDivisorAndSavesTheSet) {
    Attach("Sindral 540");
    SetIntegrationTime(50000);
    sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{400}; };
    sim->filmLevel = [](std::uint32_t pixel, std::uint32_t) { return static_cast<std::uint16_t>(5000 + pixel % 7); };
    ASSERT_EQ(scanner->CalibrateTables(1, 2, nullptr), 0);
    const std::uint16_t* line = scanner->SelectStoredLine(1, 2);
    ASSERT_NE(line, nullptr);
    // Window pixel p is sensor pixel p: the mean of 500 equal lines.
    EXPECT_EQ(line[0], 5000);
    EXPECT_EQ(line[3 * 10 + 2], 5003);
    // The line of divisor 1 lies in front and stays as it was.
    EXPECT_EQ(scanner->SelectStoredLine(1, 1)[0], 0);
    EXPECT_EQ(scanner->SelectStoredLine(1, 2) - scanner->SelectStoredLine(1, 1), 3 * 8016);
    EXPECT_TRUE(std::filesystem::exists(folder / "White Calibration"));
    EXPECT_EQ(sim->sent.count(0x81), 1u);
}

// The measurement takes the lines of the line reader at unity gain: less the dark levels of the
// last dark calibration, and in sensor order on a scanner whose lines come reversed.
TEST_F(WholeScan, ServiceTableMeasurementTakesDarkCorrectedLinesInSensorOrder) {
    Attach("Sindral 530");
    ASSERT_TRUE(scanner->IsLineReversed());
    SetIntegrationTime(50000);
    sim->filmLevel = [](std::uint32_t pixel, std::uint32_t) { return static_cast<std::uint16_t>(5000 + pixel % 7); };
    scanner->GetDarkLevels().assign(3 * 9000, 400);
    ASSERT_EQ(scanner->CalibrateTables(1, 2, nullptr), 0);
    const std::uint16_t* line = scanner->SelectStoredLine(1, 2);
    ASSERT_NE(line, nullptr);
    const int offset = scanner->GetDarkOffset();
    for (int pixel : {0, 10, 11, 12, 1000})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(line[3 * pixel + c], 5000 + pixel % 7 - 400 + offset) << pixel << " " << c;
}

TEST_F(WholeScan, WhiteOnTheFlyKeepsTheBrightestSamplesOverDark) {
    Attach("Sindral 550");
    ASSERT_EQ(scanner->GetModel(), 9);
    SetIntegrationTime(50000);
    sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{400}; };
    std::uint32_t* reads = &sim->linesRead;
    sim->filmLevel = [reads](std::uint32_t, std::uint32_t) { return static_cast<std::uint16_t>(*reads == 5 ? 13000 : 12000); };
    scanner->SetFocusForFrame(1, 255, false);
    scanner->SetLineStep(2);
    scanner->SetWindowGeometry(12, 200);
    debugValue[14] = 3;
    ASSERT_EQ(scanner->CalibrateWhiteOnTheFly(0), 0);
    debugValue[14] = 0;
    const std::vector<float>& white = scanner->GetWhiteOnTheFly();
    ASSERT_GE(white.size(), 3u * 200u);
    // Nine lines of 11600 and one of 12600 above the dark.
    EXPECT_FLOAT_EQ(white[3 * 100], 11700.0f);
    EXPECT_EQ(Commands(0xDB).size(), 1u);
    // Debug value 14 at 3 dumps the levels: a head line, one line of three per pixel, an
    // empty line.
    std::ifstream dump(folder / "fwdump");
    std::vector<std::string> lines;
    for (std::string line; std::getline(dump, line);)
        lines.push_back(line);
    const std::size_t pixels = white.size() / 3;
    ASSERT_EQ(lines.size(), pixels + 2);
    EXPECT_EQ(lines.front(), "WhiteOnFly - " + std::to_string(pixels) + " pixels");
    EXPECT_EQ(lines[1 + 100], "11700\t11700\t11700");
    EXPECT_EQ(lines.back(), "");
}

TEST_F(WholeScan, AnIndependentModelOfTheSimulatorAgreesWithTheCalibratedScan) {
    // The Debian interpreter carries python3-numpy; a python3 earlier on the path may not.
    std::string python;
    for (const char* candidate : {"python3", "/usr/bin/python3"})
        if (python.empty() && std::system((std::string(candidate) + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0)
            python = candidate;
    if (python.empty())
        GTEST_SKIP() << "python3-numpy is not installed";
    AttachModel11();
    // The simulator's own per-pixel dark and white levels and its film of squares.
    sim->darkLevel = nullptr;
    sim->whiteLevel = nullptr;
    sim->filmLevel = nullptr;
    FinalScanDescription();
    ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    ASSERT_EQ(scanner->GetColourOffset(), 6);
    std::uint16_t last = 0;
    const auto lines = ReadAll(last);
    ASSERT_EQ(lines.size(), 160u);
    const std::filesystem::path expected = folder / "expected.raw";
    const std::string command = python + " '" + TestPath("VANTREL_TEST_FOLDER") +
                                "/data/simulated_scan_model.py' '" + expected.string() + "' 3676 320 160 6";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(expected, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 160u * 320u * 3u * 2u);
    int differences = 0;
    for (std::size_t y = 0; y < 160; ++y) {
        for (std::size_t i = 0; i < 3 * 320; ++i) {
            const std::size_t at = 2 * (y * 3 * 320 + i);
            const auto model = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                                          (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
            if (lines[y][i] != model && ++differences < 5)
                ADD_FAILURE() << "line " << y << " value " << i << ": " << lines[y][i] << ", model " << model;
        }
    }
    EXPECT_EQ(differences, 0);
}

TEST_F(WholeScan, AScannerThatNeverDeliversEndsTheScanAfterTheTimeOut) {
    AttachModel11();
    FinalScanDescription();
    ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    // From now on every command answers busy.
    for (int i = 0; i < 100000; ++i)
        sim->QueueBusy();
    std::vector<std::uint16_t> line(3 * 320);
    std::uint16_t result = 0;
    for (int i = 0; i < 200 && result == 0; ++i) {
        std::uint32_t count = 0;
        result = scanner->ReadLine(line.data(), count);
    }
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(IsScanAborted());
    scanner->EndScan();
    EXPECT_FALSE(scanner->IsScanRunning());
}

TEST_F(WholeScan, ACancelBeforeTheCalibrationEndsTheStartWithOne) {
    AttachModel11();
    FinalScanDescription();
    CCancelAfter progress(0);
    EXPECT_EQ(scanner->StartScan(&description, false, &progress, 0, 0, nullptr, false, 0), 1);
    EXPECT_TRUE(Commands(0x1B).empty()); // no scan was started
}

TEST_F(WholeScan, AStepTheScannerRefusesRaisesItsThresholdAndACoarserStepIsTaken) {
    Attach("Sindral 540");
    ASSERT_EQ(scanner->GetModel(), 12);
    SetIntegrationTime(50000);
    description.m_resolution = 800;
    description.m_cropLeft = 0.0f;
    description.m_cropRight = 0.254f;
    description.m_cropTop = 0.0f;
    description.m_cropBottom = 0.254f;
    sim->overExposedProbes = 1;
    sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{400}; };
    sim->whiteLevel = [](std::uint32_t, int) { return std::uint16_t{12000}; };
    sim->filmLevel = [](std::uint32_t, std::uint32_t) { return std::uint16_t{6200}; };
    // Flat film has no sharpness peak: the autofocus would fail the scan.
    scanner->SetAutofocus(false);
    ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    // Optics kind 0 calibrates to the white target 17406, as quick calibration does.
    ASSERT_EQ(scanner->GetOpticsKind(), 0);
    std::vector<std::uint16_t> line(3 * 400);
    std::uint32_t count = 0;
    ASSERT_EQ(scanner->ReadLine(line.data(), count), 0);
    EXPECT_EQ(line[0], 8737);
    const float base = scanner->GetStepProbes()[3];
    EXPECT_GT(base, 2900.0f);
    EXPECT_FLOAT_EQ(scanner->GetStepThresholds()[3], base + 1.0f);
    EXPECT_EQ(scanner->GetLineStep(), 3);
    EXPECT_FLOAT_EQ(scanner->GetStepProbes()[2], base);
    scanner->EndScan();
}

TEST_F(WholeScan, MarginsWidenTheInputAndAreDeliveredUnscaled) {
    AttachModel11();
    FinalScanDescription();
    description.m_cropTop = 0.0f;
    description.m_cropBottom = 0.254f;
    ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, true, 4), 0);
    // Left margin 4 (the first column allows it) and 4 on the right; the top has no room
    // above the first line: its margin is what there is, the bottom gets 4.
    EXPECT_EQ(scanner->GetInputWidth(), 328u);
    EXPECT_EQ(scanner->GetFirstColumn(), 3676u - 4u);
    EXPECT_EQ(scanner->GetLineCount(), 164u);
    EXPECT_EQ(scanner->GetScanLineWidth(), 328u);
    std::uint16_t last = 0;
    const auto lines = ReadAll(last);
    EXPECT_EQ(last, CScanner::kEndOfData);
    EXPECT_EQ(lines.size(), 164u);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().size(), 3u * 328u);
    EXPECT_EQ(lines.front()[3 * 100], 8737);
}

TEST_F(WholeScan, TheLentRepairEngineTakesOutSpotsAndKeepsEveryLine) {
    // Flat film with dark single-pixel spots (film coordinates: sensor pixel, film line)
    // away from the edges and from the last lines, which the engine leaves unrepaired.
    const auto spotty = [](std::uint32_t pixel, std::uint32_t line) {
        for (std::uint32_t i = 0; i < 12; ++i)
            if (pixel == 3700 + 23 * i && line == 30 + 9 * i)
                return std::uint16_t{2000};
        return std::uint16_t{6200};
    };
    // Not lent, lent, and lent for lines of another width (bypassed: the engine's get
    // would write a line of its own width).
    std::vector<std::vector<std::uint16_t>> plain;
    for (const int engineWidth : {0, 320, 319}) {
        AttachModel11();
        FinalScanDescription();
        sim->filmLevel = spotty;
        CFilmRepair engine(1.0);
        if (engineWidth != 0) {
            ASSERT_EQ(engine.Configure(engineWidth, 1600, 1.0, 0, 50, 50, false, false, false), 0);
            scanner->SetDamageRepair(&engine);
        }
        ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
        std::uint16_t last = 0;
        const auto lines = ReadAll(last);
        EXPECT_EQ(last, CScanner::kEndOfData) << engineWidth;
        ASSERT_EQ(lines.size(), 160u) << engineWidth;
        EXPECT_EQ(scanner->GetDamageRepair(), nullptr);
        int spots = 0;
        for (const auto& line : lines) {
            ASSERT_EQ(line.size(), 3u * 320u);
            spots += static_cast<int>(std::count_if(line.begin(), line.end(), [](std::uint16_t v) { return v != 8737; }));
        }
        if (engineWidth != 320) {
            EXPECT_EQ(spots, 12 * 3) << engineWidth;
            if (plain.empty())
                plain = lines;
            else
                EXPECT_EQ(lines, plain);
            continue;
        }
        // Repaired: every spot filled, every other sample as scanned, no line lost or
        // repeated (the spots sit on distinct lines).
        EXPECT_EQ(spots, 0);
        ASSERT_EQ(plain.size(), 160u);
        for (std::size_t y = 0; y < lines.size(); ++y)
            for (std::size_t i = 0; i < lines[y].size(); ++i)
                if (plain[y][i] == 8737) {
                    ASSERT_EQ(lines[y][i], 8737) << y << "," << i;
                }
        EXPECT_EQ(engine.GetFilmRepairLine(plain.front().data()), CFilmRepair::kAllDelivered);
    }
}

TEST_F(WholeScan, TheLentRepairEngineFeedsTheResampler) {
    // 1200 dpi from the scanner's 1600: repaired lines go on through the resampler, which
    // keeps the flat film flat.
    for (const bool lent : {false, true}) {
        AttachModel11();
        FinalScanDescription();
        description.m_resolution = 1200;
        sim->filmLevel = [](std::uint32_t pixel, std::uint32_t line) {
            const bool spot = (pixel - 3700) % 41 == 0 && line % 17 == 0 && line > 20 && line < 130;
            return static_cast<std::uint16_t>(spot ? 2000 : 6200);
        };
        CFilmRepair engine(1.0);
        ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
        // Line step 3: 213 pixels enlarged to 240.
        ASSERT_EQ(scanner->GetInputWidth(), 213u);
        if (lent) {
            ASSERT_EQ(engine.Configure(213, 1067, 1.0, 0, 50, 50, false, false, false), 0);
            scanner->SetDamageRepair(&engine);
        }
        std::uint16_t last = 0;
        const auto lines = ReadAll(last);
        EXPECT_EQ(last, CScanner::kEndOfData);
        ASSERT_EQ(lines.size(), 120u);
        int off = 0;
        for (const auto& line : lines) {
            ASSERT_EQ(line.size(), 3u * 240u);
            off += static_cast<int>(std::count_if(line.begin(), line.end(), [](std::uint16_t v) { return v != 8737; }));
        }
        if (lent)
            EXPECT_EQ(off, 0);
        else
            EXPECT_GT(off, 0);
    }
}

// A final scan cancelled through its progress while the read buffer's next chunk is out: the
// chunk is collected before the stop, so the stop and the home move reach the scanner and the
// wait for the scanner's readiness ends at once instead of at the transport's time-out (which
// would also raise the abort flag).
TEST_F(WholeScan, ACancelledScanCollectsItsOutstandingReadThenStopsAndGoesHome) {
    AttachModel11();
    FinalScanDescription();
    // Cancelled once the progress has moved: a few lines into the scan.
    class CCancelOnMove : public CProgress {
    public:
        void SetPosition(std::uint32_t position) override { moved = moved || position > 0; }
        bool IsCancelled() override { return moved; }
        bool moved = false;
    };
    auto device = std::make_unique<CScannerScanRunTestScanner>(&clock);
    device->SetAllowedModels(0xFFFF);
    device->SetInterface(transport.get());
    CDeviceImageData data(device.release());
    data.m_imageDescription = description;
    data.m_record.m_mode = eColorModeRGB16;
    data.PrepareCorrection();
    data.SetProgress(new CCancelOnMove);
    // One line per transfer, and each takes a while to come: a cancel finds the next one
    // still out.
    transport->SetMaxTransferSize(1);
    sim->readTransferPolls = 100;
    const auto width = static_cast<std::uint32_t>(data.m_imageDescription.GetPixelWidth());
    const auto height = static_cast<std::uint32_t>(data.m_imageDescription.GetPixelHeight());
    std::vector<std::uint8_t> memory(std::size_t(width) * height * 6);
    CStreamDirectMemory stream(memory.data(), static_cast<int>(memory.size()));
    const std::size_t before = sim->Received().size();
    EXPECT_EQ(data.ScanToStream(nullptr, &stream), CImageData::kStatusCancelled);
    EXPECT_LT(stream.GetPosition(), static_cast<int>(memory.size()) / 2) << "the scan ran on after the cancel";

    // After the last READ: SCAN STOP, then the home mode, each answered by the scanner.
    const auto& received = sim->Received();
    std::size_t lastRead = before;
    for (std::size_t i = before; i < received.size(); ++i)
        if (received[i].cdb[0] == 0x28)
            lastRead = i;
    std::string after;
    for (std::size_t i = lastRead + 1; i < received.size(); ++i)
        if (received[i].cdb[0] != 0xDF && received[i].cdb[0] != 0xD3)
            after += Hex(std::vector<std::uint8_t>{received[i].cdb[0], received[i].cdb[3]}) + "; ";
    EXPECT_EQ(after, "DB 00; F0 04; ");
    EXPECT_FALSE(sim->scanning);
    EXPECT_EQ(sim->currentScanMode, CScannerSCSI::kModeHome);
    // Ready at the first poll after the home move; no wait ran out.
    EXPECT_EQ(Commands(0xDF, lastRead + 1).size(), 2u);
    EXPECT_FALSE(IsScanAborted());
}

TEST_F(WholeScan, AResampledScanOfTheImageDataGoesThroughItsRepairEngine) {
    // 1200 dpi from the scanner's 1067: the image data sizes its repair engine for the lines
    // the scanner reads, not for the output's, so the spots are taken out before the
    // resampler spreads them. At a crop of 0.5 cm the scanner's 236 / 1.125 = 209.8 input
    // pixels (truncated) differ from the rounded estimate: the engine follows the scanner.
    struct Case {
        float cropRight;
        std::uint32_t inputWidth;
    } cases[] = {{0.508f, 213}, {0.5f, 209}};
    for (const Case& c : cases) {
        for (const bool dust : {false, true}) {
            AttachModel11();
            FinalScanDescription();
            description.m_resolution = 1200;
            description.m_cropRight = c.cropRight;
            sim->filmLevel = [](std::uint32_t pixel, std::uint32_t line) {
                const bool spot = (pixel - 3700) % 41 == 0 && line % 17 == 0 && line > 20 && line < 130;
                return static_cast<std::uint16_t>(spot ? 2000 : 6200);
            };
            auto device = std::make_unique<CScannerScanRunTestScanner>(&clock);
            device->SetAllowedModels(0xFFFF);
            device->SetInterface(transport.get());
            CScannerScanRunTestScanner* source = device.get();
            CDeviceImageData data(device.release());
            data.m_imageDescription = description;
            data.m_record.m_mode = eColorModeRGB16;
            data.m_record.m_applyDust = dust ? 1 : 0;
            data.PrepareCorrection();
            const auto width = static_cast<std::uint32_t>(data.m_imageDescription.GetPixelWidth());
            const auto height = static_cast<std::uint32_t>(data.m_imageDescription.GetPixelHeight());
            std::vector<std::uint8_t> memory(std::size_t(width) * height * 6);
            CStreamDirectMemory stream(memory.data(), static_cast<int>(memory.size()));
            EXPECT_EQ(data.ScanToStream(nullptr, &stream), CImageData::kStatusEndOfData) << c.cropRight;
            ASSERT_EQ(stream.GetPosition(), static_cast<int>(memory.size())) << c.cropRight;
            EXPECT_EQ(source->GetInputWidth(), c.inputWidth) << c.cropRight;
            // The scale the pipeline asks for: output over optical resolution (1200 / 1067).
            EXPECT_NEAR(source->GetScale(), 1.125, 1e-5);
            if (dust) {
                ASSERT_NE(data.GetFilmRepair(), nullptr);
                EXPECT_EQ(data.GetFilmRepair()->GetWidth(), static_cast<int>(c.inputWidth)) << c.cropRight;
            }
            // Flat film comes out as one value; a spot the repair missed leaves others.
            const std::vector<std::uint8_t> flat(memory.begin(), memory.begin() + 6);
            int off = 0;
            for (std::size_t i = 0; i < memory.size(); i += 6)
                off += !std::equal(flat.begin(), flat.end(), memory.begin() + static_cast<std::ptrdiff_t>(i));
            if (dust)
                EXPECT_EQ(off, 0) << c.cropRight;
            else
                EXPECT_GT(off, 100) << c.cropRight;
        }
    }
}

// The ranges a run gives its progress and the last position it set.
class CRangeRecorder : public CProgress {
public:
    int Begin(std::uint32_t steps, const char* title, std::int32_t a, std::int32_t b) override {
        ranges.push_back(steps);
        return CProgress::Begin(steps, title, a, b);
    }
    void SetPosition(std::uint32_t position) override { last = position; }
    std::vector<std::uint32_t> ranges;
    std::uint32_t last = 0;
};

class CLineCounter : public CLineHandler {
public:
    std::uint16_t HandleLine(std::uint16_t*) override {
        ++lines;
        return 0;
    }
    std::uint32_t lines = 0;
};

TEST_F(WholeScan, ARawScansProgressRunsOverTheLinesTheScannerDelivers) {
    // Resampled (1200 dpi) and as read (1600 dpi): the range is the scan's line count, which
    // the positions reach.
    for (const std::uint16_t resolution : {1200, 1600}) {
        AttachModel11();
        FinalScanDescription();
        description.m_resolution = resolution;
        auto device = std::make_unique<CScannerScanRunTestScanner>(&clock);
        device->SetAllowedModels(0xFFFF);
        device->SetInterface(transport.get());
        CDeviceImageData data(device.release());
        data.m_imageDescription = description;
        auto* progress = new CRangeRecorder;
        data.SetProgress(progress);
        CLineCounter lines;
        EXPECT_EQ(data.ScanRaw(&lines, "scan", CImageData::ERawLines::kDescriptionSize), CImageData::kStatusEndOfData);
        const auto height = static_cast<std::uint32_t>(data.m_imageDescription.GetPixelHeight());
        EXPECT_EQ(lines.lines, height) << resolution;
        EXPECT_EQ(progress->ranges, (std::vector<std::uint32_t>{0, height})) << resolution;
        EXPECT_EQ(progress->last, height) << resolution;
    }
}

TEST_F(WholeScan, TheDarkLevelLogRecordsEveryRawLineAndTheEnd) {
    AttachModel11();
    FinalScanDescription();
    debug.SetKey(u"SaveDarkLevels", 1, false);
    ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    std::uint16_t last = 0;
    ASSERT_EQ(ReadAll(last).size(), 160u);
    std::ifstream log(folder / "DarkLevels");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 161u);
    // Raw samples of pixels 0 and 8 before the dark handling: the lead-in's dark.
    EXPECT_EQ(lines.front(), "DarkLevels 400\t400\t400\t400\t400\t400");
    EXPECT_EQ(lines.back(), "End of scan");
}

TEST_F(WholeScan, SkipKeysPassRawSamplesAndTheCalibrationStaysCurrent) {
    struct Case {
        bool skipWhite;
        bool skipDark;
        std::uint16_t value;
    };
    for (const Case& c : {Case{false, false, 8737}, Case{true, false, 5800}, Case{true, true, 6200}}) {
        AttachModel11();
        FinalScanDescription();
        if (c.skipWhite)
            debug.SetKey(u"SkipWhite", 1, false);
        else
            debug.RemoveKey(u"SkipWhite", false);
        if (c.skipDark)
            debug.SetKey(u"SkipDark", 1, false);
        else
            debug.RemoveKey(u"SkipDark", false);
        ASSERT_EQ(scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
        std::uint16_t last = 0;
        const auto lines = ReadAll(last);
        ASSERT_EQ(lines.size(), 160u);
        // The ring was filled before the first line: its lines lost their dark either way.
        EXPECT_EQ(lines[100][30], c.value) << c.skipWhite << c.skipDark;
        // Same model, step, resolution and integration time: the calibration is current
        // until the front-end offsets are recalibrated.
        EXPECT_TRUE(scanner->IsCalibrationCurrent(&description));
        scanner->SetFreshOffsets(true);
        EXPECT_FALSE(scanner->IsCalibrationCurrent(&description));
    }
}

TEST_F(WholeScan, TheRawLineTraceFollowsPixelHundredOfTheWhiteLines) {
    AttachModel11();
    FinalScanDescription();
    debugValue[30].store(1);
    debugValue[31].store(0);
    const std::uint16_t status = scanner->StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0);
    scanner->EndScan();
    debugValue[30].store(0);
    ASSERT_EQ(status, 0);
    std::ifstream trace(folder / "Rawline");
    std::vector<std::string> lines;
    for (std::string line; std::getline(trace, line);)
        lines.push_back(line);
    // White lines 6 to 49, then five empty lines.
    ASSERT_EQ(lines.size(), 44u + 5u);
    EXPECT_EQ(lines.front(), "12000\t12000\t12000\t");
    EXPECT_EQ(lines[43], "12000\t12000\t12000\t");
    EXPECT_EQ(lines[44], "");
}

} // namespace
