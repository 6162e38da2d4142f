// COKCancel: the program's own OK/Cancel confirmation dialog, with its themed buttons, its
// own caption and, when wanted, other button texts. It sizes itself to its message (the
// label keeps its width and grows by whole lines), beeps and comes to the top. Callers set
// the texts and run it through RunModalDialog; DoModal answers IDOK (1) or IDCANCEL (2).
// Empty caption and button texts keep the dialog's own.
#pragma once

#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>

class QLabel;
class QPushButton;

// What COKCancel::Layout measures, and where it puts things (dialog client coordinates).
struct COKCancelMeasures {
    int dialogWidth = 0;
    int labelWidth = 0;
    // The message's extent in the label's font (an empty message is measured as
    // "Hello World").
    QSize text;
    // The OK button's size; 50 x 23 without an OK button.
    QSize button{50, 23};
    // The system's version id (GetWindowsVersion).
    int versionId = 0;
};
struct COKCancelPlacement {
    QRect label;
    int dialogHeight = 0;
    QRect ok;
    QRect cancel;
};
COKCancelPlacement ComputeOKCancelLayout(const COKCancelMeasures& measures);

class COKCancel : public QDialog {
public:
    static constexpr int kTemplateId = 297;
    static constexpr int kMessageId = 1141;
    static constexpr int kSmallIconId = 110;

    explicit COKCancel(QWidget* parent = nullptr);
    ~COKCancel() override;

    // Sizes and places label, dialog and buttons for the message and sets the texts.
    virtual void Layout();
    // After the data exchange has saved; nothing here.
    virtual void OnSave() {}
    int DoModal();

    QLabel* GetMessageLabel() const { return m_label; }
    QPushButton* GetOkButton() const { return m_ok; }
    QPushButton* GetCancelButton() const { return m_cancel; }

    QString m_sMessage;
    QString m_sCaption;
    QString m_sOkText;
    QString m_sCancelText;

protected:
    // Loading: the message goes into the label, then the layout, a beep and the dialog comes
    // to the top. Saving: OnSave.
    void DoDataExchange(bool save);
    void OnInitDialog();

private:
    QLabel* m_label;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
