#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BackRig.h"
#include "camera/commands/BackDiagnostics.h"
#include "camera/commands/ModePageEEPROM.h"
#include "settings/Progress.h"

namespace {

struct DiagnosticsFile {
    DiagnosticsFile() : file(std::tmpfile()) {}
    ~DiagnosticsFile() { std::fclose(file); }
    std::string Text() {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        for (int c; (c = std::fgetc(file)) != EOF;)
            if (c != '\r')
                text += static_cast<char>(c);
        return text;
    }
    std::FILE* file;
};

class CCancelWhen : public CProgress {
public:
    explicit CCancelWhen(std::function<bool()> when) : m_when(std::move(when)) {}
    bool IsCancelled() override { return m_when(); }

private:
    std::function<bool()> m_when;
};

// A connected type-3 back whose memory tests do not keep their hundreds of MiB in the bus log.
struct DiagnosticsRig : BackRig {
    DiagnosticsRig() : BackRig(3) {
        Connected();
        back->SetCommandHook([this](const SSimCommand&) { bus->log.clear(); });
    }
    DiagnosticsFile out;
    CBackDiagnostics diagnostics{&hw, &clock, out.file};
};

TEST(BackDiagnosticsRun, DebugTextsArriveInBigEndianWords) {
    struct Case {
        std::vector<std::uint8_t> delivered;
        const char* text;
        bool result;
    } cases[] = {
        {{'D', 'C', 'B', 'A', 0, 'G', 'F', 'E'}, "ABCD", true},
        {{'D', 'C', 'B', 'A', 'H', 'G', 'F', 'E'}, "ABCDEFGH", true},
        {{'D', 'C', 0, 'A'}, "", false},
        {{'C', 'B', 'A'}, "", false},
        {{}, "", false},
    };
    for (const Case& c : cases) {
        DiagnosticsRig rig;
        rig.back->Buffer(60) = c.delivered;
        std::uint8_t data[9];
        std::memset(data, 0x55, sizeof data);
        EXPECT_EQ(rig.diagnostics.ReadDebugText(60, data, 8), c.result) << c.text;
        EXPECT_STREQ(reinterpret_cast<const char*>(data), c.text);
    }
    DiagnosticsRig rig;
    rig.back->FailNext(0x28);
    std::uint8_t data[9];
    EXPECT_FALSE(rig.diagnostics.ReadDebugText(60, data, 8));
    EXPECT_EQ(rig.out.Text(), "Error: ReadDebugText failed\n");
}

TEST(BackDiagnosticsRun, WriteDebugInfoListsPagesAndBothTexts) {
    DiagnosticsRig rig;
    // Whole words: the reader drops a last partial word, as the back pads its texts.
    rig.back->SetWordText(60, "debug text!!");
    rig.back->SetWordText(65, "log text");
    rig.diagnostics.WriteDebugInfo();
    const std::string text = rig.out.Text();
    EXPECT_EQ(text.rfind("List Mode Pages:", 0), 0u);
    EXPECT_NE(text.find("\n\nDebug Info\ndebug text!!\n\n\nLog Info\nlog text\n\n"), std::string::npos);
    const auto reads = rig.back->CommandsWithOpcode(0x28);
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads.back().cdb[2], 65);
    EXPECT_EQ(reads.back().dataLength, 30720u);

    // The command object writes the same dump into a file of its caller.
    DiagnosticsFile file;
    rig.hw.WriteDebugInfo(file.file);
    EXPECT_EQ(file.Text(), text);
}

TEST(BackDiagnosticsRun, EEPROMsAndFileTables) {
    DiagnosticsRig rig;
    std::vector<std::uint8_t> back(512);
    for (std::size_t i = 0; i < back.size(); ++i)
        back[i] = static_cast<std::uint8_t>(i * 3);
    rig.back->SetRelayBytes(5, back);
    rig.back->SetRelayBytes(4, std::vector<std::uint8_t>(128, 0x44));
    std::uint8_t data[512] = {};
    EXPECT_TRUE(rig.diagnostics.ReadBackEEPROM(data));
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + 512), back);
    EXPECT_TRUE(rig.diagnostics.ReadSDRAMEEPROM(data));
    EXPECT_EQ(data[127], 0x44);
    rig.back->FailNext(0xEE);
    EXPECT_FALSE(rig.diagnostics.ReadBankEEPROM(data));
    EXPECT_EQ(rig.out.Text(), "Error: ReadBankEEPROM failed\n");

    std::vector<std::uint8_t> table(38912);
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE(rig.diagnostics.ReadFAT(t, table.data()));
    const auto reads = rig.back->CommandsWithOpcode(0x28);
    ASSERT_GE(reads.size(), 3u);
    const std::uint32_t offsets[3] = {0, 1000, 2000};
    const std::uint32_t lengths[3] = {20480, 38912, 38912};
    for (int t = 0; t < 3; ++t) {
        const SSimCommand& read = reads[reads.size() - 3 + static_cast<std::size_t>(t)];
        EXPECT_EQ(read.cdb[2], 73);
        EXPECT_EQ((read.cdb[4] << 8) | read.cdb[5], static_cast<int>(offsets[t]));
        EXPECT_EQ(read.dataLength, lengths[t]);
    }
}

