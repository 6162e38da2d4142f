// CJpegQualityDialog: the JPEG quality question, one of six steps in a choice list and a
// check box that stops the question (the process-wide don't-ask flag, changed at once).
// InstallJpegQualityDialog makes it the core's answer to AskJpegQuality (JpegQuality.h).
#pragma once

#include <cstdint>

#include <QDialog>

class CThemeComboBox;
class QCheckBox;
class QPushButton;

class CJpegQualityDialog : public QDialog {
public:
    static constexpr int kTemplateId = 505;
    static constexpr int kQualityListId = 2082;
    static constexpr int kDontAskId = 2095;
    static constexpr int kFirstItemTextId = 47071;
    static constexpr int kSmallIconId = 110;

    explicit CJpegQualityDialog(QWidget* parent = nullptr);
    ~CJpegQualityDialog() override;

    int DoModal();

    CThemeComboBox* GetQualityList() const { return m_list; }
    QCheckBox* GetDontAskBox() const { return m_dontAsk; }
    QPushButton* GetOkButton() const { return m_ok; }
    QPushButton* GetCancelButton() const { return m_cancel; }

    // The quality shown when the dialog opens, and the one chosen after OK (-1 at first).
    std::int16_t m_quality = -1;

protected:
    void OnInitDialog();
    // Saving: the quality of the selected item.
    void DoDataExchange(bool save);
    void OnDontAskClicked();

private:
    CThemeComboBox* m_list;
    QCheckBox* m_dontAsk;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// Makes the dialog the program's JPEG quality question (on the user-interface thread, also
// when asked from another thread); the uninstall puts the headless answer back.
void InstallJpegQualityDialog();
void UninstallJpegQualityDialog();
