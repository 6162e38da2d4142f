// CToolWindow: the modeless dialog from which every tool window derives (a Qt tool window).
// On top of the dialog it links to the preview (the tool manager, the preview view and,
// through the view, the preview window whose toggle button shows whether the window is
// open), lays its controls out when it is resized and keeps a 12 x 12 size grip in its
// lower right corner, routes keys (accelerator table 111, Enter to the next control in text
// fields, preview keys to the preview window), carries a tool tip control, runs undo
// commands and bound control handlers posted to it, hides on close (with Alt: every tool
// window closes), and can hide temporarily or become translucent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolTip.h"

class CBorderlessStatusBar;
class CControlLayout;
class CToolManager;
class CUndoCommand;

// ShowWindow commands.
inline constexpr int kSwHide = 0;
inline constexpr int kSwShowNormal = 1;
inline constexpr int kSwShowMinimized = 2;
inline constexpr int kSwMaximize = 3;
inline constexpr int kSwShowNoActivate = 4;
inline constexpr int kSwShow = 5;
inline constexpr int kSwMinimize = 6;
inline constexpr int kSwRestore = 9;

// Virtual-key codes of the keys the tool windows route.
enum EVirtualKey : unsigned {
    eVkTab = 0x09,
    eVkReturn = 0x0D,
    eVkShift = 0x10,
    eVkInsert = 0x2D,
    eVkNumpad0 = 0x60,
    eVkAdd = 0x6B,
    eVkSubtract = 0x6D,
    eVkF4 = 0x73,
    eVkF5 = 0x74,
    eVkF6 = 0x75,
    eVkF7 = 0x76,
    eVkF8 = 0x77,
    eVkF9 = 0x78,
    eVkF11 = 0x7A,
    eVkOemPlus = 0xBB,
    eVkOemMinus = 0xBD,
};

// A key message as the routing sees it: WM_KEYDOWN or WM_SYSKEYDOWN with the key code.
struct CKeyMessage {
    unsigned m_message = 0;
    unsigned m_key = 0;
    std::intptr_t m_lParam = 0;
    bool m_shift = false;
};

// The virtual-key code of a Qt key (keypad keys by the modifier); 0 for none.
unsigned VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);

// The size grip's id is the first from this one that no child uses.
inline constexpr int kFirstSizeGripId = 6666;
// The small window icon of the tool windows.
inline constexpr int kToolWindowIcon = 110;

class CToolWindow : public QDialog {
public:
    using ControlHandler = std::function<void()>;

    // A tool window proper.
    CToolWindow(CToolManager* toolManager, IPreviewViewLink* view, int toolIndex);
    // A dialog-like tool window of a template and parent: no manager, view or tool index.
    CToolWindow(int templateId, QWidget* parent);
    ~CToolWindow() override;

    // Creates the window of the template with the parent and runs OnInitDialog; false when
    // that failed.
    bool Create(int templateId, QWidget* parent);
    int GetTemplateId() const { return m_nTemplateId; }

    CToolManager* GetToolManager() const { return m_pToolManager; }
    // The preview view; null when there is none or it has gone.
    IPreviewViewLink* GetView() const;
    // The view's preview window, null when there is none.
    IPreviewWindowLink* GetPreviewWindow() const;
    int GetToolIndex() const { return m_nToolIndex; }
    void SetLinks(CToolManager* toolManager, IPreviewViewLink* view, int toolIndex);

    bool BindControlHandler(int controlId, ControlHandler handler);
    bool UnbindControlHandler(int controlId);
    void RegisterReloadTools(IReloadToolsPanel* panel);
    void UnregisterReloadTools(IReloadToolsPanel* panel);

    bool HasSizeGrip() const;
    // The grip's rectangle in its own coordinates; empty without grip.
    QRect GetStatusBarRect() const;
    // Mode 1 (grip wanted) or 0; whether the previous mode asked for a grip.
    bool SetSizeGripMode(bool on);
    CBorderlessStatusBar* GetSizeGrip() const;
    // Whether the window's frame can be resized (the template's thick frame).
    void SetResizableFrame(bool resizable) { m_bResizable = resizable; }
    bool HasResizableFrame() const { return m_bResizable; }
    CControlLayout* GetLayout() const { return m_pLayout.get(); }
    CControlLayout* GetGripLayout() const { return m_pGripLayout.get(); }
    CMyToolTipCtrl& GetToolTip() { return m_ToolTip; }

    bool IsClosing() const { return m_bClosing; }
    bool IsTranslucent() const { return m_bTranslucent; }
    bool IsHiddenTemporarily() const { return m_bHiddenTemporarily; }
    void SetAllowTranslucency(bool allow) { m_bAllowTranslucency = allow; }
    void SetCloseAllWithAlt(bool on) { m_bCloseAllWithAlt = on; }
    bool GetCloseAllWithAlt() const { return m_bCloseAllWithAlt; }

