#include <gtest/gtest.h>

#include "camera/capture/QmfSteps.h"
#include "camera/capture/tests/QmfFixture.h"

namespace {

using namespace qmf_test;

class QmfStepsTest : public QmfFixture {
protected:
    // A package image of the writer, checked, kept in `m_bytes`.
    SQmfImage Image(PackageWriter& writer, SQmfHeader& header) {
        m_bytes = writer.Build(false);
        SQmfImage image{m_bytes.data(), m_bytes.size()};
        EXPECT_TRUE(ReadQmfHeader(image, header));
        EXPECT_EQ(CheckQmfPackage(image, header), "");
        return image;
    }
    std::vector<std::uint8_t> m_bytes;
};

// An EEPROM readout test record into block 0 of file 0.
std::vector<std::uint8_t> Readout(std::uint32_t address, std::uint32_t size, std::uint32_t expected,
                                  std::uint8_t comparator, std::uint32_t patchMask) {
    std::vector<std::uint8_t> data(24, 0);
    data[0] = 0x30;
    PackageWriter::Set32(data, 1, address);
    PackageWriter::Set32(data, 5, size);
    PackageWriter::Set32(data, 9, expected);
    PackageWriter::Set32(data, 13, 0xFFFFFFFF);
    data[17] = comparator;
    PackageWriter::Set32(data, 18, patchMask);
    return data;
}

TEST_F(QmfStepsTest, EepromReadoutPatchesTheBlockAndCompares) {
    CFixtureCamera& camera = RelayCamera(3);
    auto library = ConnectedLibrary(camera);
    m_bus.memory[{0x30, 0x200}] = 0xAB;
    m_bus.memory[{0x30, 0x201}] = 0xCD;
    struct Case {
        std::uint32_t size;
        std::uint32_t mask;
        std::uint32_t expected;
        std::uint8_t comparator;
        bool result;
        std::vector<std::uint8_t> block;
    } cases[] = {
        {2, 0x0000FF00, 0xCDAB, 0, true, {0x11, 0xCD, 0x33, 0x44}},
        {2, 0xFFFFFFFF, 0xCDAB, 0, true, {0xAB, 0xCD, 0x33, 0x44}},
        {2, 0xFFFFFFFF, 0xCDAB, 3, true, {0xAB, 0xCD, 0x33, 0x44}},
        {2, 0xFFFFFFFF, 0xCDAB, 2, false, {0xAB, 0xCD, 0x33, 0x44}},
        {2, 0xFFFFFFFF, 0xCDAB, 9, false, {0xAB, 0xCD, 0x33, 0x44}},
    };
    for (const Case& c : cases) {
        PackageWriter writer;
        writer.files = {{0x30, 1, "eeprom", {{0x200, {0x11, 0x22, 0x33, 0x44}}}}};
        writer.tests = {{5, Readout(0x200, c.size, c.expected, c.comparator, c.mask), {}}};
        SQmfHeader header;
        SQmfImage image = Image(writer, header);
        const std::uint32_t data = QmfTestData(image, header, 0);
        EXPECT_EQ(EepromReadoutTest(*library, image, data, header.fileList), c.result) << int(c.comparator);
        const std::uint32_t blockData = image.U32(std::uint64_t{image.U32(QmfFileEntry(header, 0) + 10u)} + 8);
        EXPECT_EQ(std::vector<std::uint8_t>(image.data + blockData, image.data + blockData + 4), c.block);
    }
    EXPECT_TRUE(Logged("Unknown comparator: 9"));

    // Ten bytes: pieces of 8 and 2 straight into the block, no comparison.
    for (std::uint32_t i = 0; i < 10; ++i)
        m_bus.memory[{0x30, 0x300 + i}] = static_cast<std::uint8_t>(0xA0 + i);
    PackageWriter writer;
    writer.files = {{0x30, 1, "eeprom", {{0x300, std::vector<std::uint8_t>(12, 0)}}}};
    writer.tests = {{5, Readout(0x300, 10, 1, 0, 0xFFFFFFFF), {}}};
    SQmfHeader header;
    SQmfImage image = Image(writer, header);
    const std::size_t before = m_back->RelayMessages().size();
    LogLines().clear();
    EXPECT_TRUE(EepromReadoutTest(*library, image, QmfTestData(image, header, 0), header.fileList));
    const auto& sent = m_back->RelayMessages();
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent[before][4], 0x68);     // read of 8 bytes
    EXPECT_EQ(sent[before + 1][4], 0x62); // read of 2 bytes
    EXPECT_EQ(sent[before + 1][7], 0x08); // at 0x308
    const std::uint32_t blockData = image.U32(std::uint64_t{image.U32(QmfFileEntry(header, 0) + 10u)} + 8);
    EXPECT_EQ(image.data[blockData + 9], 0xA9);
    EXPECT_EQ(image.data[blockData + 10], 0);
    EXPECT_FALSE(Logged("Comparison TRUE."));
}

