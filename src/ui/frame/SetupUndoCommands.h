// The undo commands the preview records for setup changes made in it: CChangedSetupCommand,
// a plain snapshot of the setup, and CCameraNeutralCommand, the white balance picked on a
// camera image, which puts back the colour temperature, tint and camera gains of before when
// undone. CreateSetupUndoCommand picks between the two by kind.
//
// The neutral command reaches the preview window, the current image, the preferences and the
// camera through ICameraNeutralHost, which the preview registers for the process.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/frame/UndoCommand.h"

class CImageCorrection;
class CImageDescription;

class ICameraNeutralHost {
public:
    virtual ~ICameraNeutralHost() = default;
    // The main frame and its preview window exist, the application is not closing and the
    // preview window's current device has a camera.
    virtual bool CanNeutralize() = 0;
    // The current correction record (null without one).
    virtual CImageCorrection* GetCorrection() = 0;
    // The capture flow applied camera gains to the current image; the Alt key is down.
    virtual bool AreGainsApplied() { return true; }
    virtual bool IsAltKeyDown() { return false; }
    // The three neutral gains stored in the current raw file; false without them.
    virtual bool GetCurrentFileNeutral(float gains[3]) { return (void)gains, false; }
    // The preview window sets the camera's gains and reports those it replaced.
    virtual void SetCameraGain(const float gains[3], float previous[3]) { (void)gains, (void)previous; }
    // The capture flow's colour-temperature converter: its existence and its conversion.
    virtual bool HasColorTempConverter() { return false; }
    virtual void GainsToColorTemp(const double gains[3], std::int32_t& kelvin, double& tint) {
        (void)gains, (void)kelvin, (void)tint;
    }
    // The average colour of the square of the radius around a point of the preview image
    // (fractions of its width and height); false without an image.
    virtual bool SamplePreview(double x, double y, int radius, std::uint16_t rgb[3]) {
        (void)x, (void)y, (void)radius, (void)rgb;
        return false;
    }
    virtual void RefreshColorTempPanel() {}
    // The preferences' camera gains, and the camera's neutral.
    virtual void GetPreferenceGains(float gains[3]) { gains[0] = gains[1] = gains[2] = 1.0f; }
    virtual void SetPreferenceGains(const float gains[3]) { (void)gains; }
    virtual void SetCameraNeutral(const float gains[3]) { (void)gains; }
    // The preview window's setup controls (all windows).
    virtual void UpdateSetupControls() {}
    // A new rendering of the preview that records no setup change.
    virtual void RequestUnrecordedUpdate() {}
    // The preview's pending-update mark goes to 1 when it is 0.
    virtual void RaisePendingUpdate() {}
};

// The process's host of the neutral commands (null: every neutral command fails).
void SetCameraNeutralHost(ICameraNeutralHost* host);
ICameraNeutralHost* GetCameraNeutralHost();

// A setup change recorded after the fact: its snapshot is its whole meaning.
class CChangedSetupCommand : public CUndoCommand {
public:
    using CUndoCommand::CUndoCommand;
    bool DoIt() override { return true; }
    bool Undo() override { return true; }
};

class CCameraNeutralCommand : public CUndoCommand {
public:
    CCameraNeutralCommand(CImageCorrection* correction, CImageDescription* description, int setupIndex);
    ~CCameraNeutralCommand() override;

    // All three previous gains are 0 or more.
    bool CanUndo() const override;
    // The previous gains become -1: the command refuses to run.
    void Invalidate() override;
    // The neutral fields back to their defaults and the enabled flag off; the state id,
    // kind, setup index and snapshot stay.
    void Reset() override;
    bool DoIt() override;
    bool Undo() override;
    // Reset, then the enabled flag, kind, setup index and every neutral field of the other
    // command; the snapshot stays this command's own.
    virtual void CopyNeutralFrom(const CCameraNeutralCommand& other);
    // Stores the values; the colour temperature and tint before come from the current
    // correction.
    void SetNeutralValues(double pointX, double pointY, float gainRed, float gainGreen, float gainBlue,
                          float multiplierRed, float multiplierGreen, float multiplierBlue, bool cameraFlag);
    // Copies this command's values into another (used by the preview's Assign of the two
    // entries of one pick).
    void Assign(const CCameraNeutralCommand& other) { CopyNeutralFrom(other); }
    // Stores whether the Alt key was held and the camera's body code when the values were
    // given; nothing reads them back here, they travel with the neutral values.
    void SetPickContext(bool altKey, std::uint16_t cameraValue) {
        m_bAltKey = altKey;
        m_nCameraValue = cameraValue;
    }

    double m_dTintBefore = 0.0;
    double m_dPointX = -1.0;
    double m_dPointY = -1.0;
    // Previous gain and multiplier of red, green and blue, interleaved.
    float m_fPrevGainRed = -1.0f;
    float m_fMultRed = -1.0f;
    float m_fPrevGainGreen = -1.0f;
    float m_fMultGreen = -1.0f;
    float m_fPrevGainBlue = -1.0f;
    float m_fMultBlue = -1.0f;
    bool m_bCameraFlag = false;
    std::int32_t m_nColorTempBefore = 0;
    bool m_bAltKey = false;
    std::uint16_t m_nCameraValue = 0;

private:
    void ResetNeutral();
};

// Kinds 2, 3 and 4 make a changed-setup command of that kind, any other a neutral command
// (kind 1). Null when memory runs out.
std::unique_ptr<CUndoCommand> CreateSetupUndoCommand(int kind, CImageCorrection* correction,
                                                     CImageDescription* description, int setupIndex);
