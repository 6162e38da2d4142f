// The application's windows as the kit sees them: the main window, the windows that are
// disabled while a modal dialog or box runs (main frame, preview window, open tool windows,
// which register themselves), the nesting scopes of the modal runner, and the hooks through
// which later windows (preview, splash screen, batch scan window) join in. Without a hook
// each operation does the neutral thing. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

// The application's main window (owner of helper windows, default of the menu searches).
void SetAppMainWindow(QWidget* window);
QWidget* GetAppMainWindow();
// A window's close-window command: the window closes once the message being handled is
// done (the close is posted), and the main window comes to the top.
void PostCloseAndRaiseMainWindow(QWidget* window);

// Windows that EnableAppWindows acts on. A destroyed window drops out by itself.
void RegisterAppWindow(QWidget* window);
void UnregisterAppWindow(QWidget* window);
// The registered windows, the most recently activated first (windows never activated follow
// in the order they were registered): the z-order walks of the program go through it.
std::vector<QWidget*> GetAppWindowsByActivation();
// Enables or disables the application's windows: those the application names through its
// enabler while it has one installed, else every registered window.
void EnableAppWindows(bool enable);
void SetAppWindowsEnabler(std::function<void(bool enable)> enabler);
// One nesting count for everything that disables the application while it runs (modal
// dialogs, boxes, the progress window): the windows go off with the first push and come
// back with the last pop, so an inner box never re-enables them under an outer dialog.
void PushDisableAppWindows();
void PopDisableAppWindows();
int GetDisableAppWindowsDepth();

// Disables the application windows while it lives (when an application object exists)
// and counts its nesting; the windows come back when the last scope ends.
class CEnableWindows {
public:
    CEnableWindows();
    ~CEnableWindows();
    CEnableWindows(const CEnableWindows&) = delete;
    CEnableWindows& operator=(const CEnableWindows&) = delete;
    static int GetNesting();

private:
    bool m_counted = false;
};

// The delete-pending flag of SafeDestroyWindow (ModalDialog.h), true at rest: a window
// object that deletes itself while its window is destroyed clears it in its destructor, so
// that SafeDestroyWindow does not delete it a second time.
void SetWindowDeletePending(bool pending);
bool IsWindowDeletePending();

// Suppresses the preview's ghost-rectangle cursor while it lives. When the last scope ends
// and its delay is not -1, the restart hook restarts the cursor timer after that delay.
class CDelayGhostRectCursor {
public:
    explicit CDelayGhostRectCursor(int delay);
    ~CDelayGhostRectCursor();
    CDelayGhostRectCursor(const CDelayGhostRectCursor&) = delete;
    CDelayGhostRectCursor& operator=(const CDelayGhostRectCursor&) = delete;
    static int GetNesting();
    static bool IsSuppressed() { return GetNesting() > 0; }
    // The modal-closed mark: set when the last hold ends without a restart delay (the
    // modal-dialog wrapper's); the preview's next paint consumes it.
    static bool IsModalClosed();
    // Forgets the mark and any hold still counted.
    static void ResetState();

private:
    int m_delay;
};
void SetGhostRectRestartHook(std::function<void(int delay)> hook);

// Clears the pick tool's drag ghost of the preview; false when there is no preview.
bool ClearPreviewDragGhost();
void SetClearPreviewDragGhostHook(std::function<bool()> hook);

// The after-modal flag: set when a dialog of the detail window closed, so that the preview's
// mouse state from before the dialog can be reset before the next pick.
void SetAfterModal(bool afterModal);
bool IsAfterModal();
// Clears the after-modal flag and, unless the application is closing, stops the preview's
// pending pick timer and clears its pick flags (through the hook the preview side sets).
void ResetPreviewAfterModal();
void SetResetPreviewAfterModalHook(std::function<void()> hook);

// Closes the start-up splash window; true when it was open.
bool CloseSplashWindow();
void SetCloseSplashWindowHook(std::function<bool()> hook);
// Hides the start-up splash window when it exists; true when it existed.
bool HideSplashWindow();
void SetHideSplashWindowHook(std::function<bool()> hook);

// The standard progress callback: mirrors a progress position into the batch scan window
// when the application has one.
void ForwardProgressToBatchWindow(std::int32_t position, std::int32_t minimum, std::int32_t maximum);
void SetBatchProgressHook(std::function<void(std::int32_t, std::int32_t, std::int32_t)> hook);
