// CScanRuvoWindow: the tool window from which film is scanned straight into raw scan files.
// It edits the Live scan-to-file set of the preferences: job folder and name templates,
// film type, frame format and cropping with bleed, resolution percent and file size or a
// fixed output format, the feeder slot range; typed fields commit on leaving them or three
// seconds after the last change (timer 2237). It moves roll film (motor 24) while a
// transport button is held and by steps, and hands the scan run to the preview window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QTimer>
#include <QToolButton>

#include "ui/frame/DisclosureWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/IDTypeMap.h"
#include "ui/service/ScanToFileSizes.h"

class CEditUpDownArrow;
class CImageData;
class CPreferences;
class CScanRuvoPreferences;
class CScannerSCSI;
class CSetupListHandler;
class CThemeComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A transport button that runs the film while it is held, by mouse or by key: press starts
// the motor, release stops it.
class CRepeatMoveButton : public QToolButton {
public:
    CRepeatMoveButton(int id, QWidget* parent);
    bool IsPressedDown() const { return m_pressed; }
    // The window's motor start (forward or backward by the button) and stop.
    void SetActions(std::function<void()> start, std::function<void()> stop);

private:
    void OnPressed();
    void OnReleased();

    bool m_pressed = false;
    std::function<void()> m_start;
    std::function<void()> m_stop;
};

class CScanRuvoWindow : public CDisclosureWindow<CToolWindow>, public CIDTypeMap, public IScanToFileWindowLink {
public:
    static constexpr int kPendingTimerId = 2237;
    static constexpr int kPendingDelayMs = 3000;
    static constexpr int kTransportMotor = 24;
    static constexpr int kFeederMotor = 8;
    static constexpr int kRollFilmModelKind = 13;
    static constexpr float kSmallStep = 0.1f;
    static constexpr int kStateIndex = 11;
    static constexpr int kPlacementIndex = 20;

    // Control ids.
    enum : int {
        kLocationCaption = 1488, kLocation = 2067, kUseJobFolder = 2066, kJobName = 2071, kFileName = 2073,
        kFilmType = 2038, kSetupCaption1 = 2064, kSetupCaption2 = 2065, kSetup1 = 2039, kSetup2 = 2040,
        kFrameFormat = 2074, kCrop = 2043, kBleed = 2076, kBleedSpin = 2077, kAutoLevels = 2044,
        kSaveFinal = 2054, kPercent = 1007, kMaxSize = 1008, kUseFormat = 2050, kWidth = 1010, kHeight = 1011,
        kOutputPPI = 1012, kUnit = 2061, kFeederDisclosure = 2045, kArray = 2046, kFirstSlot = 2051,
        kLastSlot = 1006, kMaintenance = 2141, kRollDisclosure = 1009, kRollCheck = 2069, kRewind = 2135,
        kRewindFrame = 2133, kRewindStep = 32928, kForwardStep = 2134, kForwardFrame = 32930, kForward = 32931,
        kManual = 2049, kCalibrate = 2143, kPreview = 2144, kSingle = 2145, kScan = 2142,
        kBleedCaption = 2068, kBleedUnit = 2070, kFirstSlotSpin = 2052, kLastSlotSpin = 2053,
        kFirstSlotCaption = 2047, kLastSlotCaption = 2048
    };
    // The main menu's Close Window command, which the window answers itself.
    static constexpr int kCloseWindowCommand = 33038;

    // The owner gives the scanner and the current image description; it may be null.
    explicit CScanRuvoWindow(CImageData* owner, QWidget* parent = nullptr);
    ~CScanRuvoWindow() override;

    // IScanToFileWindowLink
    void ShowScanRuvoWindow(bool refresh) override;

    // The scanner the window drives: the owner's device scanner unless one is set here.
    void SetScanner(CScannerSCSI* scanner) { m_scannerOverride = scanner; }
    CScannerSCSI* GetScanner() const;
    // The program preferences whose Live set the window edits; keeps a copy of their Auto set.
    void SetPreferences(CPreferences* preferences);
    std::int32_t GetFrameID() const { return m_frameId; }
    void SetFrameID(std::int32_t id) { m_frameId = id; }

