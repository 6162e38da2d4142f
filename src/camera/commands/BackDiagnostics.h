// CBackDiagnostics: the context the back diagnostics share, the text dumps of a type-3
// back's mode pages and of memory areas, and the full diagnosis of a type-3 back (its debug
// and log texts, pages, EEPROMs, flash sectors, calibration copies, memory and data path
// tests and self-tests). Text goes to the context's file (not owned) with
// every line feed written as carriage return and line feed; without a file nothing is
// written and no page is read.
#pragma once

#include <cstdint>
#include <cstdio>

class CCameraHW;
class CMillisecondClock;
class CProgress;

class CBackDiagnostics {
public:
    CBackDiagnostics(CCameraHW* hw, CMillisecondClock* clock, std::FILE* file);
    CBackDiagnostics(const CBackDiagnostics&) = delete;
    CBackDiagnostics& operator=(const CBackDiagnostics&) = delete;

    // The fraction of the current phase that has passed, at most 1.
    double GetProgress() const;
    void StartPhase(std::uint32_t expectedMilliseconds);

    // Lines of 32 bytes ("%08X:" position, hex bytes, the printable characters between
    // quotes), at most 300 lines; nothing at or past `length` is read. With `swapPairs` the
    // two bytes of every 16-bit pair change places (an odd last byte stays as it is).
    void HexDump(const void* data, std::uint32_t length, bool swapPairs);

    void DumpStatus();
    void DumpDeviceID();
    void DumpMemory();
    void DumpCapture();
    void DumpBackEEPROM();
    void DumpCameraBody();
    void DumpLiveVideo();
    void DumpDisk();
    void DumpFileTable();
    void DumpDataSelection();
    void DumpLCD();
    void DumpDisplaySetup();
    // "List Mode Pages:" and the twelve page dumps.
    void ListModePages();

    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- The diagnosis (BackDiagnosticsRun.cpp, BackDiagnosticsMemory.cpp) ----
    // Reads a text the back delivers in 32-bit big-endian words into `data` (length + 1
    // bytes), ending it at the group that holds the first zero byte: true when at least one
    // whole group was converted.
    bool ReadDebugText(std::uint8_t bufferId, std::uint8_t* data, std::uint32_t length);
    // The conversion of ReadDebugText on `length` bytes in `data` (length + 1 bytes).
    static bool ConvertDebugText(std::uint8_t* data, std::uint32_t length);
    bool ReadSDRAMEEPROM(std::uint8_t* data);
    bool ReadBankEEPROM(std::uint8_t* data);
    // 512 bytes.
    bool ReadBackEEPROM(std::uint8_t* data);
    // `data` holds `length` raised to a multiple of 2048.
    bool ReadNandFlash(std::uint8_t* data, std::uint32_t length, std::uint8_t bufferId);
    // 20,480 bytes of table 0, 38,912 of tables 1 and 2.
    bool ReadFAT(int table, std::uint8_t* data);
    // `data`: four slots of 67,584 bytes.
    bool CheckCalibrationData(CProgress* progress, std::uint8_t* data);
    bool TestSDRAM(CProgress* progress);
    bool TestGigaDataflow(CProgress* progress);
    bool TestDiskDataflow(CProgress* progress);
    bool RunHWDiagnostics(std::uint8_t code, CProgress* progress, std::uint32_t timeout);
    // The page list, the debug text and the log text.
    void WriteDebugInfo();
    // True unless the user cancelled.
    bool RunBackDiagnostics(CProgress* progress);

    static constexpr std::uint32_t kNandCopySize = 67584;

private:
    struct SPatternTest;
    bool RunPatternTest(const SPatternTest& test, CProgress* progress);
    void WriteText(std::uint8_t bufferId, std::uint32_t length);
    void UpdateProgress(CProgress* progress) const;
    bool Cancelled(CProgress* progress) const;
    void RebootAndWait(CProgress* progress);
    void Reconnect();
    void DumpFlashSectors(CProgress* progress, std::uint8_t* work);
    void DumpFATs(std::uint8_t* work);

    CCameraHW* m_hw;
    CMillisecondClock* m_clock;
    std::uint32_t m_phaseStart = 0;
    std::uint32_t m_phaseLength = 0;
    std::FILE* m_file;
};
