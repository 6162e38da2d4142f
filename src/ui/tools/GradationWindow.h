// The gradation tool window: the curve editor for the seven point curves of the correction
// record, contrast, brightness and shadow depth as slider and field pairs (live tables while
// a slider moves, one render when it stops), the film curve of a camera capture, the point
// picker button and two reload tools that switch "ApplySliders" and "ApplyCurves".
#pragma once

#include <array>
#include <memory>

#include <QSlider>

#include "ui/frame/ToolWindow.h"
#include "ui/tools/GradationView.h"

class CAccelAwareNumberEdit;
class CContrastCurve;
class CDisclosureButton;
class CFilmCurveMenuHelper;
class CImageCorrection;
class CModeButton;
class CThemeComboBox;
class ICorrectionReloadTools;
class QLabel;

// A slider of the window: index 0 contrast, 1 brightness, 3 shadow depth.
class CGradationSliderCtrl : public QSlider {
public:
    explicit CGradationSliderCtrl(QWidget* parent = nullptr);
    int m_Index = -1;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

class CGradationWindow : public CToolWindow, public IGradationViewOwner {
public:
    static constexpr int kTemplateId = 132;
    static constexpr int kToolNumber = 0;
    static constexpr int kPickTool = 6;
    static constexpr int kShadowDepthUpdate = 500;
    enum : int {
        eView = 1001,
        eChannelCombo = 1003,
        eContrastEdit = 1005,
        eBrightnessEdit = 1006,
        eShadowEdit = 1008,
        eContrastSlider = 1015,
        eBrightnessSlider = 1017,
        eShadowSlider = 1019,
        ePickerButton = 1273,
        eLineArtLabel = 1844,
        eSlidersAnchor = 2034,
        eFilmCurveLabel = 2248,
        eFilmCurveCombo = 2249,
    };

    CGradationWindow(CToolManager* toolManager, IPreviewViewLink* view);
    ~CGradationWindow() override;

    void InitWithCorrection(CImageCorrection* correction);
    // The record InitWithCorrection takes at the end of the dialog's initialisation.
    void AttachOnCreate(CImageCorrection* correction) { m_pAttachOnCreate = correction; }

    void OnChannelChange(int item);
    // Edit changes of the three fields.
    void OnContrastChange();
    void OnBrightnessChange();
    void OnShadowDepthChange();
    void OnSliderMoved(CGradationSliderCtrl* slider, int position);
    void OnSliderPressed(CGradationSliderCtrl* slider);
    void OnSliderReleased();
    void OnPicker();
    void OnDisclosure();
    void FillFilmCurveCombo();
    void OnFilmCurveChange(int item);
    void UpdateFilmCurveControls(bool force);
    // A reload tool (0 sliders, 1 curves) switched its section: 1 when the flag changed and
    // the preview renders, else 0.
    int ApplyReloadState(int index, bool on);

    CGradationView* GetGradationView() const { return m_pView; }
    CAccelAwareNumberEdit* GetEdit(int id) const;
    CGradationSliderCtrl* GetSlider(int id) const;
    CThemeComboBox* GetChannelCombo() const { return m_ChannelCombo; }
    CThemeComboBox* GetFilmCurveCombo() const { return m_FilmCurveCombo; }
    bool IsSliderDrag() const { return m_bSliderDrag; }

    // IGradationViewOwner
    CImageCorrection* GetCorrection() override { return m_pCorrection; }
    IPreviewViewLink* GetPreviewView() override { return GetView(); }
    void UpdatePreview(int kind) override { CToolWindow::UpdatePreview(kind); }
    bool CurvesApply() override;
    void BringToTop() override { raise(); }

    // CToolWindow
    bool OnInitDialog() override;
    void UpdateControls() override;
    void InitControls() override {}
    void DefineLayout() override {}
    bool HandleViewKey(CKeyMessage& message) override;
    void OnReloadToolsState(IReloadToolsPanel* panel, bool state) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Backspace and Delete that reach the window (from its channel combo, for instance) take
    // the curve's selected point away, as they do in the curve and on the sliders.
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class CGradationSliderCtrl;
    void BuildControls();
    bool SlidersApply() const;
    void OnSliderValueChange(int index, CAccelAwareNumberEdit* edit, int minimum, int maximum);
    void BeginSliderFeedback();
    void RememberValues();
    void OnSliderKey(CGradationSliderCtrl* slider, int key, bool down);
    // After a Left or Right key moved a slider: the change handler of the slider's edit
    // (contrast, brightness or shadow depth) takes the position the slider wrote there.
    void NotifySliderChange(CGradationSliderCtrl* slider);
    void AddToolTips();

    bool m_bSliderDrag = false;
    std::unique_ptr<ICorrectionReloadTools> m_SlidersReload;
    std::unique_ptr<ICorrectionReloadTools> m_CurvesReload;
    CThemeComboBox* m_ChannelCombo = nullptr;
    CThemeComboBox* m_FilmCurveCombo = nullptr;
    QLabel* m_FilmCurveLabel = nullptr;
    std::unique_ptr<CFilmCurveMenuHelper> m_pFilmCurveMenu;
    CGradationView* m_pView = nullptr;
    CImageCorrection* m_pCorrection = nullptr;
    CImageCorrection* m_pAttachOnCreate = nullptr;
    CModeButton* m_PickerButton = nullptr;
    CGradationSliderCtrl* m_ContrastSlider = nullptr;
    CGradationSliderCtrl* m_BrightnessSlider = nullptr;
    CGradationSliderCtrl* m_ShadowSlider = nullptr;
    CAccelAwareNumberEdit* m_ContrastEdit = nullptr;
    CAccelAwareNumberEdit* m_BrightnessEdit = nullptr;
    CAccelAwareNumberEdit* m_ShadowEdit = nullptr;
    std::array<float, 4> m_LastValues{};
    bool m_bUpdating = false;
    std::unique_ptr<CContrastCurve> m_pContrastCurve;
    std::array<std::uint8_t, 256> m_ContrastReference{};
    CDisclosureButton* m_DisclosureButton = nullptr;
};