    // Re-reads the device and the Live set into the controls.
    void Refresh() override;
    // The base's initialisation, then the first refresh.
    bool OnInitDialog() override;
    void FillMap() override;
    // A slot spin's click (message 1124 from 2052 or 2053) is a slot range change.
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;

    // Deferred commit of the typed fields.
    void AddPending(int id);
    void RemovePending(int id);
    void ClearPending();
    void CommitPendingField(int id);
    void OnPendingTimer();
    void OnFieldChanged(int id);
    void OnFieldKillFocus(int id);
    const std::vector<int>& GetPending() const { return m_pending; }
    bool IsPendingTimerRunning() const { return m_pendingTimer.isActive(); }

    // Sizes.
    void RecalculateSizes(EScanToFileField field);
    double GetEffectiveResolution() override;
    const SForcedRecognition& GetForcedRecognition() const { return m_forced; }
    bool IsRecognitionOn() const;
    const SScanToFileSizes& GetLastSizes() const { return m_sizes; }
    void OnCropChanged();
    // Frame-format combo: item 0 frame recognition, then the frame menu's frames.
    void OnFrameFormatChanged();
    void OnUseFormatClicked();
    // A typed width (`widt`) or height (`heig`) stored in pixels of the output resolution.
    void StoreFormatDimension(std::uint32_t code);

    // Film type and setups.
    void OnFilmTypeChanged();
    void SetSetupListHandler(CSetupListHandler* handler) { m_setupList = handler; }
    // Refills the setup combos for the film type option.
    void UpdateSetupCombos();
    void FillSetupCombo(bool offerCurrent, int kind, int comboId);
    // Stores the combo's choice into its setup kind; returns the chosen item value.
    int StoreSetupChoice(int comboId);
    // The item value of a setup combo item (-2 the current setup, -4711 disabled entries).
    int GetSetupItemValue(int comboId, int item) const;
    static constexpr int kCurrentSetupValue = -2;
    static constexpr int kDisabledSetupValue = -4711;

    // Feeder.
    int GetSlotCount() const { return m_slotCount; }
    void UpdateFeederControls(bool apply);
    void OnArrayClicked();

    // Roll film.
    void StartTransport(bool forward);
    void StopTransport();
    void StepFilm(float distance);
    void MoveOneFrame(bool forward);

    // Job folder and names.
    void StoreJobName();
    void StoreFileName();
    void FillLocationCombo();
    void ApplyJobFolderOption();
    void ChooseJobFolder();
    void OnUseJobFolderClicked();
    void OnLocationChanged();
    const std::string& GetJobFolder() const { return m_jobFolder; }

    // Scan commands: the run through the preview window, with the frame-recognition switches
    // set for it and restored after it; the result of the preview window's run (-1 when none ran).
    int RunScan(bool single);
    void SetPreviewLink(IPreviewWindowLink* preview) { m_previewOverride = preview; }
    IPreviewWindowLink* PreviewLink() const;
    bool IsCalibrationCurrent();
    void UpdateManualButtons();
    // Manual mode: calibrates the scanner for the window's frame and effective resolution;
    // the scanner's result (-1 when nothing ran).
    int CalibrateForSettings();
    // Manual mode: a preview scan with the first setup combo's setup; -1 when none ran.
    int RunManualPreview();
    // Opens the feeder maintenance window through the preview window's command.
    void OpenFeederMaintenance();
    static constexpr int kFeederMaintenanceCommand = 33055;
    // Ctrl+F hides the window, or shows it when the key came from elsewhere.
    bool HandleViewKey(CKeyMessage& message) override;

    // Closing asks whether the Auto set replaced elsewhere gets the window's copy back.
    void OnCloseWindow();
    static constexpr int kJobFolderLocation = 28;

    // The disclosure groups' open states as written into "RuvoScan40".
    void SaveDisclosureState();
    void RestoreDisclosureState();

