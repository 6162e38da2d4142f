// The back values file and its fix, and the bad column search and marking.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "camera/commands/BackRepair.h"
#include "camera/commands/ModePageEEPROM.h"
#include "camera/commands/tests/BackRig.h"

namespace {

std::vector<std::uint8_t> RepairValuesFile(std::uint32_t backId, std::uint32_t flags = 0) {
    SBackValuesBlock back;
    back.backId = backId;
    back.ccdSerial = 0x12345;
    back.year = 2009;
    back.month = 4;
    back.day = 1;
    back.signature = 0x41424344; // "ABCD"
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

} // namespace
