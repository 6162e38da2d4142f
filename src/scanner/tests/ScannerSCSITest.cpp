#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/DateTime.h"
#include "core/FileSpec.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "film/FrameManager.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSIPC.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/HexText.h"
#include "testing/SimulatedFilmScanner.h"

namespace {

using vantrel_testing::Hex;

// A catalogue whose texts name their section and number, with the conversions the scanner
// fills in; the boxes it would show are recorded.
class CTestCatalogue : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        if (section == 19 && number == 9)
            return "Sense %i/%#x";
        if (section == 19 && number == 10)
            return "Error %i";
        if (section == 7 && number == 11)
            return "None";
        if (section == 21 && number == 19)
            return "Attention";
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

class CRecordingProgress : public CProgress {
public:
    bool IsCancelled() override { return cancelAfter >= 0 && ++asked > cancelAfter; }
    void SetText(const char* text) override { texts.emplace_back(text); }

    int cancelAfter = -1;
    int asked = 0;
    std::vector<std::string> texts;
};

class CHeldKeys : public IKeyStateSource {
public:
    bool IsKeyHeld(int key) override { return held[static_cast<std::size_t>(key)]; }
    std::array<bool, 4> held{};
};

// The desktop scanner with the progress object and the current date under the test's control.
class CTestScanner : public CScannerSCSIPC {
public:
    using CScannerSCSIPC::CScannerSCSIPC;
    CDateTime GetCurrentDateTime() override { return now; }
    void SetProgress(CProgress* progress) { fProgress = progress; }
    CDateTime now{2024, 6, 15, 12, 0, 0};
};

struct ScannerSCSI : ::testing::Test {
    ScannerSCSI() {
        SetMessageFactory(&catalogue);
        ResetScanAbort();
        serviceAccessBits = 0;
    }
    ~ScannerSCSI() override {
        SetMessageFactory(nullptr);
        SetKeyStateSource(nullptr);
        serviceAccessBits = 0;
        ResetScanAbort();
    }

    // A simulated scanner of the given identity on the bus, and a transport to it.
    void Plug(const std::string& vendor, const std::string& product, const std::string& revision) {
        sim = std::make_shared<CSimulatedFilmScanner>(vendor, product, revision);
        bus = std::make_shared<CSimulatedBus>();
        bus->Attach(CDeviceID(0, 3), sim);
        transport = std::make_unique<CRecordingTransport>(bus);
        transport->SetDeviceID(CDeviceID(0, 3));
        transport->SetConnected(true);
    }
    std::unique_ptr<CTestScanner> Attach() {
        auto scanner = std::make_unique<CTestScanner>(&clock);
        scanner->SetInterface(transport.get());
        return scanner;
    }
    // Command blocks from the `from`th on, without the readiness polls.
    std::vector<std::string> Blocks(std::size_t from = 0, bool withPolls = false) const {
        std::vector<std::string> blocks;
        const auto& received = sim->Received();
        for (std::size_t i = from; i < received.size(); ++i)
            if (withPolls || received[i].cdb[0] != 0xDF)
                blocks.push_back(Hex(received[i].cdb));
        return blocks;
    }

