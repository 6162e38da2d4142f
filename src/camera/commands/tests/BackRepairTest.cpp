// The back values file and its fix, and the bad column search and marking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "camera/commands/BackRepair.h"
#include "camera/commands/ModePageEEPROM.h"
#include "camera/commands/tests/BackRig.h"
#include "camera/storage/K40ShotRecord.h"
#include "imagefiles/K40Date.h"
#include "imagefiles/K40RecordLayout.h"
#include "settings/Progress.h"

namespace {

std::vector<std::uint8_t> RepairValuesFile(std::uint32_t backId, std::uint32_t flags = 0) {
    SBackValuesBlock back;
    back.backId = backId;
    back.ccdSerial = 0x12345;
    back.year = 2009;
    back.month = 4;
    back.day = 1;
    back.signature = 0x41424344; // "ABCD"
    back.eepromValueA = 21;
    back.eepromValueB = 33;
    back.backValue1 = 101;
    back.backValue2 = 102;
    back.backValue3 = 103;
    back.flags = flags;
    SEEPROMTableBlock table;
    table.columnA[0] = 0x1234;
    table.columnC[1] = 1.5f;
    table.flag1 = 1;
    std::vector<std::uint8_t> file(kBackValuesFileBytes);
    EXPECT_EQ(BuildBackValuesFile(back, table, file.data()), 205u);
    return file;
}

TEST(BackValuesFile, BuildsTheExactBytes) {
    const auto file = RepairValuesFile(0x01020304);
    EXPECT_EQ(Hex({file.begin(), file.begin() + 21}),
              "45 45 50 52 4F 4D 46 49 58 CD 00 00 00 01 00 00 00 04 03 02 01");
    EXPECT_EQ(Hex({file.begin() + 45, file.begin() + 49}), "44 43 42 41"); // signature, first char highest
    EXPECT_EQ(Hex({file.begin() + 65, file.begin() + 67}), "34 12");     // column A[0]
    EXPECT_EQ(Hex({file.begin() + 65 + 68, file.begin() + 65 + 72}), "00 00 C0 3F"); // column C[1] = 1.5f
    EXPECT_EQ(file[65 + 136], 1);
}

// A table export: 4-byte slots of which the low two bytes count, big-endian doubles, and 384
// skipped bytes before the two values; the values file then carries the table as it was read.
TEST(BackValuesFile, TableExportFillsTheTableBlock) {
    std::vector<std::uint8_t> source(kTableExportBytes, 0xAA);
    auto putDouble = [&](std::size_t at, double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, 8);
        for (int i = 0; i < 8; ++i)
            source[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    };
    for (std::size_t i = 0; i < 16; ++i) {
        source[4 * i] = static_cast<std::uint8_t>(i);
        source[4 * i + 1] = 0x01;
        source[64 + 4 * i] = 0x34;
        source[64 + 4 * i + 1] = static_cast<std::uint8_t>(0x10 + i);
        putDouble(128 + 8 * i, 0.5 + static_cast<double>(i));
    }
    putDouble(640, 1.25);
    putDouble(648, -3.5);
    SEEPROMTableBlock table;
    ParseTableBlock(source.data(), table);
    EXPECT_EQ(table.columnA[0], 0x0100);
    EXPECT_EQ(table.columnA[15], 0x010F);
    EXPECT_EQ(table.columnB[2], 0x1234);
    EXPECT_EQ(table.columnC[3], 3.5f);
    EXPECT_EQ(table.value1, 1.25f);
    EXPECT_EQ(table.value2, -3.5f);
    EXPECT_EQ(table.flag1, 1);
    EXPECT_EQ(table.flag2, 1);
    std::vector<std::uint8_t> file(kBackValuesFileBytes);
    BuildBackValuesFile(SBackValuesBlock{}, table, file.data());
    EXPECT_EQ(Hex({file.begin() + 65, file.begin() + 69}), "00 01 01 01");
    EXPECT_EQ(Hex({file.begin() + 65 + 64, file.begin() + 65 + 68}), "00 00 00 3F");
    EXPECT_EQ(Hex({file.begin() + 65 + 128, file.begin() + 65 + 140}), "00 00 A0 3F 00 00 60 C0 01 01 00 00");
}

TEST(BackValuesFile, BadFilesAreRefusedWithoutTouchingTheBack) {
    BackRig rig(3);
    rig.Connected();
    auto version2 = RepairValuesFile(7);
    version2[13] = 2;
    auto shortTotal = RepairValuesFile(7);
    shortTotal[9] = 203;
    auto magic = RepairValuesFile(7);
    magic[0] = 'X';
    const auto whole = RepairValuesFile(7);
    struct Case {
        std::vector<std::uint8_t> data;
        std::uint32_t length;
    } cases[] = {{version2, 205}, {shortTotal, 205}, {magic, 205}, {whole, 204}, {whole, 0}};
    for (const Case& c : cases) {
        const std::size_t sent = rig.Sent();
        std::string text = "old";
        EXPECT_FALSE(FixBackValues(text, rig.hw, c.data.data(), c.length));
        EXPECT_EQ(text, "Invalid back values file");
        EXPECT_EQ(rig.Sent(), sent);
    }
}

TEST(BackValuesFile, UnknownBackIdLeavesTheEEPROM) {
    BackRig rig(3);
    rig.Connected();
    const std::vector<std::uint8_t> before = rig.back->Page(0x24);
    const auto file = RepairValuesFile(4242);
    std::string text;
    EXPECT_FALSE(FixBackValues(text, rig.hw, file.data(), static_cast<std::uint32_t>(file.size())));
    EXPECT_EQ(text, "Failed to validate Back ID");
    EXPECT_EQ(rig.back->Page(0x24), before);
    EXPECT_TRUE(rig.back->CommandsWithOpcode(0x55).empty());
}

TEST(BackValuesFile, BackIdKnownToTheCalibrationDataIsFixed) {
    BackRig rig(3);
    rig.Connected();
    // NAND copy 0 records the back id 4242 at record byte 33 (back form: bytes swapped in words).
    std::vector<std::uint8_t> nand(0x21000, 0);
    nand[9] = 2;
    const std::uint32_t id = 4242;
    for (int i = 0; i < 4; ++i)
        nand[static_cast<std::size_t>((33 + i) ^ 1)] = static_cast<std::uint8_t>(id >> (8 * i));
    rig.back->Buffer(10) = nand;
    const auto file = RepairValuesFile(id);
    std::string text;
    EXPECT_TRUE(FixBackValues(text, rig.hw, file.data(), static_cast<std::uint32_t>(file.size())));
    EXPECT_EQ(text, "Back values fixed");
    CModePageBackEEPROM page;
    ASSERT_EQ(rig.hw.ReadModePage(page, kPageEEPROM), 0);
    EXPECT_EQ(page.GetSerialNumber(), id);
    EXPECT_EQ(page.GetColumnA(0), 0x1234);
    EXPECT_EQ(page.GetImageID(), 1u);
    EXPECT_EQ(page.GetProductionSignature(), "ABCD");
    EXPECT_EQ(page.GetProductionYear(), 2009);
    EXPECT_EQ(page.GetADCOffset(), 21);
    EXPECT_EQ(page.GetADCGain(), 33);
    EXPECT_EQ(rig.hw.BackInfo().backValues, (std::array<std::uint16_t, 3>{101, 102, 103}));
    EXPECT_EQ(rig.hw.BackInfo().serialNumber, 4242);
}

TEST(BackValuesFile, BackIdZeroOnlyLevelsTheBack) {
    BackRig rig(3);
    rig.Connected();
    const std::vector<std::uint8_t> before = rig.back->Page(0x24);
    const auto file = RepairValuesFile(0, 1);
    std::string text;
    EXPECT_TRUE(FixBackValues(text, rig.hw, file.data(), static_cast<std::uint32_t>(file.size())));
    EXPECT_EQ(text, "");
    EXPECT_EQ(rig.back->Page(0x24), before);
    const auto diagnostics = rig.back->CommandsWithOpcode(0x1D);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].cdb[2], 3);
}

