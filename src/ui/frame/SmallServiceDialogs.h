// Small modal dialogs of the frame: the white calibration choice (CSelWhiteCaliDlg), the
// custom frame rename and split dialogs (CRenameCustomFrame, CSplitCustomFrameDialog) and
// the lab order codes (CVorlaneCodesDialog). Each exchanges its members with its controls
// explicitly; a value that fails a check keeps the dialog open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QDialog>
#include <QRect>

class CSeparatorComboBox;
class CThemeHelperST;
class QLineEdit;
class QLabel;

// The small window icon of these dialogs.
inline constexpr int kSmallDialogIconId = 110;

// The standard text of an unsigned range check that failed.
std::u16string FormatRangeMessage(std::uint32_t minimum, std::uint32_t maximum);

class CSelWhiteCaliDlg : public QDialog {
public:
    static constexpr int kFirstBox = 1312;
    static constexpr int kSecondBox = 1313;
    CSelWhiteCaliDlg();
    ~CSelWhiteCaliDlg() override;
    // The chosen indices (valid after OK).
    int GetFirstChoice() const { return m_nFirst; }
    int GetSecondChoice() const { return m_nSecond; }
    // Loading (false) or saving (true) the choices.
    void DoDataExchange(bool save);
    void accept() override;
    CSeparatorComboBox* GetBox(int id) const;

private:
    std::u16string m_strFirst;
    std::u16string m_strSecond;
    int m_nFirst = 0;
    int m_nSecond = 0;
    std::unique_ptr<CThemeHelperST> m_theme;
};

class CRenameCustomFrame : public QDialog {
public:
    static constexpr int kNewNameEdit = 1389;
    static constexpr int kCurrentNameText = 1388;
    CRenameCustomFrame();
    ~CRenameCustomFrame() override;
    void DoDataExchange(bool save);
    void accept() override;
    // Loads the members into the controls and selects the new name (what opening does).
    void PrepareShow();
    std::u16string m_NewName;
    std::u16string m_CurrentName;

private:
    std::unique_ptr<CThemeHelperST> m_theme;
};

class CSplitCustomFrameDialog : public QDialog {
public:
    static constexpr int kPartsEdit = 1736;
    static constexpr int kPromptText = 1747;
    CSplitCustomFrameDialog();
    ~CSplitCustomFrameDialog() override;
    // Saving checks 2 ... m_nMaxParts; false (with the range message) keeps the dialog open.
    bool DoDataExchange(bool save);
    void accept() override;
    void PrepareShow() { DoDataExchange(false); }
    std::uint32_t m_nParts = 0;
    std::uint32_t m_nMaxParts = 2;
    std::u16string m_Prompt;

private:
    std::unique_ptr<CThemeHelperST> m_theme;
};

class CVorlaneCodesDialog : public QDialog {
public:
    static constexpr int kCustomerIdEdit = 2098;
    static constexpr int kCodeEdit = 1006;
    static constexpr int kOptionBox = 2099;
    explicit CVorlaneCodesDialog(QWidget* parent = nullptr);
    ~CVorlaneCodesDialog() override;
    void SetCustomerId(const std::string& text);
    void SetCode(const std::string& text);
    std::string GetCustomerId() const;
    std::string GetCode() const;
    int GetOption() const { return m_bOption; }
    void SetOption(int option) { m_bOption = option; }
    void DoDataExchange(bool save);
    // Loads the members and moves the window to the remembered rectangle.
    void PrepareShow();
    void accept() override;
    void reject() override;
    QRect GetRect() const { return m_Rect; }
    void SetRect(const QRect& rect) { m_Rect = rect; }

private:
    std::u16string m_CustomerId;
    std::u16string m_Code;
    int m_bOption = 0;
    QRect m_Rect;
    std::unique_ptr<CThemeHelperST> m_theme;
};