    CTestCatalogue catalogue;
    CManualClock clock{1000};
    std::shared_ptr<CSimulatedFilmScanner> sim;
    std::shared_ptr<CSimulatedBus> bus;
    std::unique_ptr<CRecordingTransport> transport;
};

// ---------------------------------------------------------------------------------------
// Models, families and names

TEST(ScannerModels, NamesFamiliesAndTableColumns) {
    struct Case {
        int model;
        bool second;
        const char* name;
        const char* family;
    } cases[] = {
        {5, false, "Sindral 510", "Sindral N1 510 & 520"},
        {10, false, "Sindral 520", "Sindral N1 510 & 520"},
        {14, false, "Sindral N1", "Sindral N1 510 & 520"},
        {6, false, "Sindral Lumo", "Sindral Lumo"},
        {6, true, "Sindral Lumo", "Sindral 530 v2"},
        {11, false, "Sindral 530", "Sindral 530 v2"},
        {9, false, "Sindral 550", "Sindral 550 v2"},
        {13, false, "Sindral KT", "Sindral N5 & 540"},
        {3, false, "Sindral Alto II", "Sindral Alto"},
        {0, false, "", ""},
        {16, false, "", ""},
    };
    for (const Case& c : cases) {
        CScanner scanner;
        scanner.SetModel(c.model);
        scanner.SetSecondVersion(c.second);
        EXPECT_EQ(GetScannerModelName(c.model), c.name) << c.model;
        EXPECT_EQ(GetScannerFamilyName(0, &scanner), c.family) << c.model << " " << c.second;
    }
    EXPECT_EQ(GetScannerModelRow(12).mask, 0x0800u);
    EXPECT_EQ(GetScannerModelRow(12).capabilities, 0x0Fu);
    EXPECT_EQ(GetScannerModelRow(9).maxResolution[5], 3300.0f);
    EXPECT_EQ(GetScannerModelRow(13).minResolution[7], 950.0f);
    EXPECT_EQ(GetScannerModelRow(13).maxResolution[0], 0.0f);
    EXPECT_EQ(GetScannerModelRow(16).generation, 0u);
}

TEST_F(ScannerSCSI, ColourDeviceNames) {
    CScanner scanner;
    EXPECT_EQ(scanner.GetColorDeviceName("F", nullptr), "ScF");
    EXPECT_EQ(scanner.GetColorDeviceName("F", ""), "");
    EXPECT_EQ(scanner.GetColorDeviceName("F", "v2"), "ScF v2");
    EXPECT_EQ(scanner.GetColorDeviceName("", "v2"), "");
    EXPECT_EQ(scanner.GetColorDeviceName("F", "None"), ""); // DeviceStuff message 11
    EXPECT_EQ(scanner.GetErrorText(0), "");
    EXPECT_EQ(scanner.GetErrorText(-5), "Error -5");
    EXPECT_EQ(scanner.GetErrorText(4), "20:4");
}

// ---------------------------------------------------------------------------------------
// Identification

TEST_F(ScannerSCSI, IdentifiesTheLineAndRefusesOthers) {
    struct Case {
        const char* vendor;
        const char* product;
        const char* revision;
        bool connected;
        int model;
        int version;
        int darkLines;
    } cases[] = {
        {"Quorax", "Sindral 540", "R123", true, 12, 123, 180},
        {"Quorax", "Sindral 505", "L1.2", true, 1, 12, 30},
        {"Quorax", "Sindral 505", "L1.3", true, 1, 13, 60},
        {"Quorax", "Sindral N5", "R200", true, 15, 200, 180},
        {"Quorax", "Sindral 530", "R100", true, 11, 100, 180},
        {"Quorax", "Sindral Alto", "V3.0", true, 2, 30, 180},
        {"Quorax", "Sindral III", "V3.1", true, 4, 31, 180},
        {"QUORAX", "Sindral 540", "R123", false, 5, 12, 60},
    };
    for (const Case& c : cases) {
        Plug(c.vendor, c.product, c.revision);
        sim->sensorByte = 0;
        auto scanner = Attach();
        EXPECT_EQ(scanner->IsConnected(), c.connected) << c.revision;
        EXPECT_EQ(scanner->GetModel(), c.model) << c.revision;
        EXPECT_EQ(scanner->GetFirmwareVersion(), c.version) << c.revision;
        EXPECT_EQ(scanner->GetDarkLineCount(), c.darkLines) << c.revision;
        EXPECT_EQ(scanner->GetInterface(), transport.get()); // kept even when refused
    }
}

TEST_F(ScannerSCSI, DeviceNameAndSensorSettings) {
    Plug("Quorax", "Sindral 540", "R123");
    auto scanner = Attach();
    char name[29];
    EXPECT_EQ(scanner->GetDeviceName(name), 3);
    EXPECT_STREQ(name, "Quorax  Sindral 540     R123");
    EXPECT_EQ(scanner->GetLineLength(), 7992u);
    EXPECT_EQ(scanner->GetStepCount(0, 0), 4);
    EXPECT_EQ(scanner->GetMinPixels(), 666);
    EXPECT_TRUE(scanner->HasExtendedCommands());

    // A generation-1 scanner with the small sensor.
    Plug("Quorax", "Sindral Alto", "V3.0");
    sim->sensorByte = 0;
    auto small = Attach();
    EXPECT_EQ(small->GetCCDSetting(), 0);
    EXPECT_EQ(small->GetLineLength(), 5984u);
    EXPECT_EQ(small->GetMinPixels(), 748);

    // A scanner that went away shows the catalogue's "not available" text.
    sim->Vanish();
    EXPECT_EQ(small->GetDeviceName(name), 3);
    EXPECT_STREQ(name, "20:3");
    EXPECT_FALSE(small->IsConnected());

    CScannerSCSI detached;
    EXPECT_EQ(detached.GetDeviceName(name), 0xFFFF);
}

TEST_F(ScannerSCSI, IdentifyDeviceAcceptsOnlyAllowedModels) {
    Plug("Quorax", "Sindral 540", "R123");
    auto conf = CSimulatedFilmScanner::Page(0x26, 47);
    std::memcpy(conf.data() + 22 - 8, "SN00012345", 10);
    sim->pages[{0x26, 1}] = conf;
    CScannerSCSI scanner;
    std::vector<std::uint8_t> inquiry = sim->InquiryData(96);
    std::string serial, name;
    ASSERT_TRUE(scanner.IdentifyDevice(transport.get(), inquiry.data(), serial, name));
    EXPECT_EQ(serial, "SN00012345");
    EXPECT_EQ(name, "Sindral 540");

    CSimulatedFilmScanner old("Quorax", "Sindral 505", "L1.2");
    old.variantDigit = ' ';
    auto oldInquiry = old.InquiryData(96);
    oldInquiry[59] = ' ';
    EXPECT_FALSE(scanner.IdentifyDevice(nullptr, oldInquiry.data(), serial, name)); // model 1
    scanner.SetAllowedModels(0);
    EXPECT_TRUE(scanner.IdentifyDevice(nullptr, oldInquiry.data(), serial, name));
    EXPECT_EQ(name, "Sindral 505");
    CSimulatedFilmScanner other("QUORAX", "Sindral 540", "R123");
    EXPECT_FALSE(scanner.IdentifyDevice(nullptr, other.InquiryData(96).data(), serial, name));
}

TEST_F(ScannerSCSI, FeederVariantOfModel13ReachesTheFrameManager) {
    const auto folder = std::filesystem::temp_directory_path() / "vantrel-scanner-frames";
    std::filesystem::create_directories(folder);
    CFileSpec prefs;
    prefs.SetPath(folder.string());
    CFrameManager frames{prefs};
    SetFrameManager(&frames);
    for (const auto& [status19, frame] : {std::pair{2, 50}, std::pair{0, 45}}) {
        Plug("Quorax", "Sindral KT", "R100");
        auto status = CSimulatedFilmScanner::Page(0x27, 12);
        status[19 - 8] = static_cast<std::uint8_t>(status19);
        sim->pages[{0x27, 1}] = status;
        auto scanner = Attach();
        ASSERT_EQ(frames.GetScanner(), scanner.get());
        EXPECT_EQ(frames.GetDefaultFrameID(), frame) << status19;
        scanner.reset();
        EXPECT_EQ(frames.GetScanner(), nullptr); // a destroyed scanner leaves no pointer behind
    }
    SetFrameManager(nullptr);
}

TEST_F(ScannerSCSI, GammaCurves) {
    CScannerSCSI scanner;
    ASSERT_NE(scanner.GetGammaCurve(), nullptr);
    EXPECT_EQ(scanner.GetGammaCurve()[8192], 11584);
    EXPECT_EQ(scanner.GetGammaCurve()[16383], 16383);
    EXPECT_EQ(scanner.GetInverseGammaCurve()[8192], 4096); // (8192/16383)^2 x 16383, truncated
    std::uint16_t samples[3] = {0, 8192, 0xFFFF};
    scanner.ApplyGamma(samples, 1);
    EXPECT_EQ(samples[1], 11584);
    EXPECT_EQ(samples[2], 16383);

    // The marker file in the program's firmware folder turns the curve off.
    const auto app = std::filesystem::temp_directory_path() / "vantrel-scanner-app";
    std::filesystem::create_directories(app / "Firmware");
    std::ofstream(app / "Firmware" / "NoScannerGamma") << "";
    const CFileSpec saved = GetAppFolderSpec();
    const char separator = GetFileSpecSeparator();
    SetFileSpecSeparator('/');
    CFileSpec appSpec;
    appSpec.SetPath(app.string());
    SetAppFolderSpec(appSpec);
    CScannerSCSI plain;
    SetAppFolderSpec(saved);
    SetFileSpecSeparator(separator);
    EXPECT_EQ(plain.GetGammaCurve(), nullptr);
    std::uint16_t kept[3] = {1, 8192, 3};
    plain.ApplyGamma(kept, 1);
    EXPECT_EQ(kept[1], 8192);
}

// ---------------------------------------------------------------------------------------
// Command blocks

TEST_F(ScannerSCSI, CommandWrappersSendTheirExactBlocks) {
    Plug("Quorax", "Sindral N5", "R200");
    auto scanner = Attach();
    std::uint8_t buffer[1024] = {};
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* block;
        const char* dataOut;
    } cases[] = {
        {"motor", [&] { scanner->MoveMotor(2, 0x01020304, 3, 1); }, "E0 00 03 02 01 00 00 00 04 00", "04 03 02 01"},
        {"position", [&] { scanner->GetMotorPosition(5, 1); }, "E1 00 00 00 01 05 00 00 04 00", ""},
        {"scan mode", [&] { scanner->SetScanMode(CScannerSCSI::kModeHome, 3, true); },
         "F0 00 01 04 01 01 00 00 02 00", "00 00"},
        {"control", [&] { scanner->SetControlBit(1, 3); }, "CF 00 01 08 00 00", ""},
        {"button", [&] { scanner->IsScanButtonPressed(); }, "D3 00 00 00 02 00", ""},
        {"read buffer", [&] { scanner->ReadBuffer(0xE000, 1024, 0, buffer); }, "3C 00 E0 00 00 00 00 04 00 00", ""},
        {"write buffer", [&] { scanner->WriteBuffer(0xD800, 4, buffer, 2); }, "3B 01 00 00 00 00 00 00 0C 00",
         "30 D8 00 00 00 00 00 00 04 00 00 00"},
    };
    for (const Case& c : cases) {
        std::size_t from = sim->Received().size();
        c.run();
        while (from < sim->Received().size() && sim->Received()[from].cdb[0] == 0xDF && c.block[0] != 'D')
            ++from; // the scan mode first waits until idle
        ASSERT_LT(from, sim->Received().size()) << c.what;
        const auto& sent = sim->Received()[from];
        EXPECT_EQ(Hex(sent.cdb), c.block) << c.what;
        EXPECT_EQ(Hex(sent.dataOutBytes), c.dataOut) << c.what;
    }
    // The position comes back little-endian.
    sim->motorPositions[6] = -19200;
    EXPECT_EQ(scanner->GetMotorPosition(6, 0), -19200);
}

