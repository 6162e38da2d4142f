#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "BackRig.h"
#include "camera/commands/BackParameterRecord.h"
#include "camera/commands/CameraHWOwner.h"
#include "camera/commands/ModePageEEPROM.h"
#include "imagefiles/K40Date.h"

namespace {

std::vector<std::uint8_t> PageImage(std::uint8_t code, std::size_t length, std::uint8_t fill = 0) {
    std::vector<std::uint8_t> page(length, fill);
    page[0] = code;
    page[1] = static_cast<std::uint8_t>(length - 3);
    page[2] = static_cast<std::uint8_t>((length - 3) >> 8);
    return page;
}

void PutLE(std::vector<std::uint8_t>& page, std::size_t offset, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        page[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Page bytes from the page code on, as the object holds them.
std::uint8_t EepromPageByte(const CModePage& page, std::size_t offset) {
    return page.GetData()[CModePage::kHeaderSize + offset];
}

// A programmed type-3 EEPROM image: signature "QX01", 2004-03-17, table valid.
std::vector<std::uint8_t> Type3Image() {
    auto image = PageImage(kPageEEPROM, 166);
    image[3] = 5;
    for (std::size_t i = 0; i < 16; ++i) {
        PutLE(image, 4 + 2 * i, 0x123 + 0x10 * static_cast<std::uint32_t>(i), 2);
        PutLE(image, 36 + 2 * i, 0x0F0 + static_cast<std::uint32_t>(i), 2);
    }
    image[68] = 10;   // 2.5
    image[68 + 5] = 0x85; // -5/64
    image[68 + 2] = 0x83; // -3/64: truncates to 0
    image[68 + 3] = 0xC8; // -72/64: truncates to -1
    PutLE(image, 84, 0x0280, 2); // 2.5
    PutLE(image, 86, 0x8100, 2); // -1.0
    std::memcpy(&image[95], "QX01", 4);
    PutLE(image, 99, 2004, 2);
    image[101] = 3;
    image[102] = 17;
    image[103] = 9;
    image[125] = 0x03;
    PutLE(image, 142, 7200, 4);
    PutLE(image, 146, 11, 4);
    PutLE(image, 150, 100, 4);
    PutLE(image, 154, 23, 4);
    PutLE(image, 162, 4242, 4);
    return image;
}

struct Owner : ICameraHWOwner {
    void GetDateTime(CK40_Date& date) override {
        date.m_year = 2026;
        date.m_month = 12;
        date.m_day = 16;
    }
};

} // namespace

TEST(EEPROMPages, SignAndMagnitudeFieldsDecode) {
    BackRig rig("QUORAX  ", "Calvex          ", "135");
    rig.hw.IdentifyBack(false);
    rig.back->SetPage(kPageEEPROM, Type3Image());
    CModePageBackEEPROM page;
    ASSERT_EQ(rig.hw.ReadModePage(page, kPageEEPROM), 0);
    EXPECT_FLOAT_EQ(page.GetColumnC(0), 2.5f);
    EXPECT_FLOAT_EQ(page.GetColumnC(5), -5.0f / 64);
    EXPECT_FLOAT_EQ(page.GetColumnC(3), -72.0f / 64);
    EXPECT_FLOAT_EQ(page.GetPiezoStuff(0), 2.5f);
    EXPECT_FLOAT_EQ(page.GetPiezoStuff(1), -1.0f);
    EXPECT_EQ(page.GetProductionSignature(), "QX01");
    EXPECT_EQ(page.GetColumnA(15), 0x123 + 0xF0);
    EXPECT_EQ(page.GetColumnA(16), 0); // beyond the table
    EXPECT_TRUE(page.IsProgrammed());
}

TEST(EEPROMPages, TableSetWritesWhatTheGetterReadsAndClamps) {
    CModePageBackEEPROM page;
    SBackEEPROMTable table;
    table.columnA[0] = 0xABCD;
    table.columnB[15] = 0x1234;
    table.columnC = {1.0f, -0.5f, 0.0f, 0.5f, 1.99f, -1.99f, -0.001f, 0.0f,
                     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    table.columnC[7] = 5.0f;      // beyond 127/64
    table.columnC[8] = -5.0f;
    table.piezo1 = -1.0f;
    table.piezo2 = 1000.0f;       // beyond 0x7FFF/256
    table.valid = true;
    table.secondForm = true;
    page.GetData()[CModePage::kHeaderSize + 126] = 0x55;
    page.SetTable(table);

    struct Stored {
        std::size_t offset;
        std::uint8_t byte;
    } stored[] = {{4, 0xCD}, {5, 0xAB}, {66, 0x34}, {67, 0x12},
                  {68, 4},   {69, 0xA0}, {70, 0}, {71, 32}, {72, 127}, {73, 0xFF}, {74, 0},
                  {75, 0x7F}, {76, 0xFF},
                  {84, 0x00}, {85, 0x81}, {86, 0xFF}, {87, 0x7F}, {125, 3}, {126, 0}};
    for (const Stored& s : stored)
        EXPECT_EQ(EepromPageByte(page, s.offset), s.byte) << "offset " << s.offset;

    const SBackEEPROMTable back = page.GetTable();
    EXPECT_FLOAT_EQ(back.columnC[0], 1.0f);
    EXPECT_FLOAT_EQ(back.columnC[1], -0.5f);
    EXPECT_FLOAT_EQ(back.columnC[3], 0.5f);
    EXPECT_FLOAT_EQ(back.piezo1, -1.0f);
    EXPECT_TRUE(back.valid);
    EXPECT_TRUE(back.secondForm);

    // Column C entry 0 is unsigned quarters: below 0 and above 63.75 clamp.
    page.SetColumnC(0, -3.0f);
    EXPECT_EQ(EepromPageByte(page, 68), 0);
    page.SetColumnC(0, 100.0f);
    EXPECT_EQ(EepromPageByte(page, 68), 255);
}

TEST(EEPROMPages, ChecksumProgrammedTestAndStatistics) {
    CModePageBackEEPROM page;
    EXPECT_TRUE(page.IsProgrammed()); // zeros are not the erased state
    for (std::size_t i = 8; i <= 102; ++i)
        page.GetData()[CModePage::kHeaderSize + i] = 0xFF;
    EXPECT_FALSE(page.IsProgrammed());
    page.GetData()[CModePage::kHeaderSize + 102] = 0xFE;
    EXPECT_TRUE(page.IsProgrammed());

    CModePageBackEEPROM sum;
    sum.GetData()[CModePage::kHeaderSize + 3] = 0xFF;
    sum.GetData()[CModePage::kHeaderSize + 139] = 0xFF;
    sum.GetData()[CModePage::kHeaderSize + 140] = 0xEE; // the checksum itself is not summed
    sum.GetData()[CModePage::kHeaderSize + 2] = 0xEE;
    sum.UpdateCheckSum();
    EXPECT_EQ(sum.GetCheckSum(), 0x1FE);

    for (std::size_t i = 127; i <= 139; ++i)
        sum.GetData()[CModePage::kHeaderSize + i] = 0x11;
    sum.SetAllStatistics({5, 1, 2, 3, 4});
    EXPECT_EQ(EepromPageByte(sum, 130), 0x11); // kept: the first value is not 0
    sum.SetAllStatistics({0, 1, 2, 3, 4});
    for (std::size_t i = 127; i <= 139; ++i)
        EXPECT_EQ(EepromPageByte(sum, i), 0) << i;
    EXPECT_EQ(EepromPageByte(sum, 140), 0xFE); // the checksum stays
    EXPECT_EQ(sum.GetStatistics(4), 4u);
    EXPECT_EQ(EepromPageByte(sum, 158), 4);
}

TEST(EEPROMPages, LaterBackTableOnlyInTheLongDeliveredForm) {
    BackRig rig("TORVENMA", "Calvex K71      ", "v 142");
    rig.hw.IdentifyBack(false);
    auto image = PageImage(kPageEEPROM, 150);
    image[6] = 0xFF;
    PutLE(image, 64 + 2, 0x0207, 2);
    image[128 + 15] = 0x99;
    PutLE(image, 148, 0x4321, 2);
    rig.back->SetPage(kPageEEPROM, image);
    CModePageEEPROM page(false);
    ASSERT_EQ(rig.hw.ReadModePage(page, kPageEEPROM), 0);
    EXPECT_EQ(page.GetEEPROMByte(), 0);
    SEEPROMTable table;
    ASSERT_TRUE(page.GetTable(table));
    EXPECT_EQ(table.columnA[1], 0x0207);
    EXPECT_EQ(table.columnC[15], 0x99);
    EXPECT_EQ(table.values[2], 0x4321);

    rig.back->SetPage(kPageEEPROM, PageImage(kPageEEPROM, 149));
    CModePageEEPROM shortRead(false);
    ASSERT_EQ(rig.hw.ReadModePage(shortRead, kPageEEPROM), 0);
    EXPECT_FALSE(shortRead.GetTable(table)); // 157 buffer bytes
    CModePageEEPROM shortForm(true);
    EXPECT_FALSE(shortForm.GetTable(table));
}

TEST(EEPROMPages, LeicaChecksumAndErase) {
    CModePageLeicaEEPROM page;
    std::uint16_t sum = 0;
    for (std::size_t i = 4; i <= 48; ++i) {
        page.GetData()[CModePage::kHeaderSize + i] = static_cast<std::uint8_t>(i * 7);
        sum = static_cast<std::uint16_t>(sum + static_cast<std::uint8_t>(i * 7));
    }
    EXPECT_FALSE(page.IsCheckSumGood());
    page.GetData()[CModePage::kHeaderSize + 49] = static_cast<std::uint8_t>(sum);
    page.GetData()[CModePage::kHeaderSize + 50] = static_cast<std::uint8_t>(sum >> 8);
    EXPECT_TRUE(page.IsCheckSumGood());
    page.SetSensorWidth();
    EXPECT_EQ(page.GetSensorWidth(), 4012);
    page.Erase();
    EXPECT_EQ(EepromPageByte(page, 2), 0);
    for (std::size_t i = 3; i <= 63; ++i)
        EXPECT_EQ(EepromPageByte(page, i), 0xFF) << i;
}

TEST(BackParameterRecord, Type3RecordFromThePage) {
    BackRig rig("QUORAX  ", "Calvex          ", "135");
    rig.hw.IdentifyBack(false);
    rig.back->SetPage(kPageEEPROM, Type3Image());
    CBackParameterRecord record;
    EXPECT_FALSE(record.ReadEEPROMData(rig.hw, true)); // back information not valid
    auto& info = rig.hw.BackInfo();
    info.valid = true;
    info.ccdSerialNumber = 777;
    info.backValues = {1, 2, 3};
    info.ccdType = 4;
    info.orientation = 90;
    ASSERT_TRUE(record.ReadEEPROMData(rig.hw, true));
    EXPECT_EQ(record.hardwareType, 9);
    EXPECT_EQ(record.pageVersion, 5);
    EXPECT_EQ(record.ccdSerialNumber, 777);
    EXPECT_EQ(record.backValue3, 3);
    EXPECT_EQ(record.tableKind, CBackParameterRecord::kTableSecondForm);
    EXPECT_EQ(record.entries[1].a, 0x13);  // 0x133 >> 4
    EXPECT_EQ(record.entries[1].b, 0x0F);
    EXPECT_EQ(record.entries[0].c, 2);     // 2.5 truncated
    EXPECT_EQ(record.entries[3].c, 0xFF);  // -72/64 truncated to -1
    EXPECT_EQ(record.fullEntries[1].a, 0x133);
    EXPECT_EQ(record.fullEntries[1].b, 0x0F1);
    EXPECT_EQ(record.tableValues[0], 2);
    EXPECT_EQ(record.tableValues[1], 0xFFFF); // -1
    EXPECT_EQ(record.tableValues[2], 2);
    EXPECT_EQ(record.signature, 0x51583031u); // "QX01"
    {
        // The four bytes as they stand: a zero inside does not cut the number, and a byte
        // above 0x7F is not sign-extended.
        auto image = Type3Image();
        const std::uint8_t bytes[] = {0x4B, 0x34, 0x00, 0x41};
        std::memcpy(&image[95], bytes, 4);
        rig.back->SetPage(kPageEEPROM, image);
        CBackParameterRecord other;
        ASSERT_TRUE(other.ReadEEPROMData(rig.hw, true));
        EXPECT_EQ(other.signature, 0x4B340041u);
        image[98] = 0xC1;
        rig.back->SetPage(kPageEEPROM, image);
        ASSERT_TRUE(other.ReadEEPROMData(rig.hw, true));
        EXPECT_EQ(other.signature, 0x4B3400C1u);
    }
    EXPECT_EQ(record.productionYear, 2004);
    EXPECT_EQ(record.productionDay, 17);
    EXPECT_EQ(record.activeHours, 2u); // 7200 s
    EXPECT_EQ(record.statistics1, 11u);
    EXPECT_EQ(record.statistics23, 123u);
    EXPECT_EQ(record.lastValue, 4242u);

    auto blank = Type3Image();
    std::fill(blank.begin() + 8, blank.begin() + 103, 0xFF);
    rig.back->SetPage(kPageEEPROM, blank);
    EXPECT_FALSE(CBackParameterRecord().ReadEEPROMData(rig.hw, true));

    auto noTable = Type3Image();
    noTable[125] = 0x02;
    rig.back->SetPage(kPageEEPROM, noTable);
    ASSERT_TRUE(record.ReadEEPROMData(rig.hw, true));
    EXPECT_EQ(record.tableKind, CBackParameterRecord::kNoTable);
    EXPECT_EQ(record.entries[1].a, 0);
    EXPECT_EQ(record.fullEntries[1].a, 0);
    EXPECT_EQ(record.tableValues[1], 0);
}

TEST(BackParameterRecord, LeicaAndLaterBacks) {
    BackRig leica("LEICA   ", "DIGITAL-MODUL-R ", "1");
    leica.hw.IdentifyBack(false);
    auto image = PageImage(kPageEEPROM, 64);
    image[15] = 6;
    std::memcpy(&image[7], "LR9A", 4);
    PutLE(image, 52, 3 * 3600 + 5, 4);
    PutLE(image, 60, 99, 4);
    leica.back->SetPage(kPageEEPROM, image);
    leica.hw.BackInfo().valid = true;
    leica.hw.BackInfo().backValues = {1, 2, 3};
    CBackParameterRecord record;
    ASSERT_TRUE(record.ReadEEPROMData(leica.hw, true));
    EXPECT_EQ(record.hardwareType, 6);
    EXPECT_EQ(record.ccdType, 7);
    EXPECT_EQ(record.backValue3, 0);
    EXPECT_EQ(record.activeHours, 3u);
    EXPECT_EQ(record.lastValue, 0u);
    EXPECT_EQ(record.tableKind, CBackParameterRecord::kNoTable);

    // A later back without a stored serial takes the owner's date and no signature; the
    // table comes from the long page.
    Owner owner;
    BackRig later("TORVENMA", "Calvex K71      ", "v 142");
    CCameraHW hw(&owner);
    hw.SetClock(&later.clock);
    hw.SetCommandLock(std::make_unique<CMutexPC>());
    hw.SetInterface(later.transport.get());
    hw.Connect(0, 0);
    hw.DeviceIdentity().valid = true;
    hw.DeviceIdentity().firmwareVersion = 200; // the long page
    ASSERT_NE(hw.IsConnected(), nullptr);
    auto page7 = PageImage(kPageEEPROM, 150);
    std::memcpy(&page7[7], "ABCD", 4);
    PutLE(page7, 11, 2010, 2);
    page7[15] = 3;
    PutLE(page7, 64, 0x1FE, 2);
    page7[128] = 0x44;
    PutLE(page7, 144, 700, 2);
    PutLE(page7, 52, 36000, 4);
    PutLE(page7, 60, 31, 4);
    later.back->SetPage(kPageEEPROM, page7);
    hw.BackInfo().valid = true;
    hw.DeviceIdentity().invalidSerial = true;
    ASSERT_TRUE(record.ReadEEPROMData(hw, true));
    EXPECT_EQ(record.hardwareType, 3);
    EXPECT_EQ(record.signature, 0u);
    EXPECT_EQ(record.productionYear, 2026);
    EXPECT_EQ(record.tableKind, CBackParameterRecord::kTable);
    EXPECT_EQ(record.entries[0].a, 0xFE);
    EXPECT_EQ(record.fullEntries[0].a, 0xFE); // from the byte entries
    EXPECT_EQ(record.entries[0].c, 0x44);
    EXPECT_EQ(record.tableValues[2], 700);
    EXPECT_EQ(record.activeHours, 10u);
    EXPECT_EQ(record.lastValue, 31u);

    hw.DeviceIdentity().invalidSerial = false;
    ASSERT_TRUE(record.ReadEEPROMData(hw, true));
    EXPECT_EQ(record.signature, 0x41424344u);
    EXPECT_EQ(record.productionYear, 2010);

    // Without reading: the table and hardware type come from the back information.
    const std::size_t sent = later.Sent();
    hw.BackInfo().hardwareType = 12;
    hw.BackInfo().hasTable = false;
    ASSERT_TRUE(record.ReadEEPROMData(hw, false));
    EXPECT_EQ(later.Sent(), sent);
    EXPECT_EQ(record.hardwareType, 12);
    EXPECT_EQ(record.tableKind, CBackParameterRecord::kNoTable);
    EXPECT_EQ(record.entries[0].a, 0);
    EXPECT_EQ(record.fullEntries[0].a, 0);
}

TEST(BackParameterRecord, LaterBackTakesThePageSignatureOnceAnIdentityWriteStoredOne) {
    // An implausible production date marks the back as having no serial stored: the record
    // then takes no signature. Writing the identity clears that mark without a reboot when
    // model and sensor stay the same, and the record reads the signature just written.
    BackRig rig(7, CSimulatedCameraBack::EEEPROMImage::kImplausible);
    rig.Connected();
    ASSERT_TRUE(rig.hw.BackInfo().valid);
    ASSERT_TRUE(rig.hw.DeviceIdentity().invalidSerial);
    CBackParameterRecord record;
    ASSERT_TRUE(record.ReadEEPROMData(rig.hw, true));
    EXPECT_EQ(record.signature, 0u);

    ASSERT_EQ(rig.hw.WriteBackIdentity("QRST", 17, 6), 0);
    ASSERT_TRUE(rig.back->CommandsWithOpcode(0xD0).empty()); // unchanged: no reboot
    ASSERT_TRUE(record.ReadEEPROMData(rig.hw, true));
    EXPECT_EQ(record.signature, 0x51525354u);
    EXPECT_EQ(record.productionYear, 2004);
    EXPECT_EQ(record.productionMonth, 5);
    EXPECT_EQ(record.productionDay, 20);
}
