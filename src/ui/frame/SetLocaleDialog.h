// CSetLocaleDialog: which locale the program follows: 1 that of its own language, 2 the
// user's, 3 the system's.
#pragma once

#include <QDialog>

class QComboBox;

class CSetLocaleDialog : public QDialog {
public:
    static constexpr int kLocaleList = 2237;
    CSetLocaleDialog(QWidget* parent, int choice, unsigned applicationLanguage);
    int GetChoice() const { return m_nChoice; }

private:
    int m_nChoice;
    QComboBox* m_list;
};
