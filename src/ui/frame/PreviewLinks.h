// What the tool windows need of the preview and its neighbours, as small interfaces: the
// preview view (its back-pointer to the preview window, redraw requests, the undo list), the
// preview window (toggle buttons of the tool windows, the messages tool windows post and
// send it, the current device) and the reload-tools panels. The preview, preview window and
// service windows implement them; until those exist the application runs without them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QPointer>

class CToolWindow;
class CUndoCommand;
struct CKeyMessage;
class QObject;
class QWidget;

// Window messages between the tool windows and the preview window.
inline constexpr unsigned kWmKeyDown = 0x0100;
inline constexpr unsigned kWmSysKeyDown = 0x0104;
inline constexpr unsigned kWmExitSizeMove = 0x0232;
inline constexpr unsigned kPreviewAltKey1Message = 8937;
inline constexpr unsigned kPreviewAltKey2Message = 8938;
inline constexpr unsigned kCloseAllToolWindowsMessage = 30338;
inline constexpr unsigned kRunUndoCommandMessage = 30324;
inline constexpr unsigned kRunUndoCommandMessage2 = 30325;
inline constexpr unsigned kRunControlHandlerMessage = 30339;

// The preview window's capture flow, as far as the exit asks it about its task list.
class ICaptureFlowLink {
public:
    virtual ~ICaptureFlowLink() = default;
    // True when a task of the list waits or runs.
    virtual bool HasPendingOrRunningTasks() = 0;
    // Marks the task list as refused (the user kept the tasks when asked to quit).
    virtual void RefuseTasks() = 0;
    // Cancels the waiting tasks and stops the running ones.
    virtual void CancelAndStopTasks() = 0;
    // True while the capture state wants the idle work every 50 ms instead of every 250 ms.
    virtual bool WantsFastUpdates() { return false; }
};

class IPreviewWindowLink {
public:
    virtual ~IPreviewWindowLink() = default;
    // The window itself (null when it is gone).
    virtual QWidget* GetWindow() = 0;
    // Queues a message for the window.
    virtual void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Handles a message at once and answers it.
    virtual std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // The check state of the toggle button of the tool index (0 to 9 and 11; the others have
    // no button), changed only when it differs; nothing while the application is quitting.
    virtual void SetToolButtonCheck(int toolIndex, bool check) = 0;
    // The device type of the current device (1 a camera back), -1 without a current device.
    virtual int GetCurrentDeviceType() = 0;
    // What the exit asks of the window: a calibration or a preview scan in progress, its
    // full-screen presentation, its capture flow (null without one) and its timers.
    virtual bool IsCalibrationRunning() { return false; }
    virtual bool IsPreviewScanning() { return false; }
    virtual void EndFullScreen() {}
    virtual ICaptureFlowLink* GetCaptureFlow() { return nullptr; }
    virtual void StartTimer(int id, int milliseconds) { (void)id, (void)milliseconds; }
    virtual void StopTimer(int id) { (void)id; }
    // True in camera mode (a camera back is the current device's kind), false in scan mode.
    virtual bool IsCameraMode() { return false; }
    // The window's state word (busy bits 0x10000, 0x800000, 0x20000000).
    virtual std::uint32_t GetStateWord() { return 0; }

    // --- Keys, idle work and state bits of the application ---
    virtual void SetStateWord(std::uint32_t word) { (void)word; }
    // The window's own key handling; true when it took the key.
    virtual bool PreTranslateMessage(CKeyMessage& message) {
        (void)message;
        return false;
    }
    // Shows how many letters of a typed code have come; the clear ends that display.
    virtual void ShowTypedCodeLetters(int count) { (void)count; }
    virtual void ClearTypedCodeDisplay() {}
    // True while the window searches for devices.
    virtual bool IsDeviceSearchRunning() { return false; }
    // The idle updates of the window (for the card browser too when it exists), its
    // mouse-release handling and the debug settings window's.
    virtual void OnIdleUpdates(bool withCardBrowser) { (void)withCardBrowser; }
    // One timed idle step: a pending render step, a full preview that became ready, and the
    // window's mode when `updateMode`.
    virtual void OnIdleTick(bool updateMode) { (void)updateMode; }
};

class IPreviewViewLink {
public:
    virtual ~IPreviewViewLink() = default;
    // The object whose end ends the link (the view's widget): whoever keeps the link drops
    // it then. Null for a link that lives as long as its users.
    virtual QObject* GetLinkObject() = 0;
    // The preview window the view belongs to, null when none.
    virtual IPreviewWindowLink* GetPreviewWindow() = 0;
    // Asks for a redraw of the kind.
    virtual void RequestUpdate(int kind, int flags) = 0;
    // Records an executed command in the view's undo list, which takes it.
    virtual void AddSetupState(std::unique_ptr<CUndoCommand> command) = 0;
    virtual bool IsFullScreen() = 0;

    // --- Keys and idle work of the application ---
    // The view's own key handling; true when it took the key.
    virtual bool PreTranslateMessage(CKeyMessage& message) {
        (void)message;
        return false;
    }
    // True while the view renders the preview.
    virtual bool IsRendering() { return false; }
    // Forgets a drag that waited for the mouse buttons to come up.
    virtual void DropPendingDrag() {}
};

// A reload-tools panel of a tool window: its refresh rebuilds the presets menu. A panel
// that goes leaves the windows it was registered with.
class IReloadToolsPanel {
public:
    IReloadToolsPanel() = default;
    IReloadToolsPanel(const IReloadToolsPanel&) = delete;
    IReloadToolsPanel& operator=(const IReloadToolsPanel&) = delete;
    virtual ~IReloadToolsPanel();
    virtual void RefreshPresetsMenu() = 0;

private:
    friend class CToolWindow;
    std::vector<QPointer<CToolWindow>> m_windows;
};

// A link to the preview view that notices the end of its link object.
class CGuardedViewLink {
public:
    CGuardedViewLink() = default;
    explicit CGuardedViewLink(IPreviewViewLink* view) { Set(view); }
    void Set(IPreviewViewLink* view) {
        m_view = view;
        m_object = view ? view->GetLinkObject() : nullptr;
        m_guarded = m_object != nullptr;
    }
    // The view, null when there is none or its link object has gone.
    IPreviewViewLink* Get() const { return m_guarded && !m_object ? nullptr : m_view; }

private:
    IPreviewViewLink* m_view = nullptr;
    QPointer<QObject> m_object;
    bool m_guarded = false;
};
