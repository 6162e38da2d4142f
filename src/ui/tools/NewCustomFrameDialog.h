// CNewCustomFrameDialog: names a new custom frame and chooses whether the scanner measures
// the frames of the loaded holder. The check box is offered only when the caller says the
// scanner can measure; otherwise it stays disabled and cleared. Opening selects the whole
// proposed name, so that typing replaces it.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;

class CNewCustomFrameDialog : public QDialog {
public:
    static constexpr int kTemplateId = 377;
    static constexpr int kNameEdit = 1737;
    static constexpr int kMeasureBox = 1738;
    static constexpr int kPromptText = 3085;

    explicit CNewCustomFrameDialog(QWidget* parent = nullptr);
    ~CNewCustomFrameDialog() override;

    // Fills the controls (data exchange in), fills the prompt and applies the offer.
    bool OnInitDialog();
    // Puts the focus into the name and selects all of it.
    virtual void FocusName();

    // OK: takes the name and the check state.
    void accept() override;

    QString m_Name;
    int m_bMeasure = 0;
    int m_bMeasureOffered = 0;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_NameEdit;
    QCheckBox* m_MeasureBox;
    QLabel* m_Prompt;
};