TEST_F(ScannerSCSI, MotorOneIsTheStripMotorOnOpticsKindTwo) {
    Plug("Quorax", "Sindral 550", "R100");
    auto scanner = Attach();
    ASSERT_EQ(scanner->GetOpticsKind(), 2);
    // A film strip frame (class 5) puts the strip transport in use.
    scanner->SetFrameSetup(false, 5, 1000.0f);
    ASSERT_TRUE(scanner->IsStripTransportActive());
    scanner->MoveMotor(1, 500, 1, 0);
    scanner->SetFrameSetup(false, 0, 1000.0f);
    scanner->MoveMotor(1, 700, 1, 0);
    EXPECT_EQ(sim->motorPositions[8], 500);
    EXPECT_EQ(sim->motorPositions[1], 700);
}

TEST_F(ScannerSCSI, GenerationTwoCommandsAreNotSentToOlderScanners) {
    Plug("Quorax", "Sindral Alto", "V3.0");
    auto scanner = Attach();
    const std::size_t from = sim->Received().size();
    EXPECT_EQ(scanner->SetScanMode(CScannerSCSI::kModeHome, 0, true), 0);
    EXPECT_EQ(scanner->SetControlBit(1, 1), 0);
    EXPECT_EQ(scanner->GetMotorPosition(1, 0), 0);
    EXPECT_FALSE(scanner->IsScanButtonPressed());
    EXPECT_EQ(sim->Received().size(), from);

    CScannerSCSI detached;
    EXPECT_EQ(detached.ReadBuffer(0xE000, 16, 0, nullptr), -1);
    EXPECT_EQ(detached.MoveMotor(1, 1, 1, 1), 0);
    EXPECT_EQ(detached.WriteModePage(detached.GetConfPage(), 1, true), 2);
    EXPECT_FALSE(detached.InquireDevice());
}

TEST_F(ScannerSCSI, ButtonOnWhenAttachedOffWhenReleasedAndParking) {
    Plug("Quorax", "Sindral N5", "R200");
    auto scanner = Attach();
    EXPECT_EQ(sim->buttonEnabled, std::optional<bool>(true));
    EXPECT_TRUE(scanner->SendsD2OnRelease());
    const std::size_t from = sim->Received().size();
    scanner->GoHome();
    EXPECT_EQ(Blocks(from).front(), "F0 00 00 04 00 01 00 00 02 00");
    EXPECT_EQ(sim->scanModes.back(), CScannerSCSI::kModeHome);

    sim->buttonPressed = true;
    EXPECT_TRUE(scanner->IsScanButtonUsable());
    EXPECT_TRUE(scanner->CheckStopButton());
    EXPECT_TRUE(IsScanAborted());
    EXPECT_TRUE(gScanAbort.load()); // one flag: the line reader sees the button too
    ResetScanAbort();
    EXPECT_FALSE(IsScanAborted());

    scanner->SetInterface(nullptr);
    EXPECT_EQ(sim->buttonEnabled, std::optional<bool>(false));
    EXPECT_EQ(Hex(sim->Received().back().cdb), "D2 00 00 00 00 00");
    EXPECT_FALSE(scanner->IsConnected());
}

// Generation 0 and 1 scanners have no home mode: parking sends the empty window (kind 2 with
// extended commands, else 0), then waits; a parked generation 2 scanner gets no window.
TEST_F(ScannerSCSI, ParkingAnOlderScannerSendsTheEmptyWindow) {
    struct Case {
        const char* revision;
        std::size_t windowLength;
        const char* kind;
    } cases[] = {
        {"V3.0", 84, "00 02"}, // version 30: extended commands
        {"L1.2", 72, "00 00"}, // model 1, version 12: none
    };
    for (const Case& c : cases) {
        Plug("Quorax", "Sindral Alto", c.revision);
        auto scanner = Attach();
        const std::size_t from = sim->Received().size();
        scanner->GoHome();
        const auto& received = sim->Received();
        ASSERT_GT(received.size(), from) << c.revision;
        const auto& window = received[from];
        ASSERT_EQ(window.cdb[0], 0x24) << c.revision;
        ASSERT_EQ(window.dataOutBytes.size(), c.windowLength) << c.revision;
        // Resolution, first pixel, first line, width and lines all 0; line step 0.
        EXPECT_EQ(Hex(std::vector<std::uint8_t>(window.dataOutBytes.begin() + 10, window.dataOutBytes.begin() + 30)),
                  "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")
            << c.revision;
        EXPECT_EQ(Hex(std::vector<std::uint8_t>(window.dataOutBytes.begin() + 50, window.dataOutBytes.begin() + 52)),
                  "00 00")
            << c.revision;
        EXPECT_EQ(Hex(std::vector<std::uint8_t>(window.dataOutBytes.begin() + 70, window.dataOutBytes.begin() + 72)),
                  c.kind)
            << c.revision;
        // The wait for the scanner follows the window.
        EXPECT_EQ(received.back().cdb[0], 0xDF) << c.revision;
    }
}

// The buffer gauge of an older scanner comes from the inquiry's two line counters; at line
// step 1 the buffer holds 3670016 / 48144 = 76 lines. Counters that make no sense leave a
// percentage between 0 and 100, never a wrapped byte.
TEST_F(ScannerSCSI, BufferGaugeOfAnOlderScannerFromTheInquiryCounters) {
    struct Case {
        std::uint32_t scanned, read;
        int percent;
    } cases[] = {
        {1000, 1000, 100},
        {1038, 1000, 50},
        {1076, 1000, 0},
        {1200, 1000, 0},   // more lines than the buffer holds
        {990, 1000, 100},  // more read than scanned
        {0xFFFFFF, 0, 0},
    };
    Plug("Quorax", "Sindral Alto", "V3.0");
    auto scanner = Attach();
    for (const Case& c : cases) {
        sim->bufferScanned = c.scanned;
        sim->bufferRead = c.read;
        ASSERT_TRUE(scanner->InquireDevice());
        EXPECT_EQ(scanner->GetBufferFree(), c.percent) << c.scanned << " scanned, " << c.read << " read";
    }
}