TEST_F(QmfStepsTest, ComparisonsAndActions) {
    CFixtureCamera& camera = RelayCamera(3);
    auto library = ConnectedLibrary(camera);
    std::vector<std::uint8_t> record(9, 0);
    PackageWriter::Set32(record, 0, 0x120);
    PackageWriter::Set32(record, 4, 0xFFF);
    const struct {
        std::uint32_t value;
        std::uint8_t comparator;
        bool result;
    } cases[] = {
        {0x120, 0, true}, {0x120, 1, false}, {0x11F, 2, true}, {0x120, 2, false}, {0x120, 3, true},
        {0x121, 3, false}, {0x121, 4, true}, {0x120, 5, true}, {0xF120, 0, true}, {0x120, 6, false},
    };
    for (const auto& c : cases) {
        record[8] = c.comparator;
        SQmfImage image{record.data(), record.size()};
        EXPECT_EQ(CompareFiltered(image, 0, *library, c.value), c.result) << std::hex << c.value << int(c.comparator);
    }
    EXPECT_EQ(m_catalogue.boxes, std::vector<std::string>{"10/22|"});

    m_catalogue.boxes.clear();
    m_catalogue.answers = {true, false};
    EXPECT_FALSE(ActionOnFalse(*library, kQmfActionCancel, "T:"));
    EXPECT_TRUE(ActionOnFalse(*library, kQmfActionAsk, "T:"));
    EXPECT_FALSE(ActionOnFalse(*library, kQmfActionRetry, "T:"));
    EXPECT_FALSE(ActionOnFalse(*library, kQmfActionNone, "T:"));
    EXPECT_FALSE(ActionOnFalse(*library, 7, "T:"));
    EXPECT_EQ(m_catalogue.boxes, (std::vector<std::string>{"T:10/15|", "10/17|"}));
    EXPECT_EQ(m_catalogue.questions, (std::vector<std::string>{"T:10/16|", "T:10/48|"}));
    EXPECT_TRUE(Logged("Operator answered CANCEL. Return FALSE."));
    EXPECT_TRUE(Logged("Unknown action: 7"));
    EXPECT_TRUE(TextEquals("Q3", "Q3"));
    EXPECT_FALSE(TextEquals("Q3", "q3"));
}

