// What the reload tools, the setup change commands and the colour temperature panel reach of
// the application: the preview window and view, the current image data, the refresh of the
// correction tool windows, the global setup store, the preferences and two application
// commands. The application answers by default; tests install a host of their own.
#pragma once

class CImageData;
class CPreferences;
class CSetupHandlerPart;
class IPreviewViewLink;
class IPreviewWindowLink;

class ICorrectionHost {
public:
    virtual ~ICorrectionHost() = default;
    // Null when there is none.
    virtual IPreviewWindowLink* GetPreviewWindow() = 0;
    virtual IPreviewViewLink* GetPreviewView() = 0;
    virtual CImageData* GetImageData() = 0;
    // Refreshes the correction tool windows of the mask ('?' all of them).
    virtual void UpdateCorrectionWindows(int mask) = 0;
    // The global setup store; null before start-up made it.
    virtual CSetupHandlerPart* GetSetupHandler() = 0;
    // The preferences holding the white-balance presets; null when not loaded.
    virtual CPreferences* GetPreferences() = 0;
    // Shows or hides the exposure tool window.
    virtual void ToggleExposureWindow() = 0;
    // Makes preview tool `index` the active tool.
    virtual void SelectPreviewTool(int index) = 0;
    // The histogram window's pick button follows the active preview tool.
    virtual void SyncHistogramPickButton() {}
    // The message catalogue is loaded (preset stores need its part names).
    virtual bool HasMessageCatalogue() = 0;
};

// The installed host, else the application's.
ICorrectionHost* GetCorrectionHost();
// Installs a host (null: the application's again); not owned.
void SetCorrectionHost(ICorrectionHost* host);

// Mask of every correction tool window.
inline constexpr int kAllCorrectionWindows = '?';
