// The levels tool window: the master, red, green and blue histogram views with their rows of
// shadow, midtone and highlight fields, the output histogram and f-stop switches, auto
// correction, keeping the highlight (or shadow) cast, the three point pickers of the preview
// and the reload tools of the levels correction. Everything it edits lives in the correction
// record of the application's image data; it writes the record in place and asks the
// preview to render again. Typed fields are applied 3 seconds after the last change or when
// they lose the focus. In camera mode only the master levels are edited, in a window three
// field rows shorter, and the master shadow and highlight can show f-stops.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QRect>

#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/tools/HistogramLevelField.h"
#include "ui/tools/HistogramLevels.h"
#include "ui/tools/HistogramView.h"

class CDisclosureButton;
class CHistogramPreviewNeighbour;
class CImageCorrection;
class CImageData;
class CModeButton;
class CXPStyleButtonST;
class ICorrectionReloadTools;
class QTimer;

class CHistogramWindow : public CToolWindow,
                         public IHistogramViewOwner,
                         public IHistogramWindowLink,
                         public IHistogramStops,
                         public IHistogramFieldOwner {
public:
    static constexpr int kTemplateId = 133;
    static constexpr int kToolNumber = 1;
    static constexpr int kWindowStateIndex = 2;
    // The pending-field timer and the message a field sends when it loses the focus.
    static constexpr int kPendingTimerId = 2234;
    static constexpr int kPendingDelayMs = 3000;
    static constexpr unsigned kApplyFieldMessage = 7892;
    // The preview window's busy bit that holds repaints back.
    static constexpr std::uint32_t kBusyBit = 0x800000;

    // Controls.
    enum : int {
        eAutoButton = 1003,
        eKeepCastButton = 1004,
        eRedView = 1005,
        eGreenView = 1006,
        eBlueView = 1007,
        eMasterView = 1033,
        eMasterShadow = 1034,
        eMasterHighlight = 1035,
        eMasterMidtone = 1046,
        eHighlightPick = 1072,
        eNeutralPick = 1073,
        eShadowPick = 1074,
        eOutputButton = 1935,
        eFStopButton = 1936,
        eInputLabel = 1452,
        eGreenLabel = 2156,
        eBlueLabel = 2157,
    };

    CHistogramWindow(CToolManager* toolManager, IPreviewViewLink* view);
    ~CHistogramWindow() override;

    // Once, after the window is created: the views, the layout of the source and the saved
    // channel levels.
    void Attach(CImageData* imageData);
    // Moves the shadow and highlight level fields under the edges of the master plot.
    void AlignFieldColumns();
    // The image data Attach takes at the end of the dialog's initialisation (the factory
    // makes the window before its dialog exists).
    void AttachOnCreate(CImageData* imageData) { m_pAttachOnCreate = imageData; }
    void SetCameraMode(bool camera) override;
    void UpdateHistograms() override;
    // The application's crop normalisation, run before the histograms are computed (none
    // installed: the crop is taken as it is).
    static void SetCropNormalizer(std::function<bool()> normalize);
    void RefreshViews();
    void ClearHistograms();
    void ResetShadowFields() override;
    void ShowCursorLevels(std::uint16_t red, std::uint16_t green, std::uint16_t blue);
    void SaveChannelLevels() override;
    void HandleEditChange(int controlId, bool final);
    void SetFieldTextSilently(int controlId, const QString& text);
    void SyncToolButton() override;
    void ShowForSource(bool camera);

    // Commands of the buttons (with Alt for keep shadow cast).
    void OnAutoCorrections();
    void OnKeepCast(bool alt);
    void OnFStopDisplay();
    void OnDisclosure();
    void OnPickButton(int controlId);
    // The pending-field timer fired.
    void OnPendingTimer();
    // A field's text changed.
    void OnFieldEdited(int controlId);
    // The reload tools switched "ApplyHistogram": 1 when it changed and the preview renders.
    int ApplyHistogramState(bool on);

    // IHistogramViewOwner
    IPreviewViewLink* GetPreviewView() override { return GetView(); }
    void SetFieldText(int fieldId, const QString& text) override;
    void EnforceLevelGap(int fieldId) override;
    void SyncMasterLevels(bool masterChanged) override;
    void MarkFieldApplied(int fieldId) override;
    void UpdatePreview(int kind) override { CToolWindow::UpdatePreview(kind); }
    void DeselectOtherViews(CHistogramView* view) override;
    void SetOutputAllowed(bool allowed) override { m_bOutputAllowed = allowed; }
    void SetCorrectionUiFlag(bool on) override;
    void SetDotLabel(int marker, const QString& text) override;
    IHistogramStops* GetStops() override;

    // IHistogramStops: the preview window's camera.
    double LevelToStops(double fraction) override;
    double StopsToLevel(double stops) override;

    // IHistogramFieldOwner
    void OnFieldKillFocus(CEditHistogramVal* field) override;

    // CToolWindow
    bool OnInitDialog() override;
    void UpdateControls() override;
    void InitControls() override {}
    void DefineLayout() override {}
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;
    void OnReloadToolsState(IReloadToolsPanel* panel, bool state) override;

    CEditHistogramVal* GetField(int controlId) const;
    CHistogramView* GetHistogramView(int channel) const { return m_pViews[static_cast<std::size_t>(channel)]; }
    const std::vector<int>& GetPendingIds() const { return m_PendingIds; }
    bool IsTimerRunning() const;
    bool IsCameraLayout() const { return m_bCameraLayout; }
    int GetFullHeight() const { return m_FullHeight; }
    const SSavedChannelLevels& GetSavedLevels() const { return m_Saved; }
    // The output histogram is shown (button 1935 checked).
    bool ShowsOutputHistogram() const override;
    CImageCorrection* GetRecord() const;
    ICorrectionReloadTools* GetReloadTools() const { return m_ReloadTools.get(); }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void SetFieldForm(CEditHistogramVal* field, bool fStops);
    void ApplyStopsForm();
    bool FStopsOn() const;
    bool IsBusy();
    void RepaintUnlessBusy();
    void ApplyCompactLayout(bool camera);
    CEditHistogramVal* PartnerOf(int controlId) const;
    void StopPendingTimer();
    void StartPendingTimer();

    CDisclosureButton* m_DisclosureButton = nullptr;
    bool m_bLayoutPending = false;
    CModeButton* m_HighlightPickButton = nullptr;
    CModeButton* m_NeutralPickButton = nullptr;
    CModeButton* m_ShadowPickButton = nullptr;
    bool m_bInTimer = false;
    bool m_bInitialising = true;
    int m_CompactHeight = -1;
    int m_FullHeight = 0;
    QTimer* m_pTimer = nullptr;
    std::vector<int> m_PendingIds;
    std::map<int, double> m_AppliedValues;
    bool m_bCameraLayout = false;
    QRect m_KeepCastRect;
    std::map<int, CEditHistogramVal*> m_Fields;
    CXPStyleButtonST* m_AutoButton = nullptr;
    CXPStyleButtonST* m_KeepCastButton = nullptr;
    CXPStyleButtonST* m_OutputButton = nullptr;
    CXPStyleButtonST* m_FStopButton = nullptr;
    bool m_bOutputAllowed = true;
    std::unique_ptr<ICorrectionReloadTools> m_ReloadTools;
    // The window as the preview's histogram neighbour (registered by Attach).
    std::unique_ptr<CHistogramPreviewNeighbour> m_pNeighbour;
    std::array<CHistogramView*, 4> m_pViews{};
    SSavedChannelLevels m_Saved;
    CImageData* m_pImageData = nullptr;
    CImageData* m_pAttachOnCreate = nullptr;
};
