// CBackDiagnostics: the context the back diagnostics share, and the text dumps of a type-3
// back's mode pages and of memory areas. Text goes to the context's file (not owned) with
// every line feed written as carriage return and line feed; without a file nothing is
// written and no page is read.
#pragma once

#include <cstdint>
#include <cstdio>

class CCameraHW;
class CMillisecondClock;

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

private:
    CCameraHW* m_hw;
    CMillisecondClock* m_clock;
    std::uint32_t m_phaseStart = 0;
    std::uint32_t m_phaseLength = 0;
    std::FILE* m_file;
};
