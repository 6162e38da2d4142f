// CNewCustomFrameDialog: names a new custom frame and chooses whether the scanner measures
// the frames of the loaded holder. The check box is offered only when the caller says the
// scanner can measure; otherwise it stays disabled and cleared. Opening selects the whole
// proposed name, so that typing replaces it. OK, Cancel and the check box are themed
// buttons sharing the dialog's theme helper.
#pragma once

#include <QString>

#include "ui/kit/Dialog.h"
#include "ui/kit/ThemedButton.h"

class QLabel;
class QLineEdit;

class CNewCustomFrameDialog : public CDialog {
public:
    static constexpr int kTemplateId = 377;
    static constexpr int kNameEdit = 1737;
    static constexpr int kMeasureBox = 1738;
    static constexpr int kPromptText = 3085;

    explicit CNewCustomFrameDialog(QWidget* parent = nullptr);
    ~CNewCustomFrameDialog() override;

    // Themes the buttons, fills the controls (data exchange in), fills the prompt and
    // applies the offer.
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // Puts the focus into the name and selects all of it.
    virtual void FocusName();

    QString m_Name;
    int m_bMeasure = 0;
    int m_bMeasureOffered = 0;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_NameEdit;
    QLabel* m_Prompt;
    CThemeHelperST m_Theme;
    CXPStyleButtonST m_Ok;
    CXPStyleButtonST m_Cancel;
    CXPStyleButtonST m_MeasureBox;
};
