// CPostMortemDebugDialog: shown at start-up when the previous run left a crash log. The user
// can delete the log, open it with the desktop's text viewer, or send it to support through
// the desktop's mail composer (MapiMailer) and delete it, adding a user name and remarks.
// The composer shows the mail before it goes; the preference files go with it only while
// box 2235 is ticked.
#pragma once

#include <functional>
#include <string>

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CPostMortemDebugDialog : public QDialog {
public:
    static constexpr int kTemplateId = 332;
    static constexpr int kRemarksId = 1485;
    static constexpr int kUserNameId = 1006;
    static constexpr int kDeleteId = 1486;
    static constexpr int kSendId = 1487;
    static constexpr int kOpenLogId = 2089;
    static constexpr int kOkId = 1;
    static constexpr int kFolderId = 2010;
    static constexpr int kNoticeId = 2011;
    static constexpr int kPreferencesCheckId = 2235;
    static constexpr unsigned kNoticeText = 41932;
    static constexpr unsigned kSendFailedText = 41806;
    // The registry value of the support address (machine store).
    static constexpr const char* kSupportKey = "Software\\Vantrel\\Vantrel";
    static constexpr const char* kSupportValue = "SupportMailAddress";

    CPostMortemDebugDialog(const std::u16string& product, const std::u16string& crashLogPath,
                           QWidget* parent = nullptr);
    ~CPostMortemDebugDialog() override;

    // Builds the controls' state (user name, notice, folder, send button, caption, tips).
    void OnInitDialog();
    void OnDelete();
    void OnOpenLog();
    void OnSendAndDelete();
    // Sends the log; true only when the mail was handed to the composer.
    bool SendCrashLog();
    // The fault reason of the log (see ExtractCrashFaultReason).
    std::u16string ExtractFaultReason() const;
    // The recipient: the support address, or (Alt and Ctrl held) a valid address the user
    // enters instead.
    std::u16string ChooseRecipient() const;

    // The user name and remarks from their controls.
    void TakeEntries();
    bool WasSent() const { return m_bSent; }
    bool WasDeleted() const { return m_bDeleted; }
    const std::u16string& GetUserName() const { return m_userName; }
    const std::u16string& GetRemarks() const { return m_remarks; }

    // The support address: the machine store's value.
    static std::u16string GetSupportAddress();
    // Asks for a text (prompt, initial text); empty when cancelled. Tests and the text-entry
    // dialog install their own; null restores the default.
    using TextAsker = std::function<std::u16string(const std::u16string& prompt, const std::u16string& initial)>;
    static void SetTextAsker(TextAsker asker);

private:
    void BuildControls();
    void AppendUserNotes();

    std::u16string m_remarks;
    std::u16string m_crashLogPath;
    std::u16string m_userName;
    std::u16string m_product;
    bool m_bSent = false;
    bool m_bDeleted = false;
    QPlainTextEdit* m_remarksEdit = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_sendButton = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QLabel* m_folderLabel = nullptr;
    QLabel* m_noticeLabel = nullptr;
    QCheckBox* m_preferencesCheck = nullptr;
};

// Runs the dialog for the crash log (the splash window hidden meanwhile); answers the dialog's
// result and the user's name and remarks, and whether the log was sent or deleted.
int ShowCrashReportDialog(const std::u16string& crashLogPath, std::u16string& userName, std::u16string& remarks,
                          const std::u16string& product, bool& sent, bool& deleted);
// The application's post-mortem runner: the dialog for the crash log of the crash handler,
// when that log exists.
bool RunCrashReportForApp(const std::u16string& product, const std::u16string& folder, std::u16string& userName,
                          std::u16string& remarks, bool& sent, bool& deleted);
