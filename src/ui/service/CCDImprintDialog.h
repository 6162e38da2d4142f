// CCCDImprintCaliDlg: the film scanner's CCD imprint calibration dialog. It offers to apply
// the stored calibration again (1318, only when the scanner holds one that is not in use),
// to run a new calibration (1319) or to close (1320), and carries the switch that the stored
// calibration is applied when scanning (1321). The dialog ends with the id of its button;
// the caller (the preview window) acts on it.
#pragma once

#include <QDialog>

#include "ui/kit/ThemedButton.h"

class CCCDImprintCaliDlg : public QDialog {
public:
    static constexpr int kTemplateId = 296;
    static constexpr int kRestoreId = 1318;
    static constexpr int kCalibrateId = 1319;
    static constexpr int kCloseId = 1320;
    static constexpr int kUseImprintId = 1321;

    explicit CCCDImprintCaliDlg(QWidget* parent = nullptr);

    bool OnInitDialog();
    // Loading (save false) puts the switch into the check box and enables 1318 exactly when
    // restoring is possible; saving takes the check box into the switch.
    bool DoDataExchange(bool save);
    // The id of the button that ended the dialog, else 2 (Escape, close).
    int DoModal();
    void OnButton(int id);

    bool m_bRestoreEnabled = false;
    int m_bUseImprint = 0;

protected:
    void reject() override;

private:
    // The themed buttons share the theme helper with the other themed windows.
    CThemeHelperST m_theme;
    CXPStyleButtonST* m_restore;
    CXPStyleButtonST* m_calibrate;
    CXPStyleButtonST* m_close;
    CXPStyleButtonST* m_useImprint;
    int m_endId = 2;
};

// Runs the dialog: `useImprint` in and, for 1318 and 1319, out (the check box); restoring is
// offered when `restoreEnabled`. The result is the id of the button that ended it.
int RunCCDImprintDialog(bool& useImprint, bool restoreEnabled, QWidget* parent);
