// CPreventiveMaintenanceWindow: the modal window that shows how much of its service interval a
// film scanner has used: a coloured usage bar, the date of the last service and the two usage
// counts since then, and, when service is due, a warning text and a blinking warning icon.
// Technicians (service access level) reset the counters; other users postpone a reminder that
// only the date raised by 30 days. ShowPreventiveMaintenanceWindow opens it for a scanner;
// InstallScannerServiceWindows lets the scanner object open it itself.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QTimer>

#include "ui/kit/IDTypeMap.h"

class CMillisecondClock;
class CScanner;
class CScannerSCSI;
class QLabel;
class QPainter;
class QPushButton;

// The usage bar: green up to 91.7 units of 125, amber to 100, red beyond; a dark marker at
// the value.
class CServiceIndicator : public QWidget {
public:
    static constexpr int kUnits = 125;

    explicit CServiceIndicator(QWidget* parent = nullptr);

    // Kept within 0..125; a new value repaints the bar.
    void SetValue(int value);
    int GetValue() const { return m_value; }
    // Draws the bar for the item rectangle (the whole control).
    static void DrawItem(QPainter& painter, const QRect& item, int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    short m_value = 0;
};

class CPreventiveMaintenanceWindow : public QDialog, public CIDTypeMap {
public:
    static constexpr int kTemplateId = 599;
    static constexpr int kDeviceTextId = 2198;
    static constexpr int kWarningIconId = 1001;
    static constexpr int kIndicatorId = 2189;
    static constexpr int kWarningTextId = 2190;
    static constexpr int kDateCaptionId = 2195;
    static constexpr int kFirstCountCaptionId = 2196;
    static constexpr int kSecondCountCaptionId = 2197;
    static constexpr int kDateId = 2192;
    static constexpr int kFirstCountId = 2193;
    static constexpr int kSecondCountId = 2194;
    static constexpr int kResetId = 2188;
    static constexpr int kPostponeId = 2259;
    static constexpr int kWarningIconImage = 445;
    static constexpr int kSmallIconId = 110;
    static constexpr int kBlinkTimerId = 5678;

    // The scanner is not owned; the clock gives the tick count of the blinking (null: the
    // system clock).
    explicit CPreventiveMaintenanceWindow(CScannerSCSI* scanner, QWidget* parent = nullptr,
                                          CMillisecondClock* clock = nullptr);
    ~CPreventiveMaintenanceWindow() override;

    int DoModal();
    void OnInitDialog();
    void FillMap() override { MapControlCodes(); }
    void MapControlCodes();
    void Refresh();
    // Timer 5678: one step of the blinking.
    void OnBlinkTimer();
    void OnReset();
    void OnPostpone();

    bool IsBlinking() const { return m_blinking; }
    bool IsTimerRunning() const { return m_timer.isActive(); }
    CServiceIndicator* GetIndicator() const { return m_indicator; }

private:
    void LayoutForWarning(bool warn);

    CScannerSCSI* m_scanner;
    CMillisecondClock* m_clock;
    CServiceIndicator* m_indicator;
    QLabel* m_icon;
    QLabel* m_warning;
    QPushButton* m_ok;
    QPushButton* m_reset;
    QPushButton* m_postpone;
    bool m_blinking = false;
    bool m_iconShown = true;
    std::uint32_t m_nextBlink = 0;
    int m_timerInterval = 400;
    QTimer m_timer;
};

// Runs the window for the scanner when its device is open; nothing otherwise.
void ShowPreventiveMaintenanceWindow(QWidget* parent, CScannerSCSI* scanner);

// Makes the window what the scanner object opens (with the application's main window as
// parent, on the user-interface thread); the uninstall leaves the scanner without it.
void InstallScannerServiceWindows();
void UninstallScannerServiceWindows();