// A dark frame of width x lines at `level`, with the gain row above 4096 everywhere.
struct RepairDarkFrame {
    RepairDarkFrame(int width, int lines, std::uint16_t level)
        : width(width), lines(lines), samples(static_cast<std::size_t>(width) * lines, level),
          gain(static_cast<std::size_t>(width), 5000) {}
    void SetColumn(int column, std::uint16_t value) {
        for (int row = 0; row < lines; ++row)
            samples[static_cast<std::size_t>(row) * width + column] = value;
    }
    bool Find(std::string& message, BadColumnList& list, double threshold = 2.5) {
        return FindBadColumns(samples.data(), samples.size(), width, lines, width, gain.data(), message, threshold,
                              list);
    }
    int width, lines;
    std::vector<std::uint16_t> samples;
    std::vector<std::uint16_t> gain;
};

TEST(BadColumns, ARaisedColumnIsFound) {
    RepairDarkFrame frame(4000, 64, 1000);
    frame.SetColumn(50, 1300);
    // Without excess anywhere the ratios are 0, not a division by zero.
    std::string message;
    BadColumnList list;
    RepairDarkFrame flat(4000, 64, 1000);
    ASSERT_TRUE(flat.Find(message, list));
    EXPECT_TRUE(list.empty());
    // The background is the plain level, so only column 50 has excess.
    ASSERT_TRUE(frame.Find(message, list));
    EXPECT_EQ(list, (BadColumnList{50}));
    EXPECT_EQ(message, "");
}

