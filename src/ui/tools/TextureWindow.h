// The texture tool window: sharpening (unsharp mask amount, radius, dark and grain limits),
// the Velorim amount, the colour noise filter and, for camera captures whose file carries lens
// data, the lens corrections and the vignetting amount of the correction record. Three reload
// tools switch the groups on and off ("ApplyUSM", "ApplyDust", "ApplyCNFilter"). Every change
// refreshes the detail views; a change made while a spin is held waits for the spin's release
// before the preview renders, and Velorim changes never render the preview.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "ui/frame/DisclosureManager.h"
#include "ui/frame/DisclosureWindow.h"
#include "ui/frame/IDTypeGroup.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"

class CAccelAwareNumberEdit;
class CFeedbackSlider;
class CImageCorrection;
class CDisclosureButton;
class CNotifySpinButtonCtrl;
class ICorrectionReloadTools;
class QCheckBox;
class QLabel;
class QSlider;
template <class T>
class CGenericFeedBackSlider;

// The detail window as the texture window uses it (the application's detail window through an
// adapter).
class ITextureDetailViews {
public:
    virtual ~ITextureDetailViews() = default;
    virtual bool IsShown() = 0;
    // At least one view is active and not locked.
    virtual bool HasActiveUnlockedView() = 0;
    // Every view updates its feedback (rebuilding it when asked).
    virtual void UpdateDetailViews(bool rebuild) = 0;
    // The feedback update of a kind (2: the camera's Velorim refresh).
    virtual void UpdateFeedback(int kind) = 0;
};

// The texture window's sections: "USM" and "CN" with their disclosure buttons, and the open
// states the window gives back to them when it is built again.
class CUSMDisclosureManager : public CDisclosureManager {
public:
    // 0: "USM", 1: "CN".
    std::array<bool, 2> m_GroupOpen{};
};

class CTextureWindow : public CDisclosureWindow<CToolWindow>, public ITextureWindowLink {
public:
    static constexpr int kToolNumber = 3;
    static constexpr int kUnset = 57623;
    enum : int {
        eAmountEdit = 1063,
        eRadiusEdit = 1067,
        eDarkEdit = 1064,
        eGrainEdit = 1065,
        eVelorimEdit = 1724,
        eColorNoiseEdit = 1729,
        eVignettingEdit = 1728,
        eAmountSpin = 1032,
        eRadiusSpin = 1034,
        eDarkSpin = 1099,
        eGrainSpin = 1098,
        eVelorimSpin = 1723,
        eColorNoiseSpin = 1730,
        eVignettingSlider = 2259,
        eLensOption0 = 2254,
        eLensOption1 = 2255,
        eLensOption2 = 2256,
        eVelorimLabel = 1725,
        eColorNoiseLabel = 1726,
        eUsmLabel = 1727,
        eUsmButton = 1686,
        eColorNoiseButton = 1687,
        eSeparator = 1689,
        // The reload strips of the three sections.
        eUsmReloadTools = 63720,
        eVelorimReloadTools = 63721,
        eColorNoiseReloadTools = 63722,
    };
    // Sections of the disclosure manager, top to bottom.
    enum : int { eSectionUsm = 0, eSectionVelorim = 1, eSectionColorNoise = 2 };
    // Pending-field bits.
    enum : unsigned {
        eColorNoiseBit = 1,
        eVelorimBit = 2,
        eAmountBit = 4,
        eRadiusBit = 8,
        eDarkBit = 0x10,
        eGrainBit = 0x20,
    };
    // Flush groups.
    enum EGroup { eGroupUsm, eGroupVelorim, eGroupColorNoise };

    CTextureWindow(CToolManager* toolManager, IPreviewViewLink* view);
    ~CTextureWindow() override;

    void InitWithCorrection(CImageCorrection* correction);
    // The record InitWithCorrection takes at the end of the dialog's initialisation.
    void AttachOnCreate(CImageCorrection* correction) { m_pAttachOnCreate = correction; }
    void SetDetailWindow(ITextureDetailViews* window) { m_pDetailWindow = window; }
    // The application's detail window, looked up at each use.
    void UseApplicationDetailWindow();
    void SetColorNoiseEnabled(bool enable) override;
    void RefreshDetailViews() override;
    void FlushPendingChange(EGroup group);
    void SetApplyUsm(bool on);
    void SetApplyVelorim(bool on);
    void SetApplyColorNoise(bool on);
    void ShowUsmDetails(bool open);
    void ReadDisclosureStates();
    void SaveDisclosureStates();
    // Disclosure group 0 ("USM") or 1 ("CN").
    bool IsDisclosureOpen(int group) const;
    CUSMDisclosureManager* GetUsmDisclosure() const;

