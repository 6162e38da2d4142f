// CNewMonitorWindow: the technician's scanner monitor. It shows single scan lines of the film
// scanner live (through CMonitorView) while the holder, drum position, light setting, pixel
// step and true-colour mode change, sends position commands, and writes focus sweeps and the
// long-term light drift dump ("LigthDump"). The scanner work of its timer runs on a
// CMonitorWorker; the timer is a single-shot timer re-armed after each tick.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QTimer>

#include "ui/kit/IDTypeMap.h"
#include "ui/kit/ThemedButton.h"
#include "ui/service/MonitorView.h"
#include "ui/service/MonitorWorker.h"

class CNotifySpinButtonCtrl;

class CColorInfoView;
class CScannerSCSI;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What the window reads and writes of the device's scan settings.
struct SMonitorScanSettings {
    std::int32_t holder = 1;
    std::uint8_t resolutionSetting = 0;
    std::uint8_t colourMode = 1;
};

class CNewMonitorWindow : public QDialog, public CIDTypeMap, public IMonitorViewOwner, public IMonitorActions {
public:
    static constexpr int kTemplateId = 2025;
    static constexpr std::uint32_t kSamples = 8016;
    static constexpr int kFirstTickMs = 1000;
    static constexpr int kTickMs = 200;
    static constexpr std::uint32_t kDumpIntervalMs = 240000;
    static constexpr int kDumpLines = 100;
    static constexpr int kLightDumpDebugValue = 45;
    static constexpr int kLightSwitchDebugValue = 44;
    // Control ids.
    static constexpr int kTakeId = 1216, kOverId = 1491, kShadingId = 1496, kCurvesId = 1505, kAutoLightId = 1210;
    static constexpr int kTrueColourId = 1922, kLightId = 1212, kDrumId = 1493, kGridId = 1498, kChannelId = 1508;
    static constexpr int kPositionId = 1924, kHolderId = 1488, kResolutionId = 1920, kOpticalId = 1919;
    static constexpr int kCalcId = 1000, kCalcResultId = 1006, kSweepId = 1495, kMeasureId = 1003;
    static constexpr int kLeftId = 1499, kRightId = 1500, kReadoutId = 1501, kScaleId = 1503, kWarningId = 1270;
    // The lamp boost field has no id of its own: its code is its id.
    static constexpr int kBoostId = 0x73687574;
    static constexpr int kColorReadoutId = 1277;
    static constexpr int kFixedScaleId = 1942, kIntegrationId = 1506, kIntegrationLabelId = 1504, kViewId = 1211;
    // The up-down controls beside the light, drum, resolution setting and grid fields.
    static constexpr int kOverExposureIcon = 171;
    static constexpr int kLightSpinId = 1209, kDrumSpinId = 1494, kResolutionSpinId = 1923, kGridSpinId = 1502;

    CNewMonitorWindow(CScannerSCSI* scanner, SMonitorScanSettings* settings, QWidget* parent = nullptr);
    ~CNewMonitorWindow() override;

    void FillMap() override;
    // The codes colr, colg and colb set one channel of the colour readout (repainted now
    // with the flag); other codes do nothing.
    void OnItemValue(std::uint32_t code, int value, bool repaint) override;
    bool OnInitDialog();
    int DoModal();
    // One timer tick (the timer calls it; it re-arms the timer with 200 ms at the end).
    void OnTimer();
    void OnOK();
    void OnClose();
    void OnPositionCommand(int index);
    // The holders the holder box lists from its item 2 on (the preview window's list).
    void SetHolderIds(const std::vector<std::int32_t>& ids);
    void OnHolderChanged(int index);
    void OnArrowKey(bool up);
    void ClampDrumPosition();
    void OnCalc();
    // The focus sweep into the file; false when it cannot be created.
    bool WriteFocusSweep(const std::string& path);
    void OnFocusSweep();
    // Waits (at most the time-out) until the worker has finished a round.
    bool WaitForRound(std::uint32_t milliseconds);

    // The worker's single actions (IMonitorActions).
    void PerformAction(int code) override;
    void DoAction(int code, bool direct);
    // Under the queue lock: the action joins the end of the worker queue (worker true) or the
    // pending queue; RemoveAction takes every entry equal to it out of the chosen queue.
    void QueueAction(int code, bool worker);
    void RemoveAction(int code, bool worker);

    // IMonitorViewOwner.
    CScannerSCSI* GetMonitorScanner() override { return m_scanner; }
    bool IsOverviewChecked() override;
    bool IsFixedScaleChecked() override;
    void ShowShadingScale(std::int32_t scale) override;
    void ShowSampleRange(int first, int last) override;
    void ShowOverExposureIcon(bool shown) override;
    void SetColorReadout(int red, int green, int blue) override;
    void SetReadoutText(const QString& text) override;