    QWidget* Control(int id) const;
    CEditUpDownArrow* NumberEdit(int id) const;
    QCheckBox* Check(int id) const;
    CThemeComboBox* Combo(int id) const;

protected:
    // Runs the folder chooser starting in the folder; false when cancelled, else the chosen
    // path (raw bytes as the file system gives them, with a trailing separator).
    virtual bool RunFolderChooser(const std::string& startFolder, std::string& chosen);
    // The numbers one size calculation reads of the frame manager, the scanner and the owner.
    virtual SScanToFileInput GatherSizeInput();
    virtual double MaxResolutionForFrame();
    // The setup kind of the owner's current setup (-1 when unknown).
    virtual int OwnerSetupKind() const;
    // The folder the image browser's viewer shows (UTF-8), empty without a viewer.
    virtual std::string BrowserFolder() const;
    void SubclassControls() override;
    std::unique_ptr<CDisclosureManager> CreateDisclosureManager() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Activation refreshes the window (not re-entrantly, not while the chooser runs).
    void changeEvent(QEvent* event) override;

private:
    struct SNumberField {
        int m_id;
        int m_decimals;
        double m_minimum;
        double m_maximum;
        double m_lastValid;
    };
    void BuildControls();
    // The tips of the controls and the pictures of the film transport buttons.
    void SetupToolTips();
    // The location combo's caption: where the job folders go, or where the files go.
    static QString LocationCaption(bool useJobFolder);
    SNumberField* FindField(int id);
    double ReadField(int id) const;
    void ShowField(int id, double value);
    void ShowSizes();
    void PushLastValid(SNumberField& field);
    void CommitNumber(int id);
    void ButtonPrologue();
    bool HasOpenScanner() const;
    void BindPreferences();
    void UpdateFrameFormatCombo();
    void UpdateBleedControls(bool enable);
    // A typed slot: taken only when it differs from the last committed one and one was
    // committed before; inside its range it is a range change, outside the range message
    // shows and the committed slot comes back.
    void CommitSlot(bool fromLast);
    int SlotOfField(int id) const;
    void ApplySlotRange(bool fromLast);
    // The slot spins' ranges: in array mode the first runs to the last slot and the last from
    // the first to the feeder's end; with one slot both span the feeder.
    void UpdateSlotSpinRanges();
    void SetSlotSpinRange(int spinId, int minimum, int maximum);

    CImageData* m_owner = nullptr;
    IPreviewWindowLink* m_previewOverride = nullptr;
    CSetupListHandler* m_setupList = nullptr;
    std::unique_ptr<CScanRuvoPreferences> m_autoCopy;
    std::vector<std::int32_t> m_formatFrames; // frame id by combo index - 2 (-2 separators)
    int m_formatSelection = 0;
    std::string m_jobFolder;
    int m_locationSelection = 0;
    CScannerSCSI* m_scannerOverride = nullptr;
    CPreferences* m_programPreferences = nullptr;
    CScanRuvoPreferences* m_prefs = nullptr;
    std::int32_t m_frameId = 0;
    int m_modelKind = 0;
    int m_modelClass = 0;
    int m_feederType = 0;
    int m_slotCount = 10;
    int m_currentSlot = 1;
    // The last committed first and last slot, -1 until a refresh has shown them.
    int m_committedFirst = -1;
    int m_committedLast = -1;
    SForcedRecognition m_forced;
    SScanToFileSizes m_sizes;
    bool m_initialised = false;
    bool m_firstRefreshDone = false;
    bool m_inTimer = false;
    bool m_refreshing = false;
    bool m_settingValues = false;
    std::vector<int> m_pending;
    QTimer m_pendingTimer;
    std::vector<SNumberField> m_fields;
    std::vector<QWidget*> m_controls;
    CRepeatMoveButton* m_rewind = nullptr;
    CRepeatMoveButton* m_forward = nullptr;
    std::vector<std::unique_ptr<CDisclosureGroup>> m_groups;
};