    // Handlers.
    void OnUsmFieldChange(int editId);
    void OnVelorimAmountChange();
    void OnColorNoiseChange();
    void OnVignettingChange();
    void OnVignettingSlider(int event, QSlider* slider, int previous);
    void OnLensOption(int checkId);
    void OnRadiusSpin(int delta);

    bool m_bRefreshOnUpdate = true;
    unsigned GetPendingFields() const { return m_PendingFields; }
    bool IsChangePending() const { return m_bChangePending; }

    CAccelAwareNumberEdit* GetEdit(int id) const;
    CNotifySpinButtonCtrl* GetSpin(int id) const;
    QCheckBox* GetLensOption(int index) const { return m_LensOptions[static_cast<std::size_t>(index)]; }
    QSlider* GetVignettingSlider() const;

    // CDisclosureWindow
    void SubclassControls() override;
    std::unique_ptr<CDisclosureManager> CreateDisclosureManager() override;
    // Group "USM" (1686, 1727 and the USM reload tools), the Velorim row, and group "CN"
    // (1687, 1726, 1729, 1730 and the colour-noise reload tools); the other controls join the
    // groups by position when the manager collects them.
    void BuildDisclosureGroups(CDisclosureManager& manager);
    void AddToolTips();

    // CToolWindow
    bool OnInitDialog() override;
    void UpdateControls() override;
    void InitControls() override {}
    void DefineLayout() override {}
    void Disclose(bool open, int controlId, int buttonId) override;
    bool HandleViewKey(CKeyMessage& message) override;
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;
    void OnReloadToolsState(IReloadToolsPanel* panel, bool state) override;

    // Whether the current capture file carries lens data (the raw file's lens information).
    virtual bool HasCaptureFileLensData();
    // The camera-processing debug setting 36 (the colour-noise detail refresh).
    virtual int GetColorNoiseRefreshSetting();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    bool IsCamera();
    bool UsmApplies() const;
    bool VelorimApplies() const;
    bool ColorNoiseApplies() const;
    bool HiresActive();
    void StopAndRefresh(bool killUpdate);
    void SetVelorimMode(bool scanner);
    void EnableLensControls(bool enable, bool vignetting);
    void RememberValues();
    void EnableColorNoiseRow(bool enable);
    void ShowLensControls(bool show);
    void RestoreField(int editId, int value);

    CGenericFeedBackSlider<CTextureWindow>* m_VignettingSlider = nullptr;
    std::unique_ptr<ICorrectionReloadTools> m_UsmReload;
    std::unique_ptr<ICorrectionReloadTools> m_VelorimReload;
    std::unique_ptr<ICorrectionReloadTools> m_ColorNoiseReload;
    std::array<CAccelAwareNumberEdit*, 7> m_Edits{};
    std::array<CNotifySpinButtonCtrl*, 6> m_Spins{};
    std::array<QCheckBox*, 3> m_LensOptions{};
    unsigned m_PendingFields = 0;
    // "USM", the Velorim row (a plain section without a button) and "CN".
    CDisclosureGroup m_UsmGroup;
    CIDTypeGroup m_VelorimGroup;
    CDisclosureGroup m_ColorNoiseGroup;
    CDisclosureButton* m_UsmButton = nullptr;
    CDisclosureButton* m_ColorNoiseButton = nullptr;
    // Last shown NoiseFilterBias, DustLevel, USMAmount, USMRadius, USMDarkLimit,
    // USMNoiseLimit, ColorNoiseRadius, VignetteAmount.
    std::array<int, 8> m_Shown{};
    CImageCorrection* m_pCorrection = nullptr;
    CImageCorrection* m_pAttachOnCreate = nullptr;
    bool m_bUpdating = false;
    bool m_bChangePending = false;
    bool m_bDetailRebuild = false;
    bool m_bColorNoiseEnabled = true;
    // The on/off states the Velorim and colour noise strips last showed (both start on).
    bool m_bShownApplyDust = true;
    bool m_bShownApplyColorNoise = true;
    ITextureDetailViews* m_pDetailWindow = nullptr;
    std::unique_ptr<ITextureDetailViews> m_pOwnDetailAdapter;
};
