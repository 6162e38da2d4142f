// COKCancel: the OK/Cancel confirmation dialog: a message, an optional second text, and the
// OK and Cancel buttons. DoModal answers IDOK (1) or IDCANCEL (2); run it through
// RunModalDialog.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;

class COKCancel : public QDialog {
public:
    static constexpr int kTemplateId = 297;
    static constexpr int kMessageId = 1000;
    static constexpr int kSecondId = 1001;

    COKCancel(const QString& message, const QString& second, QWidget* parent = nullptr);
    int DoModal();

private:
    QLabel* m_message;
    QLabel* m_second;
};
