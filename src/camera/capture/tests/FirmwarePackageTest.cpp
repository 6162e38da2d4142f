#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "camera/capture/FirmwarePackage.h"
#include "camera/capture/QmfSequence.h"
#include "camera/capture/tests/QmfFixture.h"
#include "camera/commands/CameraHW.h"
#include "testing/TempPrefsFolder.h"

namespace {

using namespace qmf_test;
namespace fs = std::filesystem;

class FirmwarePackageTest : public QmfFixture {
protected:
    void SetUp() override {
        QmfFixture::SetUp();
        m_folder = fs::temp_directory_path() / ("qmf-test-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        fs::remove_all(m_folder);
        QmfFixture::TearDown();
    }
    CFileSpec Write(const std::vector<std::uint8_t>& bytes) {
        const fs::path path = m_folder / "package.qmf";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        CFileSpec spec;
        spec.SetName(path.string());
        return spec;
    }
    // A Q-system camera (type-3 back, body 128) on the relay.
    CFixtureCamera& QCamera(int body = 128) {
        CFixtureCamera& camera = RelayCamera(3);
        camera.SetCameraBodyCode(body);
        return camera;
    }
    // Version 3: one passing module test, one flash file.
    static PackageWriter FixedPackage() {
        PackageWriter writer;
        writer.tests = {ModTest(0x21, 0x000102)};
        writer.files = {{0x84, 0, "firmware", {{0x1000, std::vector<std::uint8_t>(20, 0x42)}}}};
        return writer;
    }
    int Run(CFixtureCamera& camera, PackageWriter writer) {
        m_bus.testReplies[0x21] = {0x00, 0x01, 0x02};
        return RunFirmwarePackage(&camera, Write(writer.Build()), &m_progress, &RecordLog);
    }

    fs::path m_folder;
};

TEST_F(FirmwarePackageTest, FixedFlowDownloadsAndResetsTwice) {
    for (std::uint16_t version : {3, 4}) {
        m_bus = {};
        LogLines().clear();
        m_catalogue.questions.clear();
        m_catalogue.boxes.clear();
        m_catalogue.icons.clear();
        m_catalogue.answers = {true};
        CFixtureCamera& camera = QCamera();
        PackageWriter writer = FixedPackage();
        writer.version = version;
        EXPECT_EQ(Run(camera, writer), 0) << version;
        EXPECT_TRUE(Logged("The QMF was created: 2009-03-07 at 14:05"));
        EXPECT_TRUE(Logged("Name: Body update"));
        EXPECT_EQ(Logged("File decrypted!"), version == 4);
        EXPECT_EQ(m_catalogue.questions.size(), 1u);
        EXPECT_EQ(m_catalogue.questions[0],
                  "10/34| 2009-03-07 @ 14:05\n10/35| Body update\n10/36| New firmware\n\n10/37|");
        EXPECT_EQ(m_bus.flashModeRequests, 1);
        EXPECT_EQ(m_bus.resets, 2);
        EXPECT_TRUE(Logged("Download completed successfully"));
        // The done message is the catalogue's firmware message 10, with the notice icon.
        ASSERT_FALSE(m_catalogue.boxes.empty());
        EXPECT_EQ(m_catalogue.boxes.back(), "10/10|");
        EXPECT_EQ(m_catalogue.icons.back(), 560);
        EXPECT_TRUE(Logged("Camera rebooted successfully!"));
        EXPECT_FALSE(camera.IsBusy());
        EXPECT_EQ(camera.GetHW()->m_progress, nullptr);
    }
}

// The end of a run asks the calibration mode question again, as a connection does: a later
// back whose key file line asks for it ("CALIBRW") is an ordinary back once the user says no.
TEST_F(FirmwarePackageTest, TheEndOfARunAsksForTheCalibrationModeAgain) {
    CTempPrefsFolder folder("qmf-calibration-mode");
    CFixtureCamera& camera = RelayCamera(7);
    camera.SetCameraBodyCode(128);
    {
        std::ofstream keys(folder.Path() / "Calibration.txt");
        keys << "CALIBRW\n";
    }
    fs::permissions(folder.Path() / "Calibration.txt", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(camera.GetHW()->IsCalibrationBack());
    m_catalogue.questions.clear();
    m_catalogue.answers = {true, false};
    Run(camera, FixedPackage());
    ASSERT_EQ(m_catalogue.questions.size(), 2u);
    EXPECT_EQ(m_catalogue.questions[1], "Run in calibration mode");
    EXPECT_TRUE(camera.GetHW()->IsCalibrationDeclined());
    EXPECT_FALSE(camera.GetHW()->IsCalibrationBack());

    // A package the user declines never reaches the back and asks nothing more.
    m_catalogue.questions.clear();
    m_catalogue.answers = {false};
    Run(camera, FixedPackage());
    EXPECT_EQ(m_catalogue.questions.size(), 1u);
}

TEST_F(FirmwarePackageTest, FixedFlowResults) {
    struct Case {
        const char* what;
        std::function<void(PackageWriter&, CSimulatedCameraBus&, CScriptedCatalogue&)> change;
        int body;
        int result;
    } cases[] = {
        {"magic", [](PackageWriter& w, auto&, auto&) { w.magic = "KQZU"; }, 128, 130},
        {"version", [](PackageWriter& w, auto&, auto&) { w.version = 6; }, 128, 131},
        {"declined", [](PackageWriter&, auto&, CScriptedCatalogue& c) { c.answers = {false}; }, 128, 132},
        {"body", [](PackageWriter&, auto&, auto&) {}, 120, 134},
        {"test", [](PackageWriter& w, auto&, auto&) { w.tests = {ModTest(0x21, 0x000103)}; }, 128, 136},
        {"boot", [](PackageWriter&, CSimulatedCameraBus& b, auto&) { b.modeAfterFlash = CSimulatedCameraBus::EMode::kBoot; },
         128, 140},
        {"absent", [](PackageWriter&, CSimulatedCameraBus& b, auto&) { b.mode = CSimulatedCameraBus::EMode::kAbsent; },
         128, 2},
        {"service after reset",
         [](PackageWriter&, CSimulatedCameraBus& b, auto&) { b.modeAfterReset = CSimulatedCameraBus::EMode::kService; },
         128, 139},
    };
    for (const Case& c : cases) {
        m_bus = {};
        m_catalogue.boxes.clear();
        m_catalogue.answers = {true};
        PackageWriter writer = FixedPackage();
        c.change(writer, m_bus, m_catalogue);
        CFixtureCamera& camera = QCamera(c.body);
        EXPECT_EQ(Run(camera, writer), c.result) << c.what;
        if (c.result == 132) {
            EXPECT_TRUE(m_catalogue.boxes.empty());
        }
        EXPECT_FALSE(camera.IsBusy());
    }
    EXPECT_TRUE(Logged("Operator did not wanted to download this package!"));
    EXPECT_TRUE(Logged("Boot mode after download entry 0"));
    EXPECT_TRUE(Logged("Incorrect file identifier!"));
}

TEST_F(FirmwarePackageTest, DamagedPackagesAreRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    } cases[] = {
        {"short", [](std::vector<std::uint8_t>& b) { b.resize(30); }},
        {"cut", [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 3); }},
        {"file list", [](std::vector<std::uint8_t>& b) { PackageWriter::Set32(b, 32, 0xFFFFFF00); }},
        {"name", [](std::vector<std::uint8_t>& b) { PackageWriter::Set32(b, 20, static_cast<std::uint32_t>(b.size())); }},
        {"cycle",
         [](std::vector<std::uint8_t>& b) {
             SQmfImage image{b.data(), b.size()};
             const std::uint32_t entry = image.U32(32) + 1;
             const std::uint32_t block = image.U32(entry + 10u);
             PackageWriter::Set32(b, block + 12u, block);
         }},
        {"block data",
         [](std::vector<std::uint8_t>& b) {
             SQmfImage image{b.data(), b.size()};
             const std::uint32_t block = image.U32(image.U32(32) + 11u);
             PackageWriter::Set32(b, block + 4u, 0x7FFFFFFF);
         }},
        {"test data", [](std::vector<std::uint8_t>& b) {
             SQmfImage image{b.data(), b.size()};
             PackageWriter::Set32(b, image.U32(28) + 2u, static_cast<std::uint32_t>(b.size() - 4));
         }},
    };
    for (const Case& c : cases) {
        m_catalogue.answers = {true};
        CFixtureCamera& camera = QCamera();
        std::vector<std::uint8_t> bytes = FixedPackage().Build();
        c.damage(bytes);
        const std::size_t selects = Sent(0x55);
        EXPECT_EQ(RunFirmwarePackage(&camera, Write(bytes), &m_progress, &RecordLog), 128) << c.what;
        EXPECT_EQ(Sent(0x55), selects) << c.what;
        EXPECT_TRUE(m_back->RelayMessages().empty());
    }
    // A package of format 4 without the descrambler, an empty file and a missing one.
    SetQmfFirmwareValues({});
    PackageWriter writer = FixedPackage();
    writer.version = 4;
    CFixtureCamera& camera = QCamera();
    EXPECT_EQ(RunFirmwarePackage(&camera, Write(writer.Build()), &m_progress, &RecordLog), 128);
    EXPECT_EQ(RunFirmwarePackage(&camera, Write({}), &m_progress, &RecordLog), 128);
    CFileSpec missing;
    missing.SetName((m_folder / "none.qmf").string());
    EXPECT_EQ(RunFirmwarePackage(&camera, missing, &m_progress, &RecordLog), 128);
    EXPECT_EQ(m_catalogue.boxes.back(), "10/45|");
}

TEST_F(FirmwarePackageTest, SequencesWalkTheirTable) {
    using Step = PackageWriter::Step;
    std::vector<std::uint8_t> attached{0x04, 0x0F, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int result;
        const char* line;
        std::vector<std::uint8_t> afterTable{};
    } cases[] = {
        {"flags", {{2, 5, 1, 1}, {4, 5, 0xFF07, 0xFF09}}, 7, "Testing flag 5. Result is TRUE"},
        {"clear", {{3, 5, 1, 1}, {4, 5, 0xFF07, 0xFF09}}, 9, "Flag 5 set to FALSE."},
        {"loop", {{8, 0, 1, 1}, {8, 0, 2, 2}, {8, 0, 3, 3}, {8, 0, 3, 3}}, 3, "Executes sequence entry 3"},
        // An index equal to the count runs the bytes after the table; one above ends the walk.
        {"one past the end", {{2, 1, 1, 1}}, 7, "Flag 3 set to TRUE.", {2, 3, 0x07, 0xFF, 0x09, 0xFF}},
        {"two past the end", {{2, 1, 2, 2}}, 2, "Sequence number ot out range: 2"},
        {"past the end names a missing test", {{2, 1, 1, 1}}, 1,
         "Damaged package: a step runs a test the package lacks", {0, 9, 0x00, 0xFF, 0x00, 0xFF}},
        {"attached before activate", {{0, 0, 0xFF01, 0xFF02}}, 1,
         "Not possible to perform Attached Module Test when camera mode is not Normal!"},
        {"activate and mode", {{5, 0, 1, 0xFF20}, {6, 1, 0xFF11, 0xFF12}}, 0x11, "Testing mode against 1. Result=TRUE"},
        {"reset", {{7, 0, 0xFF00, 0xFF01}}, 0, "Reset"},
        {"illegal", {{9, 0, 0xFF00, 0xFF00}}, 0, "Sequence element 0 has illegal SeqType (9)!"},
    };
    for (const Case& c : cases) {
        m_bus = {};
        LogLines().clear();
        m_catalogue.answers = {true};
        PackageWriter writer;
        writer.version = 5;
        writer.tests = {{2, attached, {{3, "module"}}}};
        writer.steps = c.steps;
        writer.afterTable = c.afterTable;
        CFixtureCamera& camera = QCamera();
        const std::size_t before = m_back->RelayMessages().size();
        EXPECT_EQ(Run(camera, writer), c.result) << c.what;
        EXPECT_TRUE(Logged(c.line)) << c.what;
        if (std::string(c.what) == "attached before activate") {
            EXPECT_EQ(m_bus.moduleInfoRequests, 0);
        }
        if (std::string(c.what) == "loop") {
            EXPECT_EQ(std::count(LogLines().begin(), LogLines().end(), "Delay 0 ms"), 1000);
        }
        (void)before;
    }
    EXPECT_EQ(m_bus.resets, 0);
}

TEST_F(FirmwarePackageTest, TestSequenceComparesModelAndFirmware) {
    std::vector<std::uint8_t> version(9, 0);
    PackageWriter::Set32(version, 0, 200);
    PackageWriter::Set32(version, 4, 0xFFFF);
    version[8] = 5; // at least 200
    PackageWriter writer;
    writer.version = 5;
    writer.tests = {{6, std::vector<std::uint8_t>(4, 0), {{0, "Q3D"}}}, {7, version, {}}};
    writer.files = {{0x84, 0, "firmware", {{0, {1}}}}};
    writer.steps = {{0, 0, 1, 0xFF01}, {0, 1, 0xFF00, 0xFF02}, {1, 0, 0xFF00, 0xFF00}};
    writer.testStart = 0;
    const CFileSpec file = Write(writer.Build());
    CFixtureCamera& camera = QCamera();
    EXPECT_EQ(RunPackageTestSequence(&RecordLog, &camera, "Q3D", 210, file), 0);
    EXPECT_EQ(RunPackageTestSequence(&RecordLog, &camera, "Q3D", 150, file), 2);
    EXPECT_EQ(RunPackageTestSequence(&RecordLog, &camera, "Q3", 210, file), 1);
    EXPECT_EQ(RunPackageTestSequence(&RecordLog, &camera, "Q3D", -1, file), 142);
    EXPECT_TRUE(Logged("Camera Model Test: ModelStr=Q3D"));
    EXPECT_TRUE(Logged("Firmware Version Test: CompValue=000000c8, Filter=0000ffff, Comparator=5"));
    // Nothing reached the back.
    EXPECT_TRUE(m_back->RelayMessages().empty());

    writer.testStart = 2;
    EXPECT_EQ(RunPackageTestSequence(&RecordLog, &camera, "Q3D", 210, Write(writer.Build())), 2);
    EXPECT_TRUE(Logged("Files are not allowed in a \"Test sequence\""));
    EXPECT_EQ(m_catalogue.boxes.back(), "Internal error! (1008)");
    // The test sequence does not check its index against the count: a start one above the
    // last step runs what follows the table.
    writer.testStart = 4;
    writer.afterTable = {8, 0, 0, 0, 0, 0, 2, 4, 0x05, 0xFF, 0x00, 0xFF};
    LogLines().clear();
    EXPECT_EQ(RunPackageTestSequence(&RecordLog, &camera, "Q3D", 210, Write(writer.Build())), 5);
    EXPECT_TRUE(Logged("Flag 4 set to TRUE."));
    EXPECT_FALSE(Logged("Sequence number ot out range: 4"));
    writer.afterTable.clear();
    writer.version = 3;
    EXPECT_EQ(RunPackageTestSequence(&RecordLog, &camera, "Q3D", 210, Write(writer.Build())), 130);
    EXPECT_TRUE(Logged("QMF version 3, Test is not supported"));
}

} // namespace