// ---------------------------------------------------------------------------------------
// Configuration

TEST_F(ScannerSCSI, LoadsStoredConfigurationFromCopyOne) {
    Plug("Quorax", "Sindral 540", "R123");
    auto focus = CSimulatedFilmScanner::Page(0x23, 12 + 12 * 4);
    focus[11 - 8] = 4;
    // Positions 1, 2, 11, 12, ...; the values the model's defaults expect, so that the check
    // of the loaded table keeps them.
    const std::uint32_t values[4] = {576000, 280000, 144000, 96000};
    for (int k = 0; k < 4; ++k) {
        for (int v = 0; v < 2; ++v)
            focus[static_cast<std::size_t>(12 + 12 * k + 4 * v - 8)] = static_cast<std::uint8_t>(10 * k + v + 1);
        for (int b = 0; b < 4; ++b)
            focus[static_cast<std::size_t>(12 + 12 * k + 8 + b - 8)] = static_cast<std::uint8_t>(values[k] >> (8 * b));
    }
    sim->pages[{0x23, 1}] = focus;
    auto ccd = CSimulatedFilmScanner::Page(0x21, 35);
    ccd[11 - 8] = 0xA0; // centre 4000
    ccd[12 - 8] = 0x0F;
    sim->pages[{0x21, 1}] = ccd;
    auto conf = CSimulatedFilmScanner::Page(0x26, 47);
    std::memcpy(conf.data() + 22 - 8, "SN00012345", 10);
    std::memcpy(conf.data() + 33 - 8, "MAINBOARD01", 11);
    std::memcpy(conf.data() + 44 - 8, "CCDBOARD002", 11);
    sim->pages[{0x26, 1}] = conf;

    auto scanner = Attach();
    auto& triples = scanner->GetStoredTriples();
    EXPECT_EQ(triples[3][0], 1);  // entry 0
    EXPECT_EQ(triples[16][2], 280000); // entry 1
    EXPECT_EQ(triples[7][1], 22);  // entry 2
    EXPECT_EQ(triples[18][0], 31); // entry 3
    EXPECT_EQ(triples[15][2], 4000);
    EXPECT_EQ(triples[1][0], 15500);
    EXPECT_EQ(triples[4][0], -7000);
    EXPECT_EQ(scanner->GetIdentityText(0), "MAINBOARD01");
    EXPECT_EQ(scanner->GetIdentityText(1), "CCDBOARD002");
    EXPECT_EQ(scanner->GetIdentityText(5), "SN00012345");
    EXPECT_EQ(scanner->GetSerialNumber(), "SN00012345");
    for (const auto& command : sim->Received())
        EXPECT_NE(command.cdb[0], 0x55) << "nothing is written back when copy 1 is good";
}

TEST_F(ScannerSCSI, StoredFocusValuesFarFromTheDefaultsAreReplacedWithAnErrorBox) {
    Plug("Quorax", "Sindral 540", "R123");
    auto focus = CSimulatedFilmScanner::Page(0x23, 12 + 12 * 4);
    focus[11 - 8] = 4;
    // Drum values of 1 where the model expects hundreds of thousands.
    for (int k = 0; k < 4; ++k)
        focus[static_cast<std::size_t>(12 + 12 * k + 8 - 8)] = 1;
    sim->pages[{0x23, 1}] = focus;
    SetMessageBoxesSuppressed(false);
    (void)GetHeadlessMessageBoxPresenter().TakeShown();

    auto scanner = Attach();
    // Message 7 of the scanner errors, in the program's box with the error icon, no help
    // and no icon of its own.
    const std::vector<CMessageBoxRequest> boxes = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_text, u"20:7");
    EXPECT_EQ(boxes[0].m_type, 16u);
    EXPECT_EQ(boxes[0].m_helpContext, 0u);
    EXPECT_EQ(boxes[0].m_customIcon, -1);

    // Without a message factory nothing is shown.
    SetMessageFactory(nullptr);
    scanner->ShowMessage(7);
    SetMessageFactory(&catalogue);
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
}

TEST_F(ScannerSCSI, BlankCopiesAreWrittenBackWithoutTouchingCopyTwo) {
    Plug("Quorax", "Sindral 540", "R123");
    auto scanner = Attach();
    std::vector<std::string> selects;
    for (const auto& command : sim->Received())
        if (command.cdb[0] == 0x55)
            selects.push_back(Hex(command.cdb));
    // Focus (4 empty entries), Conf and CCD, each copy 1 with the save flag.
    EXPECT_EQ(selects, (std::vector<std::string>{"55 01 00 11 00 00 00 00 3C 00", "55 01 00 11 00 00 00 00 37 00",
                                                 "55 01 00 11 00 00 00 00 23 00"}));
    EXPECT_EQ((sim->pages[{0x23, 1}][3]), 4);
    EXPECT_EQ(sim->pages.count({0x23, 2}), 0u);
}

TEST_F(ScannerSCSI, SavedCopiesNeedTheServiceBit) {
    Plug("Quorax", "Sindral 540", "R123");
    auto scanner = Attach();
    const auto copies = [&](std::size_t from) {
        std::vector<int> written;
        for (std::size_t i = from; i < sim->Received().size(); ++i)
            if (sim->Received()[i].cdb[0] == 0x55)
                written.push_back(sim->Received()[i].cdb[3] & 0x0F);
        return written;
    };
    std::size_t from = sim->Received().size();
    EXPECT_EQ(scanner->SyncModePages(true, true, false), 0);
    EXPECT_EQ(copies(from), (std::vector<int>{1, 1, 1}));

    serviceAccessBits = 0x01;
    scanner->GetPixelFaults().list = {1, 100, 110, 0, 0, 0};
    from = sim->Received().size();
    EXPECT_EQ(scanner->SyncModePages(true, true, false), 0);
    // Focus, Conf, CCD to copy 1; then Focus, CCD and Conf to copy 2.
    EXPECT_EQ(copies(from), (std::vector<int>{1, 1, 1, 2, 2, 2}));
    SPixelFaults stored;
    CModePageCCD copy1;
    copy1.ReadCopy(transport.get(), 1);
    ASSERT_TRUE(copy1.UnpackFaults(stored));
    EXPECT_EQ(stored.list, (std::vector<std::int16_t>{1, 100, 110, 0, 0, 0}));
    // Copy 2 keeps its own (empty) list.
    CModePageCCD copy2;
    copy2.ReadCopy(transport.get(), 2);
    ASSERT_TRUE(copy2.UnpackFaults(stored));
    EXPECT_EQ(stored.list, (std::vector<std::int16_t>{0, 0, 0, 0}));

    // Keeping the CCD copy and not writing the saved values writes only the identity.
    from = sim->Received().size();
    EXPECT_EQ(scanner->SyncModePages(true, false, true), 0);
    EXPECT_EQ(copies(from), (std::vector<int>{1, 1, 1, 2}));
}