    CMonitorView* GetView() const { return m_view; }
    CColorInfoView* GetColorReadoutView() const { return m_colorReadout; }
    // The window's place at its last closing (empty before the first).
    static QRect GetRememberedRect();
    static void ForgetRememberedRect();
    CMonitorWorker& GetWorker() { return m_worker; }
    int GetStatus() const { return m_status; }
    const SMonitorDrumLimits& GetDrumLimits() const { return m_limits; }
    std::int32_t GetDrumPosition() const { return m_drum; }
    std::int16_t GetPixelStep() const { return m_step; }
    std::int32_t GetLightSetting() const { return m_lightSetting; }
    std::uint32_t GetFixedLightLevel() const { return m_fixedLight; }
    static std::string GetLightDumpPath();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool IsMotorCommandModel() const;
    bool HasDevice() const;
    void ReadScanLine();
    void UpdateSettings();
    void MoveMotor();
    void SetMode(std::uint8_t mode, bool moveDrum);
    void ReadIntegrationTime();
    void DumpSample();
    void AdjustDrumLimits();
    // A holder of option 5 (the drum holders) moves the drum elsewhere.
    static bool IsDrumHolder(std::int32_t holder);
    void CheckScanner();
    int PrepareMonitor(std::int32_t holder, bool keepDrum);
    void RescaleView(bool noUpdate);
    void StopWorker();
    void EnablePositionItems();
    void RememberRect();
    std::int32_t ReadDrumEdit() const;
    // The drum's up-down control takes the drum limits as its range.
    void SetDrumSpinRange();
    std::uint32_t Now() const;

    CScannerSCSI* m_scanner;
    SMonitorScanSettings* m_settings;
    CMonitorWorker m_worker;
    std::vector<std::uint16_t> m_samples;
    CMonitorView* m_view = nullptr;
    QTimer m_timer;
    QComboBox* m_take = nullptr;
    QComboBox* m_holder = nullptr;
    std::vector<std::int32_t> m_holderIds;
    int m_lastHolderIndex = -1;
    QComboBox* m_position = nullptr;
    QComboBox* m_channel = nullptr;
    // The push buttons and these check boxes are themed buttons on the window's theme helper.
    CThemeHelperST m_theme;
    CXPStyleButtonST* m_over = nullptr;
    CXPStyleButtonST* m_shading = nullptr;
    CXPStyleButtonST* m_curves = nullptr;
    CXPStyleButtonST* m_autoLight = nullptr;
    CXPStyleButtonST* m_trueColour = nullptr;
    QCheckBox* m_fixedScale = nullptr;
    QLineEdit* m_light = nullptr;
    QLineEdit* m_boostEdit = nullptr;
    QLineEdit* m_drumEdit = nullptr;
    QLineEdit* m_grid = nullptr;
    QLineEdit* m_resolution = nullptr;
    QLineEdit* m_optical = nullptr;
    QLineEdit* m_calcResult = nullptr;
    QLineEdit* m_left = nullptr;
    QLineEdit* m_right = nullptr;
    QLineEdit* m_scale = nullptr;
    CNotifySpinButtonCtrl* m_lightSpin = nullptr;
    CNotifySpinButtonCtrl* m_drumSpin = nullptr;
    CNotifySpinButtonCtrl* m_resolutionSpin = nullptr;
    CNotifySpinButtonCtrl* m_gridSpin = nullptr;
    // The range last given to the drum's up-down control.
    SMonitorDrumLimits m_drumSpinRange{0, 0};
    QLabel* m_readoutText = nullptr;
    QLabel* m_warning = nullptr;
    QLabel* m_integration = nullptr;
    QLabel* m_integrationLabel = nullptr;
    CColorInfoView* m_colorReadout = nullptr;

    // Read by the worker's actions too.
    std::atomic<std::int16_t> m_step{1};
    bool m_shadingOn = false;
    bool m_trueColourOn = false;
    bool m_autoLightRequested = false;
    bool m_rescaleRequested = false;
    std::uint8_t m_resolutionSetting = 0;
    std::uint8_t m_colourModeAtOpen = 1;
    int m_status = 0;
    // 32-bit: a holder's fixed light level (up to 55000) replaces it in light-dump mode.
    std::atomic<std::int32_t> m_lightSetting{5};
    // The fixed light level of the holder in light-dump mode (0: none).
    std::uint32_t m_fixedLight = 0;
    std::atomic<std::uint8_t> m_boost{0};
    std::atomic<std::int32_t> m_drum{0};
    // Written by the worker's limit action, read by the timer: under the scanner lock.
    SMonitorDrumLimits m_limits;
    int m_gridCount = 20;
    bool m_closed = false;
    // Light dump.
    bool m_dumpMode = false;
    std::uint32_t m_dumpStart = 0;
    std::uint32_t m_nextDump = 0;
    int m_dumpCount = 0;
    std::vector<std::uint32_t> m_dumpSums;
};
