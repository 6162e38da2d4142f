// The memory and data path tests of the back diagnostics: 1 MiB blocks of a counting pattern
// are written to the picture memory (or the disk), read back and compared.
#include <algorithm>
#include <cstring>
#include <memory>

#include "camera/commands/BackDiagnostics.h"
#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageDisk.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint32_t kPatternBlock = 1u << 20;
constexpr std::uint32_t kPatternWords = kPatternBlock / 4;
constexpr std::uint8_t kSdramBuffer = 72;
constexpr std::uint8_t kDiskBuffer = 73;
constexpr std::uint32_t kDiskBlocksPerMiB = 2048;
constexpr std::uint32_t kDataflowBlocks = 32;
constexpr std::uint32_t kGigaCopyOffset = 0x2000000;
constexpr int kReportedMismatches = 4;

void FillPattern(std::uint32_t* words, std::uint32_t block) {
    for (std::uint32_t k = 0; k < kPatternWords; ++k)
        words[k] = block * 0x40000u + k;
}

} // namespace

struct CBackDiagnostics::SPatternTest {
    const char* name;
    std::uint8_t bufferId;
    std::uint32_t blocks;
    // Offsets of block n in the buffer's units, for the write and the read.
    std::uint32_t writeBase;
    std::uint32_t readBase;
    std::uint32_t unitsPerBlock;
    // Verify lines name the block (true) or the byte offset of the word.
    bool reportBlock;
    // Sent between writing and reading (0: none).
    std::uint8_t diagnostic;
};

bool CBackDiagnostics::RunPatternTest(const SPatternTest& test, CProgress* progress) {
    auto block = std::make_unique<std::uint32_t[]>(kPatternWords);
    auto expected = std::make_unique<std::uint32_t[]>(kPatternWords);
    bool failed = false;
    for (std::uint32_t n = 0; n < test.blocks && !failed && !Cancelled(progress); ++n) {
        UpdateProgress(progress);
        FillPattern(block.get(), n);
        const std::uint32_t offset = test.writeBase + n * test.unitsPerBlock;
        bool good = m_hw->Write10(test.bufferId, offset, kPatternBlock, block.get()) == 0;
        if (good) {
            m_hw->Wait(progress, 35);
            good = m_hw->WaitReady(15000) == 0;
        }
        if (!good) {
            Print("Error: %s: failed to write %d\n", test.name, static_cast<int>(n));
            failed = true;
        }
    }
    if (!failed && test.diagnostic != 0 && !Cancelled(progress) && m_hw->SendDiagnostic(test.diagnostic) != 0) {
        Print("Error: %s: Failed\n", test.name);
        return false;
    }
    int mismatches = 0;
    if (!failed && !Cancelled(progress)) {
        for (std::uint32_t n = 0; n < test.blocks && !Cancelled(progress); ++n) {
            UpdateProgress(progress);
            std::memset(block.get(), 0, kPatternBlock);
            const std::uint32_t offset = test.readBase + n * test.unitsPerBlock;
            if (m_hw->Read10(test.bufferId, offset, kPatternBlock, block.get(), false) != 0) {
                Print("Error: %s: failed to read %d\n", test.name, static_cast<int>(n));
                failed = true;
                continue;
            }
            FillPattern(expected.get(), n);
            for (std::uint32_t k = 0; k < kPatternWords; ++k) {
                if (block[k] == expected[k])
                    continue;
                if (mismatches++ < kReportedMismatches)
                    Print("Error: %s: Verify %d 0x%x != 0x%x\n", test.name,
                          test.reportBlock ? static_cast<int>(n) : static_cast<int>(n * kPatternBlock + 4 * k),
                          block[k], expected[k]);
            }
        }
    }
    if (mismatches > 0)
        Print("Error: %s: %d verification errors\n", test.name, mismatches);
    const bool passed = !failed && mismatches == 0 && !Cancelled(progress);
    if (passed)
        Print("%s: Passed\n", test.name);
    else
        Print("Error: %s: Failed\n", test.name);
    return passed;
}

bool CBackDiagnostics::TestSDRAM(CProgress* progress) {
    return RunPatternTest({"SDRAM", kSdramBuffer, 256, 0, 0, kPatternBlock, false, 0}, progress);
}

bool CBackDiagnostics::TestGigaDataflow(CProgress* progress) {
    return RunPatternTest(
        {"GigaDataflow", kSdramBuffer, kDataflowBlocks, 0, kGigaCopyOffset, kPatternBlock, true, 2}, progress);
}

bool CBackDiagnostics::TestDiskDataflow(CProgress* progress) {
    CModePageFAT fat;
    CModePageDisk disk;
    if (m_hw->ReadModePage(fat, kPageFAT) != 0 || m_hw->ReadModePage(disk, kPageDisk) != 0) {
        Print("Error: DiskDataflow: Failed\n");
        return false;
    }
    const std::uint64_t start =
        std::uint64_t{fat.GetFirstBlock()} + std::uint64_t{fat.GetSmallSize()} * (std::uint64_t{fat.GetMaximumFileCount()} + 1);
    // The test area must lie behind the file entries and inside the disk; anything else
    // would overwrite stored shots or address blocks the disk does not have.
    const std::uint64_t end = start + std::uint64_t{kDiskBlocksPerMiB} * kDataflowBlocks;
    if (end > disk.GetNoOfSectors() || end > 0x1FFFFFFF) {
        Print("Error: DiskDataflow: Failed\n");
        return false;
    }
    return RunPatternTest({"DiskDataflow", kDiskBuffer, kDataflowBlocks, static_cast<std::uint32_t>(start),
                           static_cast<std::uint32_t>(start), kDiskBlocksPerMiB, false, 0},
                          progress);
}
