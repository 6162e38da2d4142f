// The exposure tool window: the exposure scale of the current image with its hint, and the
// capture exposure settings of a tethered camera. ISO and the body's exposure mode are chosen
// here; the shutter time and aperture combos show their single "N/A" entry and stay disabled.
// A button lets the program control the camera body, one computes or resets the custom white
// balance, one refreshes the preview. Its combos are the values the remote control reads and
// sets (IExposureWindowLink).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/ValueMenuHelpers.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"

class CApertureMenuHelper;
class CExposureMenuHelper;
class CExposureModeMenuHelper;
class CExposureView;
class CFileSpec;
class CISOMenuHelper;
class CImageDescription;
class CThemeComboBox;
class CXPStyleButtonST;
class QLabel;

// What the window needs of the current device's camera.
class IExposureCamera {
public:
    virtual ~IExposureCamera() = default;
    virtual bool HasCommandInterface() = 0;
    // The sensor's base ISO (50 without a command interface) and the back's highest.
    virtual int GetBaseISO() = 0;
    virtual float GetMaxISO() = 0;
    virtual bool CanControlShutter() = 0;
    // The body kind the command interface reports, and the body's exposure mode (255 none).
    virtual int GetBodyKind() { return 0; }
    virtual int GetBodyExposureMode() { return 255; }
    virtual void SetBodyExposureMode(int mode) { (void)mode; }
    virtual void SetExposureTime(std::uint32_t rational) = 0;
    virtual void SetAperture(std::uint32_t rational) = 0;
    virtual bool TakesISOSettings() = 0;
    virtual void ApplyISO(float iso) = 0;
    virtual bool IsBusy() = 0;
    virtual void WriteCaptureSettings() = 0;
    // The custom white balance from a raw file (null: the current image data); false when
    // none could be computed.
    virtual bool ComputeCustomWhite(const CFileSpec* rawFile) { return (void)rawFile, false; }
    virtual void ResetCustomWhite() {}
};

// The record the window hands to its shutter and aperture menu helpers, with the ISO range of
// its ISO helper. Every refresh starts again from these defaults.
struct SExposureMenuParameters {
    // The aperture range f/2.0 to f/22.0 and the shutter range 1/8 s to 2 s, as rationals.
    std::uint32_t apertureLow = 0;
    std::uint32_t apertureHigh = 0;
    std::uint32_t shutterShortest = 0x10008;
    std::uint32_t shutterLongest = 0x20001;
    // Two further values of the record that no helper reads.
    std::uint32_t value6 = 34;
    std::uint32_t value7 = 0;
    bool longExposure = false;
    bool second = false;
    // Set by every refresh and cleared by nothing: the shutter and aperture helpers then hold
    // the single entry "N/A" (0).
    bool fixed = true;
    unsigned long isoMinimum = 50;
    unsigned long isoMaximum = 400;
    // The defaults (the aperture range made with MakeRational).
    static SExposureMenuParameters Defaults();
    // The eleven body values the shutter and aperture helpers take: [0] available, [1] the
    // upper and [2] the lower f-number, [3] the shortest and [4] the longest time, [5] and [6]
    // the further values, [9] the option word (byte 2 "not available" while fixed), [10] the
    // second flag.
    CBodyMenuValues BodyValues() const;
};

class CExposureWindow : public CToolWindow, public IExposureWindowLink {
public:
    static constexpr int kToolNumber = 8;
    // The hint's warning icon.
    static constexpr int kHintIconId = 171;
    enum : int {
        eShutterCombo = 1232,
        eApertureCombo = 1233,
        eIsoCombo = 1302,
        eModeCombo = 1303,
        eRefreshButton = 1235,
        eCustomWhiteButton = 1993,
        eControlCameraButton = 1999,
        eHintText = 1236,
        eHintIcon = 1270,
        eScale = 1259,
        eLongExposureField = 2242,
        eLongExposureLabel = 2243,
        eShutterLabel = 2244,
        eApertureLabel = 1672,
        eModeLabel = 1440,
        eCustomWhiteState = 1994,
    };

    CExposureWindow(CToolManager* toolManager, IPreviewViewLink* view);
    ~CExposureWindow() override;

    // The level and hint from the image data's statistics.
    void UpdateExposureLevel() override;

