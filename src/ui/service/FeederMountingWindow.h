// CFeederMountingWindow: the modal step-by-step guide through mounting a batch feeder on a film
// scanner or unmounting it. Each press of the next button performs the motor moves of the
// current step and shows the instruction of the next one; the scanner disconnects and
// reconnects while the feeder is plugged in or out, and timer 395 notices its return (the
// same device name) and moves the guide on.
#pragma once

#include <cstdint>
#include <string>

#include <QDialog>
#include <QTimer>

#include "ui/kit/IDTypeMap.h"
#include "ui/service/FeederService.h"

class CScannerSCSI;
class QLabel;
class QPushButton;

class CFeederMountingWindow : public QDialog, public CIDTypeMap {
public:
    static constexpr int kTemplateId = 546;
    static constexpr int kAlignId = 2117;
    static constexpr int kDeviceTextId = 2118;
    static constexpr int kStatusTextId = 2119;
    static constexpr int kInstructionId = 2120;
    static constexpr int kGuideTimerId = 395;
    static constexpr int kGuideInterval = 167;
    static constexpr int kSmallIconId = 110;

    explicit CFeederMountingWindow(QWidget* parent = nullptr);
    ~CFeederMountingWindow() override;

    void Init(FeederDeviceManagerFn getDeviceManager, bool mounting, FeederDeviceStatusFn updateDeviceStatus);
    int DoModal();
    void OnInitDialog();
    void FillMap() override { MapControlCodes(); }
    void MapControlCodes();
    void UpdateTexts();

    // The handlers, as the buttons and timer 395 call them.
    void OnNext();
    void OnAlign();
    void OnCancel();
    void OnGuideTimer();

    int GetStep() const { return m_step; }
    bool IsFinished() const { return m_finished; }
    bool IsConnected() const { return m_connected; }
    int GetStartFeederType() const { return m_startFeederType; }
    QPushButton* GetNextButton() const { return m_next; }
    QPushButton* GetCancelButton() const { return m_cancel; }
    QPushButton* GetAlignButton() const { return m_align; }
    QLabel* GetInstruction() const { return m_instruction; }
    QLabel* GetStatusText() const { return m_status; }
    QLabel* GetDeviceText() const { return m_device; }
    // The instruction of the current step, its "#" replaced by a feeder name.
    QString GetInstructionText();
    bool IsGuideTimerRunning() const { return m_timer.isActive(); }

private:
    int DetectedFeederType();
    bool IsFinishingStep();
    void PerformStep(CDeviceManager* manager);
    void Finish();
    void ReleaseSlideFeederLine();
    void RecheckConnection();

    FeederDeviceManagerFn m_getDeviceManager;
    FeederDeviceStatusFn m_updateDeviceStatus;
    CScannerSCSI* m_scanner = nullptr;
    std::string m_deviceName;
    std::string m_modelText;
    QPushButton* m_next;
    QPushButton* m_cancel;
    QPushButton* m_align;
    QLabel* m_device;
    QLabel* m_status;
    QLabel* m_instruction;
    bool m_connected = false;
    bool m_lineNoted = false;
    int m_step = 0;
    bool m_timerAllowed = false;
    int m_startFeederType = 0;
    bool m_mounting = true;
    bool m_finished = false;
    QTimer m_timer;
};
