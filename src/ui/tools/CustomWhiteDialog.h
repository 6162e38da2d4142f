// The custom white choice: a small modal dialog with OK, Cancel and a third way out (control
// 1995, which resets the custom white balance). The caller says beforehand whether the third
// button may be used and reads the result: IDOK, IDCANCEL or 1995.
#pragma once

#include "ui/kit/Dialog.h"

class QPushButton;

class CCustomWhiteDialog : public CDialog {
public:
    static constexpr int kTemplateId = 448;
    static constexpr int kResetButtonId = 1995;

    explicit CCustomWhiteDialog(QWidget* parent = nullptr);

    // Whether the third button may be used; true until the caller says otherwise.
    bool m_bResetEnabled = true;

    QPushButton* GetResetButton() const { return m_pReset; }

    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool OnCommand(int id, int notifyCode) override;

private:
    QPushButton* m_pReset = nullptr;
};
