// The diagnosis of a type-3 back: texts, EEPROMs, NAND copies of the calibration, file tables,
// flash sectors and the back's self-tests, written into the diagnostics file.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/commands/BackDiagnostics.h"
#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageDisk.h"
#include "camera/commands/ModePageEEPROM.h"
#include "devices/HWInterface.h"
#include "platform/Clock.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint8_t kDebugTextBuffer = 60;
constexpr std::uint8_t kSelfTestTextBuffer = 63;
constexpr std::uint8_t kLogTextBuffer = 65;
constexpr std::uint8_t kNandBuffer = 10;
constexpr std::uint8_t kStoredFileBuffer = 8;
constexpr std::uint8_t kFATBuffer = 73;
constexpr std::uint32_t kDebugTextLength = 30720;
constexpr std::uint32_t kRunPhaseLength = 140000;
constexpr std::uint32_t kRebootTime = 5000;

struct SSelfTest {
    const char* title;
    std::uint8_t code;
    std::uint32_t timeout;
};

constexpr SSelfTest kSelfTests[] = {
    {"BackPowerDiagnostics", 4, 15000},
    {"FlashRAMDiagnostics", 7, 40000},
    {"EEPromDiagnostics", 8, 30000},
};

// The first byte where two equal-sized areas differ, or -1.
long FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length) {
    const auto where = std::mismatch(a, a + length, b);
    return where.first == a + length ? -1 : static_cast<long>(where.first - a);
}

} // namespace

void CBackDiagnostics::UpdateProgress(CProgress* progress) const {
    if (progress != nullptr)
        progress->SetFraction(GetProgress());
}

bool CBackDiagnostics::Cancelled(CProgress* progress) const {
    return progress != nullptr && progress->IsCancelled();
}

bool CBackDiagnostics::ReadDebugText(std::uint8_t bufferId, std::uint8_t* data, std::uint32_t length) {
    std::memset(data, 0, std::size_t{length} + 1);
    if (m_hw->Read10(bufferId, 0, length, data, false) != 0) {
        Print("Error: ReadDebugText failed\n");
        return false;
    }
    // Bytes the back did not deliver stay zero, so the scan ends inside what it sent.
    return ConvertDebugText(data, length);
}

bool CBackDiagnostics::ConvertDebugText(std::uint8_t* data, std::uint32_t length) {
    std::uint32_t stop = length;
    std::uint32_t group = 0;
    for (; group + 4 <= length && stop == length; group += 4) {
        std::uint8_t word[4];
        std::memcpy(word, data + group, 4);
        for (int i = 0; i < 4; ++i) {
            data[group + static_cast<std::uint32_t>(i)] = word[3 - i];
            if (word[3 - i] == 0) {
                stop = group;
                break;
            }
        }
    }
    data[stop] = 0;
    return stop >= 4;
}

void CBackDiagnostics::WriteText(std::uint8_t bufferId, std::uint32_t length) {
    std::vector<std::uint8_t> text(std::size_t{length} + 1, 0);
    if (ReadDebugText(bufferId, text.data(), length))
        Print("%s", reinterpret_cast<const char*>(text.data()));
}

bool CBackDiagnostics::ReadSDRAMEEPROM(std::uint8_t* data) {
    for (int address = 0; address < 128; ++address) {
        data[address] = 0;
        if (m_hw->RelayByte(data + address, static_cast<std::uint8_t>(address), 4) != 0) {
            Print("Error: ReadSDRAMEEPROM failed\n");
            return false;
        }
    }
    return true;
}

bool CBackDiagnostics::ReadBankEEPROM(std::uint8_t* data) {
    for (int address = 0; address < 128; ++address) {
        data[address] = 0;
        if (m_hw->RelayByte(data + address, static_cast<std::uint8_t>(address), 1) != 0) {
            Print("Error: ReadBankEEPROM failed\n");
            return false;
        }
    }
    return true;
}

bool CBackDiagnostics::ReadBackEEPROM(std::uint8_t* data) {
    // Two bytes per read: the index counts 16-bit words.
    for (int address = 0; address < 512; address += 2) {
        data[address] = 0;
        if (m_hw->RelayByte(data + address, static_cast<std::uint8_t>(address / 2), 5) != 0) {
            Print("Error: ReadBackEEPROM failed\n");
            return false;
        }
    }
    return true;
}

bool CBackDiagnostics::ReadNandFlash(std::uint8_t* data, std::uint32_t length, std::uint8_t bufferId) {
    const std::uint32_t rounded = (length + 2047) / 2048 * 2048;
    if (m_hw->Read10(bufferId, 0, rounded, data, false) != 0) {
        Print("Error: ReadNandFlash failed\n");
        return false;
    }
    return true;
}