TEST(BadColumns, UnevenPhasesMeanTooMuchLight) {
    RepairDarkFrame frame(4000, 64, 1000);
    // Phase 2: odd rows, even columns, 4 % above phase 0.
    for (int row = 1; row < frame.lines; row += 2)
        for (int column = 0; column < frame.width; column += 2)
            frame.samples[static_cast<std::size_t>(row) * frame.width + column] = 1040;
    std::string message;
    BadColumnList list{7};
    EXPECT_FALSE(frame.Find(message, list));
    EXPECT_EQ(message, "Too mouch light");
    EXPECT_TRUE(list.empty());
    RepairDarkFrame bright(4000, 64, 2100);
    EXPECT_FALSE(bright.Find(message, list));
    EXPECT_EQ(message, "Too mouch light");
}

TEST(BadColumns, GeometryOutsideTheBufferIsRefused) {
    RepairDarkFrame frame(4000, 64, 1000);
    std::string message;
    BadColumnList list;
    EXPECT_FALSE(FindBadColumns(frame.samples.data(), frame.samples.size() - 1, 4000, 64, 4000, frame.gain.data(),
                                message, 2.5, list));
    EXPECT_FALSE(FindBadColumns(frame.samples.data(), frame.samples.size(), 4000, 64, 3999, frame.gain.data(),
                                message, 2.5, list));
}

