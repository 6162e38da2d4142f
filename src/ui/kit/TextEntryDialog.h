// CGetText: the small modal dialog that asks the user for one line of text (the name of a
// new setup, a new name, a preset name, a keyword): a prompt, an edit filled with the
// initial text (all of it selected when the dialog shows, so typing replaces it), OK and
// Cancel. Cancel and closing answer an empty text.
#pragma once

#include <memory>
#include <string>

#include <QDialog>
#include <QString>

class CThemeHelperST;
class QLabel;
class QLineEdit;
class QPushButton;

class CGetText : public QDialog {
public:
    static constexpr int kTemplateId = 138;
    static constexpr int kEditId = 1005;
    static constexpr int kPromptId = 1025;
    static constexpr int kSmallIconId = 0x6e;

    CGetText(const QString& prompt, QWidget* parent);
    ~CGetText() override;

    void SetTitle(const QString& title) { m_title = title; }
    // The OK button's caption; empty keeps the standard one.
    void SetOkCaption(const QString& caption) { m_okCaption = caption; }
    // Runs the dialog modally with the initial text in the edit: the edited text after OK,
    // else an empty text (the stored text is cleared too).
    QString Ask(const QString& initialText);
    // The same as UTF-8.
    std::string AskNarrow(const QString& initialText);

    // What the dialog holds (tests and callers that look at it while it runs).
    QLineEdit* GetEdit() const { return m_edit; }
    QLabel* GetPromptLabel() const { return m_promptLabel; }
    QPushButton* GetOkButton() const { return m_okButton; }
    QPushButton* GetCancelButton() const { return m_cancelButton; }
    const QString& GetText() const { return m_text; }

protected:
    // The edit takes the focus with all of its text selected.
    void showEvent(QShowEvent* event) override;

private:
    // Controls <-> members; filling the controls also sets the title and the OK caption.
    void DoDataExchange(bool save);

    QString m_okCaption;
    QString m_text;
    QString m_prompt;
    // The theme shared by the two buttons.
    std::unique_ptr<CThemeHelperST> m_pTheme;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QString m_title;
    QLabel* m_promptLabel = nullptr;
    QLineEdit* m_edit = nullptr;
};
