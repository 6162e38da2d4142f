// The small dialogs around the film scanner's calibrations: the option dialogs shown before
// a focus calibration (CFocusCaliDlg, and CVegaFocusCaliDlg for scanners of interface class
// 2 with its two stage switches), the result table after it (CFocusInfoDlg) and the
// confirmation before an external white calibration (CExternWhiteCaliDlg).
#pragma once

#include <array>

#include <QDialog>
#include <QString>

#include "ui/kit/ThemedButton.h"

class QAbstractButton;

class CFocusCaliDlg : public QDialog {
public:
    static constexpr int kTemplateId = 298;
    static constexpr int kExtendedId = 1322;
    static constexpr int kTitleTextId = 46062;

    explicit CFocusCaliDlg(int templateId, QWidget* parent = nullptr);

    // Loading (save false) shows 1322 only with the show-option flag.
    virtual bool DoDataExchange(bool save);
    virtual void SubclassControls();
    bool OnInitDialog();
    int DoModal();

    int m_bExtendedOption = 0;
    int m_bShowOption = 0;

protected:
    void accept() override;
    QAbstractButton* AddCheck(int id, const QString& text);

    // The buttons of the dialog and its subclass share one theme helper.
    CThemeHelperST m_theme;

private:
    int m_nTemplateId;
};

class CVegaFocusCaliDlg : public CFocusCaliDlg {
public:
    static constexpr int kVegaTemplateId = 299;
    static constexpr int kFirstStageId = 1323;
    static constexpr int kSecondStageId = 1324;

    explicit CVegaFocusCaliDlg(QWidget* parent = nullptr);
    bool DoDataExchange(bool save) override;
    void SubclassControls() override;

    int m_bThirdOption = 0;
    int m_bFirstStage = 1;
    int m_bSecondStage = 1;
};

class CFocusInfoDlg : public QDialog {
public:
    static constexpr int kTemplateId = 300;
    static constexpr int kFieldCount = 48;

    CFocusInfoDlg(int mode, const int* summary, const int* detail, QWidget* parent = nullptr);

    // Fills the fields, moves them into their controls and enables the mode's labels.
    bool OnInitDialog();
    int DoModal();
    // The control that shows field k.
    static int ControlOfField(int field);

    int m_nMode;
    std::array<int, 8> m_summary{};
    std::array<int, 40> m_detail{};
    std::array<QString, kFieldCount> m_fields;

private:
    CThemeHelperST m_theme;
};

class CExternWhiteCaliDlg : public QDialog {
public:
    static constexpr int kTemplateId = 295;
    static constexpr int kFirstTextId = 1315;
    static constexpr int kSecondTextId = 1316;
    // The caption: the calibration messages' own caption text.
    static constexpr unsigned kCaptionTextId = 46059;

    explicit CExternWhiteCaliDlg(QWidget* parent = nullptr);
    bool OnInitDialog();
    int DoModal();

    QString m_strFirst;
    QString m_strSecond;

private:
    CThemeHelperST m_theme;
};
