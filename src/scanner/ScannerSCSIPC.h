// CScannerSCSIPC: the desktop class of the SCSI film scanner. It gives the scanner its
// modifier keys (from the core's key-state source), its tick timers (17-ms ticks of an
// injectable millisecond clock), message boxes, the preventive maintenance window (through
// the interface the user interface installs), the local clock and the yearly service date
// check, the sample scaling of generation 2 scanners and the host code of read commands.
#pragma once

#include <array>
#include <cstdint>

#include "scanner/ScannerSCSI.h"

class CMillisecondClock;
class CScanner;

// What the user interface installs to open the preventive maintenance window for a scanner;
// without one (headless) nothing is opened.
class IScannerServiceWindows {
public:
    virtual ~IScannerServiceWindows() = default;
    // Opens the modal window with the main window as owner and returns when it is closed.
    virtual void ShowPreventiveMaintenanceWindow(CScanner* scanner) = 0;
};

IScannerServiceWindows* GetScannerServiceWindows();
void SetScannerServiceWindows(IScannerServiceWindows* windows);

// Deletes the process-wide stream factory when there is one and installs a new desktop stream
// factory; when it cannot be allocated the factory stays null. Start-up calls it once, before
// scanner objects and file readers use the factory.
void CreateStreamFactory();

class CScannerSCSIPC : public CScannerSCSI {
public:
    // Offsets in the 22-byte service record.
    static constexpr std::size_t kServiceRecordSize = 22;
    static constexpr std::uint32_t kServiceIntervalDays = 365;

    // The clock is not owned; null takes the system clock.
    explicit CScannerSCSIPC(CMillisecondClock* clock = nullptr);

    bool IsKeyDown(std::uint8_t key) override;
    void ShowServiceWindow() override;
    void ScaleSamples(std::uint16_t* samples, std::uint32_t count) override;
    bool CheckServiceDate(const std::uint8_t* record, std::int32_t& daysLeft, std::int32_t* percent) override;
    void ShowMessage(std::int32_t id) override;
    std::uint8_t StartTimer(std::uint8_t timer, std::uint32_t ticks) override;
    bool TimerExpired(std::uint8_t timer) override;
    void Idle() override;
    std::uint8_t GetHostCode() override { return 40; }
    bool HandleStatus(std::uint16_t code, bool wait) override;
    CMillisecondClock* GetClock() override { return fClock; }

private:
    CMillisecondClock* fClock;
    std::array<std::uint32_t, kTimerCount> fTimers{};
    // Timers that were started; the others count as expired.
    std::array<bool, kTimerCount> fStarted{};
};
