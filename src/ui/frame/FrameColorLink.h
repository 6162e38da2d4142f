// What the main frame's colour handling asks of the application's colour manager and of the
// setup sheet while it is open: the monitor check after a move, the reaction to changed
// colour settings and the refresh of the sheet's colour management page.
#pragma once

class IFrameColorLink {
public:
    virtual ~IFrameColorLink() = default;
    // The application has a colour manager of the system's colour management.
    virtual bool HasColorManager() = 0;
    virtual void ResetProfileCache(bool mode) = 0;
    // The monitor nearest the main window differs from the one the manager cached.
    virtual bool HasMonitorChanged() = 0;
    // The manager's display profile is a valid input profile; its output-profile check (0 fine).
    virtual bool IsDisplayProfileValid() = 0;
    virtual int CheckOutputProfiles() = 0;
    // Sets both profile-changed flags. The two reports consume them: the changed device
    // profile (the manager's input side is rebuilt for the new device when it changed) and
    // the changed profiles.
    virtual void SetProfilesChanged() = 0;
    virtual bool HasDeviceProfileChanged() = 0;
    virtual bool HasMonitorProfileChanged() = 0;
};

// The setup sheet while the Setup command runs it.
class ISetupSheetLink {
public:
    virtual ~ISetupSheetLink() = default;
    // The active page's index (6 the colour management page).
    virtual int GetActivePage() = 0;
    // The colour management page: its window exists; refreshed now; a pending refresh mark;
    // the refresh message (30318) posted to the page (or to no window before it has one).
    virtual bool HasICMPageWindow() = 0;
    virtual void RefreshICMPage() = 0;
    virtual void MarkICMPageRefreshPending() = 0;
    virtual void PostICMPageRefresh() = 0;
    // The description page takes the current image description and correction record;
    // false when the current image data lacks them.
    virtual bool RefreshDescriptionPage() = 0;
    // Brings the sheet to the top and to the foreground.
    virtual void Raise() = 0;
};

inline constexpr int kSetupSheetICMPage = 6;
inline constexpr unsigned kICMPageRefreshMessage = 30318;

// The link over the application's colour manager that the frame uses unless one is set.
IFrameColorLink& GetAppColorLink();