TEST(BadColumns, WritingMarksTheColumnsAndVerifies) {
    BackRig rig(3);
    rig.Connected();
    SBadColumnShot shot;
    shot.rows = 4;
    shot.columns = 100;
    shot.totalBytes = 0x21000 + 1000;
    std::vector<std::uint8_t> data(shot.totalBytes, 0x11);
    rig.back->Buffer(10) = data;
    const BadColumnList list{3, 99};
    ASSERT_TRUE(WriteBadColumns(nullptr, rig.hw, &list, shot));
    const auto writes = rig.back->CommandsWithOpcode(0x2A);
    std::vector<std::uint8_t> written;
    for (const auto& w : writes)
        if (w.cdb[2] == 10)
            written.insert(written.end(), w.dataOutBytes.begin(), w.dataOutBytes.end());
    ASSERT_EQ(written.size(), shot.totalBytes);
    // Two blocks each way: the first at offset 0, the second as a continuation (offset 1).
    auto offsets = [&](std::uint8_t opcode) {
        std::vector<std::uint32_t> seen;
        for (const auto& c : rig.back->CommandsWithOpcode(opcode))
            if (c.cdb[2] == 10)
                seen.push_back((std::uint32_t{c.cdb[3]} << 16) | (std::uint32_t{c.cdb[4]} << 8) | c.cdb[5]);
        return seen;
    };
    EXPECT_EQ(offsets(0x2A), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(offsets(0x28), (std::vector<std::uint32_t>{0, 1, 0, 1}));
    EXPECT_EQ(rig.back->Buffer(10), written);
    const std::size_t table = shot.totalBytes - 800;
    EXPECT_EQ(written[table + 2 * 3], 0);
    EXPECT_EQ(written[table + 2 * 100 * 3 + 2 * 99 + 1], 0);
    EXPECT_EQ(written[table + 2 * 4], 0x11);
    EXPECT_EQ(written[table - 1], 0x11);
    BadColumnList none;
    EXPECT_FALSE(WriteBadColumns(nullptr, rig.hw, &none, shot));
}

TEST(BadColumns, AFailedWritePutsTheSavedDataBack) {
    BackRig rig(3);
    rig.Connected();
    SBadColumnShot shot;
    shot.rows = 2;
    shot.columns = 10;
    shot.totalBytes = 0x21000 + 40;
    rig.back->Buffer(10) = std::vector<std::uint8_t>(shot.totalBytes, 0x22);
    rig.back->FailNext(0x2A);
    const BadColumnList list{1};
    EXPECT_FALSE(WriteBadColumns(nullptr, rig.hw, &list, shot));
    const auto writes = rig.back->CommandsWithOpcode(0x2A);
    ASSERT_FALSE(writes.empty());
    // The last writes are the saved data.
    std::vector<std::uint8_t> tail;
    for (auto it = writes.rbegin(); it != writes.rend() && tail.size() < 40; ++it)
        if (it->cdb[2] == 10)
            tail.insert(tail.begin(), it->dataOutBytes.begin(), it->dataOutBytes.end());
    ASSERT_GE(tail.size(), 40u);
    EXPECT_EQ(tail[tail.size() - 40 + 2], 0x22);
}

// The camera side of the repair: an image buffer of 200 x 400 pixels, a fixed date, and a
// reload that is counted.
class CRepairCamera : public IBadColumnCamera {
public:
    std::uint16_t* GetRepairImage(std::size_t& pixels) override {
        pixels = kColumns * kLines;
        return image.data();
    }
    void GetRepairDate(CK40_Date& date) override { date.Set(2011, 6, 7, 8, 9, 10); }
    bool ReloadRepairedCalibration(CProgress*) override {
        ++reloads;
        return reloadWorks;
    }
    static constexpr std::size_t kColumns = 200;
    static constexpr std::size_t kLines = 400;
    std::vector<std::uint16_t> image = std::vector<std::uint16_t>(kColumns * kLines * 3, 0xEEEE);
    int reloads = 0;
    bool reloadWorks = true;
};

// Remembers the texts it was shown.
class CTextProgress : public CProgress {
public:
    void SetText(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// A type-3 back with a picture ready, whose flash holds a shot record of 200 columns by 4 rows
// (gain 5000 everywhere) and whose dark shot (left dark columns 3, top dark rows 2) is `level`
// with picture column 54 at `columnLevel`.
struct RepairBack {
    explicit RepairBack(std::uint16_t level = 1000, std::uint16_t columnLevel = 1300) {
        rig.Connected();
        rig.back->SetStatusTimeline({{0, 1, 3, 0}});
        rig.back->SetMemory3(4096, 0, kPictureBytes, {});
        CK40ShotRecord record;
        InitShotRecord(record);
        std::vector<std::uint16_t> table(CRepairCamera::kColumns * 4, 5000);
        InitShotHeader(4, CRepairCamera::kColumns, record, 0, 4242, table.data(), table.size());
        record.flags = 0x0135;
        std::vector<std::uint8_t> flash(record.totalSize);
        EXPECT_TRUE(EncodeShotRecord(record, flash.data(), flash.size()));
        rig.back->Buffer(10) = flash;
        original = flash;
        std::vector<std::uint8_t> header(4096);
        CK40RecordWriter writer(header.data(), header.size(), true);
        writer.SetByte(0, 1);
        writer.SetByte(101, 4);
        writer.SetWord(120, CRepairCamera::kColumns);
        writer.SetWord(122, CRepairCamera::kLines);
        writer.SetWord(124, 3);
        writer.SetWord(126, 2);
        rig.back->Buffer(0) = header;
        std::vector<std::uint8_t> picture(kPictureBytes);
        for (std::size_t word = 0; word < picture.size() / 2; ++word) {
            const std::uint16_t value = word % CRepairCamera::kColumns == 54 ? columnLevel : level;
            picture[2 * word] = static_cast<std::uint8_t>(value >> 8); // big-endian
            picture[2 * word + 1] = static_cast<std::uint8_t>(value);
        }
        rig.back->SetPicture(picture);
    }
    static constexpr std::uint32_t kPictureBytes = CRepairCamera::kColumns * CRepairCamera::kLines * 2;
    BackRig rig{3};
    std::vector<std::uint8_t> original;
};

TEST(BadColumns, RepairMarksTheDarkShotsColumnRebootsAndReloads) {
    RepairBack back;
    CRepairCamera camera;
    CTextProgress progress;
    progress.Begin(1000, "");
    back.rig.hw.SetShotDelay(2000);
    EXPECT_EQ(RepairBadColumns(3, &progress, back.rig.hw, camera, 2.5), 1);
    // One exposure, with the shot delay given back afterwards.
    EXPECT_EQ(back.rig.back->CommandsWithOpcode(0xE1).size(), 1u);
    EXPECT_EQ(back.rig.hw.GetShotDelay(), 2000u);
    // A black shot: the capture page asks for sequence 2, not the single exposure (1).
    ASSERT_GT(back.rig.back->Page(0x23).size(), 8u);
    EXPECT_EQ(back.rig.back->Page(0x23)[8], 2);
    // The picture came in one piece of whole blocks: 160,000 bytes cut to 159,744.
    std::uint32_t pictureBytes = 0;
    for (const auto& c : back.rig.back->CommandsWithOpcode(0x28))
        if (c.cdb[2] >= 2 && c.cdb[2] <= 4)
            pictureBytes += (std::uint32_t{c.cdb[6]} << 16) | (std::uint32_t{c.cdb[7]} << 8) | c.cdb[8];
    EXPECT_EQ(pictureBytes, 159744u);
    // Column 50 of the image area is column 54 of the table (3 dark columns raised to 4).
    const std::vector<std::uint8_t>& flash = back.rig.back->Buffer(10);
    ASSERT_EQ(flash.size(), back.original.size());
    CK40ShotRecord record;
    std::vector<std::uint16_t> table(CRepairCamera::kColumns * 4);
    record.samples = table.data();
    record.sampleCapacity = table.size();
    ASSERT_TRUE(DecodeShotRecord(record, flash.data(), flash.size(), false));
    for (std::size_t row = 0; row < 4; ++row)
        for (std::size_t column = 0; column < CRepairCamera::kColumns; ++column)
            ASSERT_EQ(table[row * CRepairCamera::kColumns + column], column == 54 ? 0 : 5000) << row << ' ' << column;
    // One more revision (bits 4-7 of the flags) and change, stamped with the camera's date.
    EXPECT_EQ(record.flags, 0x0145);
    EXPECT_EQ(record.fileId, 0xFFFF0002u);
    EXPECT_EQ(record.date.GetYear(), 2011);
    EXPECT_EQ(record.date.m_second, 10);
    EXPECT_EQ(record.backSerial, 4242u);
    const auto reboots = back.rig.back->CommandsWithOpcode(0xD0);
    ASSERT_EQ(reboots.size(), 1u);
    EXPECT_EQ(reboots[0].cdb[3], 4);
    EXPECT_EQ(camera.reloads, 1);
    EXPECT_EQ(progress.texts,
              (std::vector<std::string>{"Reboot...", "Reloading Calibration Data...", "Done..."}));
}

TEST(BadColumns, RepairChangesNothingWhenTheShotCannotBeUsed) {
    struct Case {
        const char* name;
        std::uint16_t level;
        std::uint16_t column;
        bool ready;
        int answer;
        const char* text;
    } cases[] = {{"no bad column", 1000, 1000, true, 0, nullptr},
                 {"too much light", 2500, 2500, true, -1, "Too mouch light"},
                 {"no picture ready", 1000, 1300, false, -1, nullptr}};
    for (const Case& c : cases) {
        RepairBack back(c.level, c.column);
        if (!c.ready)
            back.rig.back->SetStatusTimeline({{0, 1, 2, 0}});
        CRepairCamera camera;
        CTextProgress progress;
        EXPECT_EQ(RepairBadColumns(3, &progress, back.rig.hw, camera, 2.5), c.answer) << c.name;
        EXPECT_EQ(back.rig.back->Buffer(10), back.original) << c.name;
        EXPECT_TRUE(back.rig.back->CommandsWithOpcode(0xD0).empty()) << c.name;
        EXPECT_EQ(camera.reloads, 0) << c.name;
        if (c.text != nullptr) {
            EXPECT_EQ(progress.texts, std::vector<std::string>{c.text}) << c.name;
        }
        if (!c.ready) {
            EXPECT_TRUE(back.rig.back->CommandsWithOpcode(0xE1).empty()) << c.name;
        }
    }
}

TEST(BadColumns, RepairFailsWhenTheReloadFailsOrTheShotHeaderReportsAnError) {
    RepairBack reload;
    CRepairCamera camera;
    camera.reloadWorks = false;
    EXPECT_EQ(RepairBadColumns(3, nullptr, reload.rig.hw, camera, 2.5), -1);
    EXPECT_EQ(camera.reloads, 1);

    RepairBack error;
    CK40RecordWriter writer(error.rig.back->Buffer(0).data(), 4096, true);
    writer.SetLong(116, 5);
    CRepairCamera other;
    EXPECT_EQ(RepairBadColumns(3, nullptr, error.rig.hw, other, 2.5), -1);
    EXPECT_EQ(error.rig.back->Buffer(10), error.original);
}

} // namespace