TEST(BackDiagnosticsRun, SdramReportsItsWrongWord) {
    DiagnosticsRig rig;
    rig.back->Corrupt(72, (1u << 20) + 20, 0);
    EXPECT_FALSE(rig.diagnostics.TestSDRAM(nullptr));
    EXPECT_EQ(rig.out.Text(), "Error: SDRAM: Verify 1048596 0x0 != 0x40005\n"
                              "Error: SDRAM: 1 verification errors\n"
                              "Error: SDRAM: Failed\n");
    EXPECT_EQ(rig.back->CommandsWithOpcode(0x2A).size(), 256u);

    DiagnosticsRig good;
    EXPECT_TRUE(good.diagnostics.TestGigaDataflow(nullptr));
    EXPECT_EQ(good.out.Text(), "GigaDataflow: Passed\n");
    const auto reads = good.back->CommandsWithOpcode(0x28);
    EXPECT_EQ(reads.front().cdb[3], 0x00);
    EXPECT_EQ(reads.front().cdb[1] & 0x1F, 2); // from 32 MiB on
}

TEST(BackDiagnosticsRun, DiskDataflowStaysInsideTheDisk) {
    DiagnosticsRig rig;
    EXPECT_TRUE(rig.diagnostics.TestDiskDataflow(nullptr));
    EXPECT_EQ(rig.back->DiskBytesWritten(), 32u << 20);
    const auto writes = rig.back->CommandsWithOpcode(0x2A);
    // Behind the 101 file entries of 8 blocks from block 1000.
    EXPECT_EQ((writes.front().cdb[4] << 8) | writes.front().cdb[5], 1808);
    EXPECT_EQ(rig.out.Text(), "DiskDataflow: Passed\n");

    DiagnosticsRig small;
    small.back->SetPageField(0x27, 73, 60000, 4);
    EXPECT_FALSE(small.diagnostics.TestDiskDataflow(nullptr));
    EXPECT_EQ(small.back->DiskBytesWritten(), 0u);
    EXPECT_EQ(small.out.Text(), "Error: DiskDataflow: Failed\n");
}

TEST(BackDiagnosticsRun, CalibrationCopiesAreComparedAcrossReads) {
    DiagnosticsRig rig;
    rig.back->Buffer(10).assign(CBackDiagnostics::kNandCopySize, 0x10);
    rig.back->Buffer(11).assign(CBackDiagnostics::kNandCopySize, 0x11);
    std::vector<std::uint8_t> work(4 * CBackDiagnostics::kNandCopySize);
    EXPECT_TRUE(rig.diagnostics.CheckCalibrationData(nullptr, work.data()));
    std::string text = rig.out.Text();
    EXPECT_NE(text.find("NAND Flash data NOT found on disk\nCalibration data verification passed\n"), std::string::npos);

    // Copy 1 reads differently the second time.
    DiagnosticsRig flaky;
    flaky.back->Buffer(10).assign(CBackDiagnostics::kNandCopySize, 0x10);
    flaky.back->Buffer(11).assign(CBackDiagnostics::kNandCopySize, 0x11);
    int reads = 0;
    flaky.back->SetCommandHook([&](const SSimCommand& command) {
        flaky.bus->log.clear();
        if (command.cdb[0] == 0x28 && command.cdb[2] == 11 && ++reads == 2)
            flaky.back->Buffer(11)[300] = 0x99;
    });
    EXPECT_FALSE(flaky.diagnostics.CheckCalibrationData(nullptr, work.data()));
    text = flaky.out.Text();
    EXPECT_NE(text.find("Verification failed at 300  0x99 != 0x11\n"), std::string::npos);
    EXPECT_NE(text.find("Failed to read serial no\nCalibration data verification failed\n"), std::string::npos);

    // A flash copy the back cannot deliver fails the check instead of comparing nothing, and
    // the passes stop once the next copy is failed: copy 0 is never read again.
    DiagnosticsRig unreadable;
    unreadable.back->Buffer(11).assign(CBackDiagnostics::kNandCopySize, 0x11);
    unreadable.back->FailNext(0x28);
    EXPECT_FALSE(unreadable.diagnostics.CheckCalibrationData(nullptr, work.data()));
    text = unreadable.out.Text();
    EXPECT_EQ(text.rfind("Read NAND Flash 0\nError: ReadNandFlash failed\nRead NAND Flash 1\n00000000: 11", 0), 0u) << text;
    const std::string end = "\nRead NAND Flash data from disk\nFailed to read serial no\n"
                            "Calibration data verification failed\n";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_EQ(text.find("Read NAND Flash 0", 1), std::string::npos);
}