TEST_F(ScannerSCSI, OlderScannersKeepTheirParametersInABufferBlock) {
    Plug("Quorax", "Sindral Alto", "V3.0");
    std::vector<std::uint8_t> block(1024, 0);
    const char* texts[6] = {"TEXT-ZERO", "TEXT-ONE", "TEXT-TWO", "TXT3", "QUORAX    ", "SERIAL0005"};
    for (int i = 0; i < 6; ++i)
        std::memcpy(block.data() + 11 * i, texts[i], std::strlen(texts[i]));
    block[39] = '1'; // flags inside the fourth text's field
    block[41] = '1';
    block[42] = '0';
    block[1000] = 0x5A; // an area of other procedures
    std::snprintf(reinterpret_cast<char*>(block.data()) + 66 + 24 * 2, 24, "%7ld,%7ld,%7ld", 100L, -200L, 300L);
    // A row without its terminating zero and with garbage reads as far as its 24 bytes.
    std::memset(block.data() + 66 + 24 * 3, '9', 24);
    sim->blocks[0xE0000000] = block;
    auto scanner = Attach();
    EXPECT_EQ(scanner->GetStoredTriples()[2], (std::array<std::int32_t, 3>{100, -200, 300}));
    // The unreadable row fails the check against the model's defaults and takes its row.
    EXPECT_EQ(scanner->GetStoredTriples()[3], (std::array<std::int32_t, 3>{299500, 1000000, 576000}));
    EXPECT_EQ(scanner->GetIdentityText(3), "TXT3");
    EXPECT_EQ(scanner->GetIdentityText(5), "SERIAL0005");
    EXPECT_TRUE(scanner->IsSecondVersion());
    EXPECT_TRUE(scanner->IsFocus3200());
    EXPECT_TRUE(scanner->HasStoredTables());

    // The write-back is verified by reading it back; five differing read-backs fail.
    EXPECT_EQ(scanner->SyncModePages(false, false, false), 0);
    // Every row as the table now holds it, the defaults check's mark in the fourth text's
    // field (byte 42), and the empty fault list's text block behind the 1024 bytes.
    std::vector<std::uint8_t> expected = block;
    for (int row = 0; row < 20; ++row) {
        const auto& t = scanner->GetStoredTriples()[static_cast<std::size_t>(row)];
        char text[40];
        std::snprintf(text, sizeof text, "%7ld,%7ld,%7ld,", static_cast<long>(t[0]), static_cast<long>(t[1]),
                      static_cast<long>(t[2]));
        std::memset(expected.data() + 66 + 24 * row, 0, 24);
        std::memcpy(expected.data() + 66 + 24 * row, text, std::min<std::size_t>(std::strlen(text), 24));
    }
    expected[42] = '1';
    const std::string faults = std::string("Faul Pixs", 10) + "  0\n  0\n  0\n" + "  0\t  0\n  0\t  0\n  0\t  0\n" + "0\n";
    expected.insert(expected.end(), faults.begin(), faults.end());
    EXPECT_EQ(sim->blocks[0xE0000000], expected);
    EXPECT_EQ(Hex(sim->Received().back().cdb), "3C 00 E0 00 00 00 00 04 30 00"); // the read-back
    sim->corruptReadBacks = 5;
    EXPECT_EQ(scanner->SyncModePages(false, false, false), -1);
    sim->corruptReadBacks = 4;
    EXPECT_EQ(scanner->SyncModePages(false, false, false), 0);
}

// ---------------------------------------------------------------------------------------
// Sense codes and the page write

TEST_F(ScannerSCSI, SenseCodesReachTheCatalogue) {
    Plug("Quorax", "Sindral 540", "R123");
    auto scanner = Attach();
    struct Case {
        std::vector<std::uint32_t> codes;
        std::vector<std::string> shown;
        bool taken;
        std::size_t left;
    } cases[] = {
        {{0x9F0}, {}, true, 0},
        {{0x902}, {"22:7"}, true, 0},
        {{0x400, 0x931}, {"22:1", "22:16"}, true, 0},
        {{0x123}, {"Sense 1/0x23"}, true, 0},
        {{0x0, 0x902}, {}, false, 1},
        {{0x901, 0x0, 0x902}, {"22:6"}, true, 1},
        {{}, {}, false, 0},
    };
    for (const Case& c : cases) {
        catalogue.shown.clear();
        transport->ClearSenseCodes();
        for (std::uint32_t code : c.codes)
            transport->AddSenseCode(code);
        EXPECT_EQ(scanner->ReportSenseCodes(), c.taken);
        EXPECT_EQ(catalogue.shown, c.shown);
        EXPECT_EQ(transport->SenseCodeCount(), c.left);
    }
}

TEST_F(ScannerSCSI, PageWriteRetriesSilentlyTwice) {
    Plug("Quorax", "Sindral 540", "R123");
    auto scanner = Attach();
    struct Case {
        int refusals;
        std::int16_t result;
        std::size_t selects;
        std::vector<std::string> shown;
    } cases[] = {
        {0, 0, 1, {}},
        {2, 0, 3, {}},
        {3, 2, 3, {"22:7"}},
    };
    for (const Case& c : cases) {
        catalogue.shown.clear();
        sim->refuseModeSelects = c.refusals;
        const std::size_t from = sim->Received().size();
        EXPECT_EQ(scanner->WriteModePage(scanner->GetConfPage(), 1, true), c.result) << c.refusals;
        std::size_t selects = 0;
        for (std::size_t i = from; i < sim->Received().size(); ++i)
            selects += sim->Received()[i].cdb[0] == 0x55;
        EXPECT_EQ(selects, c.selects) << c.refusals;
        EXPECT_EQ(catalogue.shown, c.shown) << c.refusals;
    }
}

// ---------------------------------------------------------------------------------------
// Waits and timers

TEST_F(ScannerSCSI, TimersCountTicksAcrossTheWrap) {
    CTestScanner scanner(&clock);
    clock.Set(0xFFFFFF00);
    scanner.StartTimer(1, 16); // 272 ms: the deadline wraps to 0x10
    clock.Set(0xFFFFFFF0);
    EXPECT_FALSE(scanner.TimerExpired(1));
    clock.Set(0x10);
    EXPECT_FALSE(scanner.TimerExpired(1));
    clock.Set(0x11);
    EXPECT_TRUE(scanner.TimerExpired(1));
    clock.Set(0x80000000);
    EXPECT_TRUE(scanner.TimerExpired(3)); // never started
    scanner.StartTimer(4, 0);
    EXPECT_FALSE(scanner.TimerExpired(4));
    clock.Advance(1);
    EXPECT_TRUE(scanner.TimerExpired(4));
    EXPECT_TRUE(scanner.TimerExpired(10)); // no such timer
}

