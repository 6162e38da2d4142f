// What the application asks of particular tool windows beyond CToolWindow, as small
// interfaces the windows of their own subsystems implement: the detail window's pick tool,
// the batch scan window's setup menu, the histogram window's histograms, the texture and
// colour info windows' source and colour mode, the custom frame
// window's frames, the scan-to-file window's show routine, the live video window and its
// detail window, the remote control server dialog and the exposure window's capture values.
#pragma once

#include <string>
#include <vector>

class CRationalMenuHelper;
class QWidget;

class IDetailWindowLink {
public:
    virtual ~IDetailWindowLink() = default;
    virtual void ActivatePickTool() = 0;
    virtual void DeactivatePickTool() = 0;
    // The idle check of the preview pick: true while a pick is in progress.
    virtual bool IsPickInProgress() { return false; }
    // With views shown: the last one becomes the selected view and is repainted.
    virtual void SelectLastView() {}
    // Brings the number of views shown to the number the settings ask for.
    virtual void SyncViewCount() {}
    // The capture flow's current file changed: every view updates its feedback directly on
    // this thread (UpdateFeedbackAll with the arguments), the views' feedback threads
    // suspended for the time.
    virtual void UpdateFeedbackAllSuspended(int item, int a, int b) {
        (void)item;
        (void)a;
        (void)b;
    }
};

class IBatchScanWindowLink {
public:
    virtual ~IBatchScanWindowLink() = default;
    virtual void RefreshSetupMenu() = 0;
    // The device or its mode changed: the feeder controls follow it.
    virtual void UpdateButtons() {}
};

class IHistogramWindowLink {
public:
    virtual ~IHistogramWindowLink() = default;
    virtual void UpdateHistograms() = 0;
    // Takes the current record's channel levels as the ones the master levels scale from.
    virtual void SaveChannelLevels() {}
    // Aligns the master levels with the channel levels of the current record.
    virtual void SyncMasterLevels(bool masterChanged) { (void)masterChanged; }
    // The source became a camera back (or a scanner): the window's camera or scanner form.
    virtual void SetCameraMode(bool camera) { (void)camera; }
    // Another file is shown: the four shadow fields read 0 until the levels are shown again.
    virtual void ResetShadowFields() {}
    // The pick button follows the preview's active tool.
    virtual void SyncToolButton() {}
};

// The texture window: its detail views take a new development; its colour noise row is
// offered for camera sources.
class ITextureWindowLink {
public:
    virtual ~ITextureWindowLink() = default;
    virtual void RefreshDetailViews() = 0;
    virtual void SetColorNoiseEnabled(bool enable) = 0;
};

// The colour info window's rows: compact for a scanner source, and the correction's colour
// mode (the points' readings refreshed, or the rows switched to the mode).
class IColorInfoWindowLink {
public:
    virtual ~IColorInfoWindowLink() = default;
    virtual void SetCompactReadouts(bool compact) = 0;
    virtual void RefreshForColorMode(int mode) = 0;
    virtual void SetColorMode(int mode, bool redraw) = 0;
};

class ICustomFrameWindowLink {
public:
    virtual ~ICustomFrameWindowLink() = default;
    // Applies the window's frames to the image data's SCSI scanner and refreshes the window.
    virtual void ApplyFramesToScanner() = 0;
    // Binds the window to the image data's SCSI scanner (its film holder) and refreshes it,
    // without showing it: the application does so when it has made the window.
    virtual void SetHolder() {}
    // The preview window chose the frame: the list's selection is cleared and the frame's line
    // selected.
    virtual void ShowChosenFrame(int frameId) { (void)frameId; }
    // The preview window follows another device: the window is hidden and its item leaves the
    // main menu.
    virtual void HideWithMenuItem() {}
    // The preview window's device or frame set-up changed: the list is refilled for the
    // device's scanner and the frame selected in it.
    virtual void RefreshForFrame(int frameId) { (void)frameId; }
};

class IScanToFileWindowLink {
public:
    virtual ~IScanToFileWindowLink() = default;
    // Enables it, shows or restores it, refreshes it when asked and brings it to the
    // foreground.
    virtual void ShowScanRuvoWindow(bool refresh) = 0;
    // Re-reads the device and its preference set, the setup lists among them.
    virtual void Refresh() = 0;
    // The resolution its set gives the scan (0 without an open scanner).
    virtual double GetEffectiveResolution() { return 0.0; }
};

class ILiveVideoWindowLink {
public:
    virtual ~ILiveVideoWindowLink() = default;
    // Sets up the exposure menu and values from the current camera and image description.
    virtual void SetUpExposure() = 0;
    virtual void CloseLiveVideo() = 0;
    virtual void StartLiveVideo() = 0;
    // The idle round's frame pull while the window is visible and active; true.
    virtual bool UpdateLiveVideo() { return true; }
    // A file dropped on the preview as its overlay becomes the live video view's overlay too;
    // false when the window has no view or the file cannot be read.
    virtual bool LoadViewOverlay(const std::u16string& path) { return (void)path, false; }
};

// The live video detail window's idle round (instead of the live video window's).
class ILiveVideoDetailLink {
public:
    virtual ~ILiveVideoDetailLink() = default;
    virtual bool OnIdleUpdate() = 0;
};

// The remote control server dialog (created on first use by its subsystem).
class IRemoteControlDialogLink {
public:
    virtual ~IRemoteControlDialogLink() = default;
    virtual QWidget* GetWindow() = 0;
    virtual void StopServer() = 0;
    // Writes the dialog's settings (its place and show state among them).
    virtual void SaveSettings() {}
};

// The open-window switcher of Ctrl+Tab (made on first use by the service windows).
class IWindowSwitcherLink {
public:
    virtual ~IWindowSwitcherLink() = default;
    virtual QWidget* GetWindow() = 0;
    // Moves the selection to the next row (row 0 after the last).
    virtual void SelectNextRow() = 0;
};

// The exposure window: its exposure level, and the capture values of its combos as the
// remote control reads and sets them (a setter answers 0 on success).
class IExposureWindowLink {
public:
    virtual ~IExposureWindowLink() = default;
    virtual void UpdateExposureLevel() = 0;
    virtual int GetShutterValue() = 0;
    virtual int GetApertureValue() = 0;
    virtual float GetISOValue() = 0;
    // "%u!%s" of value and text per item (the ISO list: the values).
    virtual void GetShutterList(std::vector<std::string>& list) = 0;
    virtual void GetApertureList(std::vector<std::string>& list) = 0;
    virtual void GetISOList(std::vector<std::string>& list) = 0;
    virtual int SetShutterValue(int value) = 0;
    virtual int SetApertureValue(int value) = 0;
    virtual int SetISOValue(float iso) = 0;
    // The aperture menu of the last refresh (null before the first); the live video window
    // builds its lens menu from it.
    virtual CRationalMenuHelper* GetApertureMenu() { return nullptr; }
};
