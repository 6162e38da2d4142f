// CLiveVideoWindow: the tool window that shows the live picture of a camera back while the
// user focuses and frames a shot. It holds the main CLiveVideoView and the controls around
// it (scale, black and white, the neutral and detail pick tools, grid, overlay with its
// opacity, the aperture list and the automatic switch with two adjustment sliders). Frames
// are pulled by the application's idle round (UpdateLiveVideo) while the window is active.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QString>

#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"

class CApertureMenuHelper;
class CCamera;
class CImageDescription;
class CLiveVideoView;
class CNotifySliderCtrl;
class CRationalMenuHelper;
class CThemeComboBox;
class CThemeHelperST;
class CXPStyleButtonST;
class QMimeData;
class QSlider;

class CLiveVideoWindow : public CToolWindow, public ILiveVideoWindowLink {
public:
    static constexpr int kTemplateId = 315;
    static constexpr int kViewId = 1410;
    static constexpr int kScaleId = 1422;
    static constexpr int kBlackWhiteId = 1007;
    static constexpr int kDetailToolId = 1425;
    static constexpr int kNeutralToolId = 1424;
    static constexpr int kGridId = 2032;
    static constexpr int kAutomaticId = 1419;
    static constexpr int kAutomaticLabelId = 1949;
    static constexpr int kOverlayId = 32927;
    static constexpr int kOpacityId = 2075;
    static constexpr int kApertureId = 1414;
    static constexpr int kAdjust1Id = 1015;
    static constexpr int kAdjust2Id = 1416;
    static constexpr int kAdjust1LabelId = 1421;
    static constexpr int kAdjust2LabelId = 1420;
    static constexpr int kCloseCommand = 33038;
    static constexpr int kScale1Icon = 152;
    static constexpr int kScale2Icon = 153;
    static constexpr int kDefaultApertureIndex = 9;
    // The room around the picture: the frame's sides, and the controls below it.
    static constexpr int kMarginX = 8;
    static constexpr int kMarginY = 72;

    // The black-and-white pair: the button's state and the state applied to frames.
    static inline bool s_bBlackWhiteButton = true;
    static inline bool s_bBlackWhiteApplied = true;

    CLiveVideoWindow(CToolManager* manager, IPreviewViewLink* view, int toolIndex);
    ~CLiveVideoWindow() override;

    // Command 32799: attaches the camera with the rotation of the description and the
    // menu, then closes the window when it is visible and shows it otherwise.
    static void ToggleLiveVideo(CCamera* camera, CImageDescription* description, CRationalMenuHelper* menu);
    // The window the application holds, null when it has none.
    static CLiveVideoWindow* GetAppWindow();

    // --- the application's links ---
    void SetUpExposure() override {}
    void CloseLiveVideo() override;
    void StartLiveVideo() override;
    bool UpdateLiveVideo() override;
    bool LoadViewOverlay(const std::u16string& path) override;

    // --- operations ---
    void AttachCamera(CCamera* camera, CRationalMenuHelper* menu);
    void ShowLiveVideo(bool firstShow);
    void OnClose();
    void ForceCameraControl();
    void RestoreCameraControl();
    bool CanAdjustLive();
    void FillApertureList();
    void UpdateControls() override;
    void UpdateGrid();
    void UpdateOverlayControls();
    void FitView(QSize size, bool resizeWindow);
    void SyncScale();
    void SetViewRotation(int rotation);
    void ShareOverlayWithPreview(const std::string& path);
    void ForwardDropToPreview(const QMimeData* data);

    // --- control handlers ---
    void OnNeutralTool();
    void OnDetailTool();
    void OnOverlayButton(Qt::KeyboardModifiers modifiers);
    void OnGridButton(Qt::KeyboardModifiers modifiers);
    void OnBlackWhite();
    void OnApertureChanged();
    void OnAutomatic();
    void OnAdjustReleased(int id);
    void OnOpacityReleased();
    // Chooses an overlay file (the file dialog); true when one was loaded.
    bool ChooseOverlayFile();
    // Loads a chosen overlay path: zero-byte files are refused with a message.
    bool LoadChosenOverlay(const QString& path, const QString& dialogExtension);
    // The grid options dialog; true when the settings changed.
    bool RunGridOptions();

    bool IsOverlayShown() const { return m_bOverlay; }
    void SetOverlayShown(bool shown) { m_bOverlay = shown; }
    CLiveVideoView* GetView() const { return m_pView; }
    CCamera* GetCamera() const { return m_pCamera; }
    int GetScale() const { return m_nScale; }
    int GetScaleIcon() const { return m_nScaleIcon; }
    int GetPickTool() const { return m_nPickTool; }
    bool IsFitted() const { return m_bFitted; }
    CThemeComboBox* GetApertureCombo() const { return m_pApertureCombo; }
    CRationalMenuHelper* GetApertureMenu() const { return m_pApertureMenu; }
    // The file dialog's answer in place of the dialog (tests): the path, empty for Cancel.
    void SetFileChooser(std::function<QString(const QString& filter, const QString& title)> chooser) {
        m_fileChooser = std::move(chooser);
    }
    // The grid options dialog's run in place of the modal run (tests).
    void SetGridDialogRunner(std::function<int(QDialog*)> runner) { m_gridRunner = std::move(runner); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The opacity slider's release (30331) and the close-window command (33038, posts a close
    // to itself).
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;
    void ApplyLayout(bool repaint) override;
    void InitControls() override {}
    void DefineLayout() override {}

private:
    void BuildControls();
    void PlaceControls();
    void SetScaleIcon(int scale);
    int BackType() const;

    // The theme helper all of the window's themed buttons share.
    std::unique_ptr<CThemeHelperST> m_pTheme;
    CLiveVideoView* m_pView = nullptr;
    int m_bAutoAdjust = 0;
    QString m_strAperture;
    int m_nAdjustSlider1 = 50;
    int m_nAdjustSlider2 = 50;
    int m_nPickTool = 1;
    CCamera* m_pCamera = nullptr;
    CThemeComboBox* m_pApertureCombo = nullptr;
    CXPStyleButtonST* m_pScaleButton = nullptr;
    CXPStyleButtonST* m_pBlackWhiteButton = nullptr;
    CXPStyleButtonST* m_pDetailButton = nullptr;
    CXPStyleButtonST* m_pNeutralButton = nullptr;
    CXPStyleButtonST* m_pGridButton = nullptr;
    CXPStyleButtonST* m_pOverlayButton = nullptr;
    CXPStyleButtonST* m_pAutomatic = nullptr;
    CNotifySliderCtrl* m_pOpacitySlider = nullptr;
    QSlider* m_pAdjust1 = nullptr;
    QSlider* m_pAdjust2 = nullptr;
    CRationalMenuHelper* m_pApertureMenu = nullptr;
    std::unique_ptr<CApertureMenuHelper> m_pOwnApertureMenu;
    std::int16_t m_nScale = 1;
    int m_nScaleIcon = kScale1Icon;
    bool m_bGrid = false;
    bool m_bOverlay = false;
    // Set while the preview hands its dropped overlay over (LoadViewOverlay).
    bool m_bOverlayFromPreview = false;
    bool m_bSavedControlCamera = true;
    bool m_bFitted = false;
    bool m_bCaptionDblClk = false;
    bool m_bFirstShowDone = false;
    int m_nLastAperture = -1;
    double m_lastAdjust[2] = {-1.0, -1.0};
    std::function<QString(const QString&, const QString&)> m_fileChooser;
    std::function<int(QDialog*)> m_gridRunner;
};