TEST_F(ScannerSCSI, WaitsPollTheBusyWordOnTicks) {
    Plug("Quorax", "Sindral 540", "R123");
    auto scanner = Attach();
    sim->busyPolls = 3;
    const std::size_t from = sim->Received().size();
    const std::uint32_t start = clock.Now();
    EXPECT_EQ(scanner->WaitUntilReady(false), 0);
    EXPECT_EQ(Blocks(from, true), std::vector<std::string>(4, "DF 00 00 00 02 00"));
    EXPECT_GE(clock.Now() - start, 3u * 15 * 17);
    EXPECT_FALSE(IsScanAborted());

    // TEST UNIT READY when asked.
    const std::size_t tur = sim->Received().size();
    EXPECT_EQ(scanner->WaitUntilReady(true), 0);
    EXPECT_EQ(Blocks(tur, true), std::vector<std::string>{"00 00 00 00 00 00"});

    // Without a transport the wait answers at once.
    CTestScanner detached(&clock);
    const std::uint32_t before = clock.Now();
    EXPECT_EQ(detached.WaitUntilReady(false), 0);
    EXPECT_EQ(clock.Now(), before);
}

TEST_F(ScannerSCSI, ABusyOrFailingScannerEndsTheWait) {
    Plug("Quorax", "Sindral 540", "R123");
    auto scanner = Attach();
    transport->SetTimeout(2000);
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"busy for ever", [&] { sim->busyPolls = -1; }},
        {"check condition for ever", [&] { sim->checkConditionForever = std::pair<std::uint8_t, std::uint8_t>{2, 4}; }},
    };
    for (const Case& c : cases) {
        ResetScanAbort();
        c.arrange();
        const std::uint32_t start = clock.Now();
        EXPECT_EQ(scanner->WaitUntilReady(false), 0) << c.what;
        EXPECT_TRUE(IsScanAborted()) << c.what;
        EXPECT_GE(clock.Now() - start, 2000u) << c.what;
        EXPECT_LT(clock.Now() - start, 3000u) << c.what;
        sim->busyPolls = 0;
        sim->checkConditionForever.reset();
    }
    // Cancel through the progress object ends it with 1.
    ResetScanAbort();
    sim->busyPolls = -1;
    CRecordingProgress progress;
    progress.cancelAfter = 3;
    scanner->SetProgress(&progress);
    EXPECT_EQ(scanner->WaitUntilReady(false), 1);
    EXPECT_FALSE(IsScanAborted());
    scanner->SetProgress(nullptr);
}

TEST_F(ScannerSCSI, AttentionTextShowsOnTheSeventhPollAndIsCleared) {
    Plug("Quorax", "Sindral 540", "R123");
    auto scanner = Attach();
    CRecordingProgress progress;
    scanner->SetProgress(&progress);
    sim->statusByte = 0x80;
    sim->busyPolls = 6;
    EXPECT_EQ(scanner->WaitUntilReady(false), 0);
    EXPECT_TRUE(progress.texts.empty());
    // The count runs on across waits: the 7th poll is the next one.
    sim->busyPolls = 1;
    EXPECT_EQ(scanner->WaitUntilReady(false), 0);
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"Attention", ""}));
    progress.texts.clear();
    sim->busyPolls = 13;
    EXPECT_EQ(scanner->WaitUntilReady(false), 0);
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"Attention", ""})); // on the 7th of them only
    scanner->SetProgress(nullptr);
}

// On optics kind 2 the ready wait asks the scanner again on its 7th poll and shows the text
// only when the fresh inquiry carries the attention byte; the status byte stays clear here.
TEST_F(ScannerSCSI, ReadyWaitOfOpticsKindTwoAsksForTheAttentionByte) {
    struct Case {
        std::uint8_t attention;
        std::vector<std::string> texts;
    };
    const Case cases[] = {{1, {"Attention", ""}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.attention));
        Plug("Quorax", "Sindral 550", "R100");
        auto scanner = Attach();
        CRecordingProgress progress;
        scanner->SetProgress(&progress);
        sim->attention = c.attention;
        sim->statusByte = 0;
        sim->busyPolls = 7;
        const std::size_t from = sim->Received().size();
        EXPECT_EQ(scanner->WaitUntilReady(false), 0);
        EXPECT_EQ(progress.texts, c.texts);
        bool inquired = false;
        for (std::size_t i = from; i < sim->Received().size(); ++i)
            inquired = inquired || sim->Received()[i].cdb[0] == 0x12;
        EXPECT_TRUE(inquired);
        scanner->SetProgress(nullptr);
    }
}

TEST_F(ScannerSCSI, AttentionByteOfOpticsKindTwo) {
    Plug("Quorax", "Sindral 550", "R100");
    auto scanner = Attach();
    EXPECT_FALSE(scanner->HandleStatus(0x8000, false));
    sim->attention = 1;
    const std::size_t from = sim->Received().size();
    EXPECT_FALSE(scanner->HandleStatus(0x4000, true));
    EXPECT_EQ(sim->Received().size(), from); // nothing sent for another code
    EXPECT_TRUE(scanner->HandleStatus(0x8000, true));
    EXPECT_EQ(sim->Received()[from].cdb[0], 0x12);
}

// ---------------------------------------------------------------------------------------
// Desktop services

TEST_F(ScannerSCSI, ServiceDate) {
    Plug("Quorax", "Sindral 540", "R123");
    auto scanner = Attach();
    struct Case {
        int daysBack;
        int grace;
        bool overdue;
        int daysLeft;
        int percent;
    } cases[] = {
        {345, 15, false, 20, 94}, {365, 0, true, 0, 100}, {355, 15, false, 10, 93},
        {380, 15, true, -15, 100}, {10, 0, false, 355, 2},
    };
    for (const Case& c : cases) {
        std::tm day{};
        day.tm_year = 2024 - 1900;
        day.tm_mon = 5;
        day.tm_mday = 15 - c.daysBack;
        day.tm_hour = 12;
        day.tm_isdst = -1;
        std::mktime(&day);
        std::uint8_t record[22] = {};
        record[16] = static_cast<std::uint8_t>(day.tm_mday);
        record[17] = static_cast<std::uint8_t>(day.tm_mon + 1);
        record[18] = static_cast<std::uint8_t>((day.tm_year + 1900) & 0xFF);
        record[19] = static_cast<std::uint8_t>((day.tm_year + 1900) >> 8);
        record[20] = static_cast<std::uint8_t>(c.grace);
        std::int32_t left = 9999, percent = 9999;
        EXPECT_EQ(scanner->CheckServiceDate(record, left, &percent), c.overdue) << c.daysBack;
        EXPECT_EQ(left, c.daysLeft) << c.daysBack;
        EXPECT_EQ(percent, c.percent) << c.daysBack;
    }
    // A date not in the past, or a generation-1 scanner, leaves the outputs alone.
    std::uint8_t future[22] = {};
    future[16] = 1;
    future[17] = 1;
    future[18] = 2030 & 0xFF;
    future[19] = 2030 >> 8;
    std::int32_t left = 7;
    EXPECT_FALSE(scanner->CheckServiceDate(future, left, nullptr));
    EXPECT_EQ(left, 7);
    CTestScanner detached(&clock);
    EXPECT_FALSE(detached.CheckServiceDate(future, left, nullptr));
}