// The copies the back keeps on its disk, found by its serial in the disk table, are selected
// and compared with the last flash reading of the same copy.
TEST(BackDiagnosticsRun, CalibrationCopiesOnTheDiskAreComparedWithTheFlash) {
    DiagnosticsRig rig;
    rig.back->Buffer(10).assign(CBackDiagnostics::kNandCopySize, 0x10);
    rig.back->Buffer(11).assign(CBackDiagnostics::kNandCopySize, 0x11);
    CModePageBackEEPROM page;
    ASSERT_EQ(rig.hw.ReadModePage(page, kPageEEPROM), 0);
    const std::uint32_t serial = page.GetSerialNumber();
    rig.hw.SetDiskTable({{serial, reinterpret_cast<const void*>(std::uintptr_t{0xFFFF0101}), 0xFFFF0102}});
    rig.back->SetCardFile(serial, 0xFFFF0101, rig.back->Buffer(10));
    std::vector<std::uint8_t> changed = rig.back->Buffer(11);
    changed[500] = 0x77;
    rig.back->SetCardFile(serial, 0xFFFF0102, changed);
    std::vector<std::uint8_t> work(4 * CBackDiagnostics::kNandCopySize);
    EXPECT_FALSE(rig.diagnostics.CheckCalibrationData(nullptr, work.data()));
    const std::string text = rig.out.Text();
    const std::string end = "Read NAND Flash data from disk\nSelect fileID 0xffff0101\nSelect fileID 0xffff0102\n"
                            "Verification failed at 500  0x77 != 0x11\nCalibration data verification failed\n";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);

    // Both disk copies equal to the flash: passed.
    DiagnosticsRig same;
    same.back->Buffer(10).assign(CBackDiagnostics::kNandCopySize, 0x10);
    same.back->Buffer(11).assign(CBackDiagnostics::kNandCopySize, 0x11);
    same.hw.SetDiskTable({{serial, reinterpret_cast<const void*>(std::uintptr_t{0xFFFF0101}), 0xFFFF0102}});
    same.back->SetCardFile(serial, 0xFFFF0101, same.back->Buffer(10));
    same.back->SetCardFile(serial, 0xFFFF0102, same.back->Buffer(11));
    EXPECT_TRUE(same.diagnostics.CheckCalibrationData(nullptr, work.data()));
    EXPECT_NE(same.out.Text().find("Select fileID 0xffff0102\nCalibration data verification passed\n"), std::string::npos);
}

TEST(BackDiagnosticsRun, SelfTestBusyPastItsTimeOutFails) {
    DiagnosticsRig rig;
    rig.back->SetSelfTestTime(4, 20000);
    EXPECT_FALSE(rig.diagnostics.RunHWDiagnostics(4, nullptr, 15000));
    rig.back->SetSelfTestTime(4, 3000);
    EXPECT_TRUE(rig.diagnostics.RunHWDiagnostics(4, nullptr, 15000));
}

TEST(BackDiagnosticsRun, CancelDuringFlashSectorsStillReconnects) {
    DiagnosticsRig rig;
    CCancelWhen progress([&rig] { return rig.back->CommandsWithOpcode(0xD8).size() >= 3; });
    EXPECT_FALSE(rig.diagnostics.RunBackDiagnostics(&progress));
    const std::string text = rig.out.Text();
    EXPECT_NE(text.find("Flash sector 3\n"), std::string::npos);
    EXPECT_EQ(text.find("Flash sector 4\n"), std::string::npos);
    EXPECT_EQ(text.find("Checking calibration data"), std::string::npos);
    EXPECT_EQ(text.find("SDRAM Data Flow"), std::string::npos);
    EXPECT_EQ(text.find("Disk Data Flow"), std::string::npos);
    // Only the reboot of the first part: no SDRAM test, so no reboot at the end.
    EXPECT_EQ(rig.back->CommandsWithOpcode(0xD0).size(), 1u);
    EXPECT_TRUE(rig.transport->IsConnected());
}

TEST(BackDiagnosticsRun, FullRunWritesEveryPart) {
    DiagnosticsRig rig;
    rig.back->SetWordText(60, "dbg1");
    rig.back->SetWordText(63, "rept");
    rig.back->SetSelfTestTime(4, 20000);
    CCancelWhen progress([] { return false; });
    EXPECT_TRUE(rig.diagnostics.RunBackDiagnostics(&progress));
    const std::string text = rig.out.Text();
    const char* const parts[] = {
        "Debug Info\ndbg1", "\n\n\nLog Info\n", "\n\nReboot...\n", "List Mode Pages:", "\n\nSDRAM EEPROM\n",
        "\n\nFlash sector 19\n", "\n\nChecking calibration data\n", "\n\nRead FAT 2\n", "SDRAM: Passed\n",
        "DiskDataflow: Passed\n", "GigaDataflow: Passed\n", "\n\nBackPowerDiagnostics\nError: BackPowerDiagnostics failed\n",
        "\n\nFlashRAMDiagnostics\nrept", "\n\nStatusModePage\n", "\n\nReboot...\n",
    };
    std::size_t at = 0;
    for (const char* part : parts) {
        const std::size_t found = text.find(part, at);
        EXPECT_NE(found, std::string::npos) << part;
        if (found != std::string::npos)
            at = found + 1;
    }
    EXPECT_EQ(rig.back->CommandsWithOpcode(0xD0).size(), 2u);
}

} // namespace