TEST_F(QmfStepsTest, ModuleTestsSerialAndAttachedModules) {
    CFixtureCamera& camera = RelayCamera(3);
    auto library = ConnectedLibrary(camera);
    m_bus.testReplies[0x21] = {0x00, 0x01, 0x02};
    PackageWriter::Test pass = ModTest(0x21, 0x000102);
    PackageWriter::Test fail = ModTest(0x21, 0x000103, kQmfActionCancel);
    std::vector<std::uint8_t> attached{0x04, 0x0F, kQmfActionRetry, 0, 0, 0, 0};
    std::vector<std::uint8_t> serial(9, 0);
    serial[4] = kQmfActionCancel;
    PackageWriter writer;
    writer.tests = {pass, fail, {2, attached, {{3, "module"}}}, {1, serial, {{0, "kx-12ab"}, {5, "serial"}}}};
    SQmfHeader header;
    SQmfImage image = Image(writer, header);
    EXPECT_TRUE(ModTestTest(*library, image, QmfTestData(image, header, 0), "mod"));
    EXPECT_EQ(m_bus.tests.back(), (std::array<std::uint8_t, 4>{0x21, 0, 0, 0}));
    EXPECT_FALSE(ModTestTest(*library, image, QmfTestData(image, header, 1), "mod:"));
    EXPECT_EQ(m_catalogue.boxes.back(), "mod:10/15|");
    m_bus.wrongTestReply = true;
    EXPECT_FALSE(ModTestTest(*library, image, QmfTestData(image, header, 0), "mod"));
    EXPECT_EQ(m_catalogue.boxes.back(), "10/21|\n11/11|"); // the catalogue text of code 10
    m_bus.wrongTestReply = false;

    // RETRY asks again after each yes and ends false at the first no.
    m_bus.moduleInfo[6] = 0x03;
    m_catalogue.answers = {true, true, false};
    EXPECT_FALSE(AttachedModuleTest(*library, image, QmfTestData(image, header, 2), "att:"));
    EXPECT_EQ(m_catalogue.questions.size(), 3u);
    EXPECT_EQ(m_bus.moduleInfoRequests, 3);
    m_bus.moduleInfo[6] = 0x34;
    EXPECT_TRUE(AttachedModuleTest(*library, image, QmfTestData(image, header, 2), "att:"));

    // The serial number compares without regard to letter case.
    const char read[] = "KX-12AB";
    for (std::uint32_t i = 0; i < sizeof read - 1; ++i)
        m_bus.memory[{0x28, 0x840 + i}] = static_cast<std::uint8_t>(read[i]);
    const std::uint32_t data = QmfTestData(image, header, 3);
    EXPECT_TRUE(SerialNumberTest(*library, image, data, image.U32(data), "serial"));
    EXPECT_TRUE(Logged("Serial number read: KX-12AB"));
    m_bus.memory[{0x28, 0x841}] = 'Y';
    EXPECT_FALSE(SerialNumberTest(*library, image, data, image.U32(data), "serial"));
}

TEST_F(QmfStepsTest, TestCommandsFlashAndEepromByMessage) {
    CFixtureCamera& camera = RelayCamera(3);
    auto library = ConnectedLibrary(camera);
    PackageWriter writer;
    std::vector<std::uint8_t> flash(40);
    for (std::size_t i = 0; i < flash.size(); ++i)
        flash[i] = static_cast<std::uint8_t>(i);
    writer.files = {
        {0x84, 2, "commands", {{0x141, {1, 2, 3}}, {0x42, {4, 5, 6}}}},
        {0x84, 0, "firmware", {{0x10000, flash}}},
        {0x30, 1, "eeprom", {{0x40, std::vector<std::uint8_t>(10, 0x77)}}},
    };
    SQmfHeader header;
    SQmfImage image = Image(writer, header);
    EXPECT_TRUE(TestCmd(*library, image, QmfFileEntry(header, 0)));
    ASSERT_EQ(m_bus.tests.size(), 2u);
    EXPECT_EQ(m_bus.tests[0], (std::array<std::uint8_t, 4>{0x41, 1, 2, 3}));

    EXPECT_TRUE(FlashDownload(*library, image, QmfFileEntry(header, 1)));
    ASSERT_EQ(m_bus.flashWrites.size(), 4u);
    EXPECT_EQ(m_bus.flashWrites[0].first, 0x10000u);
    EXPECT_EQ(m_bus.flashWrites[1].first, 0x10010u);
    EXPECT_EQ(m_bus.flashWrites[2].first, 0x10020u);
    EXPECT_EQ(m_bus.flashWrites[2].second.size(), 8u);
    EXPECT_EQ(m_bus.flashWrites[3], (std::pair<std::uint32_t, std::vector<std::uint8_t>>{0xFFFFFFE4u, {0x5A, 0xA5}}));
    EXPECT_TRUE(Logged("Flash block 0: Start=010000, Stop=010027, Size=000028, Next=000000"));

    EXPECT_TRUE(EepromDownload(*library, image, QmfFileEntry(header, 2)));
    EXPECT_EQ(m_bus.memory[(std::pair<std::uint8_t, std::uint32_t>{0x30, 0x49})], 0x77);
    EXPECT_EQ(m_progress.GetMaximum(), 10u);

    // A test command block of 4 bytes: its line and message, nothing sent for it.
    PackageWriter bad;
    bad.files = {{0x84, 2, "commands", {{0x41, {1, 2, 3, 4}}}}};
    std::vector<std::uint8_t> bytes = bad.Build(false);
    SQmfImage badImage{bytes.data(), bytes.size()};
    SQmfHeader badHeader;
    ASSERT_TRUE(ReadQmfHeader(badImage, badHeader));
    EXPECT_EQ(CheckQmfPackage(badImage, badHeader), "a test command block is not 3 bytes long");
    const std::size_t sent = m_back->RelayMessages().size();
    EXPECT_FALSE(TestCmd(*library, badImage, QmfFileEntry(badHeader, 0)));
    EXPECT_TRUE(Logged("Error in TestCmd. Size=4, shall be 3."));
    EXPECT_EQ(m_back->RelayMessages().size(), sent);
    EXPECT_EQ(m_catalogue.boxes.back(), "10/25|");
}

