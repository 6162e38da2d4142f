// CScsiDebugWindow: the small modeless SCSI debug window (template 146): three code fields
// and the status line, addressed by their control ids, and themed OK and Cancel buttons that
// close it as a dialog's do; shown and hidden by the main frame. Every command message that
// reaches the window (WM_COMMAND, posted or sent) passes the dialog's OnCommand and OnCmdMsg
// before its normal handling.
#pragma once

#include <cstdint>
#include <map>

#include <QDialog>

#include "devices/ScsiDebugDialog.h"
#include "ui/kit/ThemedButton.h"

class QLineEdit;

class CScsiDebugWindow : public QDialog, public IScsiDebugWindow {
public:
    explicit CScsiDebugWindow(QWidget* parent);

    void AttachDialog(CDlgScsiDbg* dialog) override { m_dialog = dialog; }
    // The window's message handling: a command goes to the dialog, then OK and Cancel act.
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    bool IsVisible() override { return isVisible(); }
    // Hidden and shown again by the main frame's command: it comes back where it was left.
    void Show(bool show) override;
    void Enable(bool enable) override { setEnabled(enable); }
    void SetCaption(const std::u16string& caption) override;
    std::u16string GetControlText(int controlId) override;
    void SetControlText(int controlId, const std::u16string& text) override;

protected:
    bool event(QEvent* event) override;

private:
    CDlgScsiDbg* m_dialog = nullptr;
    std::map<int, QLineEdit*> m_fields;
    CThemeHelperST m_theme;
    CXPStyleButtonST m_ok;
    CXPStyleButtonST m_cancel;
};
