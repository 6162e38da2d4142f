// The preview window as the white-balance commands' neighbour of the preview: the camera
// test, the capture flow's file neutral and colour-temperature conversion, the camera gains
// and neutral, the preferences' gains and the window's setup controls.
#pragma once

#include <QObject>

#include "ui/frame/SetupUndoCommands.h"

class CPreviewWindow;

// Owned by the window (a child object), so it goes with it.
class CPreviewWindowNeutralHost : public QObject, public ICameraNeutralHost {
public:
    explicit CPreviewWindowNeutralHost(CPreviewWindow* window);

    bool CanNeutralize() override;
    CImageCorrection* GetCorrection() override;
    bool AreGainsApplied() override;
    bool GetCurrentFileNeutral(float gains[3]) override;
    void SetCameraGain(const float gains[3], float previous[3]) override;
    bool HasColorTempConverter() override;
    void GainsToColorTemp(const double gains[3], std::int32_t& kelvin, double& tint) override;
    void GetPreferenceGains(float gains[3]) override;
    void SetPreferenceGains(const float gains[3]) override;
    void SetCameraNeutral(const float gains[3]) override;
    void UpdateSetupControls() override;

private:
    CPreviewWindow* m_pWindow;
};