TEST_F(QmfStepsTest, BulkMessageLayout) {
    PackageWriter writer;
    writer.files = {{0x84, 1, "e", {{0x100, {1, 2, 3, 4, 5}}, {0x200, {6, 7, 8}}}}};
    SQmfHeader header;
    SQmfImage image = Image(writer, header);
    const std::vector<std::uint8_t> message = BuildBulkMessage(image, QmfFileEntry(header, 0), 1);
    ASSERT_EQ(message.size(), 512u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.data())), "TORVENMARK CAMERA BULK DOWNLOAD");
    SQmfImage out{const_cast<std::uint8_t*>(message.data()), message.size()};
    EXPECT_EQ(out.U32(32), 8u + 24u);
    EXPECT_EQ(out.U32(36), 8u);
    EXPECT_EQ(out.U8(40), 1);
    EXPECT_EQ(out.U8(41), 0x84);
    EXPECT_EQ(out.U32(44), 48u);
    EXPECT_EQ(out.U32(48), 0x100u);
    EXPECT_EQ(out.U32(52), 5u);
    EXPECT_EQ(out.U32(56), 68u);
    EXPECT_EQ(out.U8(64), 5);
    EXPECT_EQ(out.U32(68), 0x200u);
    EXPECT_EQ(out.U32(76), 0u);
    EXPECT_EQ(out.U8(80), 6);
}