    // IExposureWindowLink
    int GetShutterValue() override;
    int GetApertureValue() override;
    float GetISOValue() override;
    void GetShutterList(std::vector<std::string>& list) override;
    void GetApertureList(std::vector<std::string>& list) override;
    void GetISOList(std::vector<std::string>& list) override;
    int SetShutterValue(int value) override;
    int SetApertureValue(int value) override;
    int SetISOValue(float iso) override;

    // CToolWindow
    bool OnInitDialog() override;
    void UpdateControls() override;
    // The refill of the refresh: each of the four combos is emptied under a selection guard,
    // gets a new menu helper for the current parameters and one item per helper entry; the
    // guard then selects the remembered item again (item 0 when it is no longer there).
    void RefillCombos(bool modeKnown);
    void InitControls() override {}
    void DefineLayout() override {}

    // The control handlers.
    void OnShutterChosen();
    void OnApertureChosen();
    void OnIsoChosen();
    void OnModeChosen();
    void OnControlCamera();
    void OnCustomWhite();
    void OnRefreshPreview();

    // The camera of the current device; null without one (tests give their own).
    virtual IExposureCamera* GetCamera();
    // Whether the camera preferences hold the values (a camera model is configured).
    virtual bool HasCameraPreferences() const;
    // True when the current device is a camera whose capture flow runs in camera mode: then a
    // refresh sends the shown values that differ from the stored ones.
    virtual bool IsCaptureFlowLive();
    // Runs the custom white dialog with the third button allowed or not.
    virtual int RunCustomWhiteDialog(bool resetEnabled);

    const SExposureMenuParameters& GetMenuParameters() const { return m_menuParameters; }
    CThemeComboBox* GetShutterCombo() const { return m_pShutter; }
    CThemeComboBox* GetApertureCombo() const { return m_pAperture; }
    CRationalMenuHelper* GetApertureMenu() override;
    CThemeComboBox* GetIsoCombo() const { return m_pIso; }
    CThemeComboBox* GetModeCombo() const { return m_pMode; }
    CExposureView* GetScale() const { return m_pScale; }
    QLabel* GetHintText() const { return m_pHint; }
    QLabel* GetHintIcon() const { return m_pHintIcon; }
    CXPStyleButtonST* GetControlCameraButton() const { return m_pControlCamera; }
    CXPStyleButtonST* GetCustomWhiteButton() const { return m_pCustomWhite; }
    QLabel* GetCustomWhiteState() const { return m_pCustomWhiteState; }

private:
    void BuildControls();
    bool UsesPreferences() const;
    float StoredISO() const;
    void StoreISO(float iso);
    int IsoItemOf(float iso) const;
    CImageDescription* Description() const;

    // The captions of the built-in tables: shutter, the body's shutter, aperture.
    std::vector<std::string> m_shutterCaptions;
    std::vector<std::string> m_bodyShutterCaptions;
    std::vector<std::string> m_apertureCaptions;
    CThemeComboBox* m_pShutter = nullptr;
    CThemeComboBox* m_pAperture = nullptr;
    CThemeComboBox* m_pIso = nullptr;
    CThemeComboBox* m_pMode = nullptr;
    CXPStyleButtonST* m_pRefresh = nullptr;
    CXPStyleButtonST* m_pCustomWhite = nullptr;
    CXPStyleButtonST* m_pControlCamera = nullptr;
    QLabel* m_pHint = nullptr;
    QLabel* m_pHintIcon = nullptr;
    // 1994: shown once a custom white balance is computed, disabled when one fails, hidden by
    // its reset.
    QLabel* m_pCustomWhiteState = nullptr;
    QWidget* m_pLongExposure = nullptr;
    QLabel* m_pLongExposureLabel = nullptr;
    bool m_bUpdating = false;
    CExposureView* m_pScale = nullptr;
    std::uint16_t m_nBodyTable = 0;
    std::unique_ptr<CExposureMenuHelper> m_pShutterMenu;
    std::unique_ptr<CApertureMenuHelper> m_pApertureMenu;
    std::unique_ptr<CISOMenuHelper> m_pIsoMenu;
    std::unique_ptr<CExposureModeMenuHelper> m_pModeMenu;
    // The menu parameters of the shutter, aperture and ISO helpers.
    SExposureMenuParameters m_menuParameters = SExposureMenuParameters::Defaults();
    // The camera adapter over the current device's camera.
    std::unique_ptr<IExposureCamera> m_pCameraAdapter;
    void* m_pAdaptedCamera = nullptr;
};
