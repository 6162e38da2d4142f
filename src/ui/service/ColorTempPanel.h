// The colour temperature and exposure panel of camera shots: a child panel of the preview
// window with fields and sliders for exposure correction (EV), colour temperature and tint,
// a white-balance choice of built-in and user presets, the neutral-point pick button, the
// exposure window button and a small exposure meter. CColorTempECBehavior writes the values
// into the current correction record and asks the preview to render; during a slider drag
// it shows the change at once through the preview's real-time curves instead.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/frame/PreviewServiceLinks.h"
#include "ui/kit/IDTypeMap.h"

class CColorTempECChildWindow;
class CEditUpDownArrow;
class CImageCorrection;
class CModeButton;
struct CKeyMessage;
class CMyToolTipCtrl;
class CPPToolTip;
class CPreferences;
class CRawColorCorrection;
class CThemeComboBox;
class CThemeHelperST;
class CXPStyleButtonST;
class IPreviewViewLink;
class QLabel;
class QSlider;
class QTimer;

// Controls of the panel.
inline constexpr int kColorTempPanelId = 5555;
inline constexpr int kColorTempTemplateId = 2170;
inline constexpr int kExposureFieldId = 2142;
inline constexpr int kTemperatureFieldId = 1006;
inline constexpr int kTintFieldId = 1007;
inline constexpr int kExposureSliderId = 2143;
inline constexpr int kTemperatureSliderId = 1016;
inline constexpr int kTintSliderId = 1017;
inline constexpr int kWhiteBalanceBoxId = 2144;
inline constexpr int kColorTempSelectAllCommand = 57642;
inline constexpr int kColorTempCloseCommand = 33038;
inline constexpr int kExposureWindowButtonId = 32939;
inline constexpr int kExposureMeterId = 1259;
// The pending-commit timer and its delay.
inline constexpr int kColorTempCommitTimer = 9;
inline constexpr int kColorTempCommitDelay = 1500;
// White-balance choices.
inline constexpr int kWbSavePreset = 0;
inline constexpr int kWbDeletePreset = 1;
inline constexpr int kWbAsShot = 3;
inline constexpr int kWbAuto = 5;
inline constexpr int kWbFirstBuiltIn = 6;
inline constexpr int kWbFirstUser = 13;

class CColorTempECBehavior {
public:
    // Slider events.
    enum ESliderEvent { eButtonUp = 0, eButtonDown = 1, eKeyUp = 2, eKeyDown = 3, eMoved = 4 };

    CColorTempECBehavior();
    virtual ~CColorTempECBehavior();
    CColorTempECBehavior(const CColorTempECBehavior&) = delete;
    CColorTempECBehavior& operator=(const CColorTempECBehavior&) = delete;

    void UpdateFromCorrection(CImageCorrection* record);
    void SyncWhiteBalanceCombo();
    void OnCbnSelchangeComboWB();
    // The three field commits' effects.
    void ApplyExposure();
    void ApplyTemperature();
    void ApplyTint();
    void ApplyTempAndTint();
    void OnSlider(int event, QSlider* slider, int previous);
    void OnExposureSlider(int position);
    void OnTempTintSlider(int sliderId, int position);
    void FillWhiteBalanceCombo();

    // The raw colour correction whose tone curve serves the monitor feedback, shared by all
    // behaviours (made again when missing).
    static CRawColorCorrection* GetFeedbackCorrection();
    static int GetLiveCount();

    bool m_bInSelChange = false;
    bool m_bUpdating = false;
    CColorTempECChildWindow* m_pWindow = nullptr;
    bool m_bLiveFeedback = false;
    int m_nTempAtStart = 0;
    int m_nTintAtStart = 0;
    int m_nWBSelection = kWbAsShot;
    double m_dExposureAtStart = 0.0;
    double m_dGainsAtStart[3] = {1.0, 1.0, 1.0};
    // Whether the primary mouse button is down now (the drag goes on).
    std::function<bool()> m_primaryButtonDown;

private:
    bool CanUpdatePreview() const;
    void RequestPreviewUpdate(int kind);
    void ShowExposureFeedback();
    void ShowWhiteBalanceFeedback();
    bool SelectTarget(int selection, std::int32_t& kelvin, std::int32_t& tint);
    void SavePreset();
    void DeletePreset();
    void EnableDeleteItem();
    // The box lists the preferences' user presets, in their order, behind its fixed items.
    static bool IsWhiteBalanceListCurrent(const CThemeComboBox& box, CPreferences& preferences);
};

class CColorTempECChildWindow : public QWidget, public CIDTypeMap, public IColorTempPanelLink {
public:
    explicit CColorTempECChildWindow(QWidget* parent);
    ~CColorTempECChildWindow() override;

