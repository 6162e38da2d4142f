// CDlgScsiDbg: the logic of the small modeless SCSI debug window: four text fields (ids 1085,
// 1084, 1083 and 1082, the last the status line) that show the raw command codes reaching it. It
// sends no device commands. The window itself belongs to the user interface, which implements
// IScsiDebugWindow; the main frame's command toggles it through ToggleScsiDebugDialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ControlText.h"

inline constexpr int kScsiDebugTemplateId = 146;
inline constexpr int kScsiDebugStatusLineId = 1082;

class CDlgScsiDbg;

class IScsiDebugWindow : public IControlTextWindow {
public:
    // The dialog whose OnCommand and OnCmdMsg see the commands that reach the window.
    virtual void AttachDialog(CDlgScsiDbg* dialog) { (void)dialog; }
    virtual bool IsVisible() = 0;
    virtual void Show(bool show) = 0;
    virtual void Enable(bool enable) = 0;
    virtual void SetCaption(const std::u16string& caption) = 0;
};

class CDlgScsiDbg {
public:
    explicit CDlgScsiDbg(IScsiDebugWindow* window) : fWindow(window) {}

    // Both 0: the status line shows "W: 0, L: 0". Returns whether the command was shown.
    bool OnCommand(std::uintptr_t wParam, std::intptr_t lParam);
    // Command id 100: the status line shows "nCode: <code>".
    bool OnCmdMsg(unsigned id, int code);
    IScsiDebugWindow* GetWindow() const { return fWindow; }

private:
    IScsiDebugWindow* fWindow;
};

// The main frame's command: creates the dialog on first use (caption "Opt: 0"), then hides it when
// visible and shows and enables it otherwise. `create` makes the window (none: creation failed,
// which shows "CApp::OnTestScsiDbg failed"). Returns the dialog.
using ScsiDebugWindowFactory = IScsiDebugWindow* (*)(void* context);
CDlgScsiDbg* ToggleScsiDebugDialog(std::unique_ptr<CDlgScsiDbg>& dialog, ScsiDebugWindowFactory create,
                                   void* context);
