// CSetLocaleDialog: which locale the program follows: 1 that of its own language, 2 the
// user's, 3 the system's.
#pragma once

#include <memory>

#include <QDialog>

class CThemeComboBox;
class CThemeHelperST;
class CXPStyleButtonST;

class CSetLocaleDialog : public QDialog {
public:
    static constexpr int kLocaleList = 2237;
    static constexpr unsigned kLocaleToolTip = 41957;
    static constexpr int kSmallIconId = 110;
    CSetLocaleDialog(QWidget* parent, int choice, unsigned applicationLanguage);
    ~CSetLocaleDialog() override;
    int GetChoice() const { return m_nChoice; }

private:
    int m_nChoice;
    std::unique_ptr<CThemeHelperST> m_theme;
    CThemeComboBox* m_list;
    CXPStyleButtonST* m_ok;
    CXPStyleButtonST* m_cancel;
};
