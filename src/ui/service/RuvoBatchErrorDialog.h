// CRuvoBatchErrorDialog: after a run of scans into raw scan files that ended with errors,
// shows their descriptions in one scrollable text field with a close button.
#pragma once

#include <string>

#include <QDialog>

class QPushButton;
class QTextEdit;

class CRuvoBatchErrorDialog : public QDialog {
public:
    static constexpr int kTemplateId = 501;
    static constexpr int kTextId = 1141;

    // Without a parent the application's main window owns it.
    explicit CRuvoBatchErrorDialog(QWidget* parent = nullptr);

    // Replaces the text shown when the dialog opens.
    void SetText(const std::u16string& text) { m_text = text; }
    int DoModal();

    QTextEdit* GetTextField() const { return m_field; }
    QPushButton* GetCloseButton() const { return m_close; }

protected:
    // Loading puts the text into the field; saving reads it back.
    void DoDataExchange(bool save);

private:
    QTextEdit* m_field;
    QPushButton* m_close;
    std::u16string m_text;
};

// The collected errors of a run (UTF-8), shown once; nothing when the text is empty. True
// when the dialog was shown.
bool ShowRuvoBatchErrors(const std::string& errors);