TEST_F(ScannerSCSI, KeysSamplesAndHostCode) {
    CHeldKeys keys;
    SetKeyStateSource(&keys);
    CTestScanner scanner(&clock);
    EXPECT_FALSE(scanner.IsKeyDown(CScanner::kKeyShift));
    keys.held[eHeldKeyShift] = true;
    keys.held[eHeldKeyCtrl] = true;
    EXPECT_TRUE(scanner.IsKeyDown(CScanner::kKeyShift));
    EXPECT_TRUE(scanner.IsKeyDown(CScanner::kKeyCtrl));
    EXPECT_FALSE(scanner.IsKeyDown(CScanner::kKeyAlt));
    EXPECT_FALSE(scanner.IsKeyDown(3));
    keys.held[eHeldKeyAlt] = true;
    keys.held[eHeldKeyDelete] = true;
    EXPECT_FALSE(scanner.IsKeyDown(CScanner::kKeyShift)); // Ctrl, Alt and Delete together
    SetKeyStateSource(nullptr);
    EXPECT_FALSE(scanner.IsKeyDown(CScanner::kKeyAlt));

    EXPECT_EQ(scanner.GetHostCode(), 40);
    EXPECT_EQ(CScannerSCSI().GetHostCode(), 81);
    std::uint16_t samples[2] = {0xFFFF, 4};
    scanner.ScaleSamples(samples, 2); // model 5 until identified: generation 2
    EXPECT_EQ(samples[0], 0x3FFF);
    EXPECT_EQ(samples[1], 1);
    scanner.SetModel(2);
    scanner.ScaleSamples(samples, 2);
    EXPECT_EQ(samples[0], 0x3FFF);
}

TEST_F(ScannerSCSI, AltAndCtrlRejectTheFirmware) {
    CHeldKeys keys;
    keys.held[eHeldKeyAlt] = true;
    keys.held[eHeldKeyCtrl] = true;
    SetKeyStateSource(&keys);
    Plug("Quorax", "Sindral 540", "R123");
    auto scanner = Attach();
    SetKeyStateSource(nullptr);
    EXPECT_TRUE(scanner->IsConnected());
    EXPECT_FALSE(scanner->IsFirmwareCurrent());
    for (const auto& command : sim->Received())
        EXPECT_NE(command.cdb[0], 0x55) << "an unconfigured scanner writes nothing back";
}

class CServiceWindows : public IScannerServiceWindows {
public:
    void ShowPreventiveMaintenanceWindow(CScanner* scanner) override { shownFor.push_back(scanner); }
    std::vector<CScanner*> shownFor;
};

class CDueScanner : public CTestScanner {
public:
    using CTestScanner::CTestScanner;
    bool IsMaintenanceDue() override { return true; }
};

TEST_F(ScannerSCSI, MaintenanceDueOpensTheServiceWindowExceptOnModel11) {
    CServiceWindows windows;
    SetScannerServiceWindows(&windows);
    for (const auto& [product, opens] : {std::pair{"Sindral 540", true}, std::pair{"Sindral 530", false}}) {
        Plug("Quorax", product, "R123");
        windows.shownFor.clear();
        CDueScanner scanner(&clock);
        scanner.SetInterface(transport.get());
        EXPECT_EQ(windows.shownFor.size(), opens ? 1u : 0u) << product;
    }
    SetScannerServiceWindows(nullptr);
}

TEST_F(ScannerSCSI, TheDeviceManagerSeesTheScannerThroughItsInterface) {
    Plug("Quorax", "Sindral 540", "R123");
    CTestScanner scanner(&clock);
    IDeviceScanner& device = scanner;
    device.SetInterface(transport.get());
    EXPECT_EQ(device.GetInterface(), transport.get());
    EXPECT_EQ(device.GetScannerModelName(12), "Sindral 540");
    EXPECT_EQ(device.GetColorDeviceName("Sindral 540", ""), "");
    EXPECT_FALSE(device.SendsD2OnRelease()); // model 12 has no front button
    device.SetInterface(nullptr);
    EXPECT_FALSE(scanner.IsConnected());
}

} // namespace

namespace {

// The simulated scanner's scan lines, as later scan procedures read them.
TEST_F(ScannerSCSI, SimulatedScanLines) {
    Plug("Quorax", "Sindral 540", "R123");
    auto scanner = Attach();
    std::vector<std::uint8_t> window(68, 0);
    window[7] = 60;
    window[14] = 10;   // first pixel
    window[22] = 100;  // width
    window[49] = 2;    // line step: colour rows 6 lines apart
    ASSERT_EQ(transport->SendSimpleCommand(0x24, 68, 0, window.data(), false), 0);
    struct Case {
        std::uint8_t mode;
        std::uint32_t line;
        std::uint32_t pixel;
        int colour;
        std::uint16_t value;
    } cases[] = {
        {0, 0, 0, 0, CSimulatedFilmScanner::DarkLevel(10, 0)},
        {1, 0, 5, 2, CSimulatedFilmScanner::WhiteLevel(15, 2)},
        {5, 0, 60, 2, static_cast<std::uint16_t>(CSimulatedFilmScanner::DarkLevel(70, 2) +
                                                 (CSimulatedFilmScanner::WhiteLevel(70, 2) - CSimulatedFilmScanner::DarkLevel(70, 2)) *
                                                     12000 / 16383)},
        // Blue sees the film 12 lines further: line 52 + 12 = 64 is the next row of squares.
        {5, 52, 0, 0, static_cast<std::uint16_t>(CSimulatedFilmScanner::DarkLevel(10, 0) +
                                                 (CSimulatedFilmScanner::WhiteLevel(10, 0) - CSimulatedFilmScanner::DarkLevel(10, 0)) *
                                                     4000 / 16383)},
        {5, 52, 0, 2, static_cast<std::uint16_t>(CSimulatedFilmScanner::DarkLevel(10, 2) +
                                                 (CSimulatedFilmScanner::WhiteLevel(10, 2) - CSimulatedFilmScanner::DarkLevel(10, 2)) *
                                                     12000 / 16383)},
    };
    // A line carries 24 / 2 lead-in pixels in front of the 100 window pixels; the
    // calibration modes read dark or white, a running SCAN reads film.
    const std::uint32_t samples = 3 * (12 + 100);
    for (const Case& c : cases) {
        scanner->SetScanMode(c.mode, 0, false);
        if (c.mode == 5)
            transport->SendSimpleCommand(0x1B, 0, 0, nullptr, false);
        std::vector<std::uint16_t> lines(samples * (c.line + 1));
        ASSERT_EQ(transport->SendSimpleCommand(0x28, static_cast<std::uint32_t>(lines.size() * 2),
                                               ((c.line + 1) << 8) | (2u << 24), lines.data(), false), 0);
        const std::uint16_t raw = lines[samples * c.line + 3 * (12 + c.pixel) + static_cast<std::uint32_t>(c.colour)];
        EXPECT_EQ(raw >> 2, c.value) << int{c.mode} << " line " << c.line;
        EXPECT_EQ(raw & 3, c.line & 3); // the low bits change from line to line
    }
}

} // namespace

#include <unistd.h>

