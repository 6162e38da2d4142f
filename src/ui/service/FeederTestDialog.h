// CFeederTestDialog: the service test of a film scanner's ten-slot feeder. For each slot the
// feeder moves there, the scanner searches the holder edge on the drum, and the offset it
// found is shown; a full run repeats the ten slots (debug value 13 times, logging each step
// to "FirewireTest" in the per-user firmware folder) until Ctrl cancels it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <QDialog>

#include "ui/kit/IDTypeMap.h"
#include "ui/kit/ThemedButton.h"

class CScannerSCSI;
class QLabel;
class QPushButton;

class CFeederTestDialog : public QDialog, public CIDTypeMap {
public:
    static constexpr int kTemplateId = 339;
    static constexpr int kSlots = 10;
    static constexpr int kRunId = 1540;
    static constexpr int kFirstSlotId = 1001;
    static constexpr unsigned kCancelledText = 41677;
    static constexpr int kRoundsDebugValue = 13;

    explicit CFeederTestDialog(CScannerSCSI* scanner, QWidget* parent = nullptr);
    ~CFeederTestDialog() override;

    void FillMap() override;
    bool OnInitDialog();
    int DoModal();

    void OnRunTest();
    void OnTestSlot(int slot);
    void OnOK();
    // One measurement: the holder edge offset at the slot (motor steps, 0 when none was
    // found); -1 without a scanner.
    std::int32_t TestSlot(int slot);

    // The result and marker items of slot 1..10.
    static int ResultId(int slot);
    static int MarkerId(int slot);
    // The full path of the run log.
    static std::string GetLogPath();
    bool IsCancelled() const { return m_cancel; }

private:
    bool NoteCtrl();
    void MarkSlot(int slot);
    void ClearMarkers();
    void AppendLog(const std::string& text);

    // The run button, the ten slot buttons and OK: themed buttons on the shared theme helper.
    QPushButton* MakeThemedButton(int id, const QString& text);
    CThemeHelperST m_theme;
    CScannerSCSI* m_scanner;
    std::array<QPushButton*, kSlots> m_slotButtons{};
    QPushButton* m_run = nullptr;
    bool m_cancel = false;
    bool m_logging = false;
};
