#include <gtest/gtest.h>

#include "BackRig.h"
#include "camera/commands/CameraHWOwner.h"

namespace {

TEST(BodyControl, Type3BodyCodesAndAdapterRules) {
    BackRig rig(3);
    rig.back->SetStatusTimeline({{0, 1, 2, 0x0002}});
    rig.Connected();
    rig.hw.State().settingsDirty = false;
    struct Code {
        std::int32_t stored;
        std::int32_t reported;
    };
    for (const Code& c : {Code{108, 114}, {121, 127}, {120, 120}, {250, 250}, {135, 135}, {99, 127}}) {
        rig.hw.State().bodyCode = c.stored;
        EXPECT_EQ(rig.hw.GetBodyCode(), c.reported) << c.stored;
    }
    // Adapter 11 takes only its own bodies; other codes become the flash sync body.
    rig.back->SetPageField(0x21, 3, 1, 1);
    rig.back->SetPageField(0x21, 23, 11, 1);
    rig.hw.State().bodyCode = 99;
    EXPECT_EQ(rig.hw.SetCameraBody(101, false), kCamOK);
    EXPECT_EQ(rig.hw.State().bodyCode, 125);
    EXPECT_EQ(rig.back->Page(0x25)[6], 125);
    EXPECT_EQ(rig.hw.SetCameraBody(120, false), kCamOK);
    EXPECT_EQ(rig.hw.State().bodyCode, 120);
    EXPECT_EQ(rig.back->Page(0x25)[6], 120);
    std::uint32_t first = 0, second = 0;
    ASSERT_TRUE(CCameraHW::GetCameraBodyDelays(second, first, 13));
    EXPECT_EQ(first, 301u);
    EXPECT_EQ(second, 170u);
}

// A later back with a body table of two adapter records and four body records.
struct TableRig : BackRig {
    explicit TableRig(std::uint16_t firmware = 200) : BackRig(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, firmware) {
        Connected();
        std::vector<std::uint8_t>& table = back->Buffer(82);
        for (const auto& r : {CSimulatedCameraBack::BodyTableRecord("MAMIYA", "RZ67"),
                              CSimulatedCameraBack::BodyTableRecord("TORVENMARK", "Q1D"),
                              CSimulatedCameraBack::BodyTableRecord("torvenmark", "Q2D"),
                              CSimulatedCameraBack::BodyTableRecord("TORVENMARK", "Q2"),
                              CSimulatedCameraBack::BodyTableRecord("", "BLACK BOX"),
                              CSimulatedCameraBack::BodyTableRecord("TORVENMARK", "Q-SERIES", 4)})
            table.insert(table.end(), r.begin(), r.end());
        table.resize(1024);
    }
};

// A type-7 back's capability answers follow the body it reports: settings may change during
// live video only with bit 2 of the body feature flags (beside the live-video bit 0), and a
// body whose capability flags lack bit 1 refuses a capture asked with the check flag.
TEST(BodyControl, Type7BodyFlagsGateLiveAdjustmentAndCheckedCaptures) {
    struct Case {
        std::uint32_t capability;
        std::uint32_t features;
        bool adjust;
        bool checked;
    } cases[] = {
        {0x2, 0x1, false, true},
        {0x2, 0x5, true, true},
        {0x0, 0x5, true, false},
        {0x0, 0x4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        TableRig rig;
        // Body record 0 (code 135) on adapter record 0, of a table of two adapters and four bodies.
        rig.back->SetPageField(0x25, 8, 0, 2);
        rig.back->SetPageField(0x25, 10, 0, 2);
        rig.back->SetPageField(0x25, 72, 2, 2);
        rig.back->SetPageField(0x25, 74, 4, 2);
        rig.back->SetPageField(0x25, 20, c.capability, 4);
        rig.back->SetPageField(0x25, 24, c.features, 4);
        ASSERT_EQ(rig.hw.ReadCameraBody(), 0);
        ASSERT_EQ(rig.hw.GetBodyCode(), 135);
        EXPECT_EQ(rig.hw.CanAdjustDuringLiveVideo(), c.adjust);
        EXPECT_EQ(rig.hw.CanCapture(true, 0), c.checked);
        EXPECT_TRUE(rig.hw.CanCapture(false, 0));
    }
}

TEST(BodyControl, BodyTableRecordsNameBodiesAndAdapters) {
    TableRig rig;
    ASSERT_EQ(rig.hw.ReadBodyTable(2, 4), kCamOK);
    EXPECT_EQ(rig.hw.AdapterOfRecord(0), 1);
    EXPECT_EQ(rig.hw.AdapterOfRecord(1), 10);
    EXPECT_EQ(rig.hw.AdapterOfRecord(2), 0); // beyond the adapter part
    EXPECT_EQ(rig.hw.CodeOfRecord(0), 135);
    EXPECT_EQ(rig.hw.CodeOfRecord(1), 128);
    EXPECT_EQ(rig.hw.CodeOfRecord(2), 250);
    EXPECT_EQ(rig.hw.CodeOfRecord(3), 143);
    EXPECT_EQ(rig.hw.CodeOfRecord(4), 99);
    EXPECT_EQ(rig.hw.CodeOfRecord(-1), 99);
    EXPECT_EQ(rig.hw.FindBodyRecord(128), 1);
    // 143 is marked unusable: the family stands in, and a foreign body is refused.
    std::int32_t code = 143;
    EXPECT_TRUE(rig.hw.ResolveBodyCode(code, true));
    EXPECT_EQ(code, 128);
    code = 101;
    EXPECT_FALSE(rig.hw.ResolveBodyCode(code, false));
}

TEST(BodyControl, BodyTableReadsInPiecesOrRefusesLargeCounts) {
    TableRig rig(134);
    const std::size_t before = rig.Sent();
    EXPECT_EQ(rig.hw.ReadBodyTable(100, 0), 252);
    EXPECT_EQ(rig.hw.ReadBodyTable(0, 500), 252);
    EXPECT_EQ(rig.Sent(), before);
    ASSERT_EQ(rig.hw.ReadBodyTable(10, 10), kCamOK);
    const auto reads = rig.back->CommandsWithOpcode(0x28);
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(Hex({reads[reads.size() - 2].cdb.begin(), reads[reads.size() - 2].cdb.begin() + 10}),
              "28 00 52 00 00 00 00 04 00 00");
    EXPECT_EQ(Hex({reads.back().cdb.begin(), reads.back().cdb.begin() + 10}), "28 00 52 00 04 00 00 04 00 00");
}

TEST(BodyControl, OldBodyTableRecordsAreWidened) {
    TableRig rig(133);
    std::vector<std::uint8_t> old;
    for (const auto& r : {CSimulatedCameraBack::BodyTableRecord("TORVENMARK", "Q2D"),
                          CSimulatedCameraBack::BodyTableRecord("TORVENMARK", "Q2", 4)}) {
        old.insert(old.end(), r.begin(), r.begin() + 68);
        old.insert(old.end(), r.begin() + 84, r.end());
    }
    old.resize(512);
    rig.back->Buffer(82) = old;
    ASSERT_EQ(rig.hw.ReadBodyTable(0, 2), kCamOK);
    EXPECT_EQ(rig.hw.CodeOfRecord(0), 135);
    EXPECT_EQ(rig.hw.CodeOfRecord(1), 128);
    std::int32_t code = 128;
    EXPECT_FALSE(rig.hw.ResolveBodyCode(code, false)); // its flag word moved into place
}

TEST(BodyControl, ModeSettingDependsOnBodyModelAndFirmware) {
    BackRig rig(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 212);
    rig.Connected();
    rig.hw.State().bodyCode = 143;
    struct Case {
        std::int32_t model;
        std::uint32_t firmware;
        bool supported;
    };
    for (const Case& c : {Case{144, 0x10000, true}, {144, 0xFFFF, false}, {140, 0x10100, true},
                          {140, 0x80000, false}, {140, 0x90300, true}, {99, 0x10100, false}, {145, 0x10100, false}}) {
        rig.hw.BodyExposure().model = c.model;
        rig.hw.BodyExposure().firmwareValue = c.firmware;
        rig.hw.State().bodyChanged = true;
        EXPECT_EQ(rig.hw.SupportsBodyModeSetting(), c.supported) << c.model << " " << c.firmware;
        EXPECT_EQ(rig.hw.State().bodyChanged, c.supported);
    }
    rig.hw.State().bodyCode = 135;
    EXPECT_FALSE(rig.hw.SupportsBodyModeSetting());
}

TEST(BodyControl, CalibrationBackAsksTheBlackBoxItsFirmware) {
    struct Case {
        const char* reply;
        int firmware;
        std::vector<std::string> texts;
    } cases[] = {
        {"v V1.3-\r\n", 13, {"v\n", "f=921\n"}},
        {"v V1.2-\r\n", 12, {"v\n"}},
        {"v V1.3\r\n", 11, {"v\n"}},
        {"vV1.3-\r\n", 11, {"v\n"}},
    };
    for (const Case& c : cases) {
        BackRig rig(3);
        rig.back->SetStatusTimeline({{0, 1, 2, 0x0002}});
        rig.Connected();
        rig.hw.State().settingsDirty = false;
        CCameraHW::SFactoryCalibrationSerials serials;
        serials.calvex[0] = static_cast<std::int32_t>(rig.back->Facts().serial);
        rig.hw.SetFactoryCalibrationSerials(serials);
        rig.back->SetBlackBox([&](const std::string& text) {
            return text == "v\n" ? std::string(c.reply) : text.substr(0, text.find('\n')) + "\r\n";
        });
        rig.back->SetPageField(0x2C, 36, 1, 1);
        EXPECT_EQ(rig.hw.SetCameraBody(250, false), kCamOK);
        EXPECT_EQ(rig.hw.GetBlackBoxFirmware(), c.firmware) << c.reply;
        EXPECT_EQ(rig.back->BlackBoxTexts(), c.texts) << c.reply;
        EXPECT_EQ(rig.back->Page(0x2C)[36], 0); // expose from back cleared
        EXPECT_EQ(rig.back->Page(0x25)[6], 250);  // written as itself on a calibration back
    }
}

} // namespace

TEST(BodyControl, ExposureModeTravelsInTheLongBodyPage) {
    BackRig rig(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 212);
    rig.Connected();
    EXPECT_EQ(rig.hw.GetBodyKind(), 7);
    rig.hw.State().bodyCode = 143;
    rig.hw.BodyExposure().model = 140;
    rig.hw.BodyExposure().firmwareValue = 0x10100;
    std::vector<std::uint8_t> page = rig.back->Page(0x25);
    ASSERT_EQ(page.size(), 140u);
    page[96] = 2;
    rig.back->SetPage(0x25, page);
    EXPECT_EQ(rig.hw.GetBodyExposureMode(), 2);

    ASSERT_EQ(rig.hw.SetBodyExposureMode(3), kCamOK);
    const std::vector<std::uint8_t>& written = rig.back->Page(0x25);
    ASSERT_EQ(written.size(), 140u);
    EXPECT_EQ(written[96], 3);
    EXPECT_EQ((std::vector<std::uint8_t>(written.begin() + 4, written.begin() + 8)),
              (std::vector<std::uint8_t>{0x00, 0x08, 0x00, 0x00})); // the mode's request bit, low byte first
    EXPECT_EQ(rig.hw.GetBodyExposureMode(), 3);
    EXPECT_EQ(rig.hw.SetBodyExposureMode(5), kCamOutOfRange);

    page[96] = 9; // no mode the window knows
    rig.back->SetPage(0x25, page);
    EXPECT_EQ(rig.hw.GetBodyExposureMode(), 255);

    // A body without mode setting: no mode, and nothing is written.
    rig.hw.BodyExposure().model = 99;
    page[96] = 1;
    rig.back->SetPage(0x25, page);
    EXPECT_EQ(rig.hw.GetBodyExposureMode(), 255);
    EXPECT_EQ(rig.hw.SetBodyExposureMode(0), kCamNotAvailable);
    EXPECT_EQ(rig.back->Page(0x25)[96], 1);
}

TEST(BodyControl, BodyKindIsTheBodyPageFamily) {
    for (const auto& [type, kind] : {std::pair{3, 3}, {5, 0}}) {
        BackRig rig(type);
        rig.Connected();
        EXPECT_EQ(rig.hw.GetBodyKind(), kind) << type;
    }
}

namespace {

class BodySyncOwner : public ICameraHWOwner {
public:
    void SetBodyCode(std::int32_t code) override { bodyCode = code; }
    std::int32_t bodyCode = -1;
};

} // namespace

// A body of the family 143 names its member and the member's firmware on the relay page when
// the body is read; a member with mode setting is then synchronised by the next read of the
// back's settings and takes shutter time and aperture as requests of their own, the others
// are read again.
TEST(BodyControl, FamilyBodyMemberDecidesHowSettingsAreReadBack) {
    struct Case {
        std::uint16_t member;
        std::uint32_t firmware;
        std::int32_t model;
        bool synced;
    } cases[] = {
        {4, 0x10100, 142, true},
        {5, 0x10000, 144, true},
        {4, 0x80000, 142, false},
        {9, 0x10100, 99, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        BodySyncOwner owner;
        TableRig rig(212);
        CCameraHW hw(&owner);
        hw.SetClock(&rig.clock);
        hw.SetInterface(rig.transport.get());
        hw.Connect(0, 0);
        rig.back->SetPageField(0x25, 8, 3, 2); // body record 3: "Q-SERIES"
        rig.back->SetPageField(0x25, 10, 1, 2);
        rig.back->SetPageField(0x25, 72, 2, 2);
        rig.back->SetPageField(0x25, 74, 4, 2);
        rig.back->LoadRelayPage(1);
        rig.back->SetPageField(0x2D, 54, c.firmware, 4);
        rig.back->SetPageField(0x2D, 58, c.member, 2);

        ASSERT_EQ(hw.ReadBackSettings(), kCamOK);
        EXPECT_EQ(owner.bodyCode, 143);
        EXPECT_EQ(hw.State().bodyModel, c.model);
        EXPECT_EQ(hw.BodyExposure().firmwareValue, c.firmware);
        EXPECT_EQ(hw.SupportsBodyModeSetting(), c.synced);

        // The next read of the back's settings: a member with mode setting is synchronised
        // without reading the body again; the others are read again.
        owner.bodyCode = -1;
        ASSERT_EQ(hw.ReadBackSettings(), kCamOK);
        EXPECT_EQ(owner.bodyCode, c.synced ? -1 : 143);
        EXPECT_EQ(hw.State().bodyModel, c.model);
        if (!c.synced)
            continue;
        // Shutter time and aperture go to such a body as its current and requested values.
        const std::uint32_t time = (1u << 16) | 60, aperture = (8u << 16) | 1;
        ASSERT_EQ(hw.SetExposureTime(time), kCamOK);
        EXPECT_EQ(rig.back->PageField(0x25, 84, 4), time);
        EXPECT_EQ(rig.back->PageField(0x25, 16, 4), time);
        EXPECT_EQ(rig.back->PageField(0x25, 4, 4), 0x4000u);
        ASSERT_EQ(hw.SetAperture(aperture, true), kCamOK);
        EXPECT_EQ(rig.back->PageField(0x25, 88, 4), aperture);
        EXPECT_EQ(rig.back->PageField(0x25, 12, 4), aperture);
        EXPECT_EQ(rig.back->PageField(0x25, 4, 4), 0x8000u);
    }
}

// Picking a body on a later back: a body without a usable record is stood in for by the first
// usable Q-series body, whose record index goes to the back; without one the
// body is refused and the stored body kept.
TEST(BodyControl, LaterBackTakesAUsableBodyOfTheFamilyOrRefuses) {
    TableRig rig;
    rig.back->SetStatusTimeline({{0, 1, 2, 0x0002}});
    rig.back->SetPageField(0x25, 8, 0, 2);
    rig.back->SetPageField(0x25, 72, 2, 2);
    rig.back->SetPageField(0x25, 74, 4, 2);
    ASSERT_EQ(rig.hw.ReadBackSettings(), kCamOK); // after connecting: ends the pending body write
    ASSERT_EQ(rig.hw.GetBodyCode(), 135);
    for (const std::int32_t picked : {143, 101}) {
        EXPECT_EQ(rig.hw.SetCameraBody(picked, false), kCamOK) << picked;
        EXPECT_EQ(rig.hw.GetBodyCode(), 128) << picked;
        EXPECT_EQ(rig.back->PageField(0x25, 8, 2), 1u) << "the record of the Q2 body";
        rig.back->SetPageField(0x25, 8, 0, 2);
        ASSERT_EQ(rig.hw.ReadBackSettings(), kCamOK);
    }

    // A table of other bodies only.
    std::vector<std::uint8_t>& table = rig.back->Buffer(82);
    table.clear();
    for (const auto& r : {CSimulatedCameraBack::BodyTableRecord("MAMIYA", "RZ67"),
                          CSimulatedCameraBack::BodyTableRecord("MAMIYA", "RB67"),
                          CSimulatedCameraBack::BodyTableRecord("TORVENMARK", "Q2", 4)})
        table.insert(table.end(), r.begin(), r.end());
    table.resize(512);
    rig.back->SetPageField(0x25, 72, 1, 2);
    rig.back->SetPageField(0x25, 74, 2, 2);
    ASSERT_EQ(rig.hw.ReadBodyTable(1, 2), kCamOK);
    ASSERT_EQ(rig.hw.SetCameraBody(124, false), kCamOK);
    EXPECT_EQ(rig.back->PageField(0x25, 8, 2), 0u);
    EXPECT_EQ(rig.hw.SetCameraBody(101, false), kCamNotConnected);
    EXPECT_EQ(rig.hw.GetBodyCode(), 124);
}

TEST(BodyControl, LiveAdjustmentAsksOnlyForTheAdjustValue) {
    BackRig rig(7);
    rig.Connected();
    rig.hw.State().bodyCode = 135;
    rig.hw.BodyExposure().featureFlags = 0x8;
    EXPECT_FALSE(rig.hw.SetBodyAdjustValue(2)) << "live video is off";
    rig.hw.State().liveVideoOn = true;
    // The last write asked the body to take an aperture; the page reads back with that request.
    rig.back->SetPageField(0x25, 4, 0x8000, 4);
    ASSERT_TRUE(rig.hw.SetBodyAdjustValue(2));
    EXPECT_EQ(rig.back->PageField(0x25, 4, 4), 0x80u);
    EXPECT_EQ(rig.back->PageField(0x25, 56, 2), 50u);
    rig.hw.State().bodyCode = 250;
    EXPECT_FALSE(rig.hw.SetBodyAdjustValue(2)) << "the black box takes no adjustment";
}
