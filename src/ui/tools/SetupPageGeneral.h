// CSetupPageGeneral: the first page of the setup sheet. It edits the output geometry and the
// capture settings (colour mode, film type, frame or capture type, resolution, zoom, resize
// level, rotation, mirror, descreen, adaptive light, enhanced shadow details and, for a
// camera, the ISO), and keeps the resolution and the zoom inside the limits of the current
// scan source, worked out on the sheet's scratch description.
#pragma once

#include "ui/tools/SetupPage.h"

class CScanner;

// The item data role of the resize-level list: 1 when the entry's level is available, else 0.
inline constexpr int kResizeLevelAvailableRole = Qt::UserRole;

class CSetupPageGeneral : public CSetupPage {
public:
    CSetupPageGeneral(CSetupPageScratch* scratch, const CSetupSheetContext& context);

    void SetFromRecord(CImageCorrection* correction, CImageDescription* description);
    void StoreToRecord(CImageDescription* description, CImageCorrection* correction);
    bool DoDataExchange(bool save) override;
    void OnInitDialog() override;
    void RememberValues() override;
    void CheckModified() override;

    // Mode table: combo index <-> correction Mode (the combo lists RGB, RGB 16 bit, grey,
    // grey 16 bit, line art, CMYK); index -1 gives Mode 0.
    static int ModeFromIndex(int index);
    static int IndexFromMode(int mode);

    // The handlers: the zoom and resolution edits losing the focus (and their spins), a new
    // zoom, the limit check after a resolution, frame or resize-level change, the frame or
    // capture-type, resize-level and colour-mode selections.
    void OnZoomCheck();
    void OnResolutionCheck();
    void ApplyZoom(int zoom);
    void CheckZoomLimit();
    void OnFrameSelected();
    void OnResizeLevelSelected();
    void OnModeSelected();
    // Each rotation entry shows the picture of its turn, mirrored when the mirror box is.
    void ShowRotationImages();

private:
    void SetUpControls(bool camera);
    void FillIsoCombo();
    void FillResizeLevelCombo();
    void UpdateResizeNote();
    CScanner* ActiveSource() const;
    CScanner* DeviceScanner() const;
    CImageDescription* Scratch() const;

    struct Values {
        int filmType = 0, rotation = 0, adaptiveLight = 0, descreen = 0;
        bool enhancedShadow = false, mirror = false;
        // The correction's optimize-black-and-white flag: no control, carried through.
        bool optimizeBlackWhite = true;
        int frameId = 0, modeIndex = 0, resolution = 0, zoom = 0, resizeLevel = 0, captureIndex = 0;
        float iso = 0.0f;
        bool operator==(const Values&) const = default;
    };
    Values m_values, m_old;
    int m_frameIndex = 0;
    bool m_bCamera = false;
    bool m_bInCheck = false;
    int m_previousCaptureIndex = 0;
};