bool CBackDiagnostics::ReadFAT(int table, std::uint8_t* data) {
    const std::uint32_t length = table == 0 ? 20480 : 38912;
    if (m_hw->Read10(kFATBuffer, static_cast<std::uint32_t>(table) * 1000, length, data, false) != 0) {
        Print("Error: ReadFAT failed\n");
        return false;
    }
    return true;
}

bool CBackDiagnostics::CheckCalibrationData(CProgress* progress, std::uint8_t* data) {
    bool verified[2] = {true, true};
    for (int pass = 0; pass < 6 && !Cancelled(progress); ++pass) {
        const int copy = pass % 2;
        std::uint8_t* slot = data + std::size_t{kNandCopySize} * static_cast<std::size_t>(pass % 4);
        Print("Read NAND Flash %d\n", copy);
        const bool read = ReadNandFlash(slot, kNandCopySize, static_cast<std::uint8_t>(kNandBuffer + copy));
        // A copy that cannot be read is not verified: nothing of it was compared.
        if (!read)
            verified[copy] = false;
        if (read && pass < 2)
            HexDump(slot, 256, false);
        if (pass >= 2 && verified[copy]) {
            const std::uint8_t* earlier = data + std::size_t{kNandCopySize} * static_cast<std::size_t>((pass - 2) % 4);
            if (const long at = FirstDifference(slot, earlier, kNandCopySize); at >= 0) {
                Print("Verification failed at %d  0x%x != 0x%x\n", static_cast<int>(at), slot[at], earlier[at]);
                verified[copy] = false;
            }
        }
        UpdateProgress(progress);
        if (!verified[(pass + 1) % 2])
            break;
    }
    Print("Read NAND Flash data from disk\n");
    CModePageBackEEPROM page;
    if (m_hw->ReadModePage(page, kPageEEPROM) != 0 || !verified[0] || !verified[1] || Cancelled(progress)) {
        Print("Failed to read serial no\n");
    } else {
        const std::uint32_t serial = page.GetSerialNumber();
        std::uint32_t size = 0;
        const void* pointer = nullptr;
        if (!m_hw->LookupDiskTable(serial, size, pointer)) {
            Print("NAND Flash data NOT found on disk\n");
        } else {
            // The table entry keeps the file ids of both copies.
            const std::uint32_t fileIds[2] = {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)), size};
            for (int copy = 0; copy < 2 && !Cancelled(progress); ++copy) {
                std::uint8_t* slot = data + std::size_t{kNandCopySize} * static_cast<std::size_t>(copy);
                Print("Select fileID 0x%x\n", fileIds[copy]);
                if (m_hw->WriteDataSelection(fileIds[copy], serial) != 0)
                    Print("Failed to select file %d\n", static_cast<int>(fileIds[copy]));
                // The data buffer read notes the length as the transfer's size on a type-7 back.
                if (m_hw->ReadDataBuffer(0, kStoredFileBuffer, slot, kNandCopySize, false) != 0)
                    Print("Failed to read file %d\n", static_cast<int>(fileIds[copy]));
                const std::uint8_t* nand = data + std::size_t{kNandCopySize} * static_cast<std::size_t>(copy + 2);
                if (const long at = FirstDifference(slot, nand, kNandCopySize); at >= 0) {
                    Print("Verification failed at %d  0x%x != 0x%x\n", static_cast<int>(at), slot[at], nand[at]);
                    verified[copy] = false;
                }
                UpdateProgress(progress);
            }
        }
    }
    const bool passed = verified[0] && verified[1];
    Print(passed ? "Calibration data verification passed\n" : "Calibration data verification failed\n");
    return passed;
}

bool CBackDiagnostics::RunHWDiagnostics(std::uint8_t code, CProgress* progress, std::uint32_t timeout) {
    if (m_hw->SendDiagnostic(code) != 0)
        return false;
    const std::uint32_t start = m_clock != nullptr ? m_clock->Now() : 0;
    int senseErrors = 0;
    for (;;) {
        const int result = m_hw->WaitReady(1000);
        if (result == 0)
            return true;
        if (result == kCamCommandFailed) {
            Print("Error: HWDiagnostics sense 0x%04x\n", m_hw->TakeLastCommandStatus());
            if (++senseErrors > 1)
                return false;
        } else if (result != kCamStillBusy) {
            return false;
        }
        UpdateProgress(progress);
        if (m_clock == nullptr || m_clock->Now() - start >= timeout)
            return false;
    }
}

void CBackDiagnostics::WriteDebugInfo() {
    ListModePages();
    Print("\n\nDebug Info\n");
    WriteText(kDebugTextBuffer, kDebugTextLength);
    Print("\n\n\nLog Info\n");
    WriteText(kLogTextBuffer, kDebugTextLength);
    Print("\n\n");
}