    void FillMap() override;
    // Fills the panel from the current image's correction record. From another thread the
    // refresh is queued to the panel's thread; no widget is touched off it.
    void UpdateFromCurrentCorrection() override;
    // Fills the panel from the correction record (through its behaviour).
    void UpdateFromCorrection(CImageCorrection* correction) override;
    // The panel's commands: 57642 (Select All) selects the whole text of the panel's focused
    // field, 33038 posts a close to the parent. False for other ids and while quitting.
    bool DoCommand(int id);
    // The key routing before a key reaches the panel or one of its controls: the accelerator
    // table 111 (a key down it takes in a field is consumed; Alt+1 and Alt+2 post 8937 with
    // 49 and 8938 with 50 to the preview window), then Shift, Escape, Insert, 0, the plus and
    // minus keys (main keyboard and keypad), keypad 0 and F1 to F24 go to the preview
    // window's own routing, whose answer stands. True when the key is consumed.
    bool PreTranslateMessage(CKeyMessage& message);
    CColorTempECBehavior* GetBehavior() const { return m_pBehavior.get(); }

    // A field's text changed (1 exposure, 2 temperature, 3 tint): with the focus in it the
    // commit waits for a pause of 1.5 s, otherwise it runs now.
    void OnFieldChanged(int field);
    // Commits a field: its normalised text, once per distinct text.
    void CommitField(int field);
    int GetPendingField() const { return m_nPendingField; }
    // Stops the pending-commit timer; nothing is committed.
    void CancelPendingCommit();
    bool IsCommitPending() const;

    CEditUpDownArrow* GetExposureField() const { return m_pExposure; }
    CEditUpDownArrow* GetTemperatureField() const { return m_pTemperature; }
    CEditUpDownArrow* GetTintField() const { return m_pTint; }
    QSlider* GetExposureSlider() const { return m_pExposureSlider; }
    QSlider* GetTemperatureSlider() const { return m_pTemperatureSlider; }
    QSlider* GetTintSlider() const { return m_pTintSlider; }
    CThemeComboBox* GetWhiteBalanceBox() const { return m_pWhiteBalance; }
    QWidget* GetExposureMeter() const override { return m_pMeter; }
    CPPToolTip* GetRichToolTip() const { return m_pRichTip.get(); }
    CMyToolTipCtrl* GetToolTip() const { return m_pToolTip.get(); }

    // Field values: the exposure in hundredths of an EV, temperature and tint truncated.
    int GetExposure100() const;
    int GetTemperature() const;
    int GetTint() const;
    // Sets a field's number (when it differs or the text is empty) and takes the text as
    // committed, so that leaving the field writes nothing.
    void ShowFieldValue(int field, double scaled);
    // The sliders' callback (event, slider, its position before): handed to the behaviour.
    void OnSliderEvent(int event, QSlider* slider, int previous);
    // Moves a slider without reporting it.
    static void MoveSlider(QSlider* slider, int position);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog();
    CEditUpDownArrow* Field(int field) const;
    // The rich tool tip is about to show over a field (notification 1124): the field's whole
    // text placed over it when the text does not fit, else nothing.
    bool OnToolTipDisplay(std::intptr_t lParam);

    CEditUpDownArrow* m_pExposure = nullptr;
    CEditUpDownArrow* m_pTemperature = nullptr;
    CEditUpDownArrow* m_pTint = nullptr;
    CModeButton* m_pModeButton = nullptr;
    CThemeComboBox* m_pWhiteBalance = nullptr;
    CXPStyleButtonST* m_pExposureWindowButton = nullptr;
    QSlider* m_pExposureSlider = nullptr;
    QSlider* m_pTemperatureSlider = nullptr;
    QSlider* m_pTintSlider = nullptr;
    std::map<int, QString> m_committed;
    QWidget* m_pMeter = nullptr;
    // The rich tool tip over the fields (a field's whole text when it does not fit) with its
    // theme support object, and the plain tool tip control of the panel's controls.
    std::unique_ptr<CPPToolTip> m_pRichTip;
    std::unique_ptr<CThemeHelperST> m_pRichTipTheme;
    std::unique_ptr<CMyToolTipCtrl> m_pToolTip;
    bool m_inCommit[3] = {false, false, false};
    std::unique_ptr<CColorTempECBehavior> m_pBehavior;
    QTimer* m_pCommitTimer = nullptr;
    int m_nPendingField = 0;
    // The key press routed last and its key, until a key's release (the event is compared
    // only, never read).
    const QEvent* m_pRoutedKey = nullptr;
    int m_nRoutedKey = 0;
};