#include "devices/HWInterfaceSCSIPC.h"
#include "platform/ScsiGenericList.h"
#include "platform/ScsiGenericPort.h"

namespace {

// With the kernel's scsi_debug on a readable SCSI generic node and sg_inq installed, the
// scanner asks the real host adapter transport (down to SG_IO), refuses the device and keeps
// the same 96 INQUIRY bytes that sg_inq reads.
TEST(ScannerOverScsiGeneric, ScsiDebugIsRefusedWithSgInqsBytes) {
    if (std::system("command -v sg_inq >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sg_inq not installed";
    const std::vector<SScsiGenericDevice> devices = ListScsiGenericDevices(GetScsiSysfsRoot());
    const SScsiGenericDevice* debug = nullptr;
    for (const SScsiGenericDevice& device : devices)
        if (device.model.rfind("scsi_debug", 0) == 0 && access(device.node.c_str(), R_OK | W_OK) == 0)
            debug = &device;
    if (debug == nullptr)
        GTEST_SKIP() << "no readable scsi_debug node";
    std::vector<std::uint8_t> expected;
    if (FILE* pipe = popen(("sg_inq --raw --len=96 " + debug->node + " 2>/dev/null").c_str(), "r")) {
        std::uint8_t buffer[128];
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe);
        expected.assign(buffer, buffer + count);
        pclose(pipe);
    }
    ASSERT_GE(expected.size(), 36u);
    expected.resize(96, 0);

    CHWInterfaceSCSIPC transport;
    transport.SetDeviceID(CDeviceID(IndexOfScsiHost(ListScsiHosts(GetScsiSysfsRoot()), debug->host), debug->target));
    CScannerSCSI scanner;
    scanner.SetInterface(&transport);
    EXPECT_FALSE(scanner.IsConnected());
    EXPECT_EQ(std::vector<std::uint8_t>(scanner.GetInquiry(), scanner.GetInquiry() + 96), expected);
    std::string serial, name;
    EXPECT_FALSE(scanner.IdentifyDevice(&transport, scanner.GetInquiry(), serial, name));
    scanner.SetInterface(nullptr);
}

} // namespace

namespace {

TEST_F(ScannerSCSI, AsynchronousReadsAreResentOrAbortTheScan) {
    struct Case {
        const char* revision;
        std::int16_t status;
        std::uint8_t key;
        std::uint8_t code;
        bool ready;
        bool resent;
        bool aborted;
    } cases[] = {
        {"R123", 0, 0, 0, true, false, false},
        {"R123", 8, 0, 0, false, true, false},
        {"R123", 2, 0x9, 0x02, true, false, false},
        {"R123", 2, 0x9, 0xF0, true, false, true},
        {"L1.2", 2, 0x9, 0x02, false, true, false}, // no extended commands: read again
    };
    for (const Case& c : cases) {
        ResetScanAbort();
        Plug("Quorax", "Sindral 540", c.revision);
        auto scanner = Attach();
        std::uint8_t buffer[16] = {};
        SSimReply reply;
        reply.status = c.status;
        if (c.status == 2)
            reply.sense = CSimulatedDevice::SenseData(c.key, c.code);
        sim->QueueReply(reply);
        transport->fResendRequest.cdb = {0x28, 0, 0, 0, 0, 0, 0, 0, 16, 0};
        transport->fResendRequest.dataLength = 16;
        transport->fResendRequest.data = buffer;
        transport->fResendRequest.async = false;
        transport->SendSimpleCommand(0x28, 16, 0, buffer, true);
        const std::size_t sent = sim->Received().size();
        bool resent = false;
        EXPECT_EQ(scanner->CheckAsyncData(resent), c.ready) << c.status << " " << int{c.code};
        EXPECT_EQ(resent, c.resent) << c.status;
        EXPECT_EQ(IsScanAborted(), c.aborted) << c.status << " " << int{c.code};
        EXPECT_EQ(sim->Received().size() - sent, c.resent ? 1u : 0u);
    }
    ResetScanAbort();
}

TEST_F(ScannerSCSI, ADataWaitEndsAfterSixHundredTicks) {
    Plug("Quorax", "Sindral 540", "R123");
    auto scanner = Attach();
    transport->SetHoldCompletions(true);
    std::uint8_t buffer[16] = {};
    transport->SendSimpleCommand(0x28, 16, 0, buffer, true);
    const std::uint32_t start = clock.Now();
    EXPECT_FALSE(scanner->CheckDataReady(0));
    EXPECT_FALSE(scanner->WaitForData());
    EXPECT_GE(clock.Now() - start, 600u * 17);
    transport->SetHoldCompletions(false);
    EXPECT_TRUE(scanner->WaitForData());
    EXPECT_TRUE(scanner->CheckDataReady(0));
}

} // namespace

#include "devices/Device.h"
#include "devices/DeviceManager.h"

namespace {

class CBusManager : public CDeviceManager {
public:
    CBusManager(IDeviceScanner* scanner, std::shared_ptr<CSimulatedBus> bus)
        : CDeviceManager(nullptr, scanner), fBus(std::move(bus)) {}
    void EnumerateDeviceFolders(std::vector<std::string>& names) override { names.clear(); }
    CHWInterface* CreateInterface(CDeviceID id) override {
        auto* hw = new CRecordingTransport(fBus);
        hw->SetDeviceID(id);
        return hw;
    }
    void CreateDeviceFolder(const CFileSpec&) override {}

private:
    std::shared_ptr<CSimulatedBus> fBus;
};

TEST_F(ScannerSCSI, TheDeviceManagerFindsAndAttachesTheScanner) {
    const char separator = GetFileSpecSeparator();
    CFileSpec::SetWindowsSeparator();
    auto bus = std::make_shared<CSimulatedBus>();
    auto good = std::make_shared<CSimulatedFilmScanner>("Quorax", "Sindral 540", "R123");
    auto conf = CSimulatedFilmScanner::Page(0x26, 47);
    std::memcpy(conf.data() + 22 - 8, "SN00054000", 10);
    good->pages[{0x26, 1}] = conf;
    bus->Attach(CDeviceID(0, 2), std::make_shared<CSimulatedFilmScanner>("QUORAX", "Sindral 540", "R123"));
    bus->Attach(CDeviceID(0, 3), std::make_shared<CSimulatedFilmScanner>("Quorax", "Sindral 505", "L1.2"));
    bus->Attach(CDeviceID(1, 4), good);
    CTestScanner scanner(&clock);
    CBusManager manager(&scanner, bus);
    manager.Rescan(false, nullptr);
    ASSERT_EQ(manager.GetDeviceCount(), 1u);
    EXPECT_EQ(manager.GetDevice(0)->GetName(), "SN00054000");
    EXPECT_EQ(manager.GetDevice(0)->GetModelName(), "Sindral 540");
    manager.SelectFirstDevice();
    EXPECT_TRUE(scanner.IsConnected());
    EXPECT_EQ(scanner.GetModel(), 12);
    EXPECT_EQ(scanner.GetInterface(), manager.GetDevice(0)->GetInterface());
    SetFileSpecSeparator(separator);
}

} // namespace