void CCameraHW::WriteDebugInfo(std::FILE* file) {
    CBackDiagnostics diagnostics(this, m_clock, file);
    diagnostics.WriteDebugInfo();
}

void CBackDiagnostics::RebootAndWait(CProgress* progress) {
    Print("\n\nReboot...\n");
    m_hw->RebootBack(0);
    m_hw->Wait(progress, kRebootTime);
    UpdateProgress(progress);
}

void CBackDiagnostics::Reconnect() {
    if (CHWInterface* transport = m_hw->GetInterface(); transport != nullptr) {
        transport->Disconnect();
        transport->Connect();
    }
}

void CBackDiagnostics::DumpFlashSectors(CProgress* progress, std::uint8_t* work) {
    for (int sector = 1; sector <= 19 && !Cancelled(progress); ++sector) {
        Print("\n\nFlash sector %d\n", sector);
        if (m_hw->SendFirmwareControl(sector, true, work) != 0)
            Print("Error: ReadFlashSector failed\n");
        else
            HexDump(work, 1024, false);
        UpdateProgress(progress);
    }
}

void CBackDiagnostics::DumpFATs(std::uint8_t* work) {
    CModePageFAT fat;
    if (m_hw->ReadModePage(fat, kPageFAT) != 0)
        return;
    for (int table = 0; table < 3; ++table) {
        Print("\n\nRead FAT %d\n", table);
        if (!ReadFAT(table, work))
            continue;
        const std::uint64_t wanted = std::uint64_t{table == 0 ? 16u : 32u} * fat.GetMaximumFileCount() + 128;
        const std::uint32_t read = table == 0 ? 20480 : 38912;
        HexDump(work, static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, read)), true);
    }
}

bool CBackDiagnostics::RunBackDiagnostics(CProgress* progress) {
    std::vector<std::uint8_t> work(std::size_t{kNandCopySize} * 4 + 1, 0);
    const std::uint32_t runStart = m_clock != nullptr ? m_clock->Now() : 0;
    StartPhase(kRunPhaseLength);
    Print("Debug Info\n");
    WriteText(kDebugTextBuffer, kDebugTextLength);
    bool rebootAtEnd = false;
    // Each step of the first part runs only while nobody cancelled.
    auto step = [this, progress](auto&& body) {
        if (Cancelled(progress))
            return false;
        body();
        UpdateProgress(progress);
        return !Cancelled(progress);
    };
    bool going = step([&] {
        Print("\n\n\nLog Info\n");
        WriteText(kLogTextBuffer, 16384);
    });
    going = going && step([&] {
        RebootAndWait(progress);
        Reconnect();
    });
    going = going && step([&] {
        Print("\n\nDebug Info\n");
        WriteText(kDebugTextBuffer, kDebugTextLength);
        Print("\n\n");
        ListModePages();
    });
    going = going && step([&] {
        Print("\n\nSDRAM EEPROM\n");
        if (ReadSDRAMEEPROM(work.data()))
            HexDump(work.data(), 128, false);
        Print("\n\nBank EEPROM\n");
        if (ReadBankEEPROM(work.data()))
            HexDump(work.data(), 128, false);
        Print("\n\nBack EEPROM\n");
        if (ReadBackEEPROM(work.data()))
            HexDump(work.data(), 512, false);
    });
    going = going && step([&] { DumpFlashSectors(progress, work.data()); });
    going = going && step([&] {
        Print("\n\nChecking calibration data\n");
        CheckCalibrationData(progress, work.data());
        DumpFATs(work.data());
    });
    going = going && step([&] {
        rebootAtEnd = true;
        Print("\n\nSDRAM Data Flow\n");
        TestSDRAM(progress);
    });
    const std::uint32_t used = (m_clock != nullptr ? m_clock->Now() : 0) - runStart;
    m_phaseLength = static_cast<std::uint32_t>(std::uint64_t{used} * 100 / 60);
    if (!Cancelled(progress)) {
        Print("\n\nDisk Data Flow\n");
        TestDiskDataflow(progress);
    }
    if (!Cancelled(progress)) {
        Print("\n\nGiga Data Flow\n");
        TestGigaDataflow(progress);
        for (const SSelfTest& test : kSelfTests) {
            if (Cancelled(progress))
                break;
            Print("\n\n%s\n", test.title);
            if (RunHWDiagnostics(test.code, progress, test.timeout))
                WriteText(kSelfTestTextBuffer, 4096);
            else
                Print("Error: %s failed\n", test.title);
        }
        if (!Cancelled(progress)) {
            Print("\n\nStatusModePage\n");
            DumpStatus();
        }
    }
    if (rebootAtEnd)
        RebootAndWait(progress);
    Reconnect();
    return !Cancelled(progress);
}