TEST_F(QmfStepsTest, BulkDownloadStatuses) {
    PackageWriter writer;
    writer.files = {{0x84, 1, "eeprom", {{0x100, {1, 2, 3}}}}, {0x84, 0, "", {{0x100, {1, 2, 3}}}}};
    SQmfHeader header;
    SQmfImage image = Image(writer, header);
    struct Case {
        unsigned file;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> statuses;
        bool result;
        std::string line;
        std::uint32_t progress;
    } cases[] = {
        {0, {{1, 0}, {4, 40}, {5, 0}}, true, "", 100},
        {0, {{3, 30}}, false, "Unexpected status received during bulk download. Status=3, Progress=30.", 0},
        {1, {{3, 30}, {5, 0}}, true, "", 100},
        {1, {{2, 0}, {3, 60}}, false, "Unexpected status received during bulk download. Status=3, Progres=60.", 60},
        {0, {{48, 0}}, false, "Error when writing EEPROM during bulk download.", 0},
        {1, {{48, 0}}, false, "Unexpected status received during bulk download. Status=48, Progres=0.", 0},
        {1, {{34, 0}}, false, "Error when finalizing flash during bulk download.", 0},
    };
    for (const Case& c : cases) {
        CFixtureCamera& camera = RelayCamera(7, 2);
        auto library = ConnectedLibrary(camera);
        LogLines().clear();
        m_back->SetBulkStatuses(c.statuses);
        const std::uint32_t start = m_clock.Now();
        const bool flash = c.file == 1;
        const std::uint32_t entry = QmfFileEntry(header, c.file);
        EXPECT_EQ(flash ? FlashDownload(*library, image, entry) : EepromDownload(*library, image, entry), c.result);
        if (!c.line.empty()) {
            EXPECT_TRUE(Logged(c.line)) << c.line;
        }
        EXPECT_EQ(m_progress.last, c.progress);
        m_progress.last = 0;
        if (c.statuses.back().first == 3 && flash) {
            EXPECT_GE(m_clock.Now() - start, 120000u); // only the time limit ended it
        }
    }
}

TEST_F(QmfStepsTest, WakeUpFindsTheMode) {
    struct Case {
        CSimulatedCameraBus::EMode mode;
        int found;
        std::size_t tests;
    } cases[] = {
        {CSimulatedCameraBus::EMode::kNormal, kQmfModeNormal, 2},
        {CSimulatedCameraBus::EMode::kService, kQmfModeService, 1},
        {CSimulatedCameraBus::EMode::kBoot, kQmfModeBoot, 1},
        {CSimulatedCameraBus::EMode::kAbsent, kQmfModeNoCamera, 0},
    };
    for (const Case& c : cases) {
        m_bus = {};
        m_bus.mode = c.mode;
        m_bus.wakeUpAddress = 0x61;
        CFixtureCamera& camera = RelayCamera(3);
        auto library = ConnectedLibrary(camera);
        int mode = -1;
        EXPECT_TRUE(WakeUp(*library, mode));
        EXPECT_EQ(mode, c.found);
        EXPECT_EQ(m_bus.tests.size(), c.tests);
        if (c.mode == CSimulatedCameraBus::EMode::kNormal) {
            EXPECT_EQ(m_back->RelayMessages()[0], (std::vector<std::uint8_t>{0x84, 0x61, 2, 0xF6, 0}));
            EXPECT_EQ(m_bus.tests[1], (std::array<std::uint8_t, 4>{67, 78, 71, 0}));
        }
    }
}

TEST_F(QmfStepsTest, RecoverNeedsTheCameraFirmware) {
    CFixtureCamera& camera = RelayCamera(3);
    auto library = ConnectedLibrary(camera);
    PackageWriter writer;
    writer.files = {{0x30, 0, "other module", {{0, {1}}}}, {0x84, 1, "camera eeprom", {{0, {1}}}}};
    SQmfHeader header;
    SQmfImage image = Image(writer, header);
    int mode = 0;
    EXPECT_FALSE(Recover(*library, image, header.fileList, mode));
    EXPECT_EQ(m_catalogue.boxes, std::vector<std::string>{"10/32|"});
    EXPECT_TRUE(m_catalogue.questions.empty());

    // With the firmware: asked, flashed, and the camera wakes in normal mode.
    writer.files.push_back({0x84, 0, "camera firmware", {{0, {1, 2, 3}}}});
    image = Image(writer, header);
    m_bus.mode = CSimulatedCameraBus::EMode::kBoot;
    m_bus.modeAfterFlash = CSimulatedCameraBus::EMode::kNormal;
    m_catalogue.answers = {true};
    EXPECT_TRUE(Recover(*library, image, header.fileList, mode));
    EXPECT_EQ(mode, kQmfModeNormal);
    EXPECT_EQ(m_catalogue.questions, std::vector<std::string>{"10/28|10/16|"});
    EXPECT_TRUE(Logged("Normal mode after recover"));
}

} // namespace
