// Connecting simulated backs of every family: the identity and back information records,
// the getters over them, the sensor tables and the back parameter record.
#include <gtest/gtest.h>

#include "camera/commands/BackParameterRecord.h"
#include "camera/commands/CameraHWOwner.h"
#include "camera/commands/ModePageStatus.h"
#include "camera/commands/tests/BackRig.h"

using EEPROM = CSimulatedCameraBack::EEEPROMImage;

TEST(BackIdentity, ConnectFillsIdentityAndBackInformationOnEveryFamily) {
    struct Case {
        int type;
        std::uint32_t serial;
        int ccdType;
        int modelCode;
        int width;
        std::uint32_t pictureSize;
        int baseISO;
        int angle;
        const char* serialText;
    } cases[] = {
        {3, 1234567, 4, 10, 4138, 34187264, 50, 0, "KZ01234567"},
        {5, 5005, 7, 13, 4012, 0x131A6C0, 100, -180, "DMR05005"},
        {7, 7007, 6, 17, 4192, 0, 50, 90, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        BackRig rig(c.type);
        ASSERT_EQ(rig.hw.Connect(0, 0), 0);
        CCameraHW& hw = rig.hw;
        ASSERT_NE(hw.IsConnected(), nullptr);
        ASSERT_NE(hw.GetBackInfo(), nullptr);
        EXPECT_EQ(hw.GetBackType(), c.type);
        EXPECT_EQ(hw.GetSerialNumber(), c.serial);
        EXPECT_EQ(hw.GetFirmwareVersion(), rig.back->Facts().firmware);
        EXPECT_EQ(hw.GetCCDType(), c.ccdType);
        EXPECT_EQ(hw.GetModelCode(), c.modelCode);
        EXPECT_EQ(hw.GetImageWidth(), c.width);
        EXPECT_EQ(hw.GetPictureSize(), c.pictureSize);
        EXPECT_EQ(hw.GetBaseISO(), c.baseISO);
        EXPECT_EQ(hw.GetOrientationAngle(), c.angle);
        std::string text;
        EXPECT_EQ(hw.GetSerialText(text), *c.serialText != '\0');
        EXPECT_EQ(text, c.serialText);
        // A second connect only compares the identity and EEPROM pages with the records.
        const std::size_t before = rig.back->CommandsWithOpcode(0x5A).size();
        EXPECT_EQ(hw.Connect(0, 0), 0);
        const auto senses = rig.back->CommandsWithOpcode(0x5A);
        for (std::size_t i = before; i < senses.size(); ++i)
            EXPECT_TRUE(senses[i].cdb[2] == 0x20 || senses[i].cdb[2] == 0x24) << Hex(senses[i].cdb);
    }
}

TEST(BackIdentity, Type3BackInformation) {
    BackRig rig(3);
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    const CCameraHW::SBackInfo& info = *rig.hw.GetBackInfo();
    // ADC offset 0 and gain 1 in the EEPROM stand for the factory values.
    EXPECT_EQ(info.adcOffset, 17);
    EXPECT_EQ(info.adcGain, 27);
    EXPECT_EQ(info.ccdSerialNumber, 4711u);
    EXPECT_EQ(info.modelNumber, 5u);
    EXPECT_TRUE(info.memoryLargeEnough);
    EXPECT_EQ(rig.hw.DeviceIdentity().versionWords[0], 30);
    EXPECT_TRUE(rig.hw.CanCapture(false, 0));

    // CCD type 6 gives model code 12, whatever the serial.
    BackRig six(3);
    six.back->SetPageField(0x24, 108, 6, 1);
    six.back->SetPageField(0x24, 88, 99, 4);
    ASSERT_EQ(six.hw.Connect(0, 0), 0);
    EXPECT_EQ(six.hw.GetModelCode(), 12);

    // A back that is not ready has no back information (-1) and answers CCD type 4.
    BackRig idle(3);
    idle.back->SetStatusTimeline({{0, 1, 0, 0}});
    EXPECT_EQ(idle.hw.Connect(0, 0), -1);
    EXPECT_TRUE(idle.hw.HasNoBackInfo());
    EXPECT_EQ(idle.hw.GetCCDType(), 4);
}

TEST(BackIdentity, Type7IdentityAndEEPROMChecks) {
    struct Case {
        const char* what;
        std::function<void(CSimulatedCameraBack&)> setUp;
        std::uint32_t serial;
        bool invalidSerial;
        int ccdType;
        int width;
        int height;
        int value4;
        int modelCode;
    } cases[] = {
        {"programmed", [](CSimulatedCameraBack&) {}, 7007, false, 6, 4192, 5520, 180, 17},
        {"serial 1234567", [](CSimulatedCameraBack& b) { b.SetPageField(0x20, 8, 1234567, 4); }, 1, true, 6, 4192,
         5520, 194, 15},
        {"negative serial", [](CSimulatedCameraBack& b) { b.SetPageField(0x20, 8, 0xFFFFFFF0u, 4); }, 1, true, 6, 4192,
         5520, 194, 15},
        {"year 2004", [](CSimulatedCameraBack& b) { b.SetPageField(0x24, 11, 2004, 2); }, 7007, true, 6, 4192, 5520,
         194, 15},
        {"month 13", [](CSimulatedCameraBack& b) { b.SetPageField(0x24, 13, 13, 1); }, 7007, true, 6, 4192, 5520, 194,
         15},
        {"ccd serial 0xFFFF", [](CSimulatedCameraBack& b) { b.SetPageField(0x24, 16, 0xFFFF, 4); }, 7007, true, 6, 4192,
         5520, 194, 15},
        {"ccd type 9", [](CSimulatedCameraBack& b) { b.SetPageField(0x24, 20, 9, 1); }, 7007, false, 9, 7680, 5504, 180,
         17},
        {"model 12", [](CSimulatedCameraBack& b) { b.SetPageField(0x24, 15, 12, 1); }, 7007, false, 6, 4192, 5520, 180,
         15},
        {"model 22", [](CSimulatedCameraBack& b) { b.SetPageField(0x24, 15, 22, 1); }, 7007, false, 6, 4192, 5520, 180,
         22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackRig rig(7);
        c.setUp(*rig.back);
        ASSERT_EQ(rig.hw.Connect(0, 0), 0);
        CCameraHW& hw = rig.hw;
        EXPECT_EQ(hw.GetSerialNumber(), c.serial);
        EXPECT_EQ(hw.DeviceIdentity().invalidSerial, c.invalidSerial);
        EXPECT_EQ(hw.GetCCDType(), c.ccdType);
        int width = 0;
        int height = 0;
        ASSERT_TRUE(hw.GetSensorSize(width, height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(hw.BackInfo().sensorValue4, c.value4);
        EXPECT_EQ(hw.GetModelCode(), c.modelCode);
    }
}

TEST(BackIdentity, SixteenShotPatternFromTheType7Table) {
    BackRig rig(7);
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    std::array<std::int8_t, 16> first{};
    std::array<std::int8_t, 16> second{};
    // Without multi-shot support nothing is written.
    EXPECT_FALSE(rig.hw.GetSixteenShotPattern(first, second));
    rig.hw.BackInfo().multiShotSupport = true;
    ASSERT_TRUE(rig.hw.GetSixteenShotPattern(first, second));
    // Column A is 0, 10, 20, 30 and column B steps every four entries: levels 0 to 3 in
    // each, turned by the orientation step 1.
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(first[i], 3 - static_cast<int>(i % 4)) << i;
        EXPECT_EQ(second[i], 3 - static_cast<int>(i / 4)) << i;
    }
}

TEST(BackIdentity, SensorTables) {
    EXPECT_EQ(CCameraHW::GetCCDPictureWidth(4, true), 4096);
    EXPECT_EQ(CCameraHW::GetCCDPictureHeight(4, false, true), 3070);
    EXPECT_EQ(CCameraHW::GetRawWidth(9), 7680);
    EXPECT_EQ(CCameraHW::GetLastDarkColumn(8), 65 + 6496);
    EXPECT_EQ(CCameraHW::GetRawStride(7), -1);
    // Picture height plus first column with flag, less the type's margin.
    EXPECT_EQ(CCameraHW::GetLiveLineLimit(6, true), 5456 + 22 - 8);
    EXPECT_EQ(CCameraHW::GetLiveLineLimit(9, false), 5456 + 18 - 24);
    EXPECT_EQ(CCameraHW::GetLiveLineLimit(3, false), 4090);
    EXPECT_EQ(CCameraHW::GetLiveLineLimit(2, false), 2060);
    CCameraHW legacy(nullptr);
    EXPECT_EQ(legacy.GetCCDType(), 2);
}

TEST(BackIdentity, ABlockSizeOfZeroLeavesNoBackInformation) {
    BackRig rig(3);
    rig.back->SetPageField(0x20, 23, 0, 4);
    EXPECT_EQ(rig.hw.Connect(0, 0), -1);
    EXPECT_TRUE(rig.hw.HasNoBackInfo());
    EXPECT_EQ(rig.hw.GetBackInfo(), nullptr);
}

TEST(BackIdentity, BackParameterRecordFromEachFamily) {
    struct Case {
        int type;
        EEPROM image;
        bool filled;
        int ccdType;
        int year;
    } cases[] = {
        {3, EEPROM::kProgrammed, true, 4, 2004},
        {3, EEPROM::kBlank, false, 0, 0},
        {5, EEPROM::kProgrammed, true, 7, 2003},
        {7, EEPROM::kProgrammed, true, 6, 2008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        BackRig rig(c.type, c.image);
        rig.hw.Connect(0, 0);
        if (c.type == 3 && c.image == EEPROM::kBlank) {
            // The back information needs a programmed page too: give the record one.
            rig.hw.BackInfo().valid = true;
        }
        CBackParameterRecord record;
        EXPECT_EQ(record.ReadEEPROMData(rig.hw, true), c.filled);
        if (c.filled) {
            EXPECT_EQ(record.ccdType, c.ccdType);
            EXPECT_EQ(record.productionYear, c.year);
        }
    }
}

TEST(BackPredicates, UnsupportedTypesAndIdentityValues) {
    for (int type : {4, 8}) {
        BackRig rig(type);
        rig.hw.Connect(0, 0);
        EXPECT_TRUE(rig.hw.IsUnsupportedBack()) << type;
    }
    BackRig rig(5);
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    EXPECT_FALSE(rig.hw.IsUnsupportedBack());
    EXPECT_TRUE(rig.hw.HasUsableBackInfo());
    rig.hw.SetIdentityValue(3, 10);
    rig.hw.SetIdentityValue(3, 11);
    EXPECT_EQ(rig.hw.GetIdentityValues().at(3), 11);
    EXPECT_EQ(rig.hw.GetIdentityValues().size(), 1u);

    // While the busy flag is set every command is refused unsent, and the refusal leaves the
    // flag as it was.
    BackRig busy(3);
    busy.Connected();
    ASSERT_NE(busy.hw.GetCommandLock(), nullptr);
    CModePageStatus status(false);
    busy.hw.SetBusyFlag(true);
    const std::size_t sent = busy.Sent();
    EXPECT_EQ(busy.hw.ReadModePage(status, kPageStatus), -1);
    EXPECT_EQ(busy.Sent(), sent);
    EXPECT_TRUE(busy.hw.GetBusyFlag());
    busy.hw.SetBusyFlag(false);
    EXPECT_EQ(busy.hw.ReadModePage(status, kPageStatus), 0);
    EXPECT_FALSE(busy.hw.GetBusyFlag());

    // Without an interface nothing is claimed and nothing changes.
    CCameraHW detached(nullptr);
    EXPECT_EQ(detached.ReadModePage(status, kPageStatus), -1);
    EXPECT_FALSE(detached.GetBusyFlag());
}

// A type-1 back has no capture page to reset: -1, as for every type but 3 and 7.
TEST(BackIdentity, ResettingTheCaptureSequenceOfALegacyBackIsRefused) {
    BackRig rig(3);
    rig.LegacyConnected(1);
    const std::size_t before = rig.Sent();
    EXPECT_EQ(rig.hw.ResetCaptureSequence(0), -1);
    EXPECT_EQ(rig.Sent(), before);
}

// Reading a type-5 back's information sets the body its body page names through the command
// object's body code setter: a black box body tells the owner and starts a fresh black box
// record, another body resets the back, and bodies other than 132 and the black box count as 133.
TEST(BackIdentity, Type5BodyFromTheBodyPage) {
    class Owner : public ICameraHWOwner {
    public:
        void OnBackReset() override { ++resets; }
        bool IsBlackBoxActive(std::uint8_t*) override {
            ++blackBoxAsks;
            return true;
        }
        int resets = 0;
        int blackBoxAsks = 0;
    };
    struct Case {
        std::uint8_t bodyByte;
        std::int32_t bodyCode;
        bool reset;
        bool blackBox;
    } cases[] = {{250, 250, false, true}, {132, 132, true, false}, {100, 133, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bodyByte));
        BackRig rig(5);
        rig.back->SetPageField(0x25, 17, c.bodyByte, 1);
        Owner owner;
        CCameraHW hw(&owner);
        hw.SetClock(&rig.clock);
        hw.SetCommandLock(std::make_unique<CMutexPC>());
        hw.SetInterface(rig.transport.get());
        ASSERT_EQ(hw.Connect(0, 0), 0);
        EXPECT_EQ(hw.GetBodyCode(), c.bodyCode);
        // The black box record that a slot choice filled is started afresh by the next read.
        hw.SetBlackBoxSlot(5);
        owner = Owner{};
        ASSERT_EQ(hw.ReadBackInfo(), 0);
        EXPECT_EQ(hw.GetBodyCode(), c.bodyCode);
        EXPECT_EQ(owner.resets > 0, c.reset);
        EXPECT_EQ(owner.blackBoxAsks > 0, c.blackBox);
        EXPECT_EQ(hw.BlackBoxRecord().version, c.blackBox ? 0 : 2);
    }
}
