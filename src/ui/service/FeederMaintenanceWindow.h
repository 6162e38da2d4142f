// CFeederMaintenanceWindow: the modal service window of film scanners that carry a batch feeder
// (a frame feeder or a slide feeder). It names the scanner and its feeder, moves the feeder home,
// to unload and to its slots, moves the transport to three service positions, shifts the feeder
// tray by a signed offset (500 motor steps a unit) and starts the feeder mounting guide. The
// preview window runs it with its device-manager and device-status callbacks.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QTimer>

#include "ui/kit/IDTypeMap.h"
#include "ui/service/FeederService.h"

class CNotifySpinButtonCtrl;
class CScannerSCSI;
class CThemeComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CFeederMaintenanceWindow : public QDialog, public CIDTypeMap {
public:
    static constexpr int kTemplateId = 547;
    static constexpr int kMountId = 2121;
    static constexpr int kTrayId = 2122;
    static constexpr int kTraySpinId = 2123;
    static constexpr int kScannerTextId = 2124;
    static constexpr int kPositionBoxId = 2126;
    static constexpr int kSlotBoxId = 1004;
    static constexpr int kMotorPositionId = 2144;
    static constexpr int kRefreshTimerId = 396;
    static constexpr int kRefreshInterval = 167;
    static constexpr int kTrayLimit = 100;
    static constexpr std::int32_t kStepsPerTrayUnit = 500;
    static constexpr int kFirstPositionText = 58050;
    static constexpr int kHomeText = 58070;
    static constexpr int kUnloadText = 58071;
    static constexpr int kSmallIconId = 110;

    explicit CFeederMaintenanceWindow(QWidget* parent = nullptr);
    ~CFeederMaintenanceWindow() override;

    void Init(FeederDeviceManagerFn getDeviceManager, FeederDeviceStatusFn updateDeviceStatus);
    int DoModal();
    void OnInitDialog();
    void FillMap() override { MapControlCodes(); }
    void MapControlCodes();
    void Refresh();

    // The handlers, as the controls and timer 396 call them.
    void OnOK();
    void OnMount();
    void OnTrayKillFocus();
    void OnPositionSelChange();
    void OnSlotSelChange();
    void OnRefreshTimer();

    CScannerSCSI* GetScanner() const { return m_scanner; }
    bool IsAnswering() const { return m_answering; }
    int GetFeederType() const { return m_feederType; }
    std::int32_t GetAppliedOffset() const { return m_appliedOffset; }
    CThemeComboBox* GetPositionBox() const { return m_positionBox; }
    CThemeComboBox* GetSlotBox() const { return m_slotBox; }
    QLineEdit* GetTrayField() const { return m_tray; }
    QPushButton* GetMountButton() const { return m_mount; }
    CNotifySpinButtonCtrl* GetTraySpin() const { return m_spin; }
    bool IsRefreshTimerRunning() const { return m_timer.isActive(); }

protected:
    bool event(QEvent* event) override;

private:
    void UpdateControls();
    void UpdateScannerLabel();
    void ClearOffsetAndPosition();
    bool StillAnswers();
    void ReadFeederState();
    void ShowMotorPosition();
    void SelectSlotItem();
    void ApplyPosition(int index);
    void ApplySlot(int index);
    void ApplyTrayOffset();
    void MoveTrayBack();
    void RunTrayHandler();
    void CloseWindow();

    QPushButton* m_ok;
    QPushButton* m_mount;
    QLineEdit* m_tray;
    CNotifySpinButtonCtrl* m_spin;
    QLabel* m_scannerText;
    CThemeComboBox* m_positionBox;
    CThemeComboBox* m_slotBox;
    QLineEdit* m_motorPosition;

    int m_trayValue = 0;
    int m_lastTrayRead = -1;
    QTimer m_timer;
    FeederDeviceManagerFn m_getDeviceManager;
    FeederDeviceStatusFn m_updateDeviceStatus;
    CScannerSCSI* m_scanner = nullptr;
    int m_lastPosition = -1;
    int m_lastSlot = -1;
    bool m_answering = false;
    bool m_lineNoted = false;
    int m_feederType = 0;
    std::int32_t m_feederSlot = 0;
    std::int32_t m_feederPosition = 0;
    std::int32_t m_appliedOffset = 0;
};

// Runs the window from the preview window's feeder-maintenance command.
int RunFeederMaintenanceWindow(QWidget* parent, FeederDeviceManagerFn getDeviceManager,
                               FeederDeviceStatusFn updateDeviceStatus);
// The same over the running application: the window is parented to the main window, takes the
// preview window's device manager (none once the application closes) and repaints the device
// status through the preview window. Nothing without a preview window.
int RunPreviewFeederMaintenance();
