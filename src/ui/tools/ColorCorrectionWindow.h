// The selective colour correction tool window: for each of six colour rows (red, green,
// blue, cyan, magenta, yellow) six correction values, the overall saturation with its
// slider, the section switch through the reload tools, the accurate colour mode of some
// camera backs, and the dominant colour picker that selects the row of a picked colour and
// shows it corrected. Edits made while the mouse button is down (slider drags, held spin
// arrows) render the preview once, when the button comes up.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QSlider>

#include "ui/frame/ToolWindow.h"
#include "ui/preview/PreviewNeighbours.h"

class CColorPickButton;
class CColorView;
class CEditUpDownArrow;
class CImageCorrection;
class CNotifySpinButtonCtrl;
class CThemeComboBox;
class CXPStyleButtonST;
class ICorrectionReloadTools;

// The saturation slider: a click beside the thumb jumps there; releasing the button or a key
// and turning the wheel commit the window's fields.
class CExSliderCtrl : public QSlider {
public:
    explicit CExSliderCtrl(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void CommitParent();
};

class CColorCorrectionWindow : public CToolWindow, public IPreviewPickTarget {
public:
    static constexpr int kToolNumber = 2;
    static constexpr int kPickTool = 4;
    static constexpr int kValueMin = -500;
    static constexpr int kValueMax = 500;
    static constexpr int kSaturationMin = -100;
    static constexpr int kSaturationMax = 100;
    // Render kinds: a finished edit, and the release of a held spin.
    static constexpr int kEditUpdate = 500;
    static constexpr int kSpinReleaseUpdate = 100;
    enum : int {
        eSaturationField = 1059,
        eSlider = 1083,
        eAccurateColor = 2181,
        eIconButton = 1074,
        ePickButton = 1073,
        eCorrectedSwatch = 1084,
        eColorCombo = 1046,
    };
    static constexpr int kValueFieldIds[6] = {1048, 1049, 1051, 1053, 1055, 1057};
    static constexpr int kSpinIds[6] = {1047, 1050, 1052, 1054, 1056, 1058};

    CColorCorrectionWindow(CToolManager* toolManager, IPreviewViewLink* view);
    ~CColorCorrectionWindow() override;

    void Attach(CImageCorrection* correction);
    // The record Attach takes at the end of the dialog's initialisation.
    void AttachOnCreate(CImageCorrection* correction) { m_pAttachOnCreate = correction; }
    // The colour pick tool's colour (16-bit values).
    void SetPickedColor(std::uint16_t red, std::uint16_t green, std::uint16_t blue);
    // The dominant colour picker (kind 3) reports to the window.
    CToolHandler* CreatePreviewPickTool(int kind, const QCursor& cursor, CPreview* view, CModeButton* button) override;
    void Commit();
    void OnDeferredUpdate();
    void OnAccurateColor();
    void OnSliderMoved(int position);
    int SelectedRow() const;
    void SelectRow(int row);
    // The reload tools switched "ApplyCC": 1 when it changed and the preview renders.
    int ApplyColorCorrectionState(bool on);
    bool IsPreviewPending() const { return m_bPreviewPending; }

    CEditUpDownArrow* GetValueField(int k) const { return m_ValueFields[static_cast<std::size_t>(k)]; }
    CEditUpDownArrow* GetSaturationField() const { return m_SaturationField; }
    CExSliderCtrl* GetSlider() const { return m_Slider; }
    CNotifySpinButtonCtrl* GetSpin(int k) const { return m_Spins[static_cast<std::size_t>(k)]; }
    CColorView* GetCorrectedSwatch() const { return m_CorrectedSwatch; }
    CColorPickButton* GetPickButton() const { return m_PickButton; }
    CXPStyleButtonST* GetAccurateColorButton() const { return m_AccurateColorButton; }
    const std::array<std::uint16_t, 3>& GetPickedColor() const { return m_PickedColor; }

    // CToolWindow
    bool OnInitDialog() override;
    void UpdateControls() override;
    void InitControls() override {}
    void DefineLayout() override {}
    bool HandleViewKey(CKeyMessage& message) override;
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;
    void OnReloadToolsState(IReloadToolsPanel* panel, bool state) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    bool CCApplies() const;
    void UpdateCorrectedSwatch();
    void LoadLastValues();
    bool AnyFieldBusy() const;
    void UpdateAccurateColorButton();

    CEditUpDownArrow* m_SaturationField = nullptr;
    std::array<CEditUpDownArrow*, 6> m_ValueFields{};
    CExSliderCtrl* m_Slider = nullptr;
    CXPStyleButtonST* m_AccurateColorButton = nullptr;
    CXPStyleButtonST* m_IconButton = nullptr;
    CColorPickButton* m_PickButton = nullptr;
    CColorView* m_CorrectedSwatch = nullptr;
    CThemeComboBox* m_ColorCombo = nullptr;
    std::array<CNotifySpinButtonCtrl*, 6> m_Spins{};
    std::unique_ptr<ICorrectionReloadTools> m_ReloadTools;
    CImageCorrection* m_pCorrection = nullptr;
    CImageCorrection* m_pAttachOnCreate = nullptr;
    bool m_bUpdating = true;
    bool m_bHasPick = false;
    bool m_bPreviewPending = false;
    std::array<std::uint16_t, 3> m_PickedColor{};
    std::array<std::int16_t, 7> m_LastValues{};
};