    // --- The virtual operations ---
    virtual bool OnInitDialog();
    // Refreshes every registered reload-tools panel.
    virtual void UpdateControls();
    // Unless quitting: asks the view for a redraw of the kind.
    virtual void UpdatePreview(int kind);
    // Closes the splash window, then shows the window the given way.
    virtual void Show(int nCmdShow);
    // The bottom edge moves to the control's bottom (open) or top (closed); the button, when
    // given, shows the state.
    virtual void Disclose(bool open, int controlId, int buttonId);
    virtual void HideTemporarily();
    virtual void RestoreHidden();
    virtual bool IsTextFocused();
    // Keys of the preview: true when the key went to the preview window.
    virtual bool HandleViewKey(CKeyMessage& message);
    virtual bool CreateLayouts();
    virtual void InitControls();
    virtual void DefineLayout();
    virtual void ApplyLayout(bool repaint);
    virtual bool IsTextControl(int controlId, bool* stop);
    // Runs the command (the window owns it) and records it in the view's undo list, which
    // takes it; a command nobody takes is deleted.
    virtual std::intptr_t DoCommand(unsigned message, std::unique_ptr<CUndoCommand> command, std::intptr_t lParam);
    virtual std::intptr_t CallControlHandler(unsigned message, int controlId, std::intptr_t lParam);
    // A registered reload-tools panel switched its section on or off (message 30325); the
    // correction tool windows set the section's Apply flag. Nothing here.
    virtual void OnReloadToolsState(IReloadToolsPanel* panel, bool state) { (void)panel, (void)state; }

    // The key routing before the dialog sees the key; true when it was used up.
    virtual bool PreTranslateMessage(CKeyMessage& message);
    // The window's private messages (30324, 30325, 30339, WM_EXITSIZEMOVE); others answer 0
    // and set `handled` false.
    virtual std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled);

    // The window's commands: Cancel (2) hides it, Exit (57665) goes to the main window.
    bool OnCommand(int command);
    void OnClose();
    void OnSize(int sizeType, int width, int height);
    void SetTranslucent(bool on);
    // The size type of the window now: 0 restored, 1 minimised, 2 maximised.
    int GetSizeType() const;
    // Starts the system's frame resize from the lower right corner (a grip press).
    virtual void StartGripResize();
    // Whether the primary mouse button is down now (the button swap honoured).
    virtual bool IsPrimaryButtonDown() const;

    // The text-control ids that the scan collected.
    const std::vector<int>& GetTextControlIds() const { return m_TextControlIds; }
    bool IsTextControlId(int controlId) const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Whether the object lies in a window of its own below this one (a dialog it opened).
    bool IsInOwnedWindow(QObject* watched) const;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void reject() override;

    void EnsureSizeGrip();
    bool CreateSizeGrip();
    void ScanTextControls();
    void EnterToTab(CKeyMessage& message);
    void WatchChildren(QObject* parent);
    void PostToPreview(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    bool m_bAllowTranslucency = false;
    CToolManager* m_pToolManager = nullptr;
    CGuardedViewLink m_pView;
    int m_nToolIndex = -1;
    bool m_bHiddenTemporarily = false;
    int m_nGripMode = -1;
    int m_nLastSizeType = 0;
    std::map<int, ControlHandler> m_ControlHandlers;
    std::unique_ptr<CControlLayout> m_pLayout;
    std::unique_ptr<CControlLayout> m_pGripLayout;
    CMyToolTipCtrl m_ToolTip;
    std::vector<IReloadToolsPanel*> m_ReloadTools;
    bool m_bClosing = false;
    bool m_bLayoutAllChildren = false;
    bool m_bAllControlsAreText = true;
    bool m_bCaptionPressed = false;
    std::vector<int> m_TextControlIds;
    QPointer<CBorderlessStatusBar> m_SizeGrip;
    bool m_bTranslucent = false;
    bool m_bCloseAllWithAlt = true;

private:
    void Construct();

    int m_nTemplateId = 0;
    bool m_bResizable = false;
};

// Posts an undo command to a tool window as message 30324 or 30325; the posted message owns
// the command, so it is deleted when the window is gone before the message arrives.
void PostUndoCommand(CToolWindow* window, unsigned message, std::unique_ptr<CUndoCommand> command,
                     std::intptr_t lParam = 0);

// Accelerator table 111 of the tool windows: key (virtual-key code), whether Alt is part of
// it, and the command it sends (0: the key is only taken).
struct CToolAccelerator {
    unsigned m_key;
    bool m_alt;
    bool m_ctrl;
    int m_command;
};
const std::vector<CToolAccelerator>& GetToolAcceleratorTable();
