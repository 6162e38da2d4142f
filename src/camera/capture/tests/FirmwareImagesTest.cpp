// Firmware images: loading by type from the program's Firmware folder, the upload of one image
// as the back receives it, the sensor-unit header and its questions, and the back update after
// connect (clock, delays, the values fix applied once).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "camera/capture/BackUpdateAfterConnect.h"
#include "camera/capture/Camera.h"
#include "camera/capture/FirmwareImages.h"
#include "camera/capture/tests/CameraFixture.h"
#include "camera/commands/BackRepair.h"
#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageEEPROM.h"
#include "core/AppState.h"
#include "core/DateTime.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "settings/DebugManager.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "settings/Progress.h"
#include "testing/HexText.h"

namespace fs = std::filesystem;
using vantrel_testing::Hex;

namespace {

// Counts the boxes and answers each with a fixed button.
class CAnsweringPresenter : public CHeadlessMessageBoxPresenter {
public:
    explicit CAnsweringPresenter(int answer) : m_answer(answer) { SetMessageBoxPresenter(this); }
    ~CAnsweringPresenter() override { SetMessageBoxPresenter(nullptr); }
    int ShowBox(const CMessageBoxRequest& request) override {
        texts.push_back(request.m_text);
        return m_answer;
    }
    std::vector<std::u16string> texts;

private:
    int m_answer;
};

class FirmwareImagesTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        m_app = fs::temp_directory_path() / "vantrel-firmware-images" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_app);
        fs::create_directories(m_app / "Firmware");
        m_savedApp = GetAppFolderSpec();
        m_separator = GetFileSpecSeparator();
        SetFileSpecSeparator('/');
        CFileSpec spec;
        spec.SetPath(m_app.string());
        SetAppFolderSpec(spec);
        SetSensorUnitImageKey(0x5A);
    }
    void TearDown() override {
        SetAppFolderSpec(m_savedApp);
        SetFileSpecSeparator(m_separator);
        SetSensorUnitImageKey(-1);
        CameraFixture::TearDown();
        fs::remove_all(m_app);
    }
    void WriteImage(const char* name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(m_app / "Firmware" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A sensor-unit image whose header is scrambled with the key.
    static std::vector<std::uint8_t> SensorUnitImage(std::uint32_t length,
                                                     const std::vector<std::pair<std::uint32_t, std::uint32_t>>& modules,
                                                     std::uint32_t kind = 2) {
        std::vector<std::uint8_t> plain(std::max<std::uint32_t>(length, 528), 0);
        const char id[] = "TORVENMARK FIRMWARE IMAGE";
        std::copy(id, id + 25, plain.begin() + 8);
        auto put = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                plain[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        put(40, kind);
        put(48, static_cast<std::uint32_t>(modules.size()));
        for (std::size_t i = 0; i < modules.size(); ++i) {
            put(88 + 44 * i, modules[i].first);
            put(88 + 44 * i + 8, modules[i].second);
        }
        for (std::size_t i = 0; i < 528; ++i)
            plain[i] ^= 0x5A;
        plain.resize(length);
        return plain;
    }

    fs::path m_app;
    CFileSpec m_savedApp;
    char m_separator = '/';
};

TEST_F(FirmwareImagesTest, ImagesLoadByTypeIntoTheirSlots) {
    CFixtureCamera& camera = ConnectedCamera(3);
    WriteImage("Bank.bit", {1, 2, 3});
    WriteImage("LeicaDMR_DSP.bin", {9});
    WriteImage("CCD.bit", {});
    std::uint32_t length = 0;
    const std::uint8_t* bank = camera.GetFirmwareImage(4, length);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(camera.GetFirmwareImage(4), bank);
    // Types from 10 take the first empty slot.
    const std::uint8_t* dsp = camera.GetFirmwareImage(15, length);
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(camera.GetFirmwareImage(0), dsp);
    // Empty and missing files give nothing.
    EXPECT_EQ(camera.GetFirmwareImage(6, length), nullptr);
    EXPECT_EQ(camera.GetFirmwareImage(3, length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(FirmwareImageFileName(26), "TORVNK71.CIM");
    EXPECT_STREQ(FirmwareImageFileName(40), "CCD.bit");
}

TEST_F(FirmwareImagesTest, TypeSevenUploadGoesOutInPiecesWithItsPauses) {
    CFixtureCamera& camera = ConnectedCamera(7);
    m_transport->SetMaxTransferSize(4 << 20); // the type-7 limit of 2,048,000 bytes holds
    std::vector<std::uint32_t> writeTimes;
    m_back->SetCommandHook([&](const SSimCommand& c) {
        if (c.cdb[0] == 0x2A)
            writeTimes.push_back(m_clock.Now());
    });
    const std::vector<std::uint8_t> image(5000000, 0x01);
    ASSERT_TRUE(UploadFirmwareImage(image.data(), camera, static_cast<std::uint32_t>(image.size()), 13));
    const auto writes = m_back->CommandsWithOpcode(0x2A);
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(Hex(writes[0].cdb), "2A 00 14 00 00 00 00 00 08 00");
    EXPECT_EQ(Hex(writes[0].dataOutBytes), "00 4C 4C 00 40 4B 4C 00");
    const std::pair<int, std::uint32_t> expected[] = {{13, 2048000}, {14, 2048000}, {14, 904192}, {150, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(writes[static_cast<std::size_t>(i + 1)].cdb[2], expected[i].first);
        EXPECT_EQ(writes[static_cast<std::size_t>(i + 1)].dataLength, expected[i].second);
    }
    // The padding past the image is zero.
    EXPECT_EQ(writes[3].dataOutBytes.back(), 0);
    EXPECT_EQ(writes[3].dataOutBytes[904192 - 193], 1);
    ASSERT_EQ(writeTimes.size(), 5u);
    for (int i = 1; i < 4; ++i)
        EXPECT_GE(writeTimes[static_cast<std::size_t>(i)] - writeTimes[static_cast<std::size_t>(i - 1)], 200u);
    EXPECT_GE(writeTimes[4] - writeTimes[3], 300u);

    // One attempt only on a type-7 back.
    m_back->FailNext(0x2A);
    const std::size_t before = m_back->CommandsWithOpcode(0x2A).size();
    EXPECT_FALSE(UploadFirmwareImage(image.data(), camera, 1000, 13));
    EXPECT_EQ(m_back->CommandsWithOpcode(0x2A).size(), before + 1);
}

TEST_F(FirmwareImagesTest, LogicImagesSkipToTheirStartWord) {
    setenv("XDG_DATA_HOME", (m_app / "data").c_str(), 1);
    CFixtureCamera& camera = ConnectedCamera(5);
    const std::vector<std::uint8_t> fpga{0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x12};
    ASSERT_TRUE(UploadFirmwareImage(fpga.data(), camera, static_cast<std::uint32_t>(fpga.size()), 190));
    const auto writes = m_back->CommandsWithOpcode(0x2A);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0].cdb[2], 61);
    EXPECT_EQ(Hex(writes[0].dataOutBytes), "06 00 00 00 C4 04 00 00");
    EXPECT_EQ(writes[1].cdb[2], 190);
    EXPECT_EQ(Hex(writes[1].dataOutBytes), "FF FF FF FF 80 48");
    // Without a start word the image is refused and nothing is sent.
    const std::vector<std::uint8_t> damaged{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const std::size_t sent = m_back->Received().size();
    EXPECT_FALSE(UploadFirmwareImage(damaged.data(), camera, static_cast<std::uint32_t>(damaged.size()), 190));
    EXPECT_EQ(m_back->Received().size(), sent);
    unsetenv("XDG_DATA_HOME");
}

TEST_F(FirmwareImagesTest, SensorUnitHeaderAndQuestions) {
    CFixtureCamera& camera = ConnectedCamera(7);
    auto& identity = camera.GetHW()->DeviceIdentity();
    identity.firmwareVersion = 12;
    identity.versionWords[5] = 7;
    {
        CAnsweringPresenter presenter(IDNO);
        bool sensorUnit = false;
        const auto same = SensorUnitImage(600, {{85, 7}, {68, 12}});
        EXPECT_FALSE(CheckSensorUnitImage(sensorUnit, same.data(), 600, camera));
        EXPECT_TRUE(sensorUnit);
        EXPECT_TRUE(presenter.texts.empty());
        // A short image is ignored; so is a wrong kind or an empty module list.
        sensorUnit = false;
        const auto shortImage = SensorUnitImage(527, {{85, 8}});
        EXPECT_FALSE(CheckSensorUnitImage(sensorUnit, shortImage.data(), 527, camera));
        const auto kind4 = SensorUnitImage(600, {{85, 8}}, 4);
        EXPECT_FALSE(CheckSensorUnitImage(sensorUnit, kind4.data(), 600, camera));
        EXPECT_FALSE(sensorUnit);
        // An older module asks only the older-firmware question; no clears the flag.
        const auto older = SensorUnitImage(600, {{85, 6}, {68, 13}});
        EXPECT_FALSE(CheckSensorUnitImage(sensorUnit, older.data(), 600, camera));
        ASSERT_EQ(presenter.texts.size(), 1u);
        EXPECT_EQ(presenter.texts[0], u"Do you want to download an older firmware?");
        EXPECT_FALSE(sensorUnit);
    }
    CAnsweringPresenter yes(IDYES);
    bool sensorUnit = false;
    const auto newer = SensorUnitImage(600, {{85, 8}});
    EXPECT_TRUE(CheckSensorUnitImage(sensorUnit, newer.data(), 600, camera));
    EXPECT_TRUE(sensorUnit);
    ASSERT_EQ(yes.texts.size(), 1u);
    EXPECT_NE(yes.texts[0].find(u"sensor unit firmware"), std::u16string::npos);
}

// The bar positions of a run (a range of 1000).
class CPositionProgress : public CProgress {
public:
    void SetPosition(std::uint32_t position) override {
        positions.push_back(position);
        CProgress::SetPosition(position);
    }
    std::vector<std::uint32_t> positions;
};

// A combined image without a sensor unit: after the upload the back restarts for 32 s on the
// last 40 % of the bar, which moves over a 35 s horizon and so stops short of its end until
// the back is back.
TEST_F(FirmwareImagesTest, TypeSevenRestartMovesTheBarOverItsLongerHorizon) {
    CFixtureCamera& camera = ConnectedCamera(7);
    m_transport->SetMaxTransferSize(4 << 20);
    auto& identity = camera.GetHW()->DeviceIdentity();
    identity.firmwareVersion = 12;
    WriteImage("TORVNK71.CIM", SensorUnitImage(600, {{68, 13}}));
    CAnsweringPresenter yes(IDYES);
    CPositionProgress progress;
    bool ok = true, started = false;
    EXPECT_TRUE(UpdateBackFirmware(ok, camera, &progress, started, false));
    EXPECT_TRUE(started);
    EXPECT_FALSE(ok);
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_EQ(progress.positions.back(), 1000u);
    // 600 + 400 x 32/35 = 965.7: the wait's last position.
    EXPECT_NE(std::find(progress.positions.begin(), progress.positions.end(), 965u), progress.positions.end());
    EXPECT_EQ(std::count_if(progress.positions.begin(), progress.positions.end(),
                            [](std::uint32_t p) { return p > 965 && p < 1000; }),
              0);
}

TEST_F(FirmwareImagesTest, ImageUpdateOfATypeSevenBackIgnoresShortImages) {
    CFixtureCamera& camera = ConnectedCamera(7);
    WriteImage("TORVNK71.CIM", std::vector<std::uint8_t>(527, 0x5A));
    bool ok = true, started = false;
    EXPECT_TRUE(UpdateBackFirmware(ok, camera, nullptr, started, false));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(started);
    EXPECT_TRUE(m_back->CommandsWithOpcode(0x2A).empty());
    EXPECT_FALSE(camera.IsBusy());
}

TEST(BackUpdateClock, DifferencesAreRealSeconds) {
    struct Case {
        CDateTime a, b;
        std::int64_t seconds;
    } cases[] = {
        {CDateTime(2009, 3, 31, 23, 59, 0), CDateTime(2009, 4, 1, 0, 1, 0), 120},
        {CDateTime(2009, 1, 1, 0, 0, 0), CDateTime(2009, 1, 1, 0, 5, 0), 300},
        {CDateTime(2009, 1, 1, 0, 0, 0), CDateTime(2009, 1, 1, 0, 5, 1), 301},
        {CDateTime(2008, 12, 31, 23, 59, 59), CDateTime(2009, 1, 1, 0, 0, 0), 1},
        {CDateTime(2008, 2, 28, 0, 0, 0), CDateTime(2008, 3, 1, 0, 0, 0), 2 * 86400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackClockDifference(c.a, c.b), c.seconds);
}

TEST(BackUpdateDelays, BodyTableLookup) {
    std::int16_t table[25];
    for (int i = 0; i < 25; ++i)
        table[i] = static_cast<std::int16_t>(10 + i);
    table[3] = -1;
    EXPECT_EQ(SelectCameraDelay(table, 255, 77), 10);
    EXPECT_EQ(SelectCameraDelay(table, 124, 77), 150);
    EXPECT_EQ(SelectCameraDelay(table, 98, 77), 150);
    EXPECT_EQ(SelectCameraDelay(table, 123, 77), 34);
    EXPECT_EQ(SelectCameraDelay(table, 102, 77), 77);
}

// The firmware phase of connecting a type-3 back applies the values file of the Firmware
// folder prepared for that back (its id recorded in the back's calibration data): the EEPROM
// takes the file's serial and table, and the user reads the fix's answer. Connecting again
// leaves the fixed back alone.
TEST_F(FirmwareImagesTest, ConnectingTheBackAppliesItsValuesFileAndSaysSo) {
    CFixtureCamera& camera = ConnectedCamera(3);
    UsePreferences(true);
    CAnsweringPresenter presenter(IDOK);
    fs::remove(GetBackValuesFixLedgerPath());
    const std::uint32_t id = 4242;
    std::vector<std::uint8_t> nand(0x21000, 0);
    nand[9] = 2;
    for (int i = 0; i < 4; ++i)
        nand[static_cast<std::size_t>((33 + i) ^ 1)] = static_cast<std::uint8_t>(id >> (8 * i));
    m_back->Buffer(10) = nand;
    SBackValuesBlock back;
    back.backId = id;
    back.ccdSerial = 0x321;
    SEEPROMTableBlock table;
    table.columnA[0] = 0x1234;
    std::vector<std::uint8_t> file(kBackValuesFileBytes);
    BuildBackValuesFile(back, table, file.data());
    WriteImage("BackValuesFix", file);

    UpdateBackAfterConnect(camera, nullptr);
    EXPECT_NE(std::find(presenter.texts.begin(), presenter.texts.end(), u"Back values fixed"), presenter.texts.end());
    const std::vector<std::uint8_t> eeprom = m_back->WrittenPage(0x24);
    ASSERT_FALSE(eeprom.empty());
    CModePageBackEEPROM page;
    ASSERT_EQ(camera.GetHW()->ReadModePage(page, kPageEEPROM), 0);
    EXPECT_EQ(page.GetSerialNumber(), id);
    EXPECT_EQ(page.GetColumnA(0), 0x1234);

    const std::size_t shown = presenter.texts.size();
    camera.Connect(m_transport.get(), false);
    UpdateBackAfterConnect(camera, nullptr);
    EXPECT_EQ(std::count(presenter.texts.begin() + static_cast<std::ptrdiff_t>(shown), presenter.texts.end(),
                         u"Back values fixed"),
              0);
    fs::remove(GetBackValuesFixLedgerPath());
}

TEST_F(FirmwareImagesTest, BackValuesFixIsAppliedOncePerBackAndContent) {
    CFixtureCamera& camera = ConnectedCamera(3);
    CAnsweringPresenter presenter(IDOK);
    SBackValuesBlock back; // back id 0: only the levelling
    back.flags = 1;
    SEEPROMTableBlock table;
    std::vector<std::uint8_t> file(kBackValuesFileBytes);
    BuildBackValuesFile(back, table, file.data());
    WriteImage("BackValuesFix", file);
    const std::string ledger = (m_app / "ledger" / "applied").string();
    ApplyBackValuesFixOnce(camera, ledger);
    ApplyBackValuesFixOnce(camera, ledger);
    EXPECT_EQ(m_back->CommandsWithOpcode(0x1D).size(), 1u);
    // Another content is applied again.
    file[50] = 1;
    WriteImage("BackValuesFix", file);
    ApplyBackValuesFixOnce(camera, ledger);
    EXPECT_EQ(m_back->CommandsWithOpcode(0x1D).size(), 2u);
}

TEST_F(FirmwareImagesTest, PhasesRunOncePerConnection) {
    CFixtureCamera& camera = ConnectedCamera(3);
    UsePreferences(true);
    CAnsweringPresenter presenter(IDOK);
    ASSERT_EQ(camera.GetBackUpdateFlags(), 0);
    EXPECT_EQ(UpdateBackAfterConnect(camera, nullptr), 0);
    EXPECT_EQ(camera.GetBackUpdateFlags(), 0x81); // firmware phase done, directory announced
    EXPECT_EQ(UpdateBackAfterConnect(camera, nullptr), 0);
    EXPECT_EQ(camera.GetBackUpdateFlags() & 0x83, 0x83);
    EXPECT_FALSE(camera.IsUpdatingBack());
    // An updated back only gets the preferences: no data buffer is written or read.
    const std::size_t writes = m_back->CommandsWithOpcode(0x2A).size();
    const std::size_t reads = m_back->CommandsWithOpcode(0x28).size();
    EXPECT_EQ(UpdateBackAfterConnect(camera, nullptr), 0);
    EXPECT_EQ(m_back->CommandsWithOpcode(0x2A).size(), writes);
    EXPECT_EQ(m_back->CommandsWithOpcode(0x28).size(), reads);
    // A new connection starts again.
    camera.Connect(m_transport.get(), false);
    EXPECT_EQ(camera.GetBackUpdateFlags(), 0);
    EXPECT_TRUE(presenter.texts.empty());
}

// A back that needs no full raw buffers (type 5) ends its calibration phase with its files
// marked as synchronised, whatever a back before it left there.
TEST_F(FirmwareImagesTest, BackWithoutHostFilesEndsItsCalibrationPhaseSynchronised) {
    CFixtureCamera& camera = ConnectedCamera(5);
    UsePreferences(true);
    CAnsweringPresenter presenter(IDOK);
    ASSERT_FALSE(camera.NeedsFullRawBuffers());
    camera.SetCalibrationSyncResult(-1);
    EXPECT_EQ(UpdateBackAfterConnect(camera, nullptr), 0);
    EXPECT_EQ(camera.GetBackUpdateFlags() & 0x03, 0x01);
    EXPECT_EQ(camera.GetCalibrationSyncResult(), -1);
    EXPECT_EQ(UpdateBackAfterConnect(camera, nullptr), 0);
    EXPECT_EQ(camera.GetBackUpdateFlags() & 0x03, 0x03);
    EXPECT_EQ(camera.GetCalibrationSyncResult(), 0);
}

// Catalogue messages read "<section>/<number>"; the texts a progress is given are kept.
class CNumberedCatalogue : public CMessageFactory {
public:
    CNumberedCatalogue() { SetMessageFactory(this); }
    ~CNumberedCatalogue() override { SetMessageFactory(nullptr); }
    std::string GetMessage(std::int16_t section, int number) override {
        return std::to_string(section) + "/" + std::to_string(number);
    }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
};

class CTextProgress : public CProgress {
public:
    void SetText(const char* text) override {
        texts.emplace_back(text != nullptr ? text : "");
        CProgress::SetText(text);
    }
    std::vector<std::string> texts;
};

// The calibration phase of a type-3 back ends preparing its calibrations under the
// CameraProgress text 7 ("1/7" here).
TEST_F(FirmwareImagesTest, CalibrationPhaseOfATypeThreeBackPreparesItsCalibrationsUnderItsText) {
    CFixtureCamera& camera = ConnectedCamera(3);
    UsePreferences(true);
    CAnsweringPresenter presenter(IDOK);
    CNumberedCatalogue catalogue;
    CTextProgress firmware;
    ASSERT_EQ(UpdateBackAfterConnect(camera, &firmware), 0);
    ASSERT_EQ(camera.GetBackUpdateFlags() & 0x03, 0x01);
    EXPECT_EQ(std::count(firmware.texts.begin(), firmware.texts.end(), "1/7"), 0);
    ASSERT_EQ(camera.GetStateFlags() & 0x10, 0u);
    CTextProgress calibration;
    ASSERT_EQ(UpdateBackAfterConnect(camera, &calibration), 0);
    EXPECT_EQ(camera.GetBackUpdateFlags() & 0x03, 0x03);
    EXPECT_EQ(std::count(calibration.texts.begin(), calibration.texts.end(), "1/7"), 1);
    EXPECT_NE(camera.GetStateFlags() & 0x10, 0u);
    // Prepared once: the next update leaves the calibrations and the text alone.
    CTextProgress again;
    ASSERT_EQ(UpdateBackAfterConnect(camera, &again), 0);
    EXPECT_TRUE(again.texts.empty());
}

// The preferred aperture, shutter and ISO reach the camera after the update; a shutter of 0
// and an aperture without a denominator leave the camera's own.
TEST_F(FirmwareImagesTest, CapturePreferencesAreAppliedAfterTheUpdate) {
    CFixtureCamera& camera = ConnectedCamera(3);
    UsePreferences(true);
    CAnsweringPresenter presenter(IDOK);
    ASSERT_TRUE(camera.SetSensorType(3, 0, false)); // a frame holds the ISO gains
    CPreferencesPC preferences;
    SetAppPreferences(&preferences);
    camera.SetBackUpdateFlags(0x83);
    preferences.SetCaptureAperture(0x0038000A);
    preferences.SetCaptureShutter(0x0001007D);
    preferences.SetCaptureISO(200);
    EXPECT_EQ(UpdateBackAfterConnect(camera, nullptr), 0);
    EXPECT_EQ(camera.GetAperture(), 0x0038000Au);
    EXPECT_EQ(camera.GetShutterTime(), 0x0001007Du);
    EXPECT_FLOAT_EQ(camera.GetISO(), 200.0f);
    preferences.SetCaptureAperture(0x00380000);
    preferences.SetCaptureShutter(0);
    EXPECT_EQ(UpdateBackAfterConnect(camera, nullptr), 0);
    EXPECT_EQ(camera.GetAperture(), 0x0038000Au);
    EXPECT_EQ(camera.GetShutterTime(), 0x0001007Du);
    SetAppPreferences(nullptr);
}

// A due cast-shot calibration is started first; when the cast shot is refused (no type-7
// back here) the update ends there, its phases untouched.
TEST_F(FirmwareImagesTest, DueCastShotThatFailsEndsTheUpdate) {
    CFixtureCamera& camera = ConnectedCamera(3);
    UsePreferences(true);
    CAnsweringPresenter presenter(IDOK);
    camera.SetBackUpdateFlags(0x10);
    const std::int32_t saved = debugValue[38];
    debugValue[38] = 12345;
    EXPECT_EQ(UpdateBackAfterConnect(camera, nullptr), 0);
    EXPECT_EQ(debugValue[38], 1);
    EXPECT_EQ(camera.GetBackUpdateFlags(), 0x10);
    debugValue[38] = saved;
}

TEST_F(FirmwareImagesTest, TypeThreeModulesGoOutInTheirOrder) {
    CFixtureCamera& camera = ConnectedCamera(3);
    m_transport->SetMaxTransferSize(4 << 20);
    // Logic images carry their version in the first two bytes and start at 0xFFFFFFFF.
    auto logic = [](std::uint8_t version) {
        std::vector<std::uint8_t> image(100, 0x33);
        image[0] = version;
        image[1] = 0;
        image[8] = image[9] = image[10] = image[11] = 0xFF;
        return image;
    };
    std::vector<std::uint8_t> code(300, 'x');
    const char mark[] = "Quorax      Calvex              v999";
    std::copy(mark, mark + sizeof(mark) - 1, code.begin() + 100);
    WriteImage("OSCodeCC.bin", code);
    WriteImage("Bank.bit", logic(41));
    WriteImage("Link.bit", logic(42));
    WriteImage("CCD.bit", logic(43));
    // The command layer holds the update's progress (its cancel and bar) while each image goes
    // out, and lets go of it afterwards.
    CProgress progress;
    int hookedWrites = 0;
    m_back->SetCommandHook([&](const SSimCommand& c) {
        if (c.cdb[0] == 0x2A && camera.GetHW()->m_progress == &progress)
            ++hookedWrites;
    });
    bool ok = false, started = false;
    UpdateBackFirmware(ok, camera, &progress, started, false);
    m_back->SetCommandHook(nullptr);
    EXPECT_TRUE(started);
    EXPECT_EQ(hookedWrites, 8);
    EXPECT_EQ(camera.GetHW()->m_progress, nullptr);
    std::vector<int> buffers;
    for (const auto& write : m_back->CommandsWithOpcode(0x2A))
        buffers.push_back(write.cdb[2]);
    // An older back (no disk of the expected size) needs the extended restart: the operating
    // code first, then Bank, Link and the sensor logic.
    EXPECT_EQ(buffers, (std::vector<int>{67, 196, 61, 190, 65, 194, 63, 192}));
    ASSERT_FALSE(m_back->CommandsWithOpcode(0xD8).empty());
    EXPECT_EQ(m_back->CommandsWithOpcode(0xD8)[0].cdb[3], 13);
    // Uploaded logic versions are kept as the back's saved versions.
    EXPECT_EQ(camera.GetHW()->DeviceIdentity().versionWords[3], 41);
}

// Images whose version the back already holds stay at home: the operating code by the number
// after its "Quorax ... Calvex" mark, the logic images by their first word against the saved
// logic versions.
TEST_F(FirmwareImagesTest, TypeThreeImagesTheBackHoldsAreNotSent) {
    CFixtureCamera& camera = ConnectedCamera(3);
    m_transport->SetMaxTransferSize(4 << 20);
    CCameraHW* hw = camera.GetHW();
    auto logic = [](std::uint32_t version) {
        std::vector<std::uint8_t> image(100, 0x33);
        image[0] = static_cast<std::uint8_t>(version);
        image[1] = static_cast<std::uint8_t>(version >> 8);
        image[8] = image[9] = image[10] = image[11] = 0xFF;
        return image;
    };
    std::vector<std::uint8_t> code(300, 'x');
    const std::string mark = "Quorax      Calvex              v" + std::to_string(hw->GetFirmwareVersion());
    std::copy(mark.begin(), mark.end(), code.begin() + 100);
    WriteImage("OSCodeCC.bin", code);
    WriteImage("Bank.bit", logic(hw->GetComponentVersion(4, true)));
    const std::uint32_t link = (hw->GetComponentVersion(5, true) + 1) & 0xFFFF;
    WriteImage("Link.bit", logic(link));
    WriteImage("CCD.bit", logic(hw->GetComponentVersion(6, true)));
    bool ok = false, started = false;
    UpdateBackFirmware(ok, camera, nullptr, started, false);
    std::vector<int> buffers;
    for (const auto& write : m_back->CommandsWithOpcode(0x2A))
        buffers.push_back(write.cdb[2]);
    EXPECT_EQ(buffers, (std::vector<int>{65, 194})) << "only the Link image differs";
    EXPECT_EQ(hw->GetComponentVersion(5, true), link) << "the uploaded Link version is kept as saved";
}

// A forced update of a type-5 back sends only the images whose version differs from the
// back's: the operating code by the number after "LEICA ... DIGITAL-MODUL-R", the DSP loader
// by the number after "DSPLoader ", the logic image by its first word.
TEST_F(FirmwareImagesTest, TypeFiveForcedUpdateLeavesOutCurrentImages) {
    setenv("XDG_DATA_HOME", (m_app / "data").c_str(), 1);
    CFixtureCamera& camera = ConnectedCamera(5);
    CCameraHW* hw = camera.GetHW();
    hw->DeviceIdentity().versionWords = {0x1111, 2, 3, 205, 5, 6};
    auto marked = [](std::size_t at, const std::string& text) {
        std::vector<std::uint8_t> image(300, 'x');
        std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        return image;
    };
    WriteImage("LeicaDMR_OSCode.bin",
               marked(80, "LEICA       DIGITAL-MODUL-R     v" + std::to_string(hw->GetFirmwareVersion()) + "-x"));
    WriteImage("LeicaDMR_DSP.bin", marked(40, "DSPLoader 205 "));
    std::vector<std::uint8_t> fpga(100, 0x33);
    fpga[0] = 0x12;
    fpga[1] = 0x11; // 0x1112: one above the running logic version
    fpga[8] = fpga[9] = fpga[10] = fpga[11] = 0xFF;
    WriteImage("LeicaDMR_FPGA.bit", fpga);
    bool ok = false, started = false;
    UpdateBackFirmware(ok, camera, nullptr, started, true);
    std::set<int> sent;
    for (const auto& write : m_back->CommandsWithOpcode(0x2A))
        if (write.cdb[2] >= 176)
            sent.insert(write.cdb[2]);
    EXPECT_TRUE(started);
    EXPECT_EQ(sent, (std::set<int>{190})) << "the FPGA image alone";
    unsetenv("XDG_DATA_HOME");
}

// A type-3 back built with the reference memory module is one whose firmware cannot be
// updated: the update says so and sends nothing.
TEST_F(FirmwareImagesTest, TypeThreeBackWithTheReferenceModuleIsNotUpdated) {
    CFixtureCamera& camera = ConnectedCamera(3);
    CCameraHW* hw = camera.GetHW();
    const auto& reference = CCameraHW::MemoryModuleReference();
    m_back->SetRelayBytes(4, std::vector<std::uint8_t>(reference.begin(), reference.end()));
    std::vector<std::uint8_t> bank(100, 0x33);
    bank[0] = static_cast<std::uint8_t>(hw->GetComponentVersion(4, true) + 1);
    bank[1] = 0;
    bank[8] = bank[9] = bank[10] = bank[11] = 0xFF;
    WriteImage("Bank.bit", bank);
    CAnsweringPresenter presenter(1);
    bool ok = false, started = false;
    EXPECT_TRUE(UpdateBackFirmware(ok, camera, nullptr, started, false));
    EXPECT_FALSE(started);
    EXPECT_TRUE(m_back->CommandsWithOpcode(0x2A).empty());
    EXPECT_EQ(presenter.texts, (std::vector<std::u16string>{u"The firmware of this back cannot be updated."}));
}

TEST_F(FirmwareImagesTest, OlderBackProgramIsUploadedAndStarted) {
    CFixtureCamera& camera = ConnectedCamera(3);
    m_back->LoadFamily(1, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 6200);
    camera.GetHW()->SetBackType(1);
    camera.GetHW()->DeviceIdentity().firmwareVersion = 6200;
    const std::size_t from = m_back->Received().size();
    const std::uint32_t begin = m_clock.Now();
    std::vector<std::uint8_t> code(70000, 0x5C);
    const char stamp[] = "Stamp,X,5015"; // the 64-byte program header
    std::copy(stamp, stamp + 12, code.begin());
    EXPECT_TRUE(UploadOldBackFirmware(camera, code.data(), static_cast<std::uint32_t>(code.size()), nullptr, 0,
                                      nullptr));
    std::size_t bytes = 0;
    bool started = false, activated = false;
    for (std::size_t i = from; i < m_back->Received().size(); ++i) {
        const SSimCommand& c = m_back->Received()[i];
        if (c.cdb[0] != 0x0A)
            continue;
        started = started || c.cdb[5] == 0x1A;   // upload start (29)
        activated = activated || c.cdb[5] == 0xA0; // program start (31)
        if (c.cdb[5] == 0x1B)
            bytes += c.dataOutBytes.size();
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(activated);
    EXPECT_GE(bytes, code.size() - 64);
    EXPECT_GE(m_clock.Now() - begin, 9000u);
    EXPECT_FALSE(camera.IsBusy());
}

// The update of an older back sends its program only when the version in the program's
// header (the four digits after the second comma) is not the one the back runs.
TEST_F(FirmwareImagesTest, OlderBackUpdateSendsOnlyAnotherProgramVersion) {
    for (const auto& [stamp, sent] : {std::pair{"Stamp,X,6200", false}, {"Stamp,X,5015", true}}) {
        SCOPED_TRACE(stamp);
        CFixtureCamera& camera = ConnectedCamera(3);
        m_back->LoadFamily(1, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 6200);
        camera.GetHW()->SetBackType(1);
        camera.GetHW()->DeviceIdentity().firmwareVersion = 6200;
        camera.olderCode.assign(70000, 0x5C);
        std::copy(stamp, stamp + 12, camera.olderCode.begin());
        const std::size_t from = m_back->Received().size();
        bool ok = false, started = false;
        EXPECT_TRUE(UpdateBackFirmware(ok, camera, nullptr, started, false));
        bool uploadStarted = false;
        for (std::size_t i = from; i < m_back->Received().size(); ++i)
            uploadStarted = uploadStarted || (m_back->Received()[i].cdb[0] == 0x0A && m_back->Received()[i].cdb[5] == 0x1A);
        EXPECT_EQ(uploadStarted, sent);
    }
}

TEST_F(FirmwareImagesTest, BackClockIsSetOnlyBeyondFiveMinutes) {
    CFixtureCamera& camera = ConnectedCamera(3);
    m_back->SetStatusTimeline({{0, 1, 2, 0}}); // ready: the back keeps a clock
    // The host answers 2000-11-27 12:13:14.
    struct Case {
        int minute, second;
        bool set;
    } cases[] = {{8, 14, false}, {8, 13, true}, {18, 14, false}, {18, 15, true}};
    for (const Case& c : cases) {
        const std::uint8_t clock[] = {0xD0, 0x07, 11, 27, 12, static_cast<std::uint8_t>(c.minute),
                                      static_cast<std::uint8_t>(c.second)};
        for (int i = 0; i < 7; ++i)
            m_back->SetPageField(0x21, 8 + static_cast<std::size_t>(i), clock[i], 1);
        m_clock.Advance(1000);
        const std::size_t before = m_back->CommandsWithOpcode(0x55).size();
        SyncBackClock(camera);
        EXPECT_EQ(m_back->CommandsWithOpcode(0x55).size(), before + (c.set ? 1 : 0)) << c.minute << ":" << c.second;
        if (c.set) {
            EXPECT_EQ(m_back->PageField(0x21, 13, 1), 13u);
            EXPECT_EQ(m_back->PageField(0x21, 14, 1), 14u);
        }
    }
}

} // namespace
