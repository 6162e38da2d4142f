#include "ui/app/PostMortemDebugDialog.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/DebugSettings.h"
#include "core/KeyStateSource.h"
#include "core/MapiMailer.h"
#include "core/MessageBox.h"
#include "core/Registry.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "platform/ProcessSpawn.h"
#include "settings/CrashReportText.h"
#include "settings/StackHandler.h"
#include "ui/app/AboutTexts.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"

namespace {

CPostMortemDebugDialog::TextAsker gPostMortemTextAsker;

QString PostMortemText(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

std::u16string PostMortemLoginName() {
    std::string name;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        name = entry->pw_name;
    else if (const char* user = std::getenv("USER"))
        name = user;
    std::u16string wide = Utf8StringToWide(name);
    if (wide.size() > 256)
        wide.resize(256);
    return wide;
}

bool PostMortemFileExists(const std::u16string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(WideToUtf8String(path), error);
}

} // namespace

CPostMortemDebugDialog::CPostMortemDebugDialog(const std::u16string& product, const std::u16string& crashLogPath,
                                               QWidget* parent)
    : QDialog(parent), m_crashLogPath(crashLogPath), m_product(product) {
    BuildControls();
}

CPostMortemDebugDialog::~CPostMortemDebugDialog() = default;

void CPostMortemDebugDialog::SetTextAsker(TextAsker asker) {
    gPostMortemTextAsker = std::move(asker);
}

std::u16string CPostMortemDebugDialog::GetSupportAddress() {
    std::u16string address;
    ReadRegistryString(eRegistryLocalMachine, kSupportKey, address, kSupportValue);
    return address;
}

void CPostMortemDebugDialog::BuildControls() {
    resize(460, 330);
    auto label = [this](int id, const QRect& rect) {
        auto* item = new QLabel(this);
        item->setGeometry(rect);
        item->setWordWrap(true);
        SetDlgItemId(item, id);
        return item;
    };
    m_noticeLabel = label(kNoticeId, QRect(12, 8, 436, 48));
    m_folderLabel = label(kFolderId, QRect(12, 57, 436, 30));
    auto* userLabel = new QLabel(QStringLiteral("User name:"), this);
    userLabel->setGeometry(12, 88, 90, 22);
    m_userEdit = new QLineEdit(this);
    m_userEdit->setGeometry(104, 88, 344, 22);
    SetDlgItemId(m_userEdit, kUserNameId);
    auto* remarksLabel = new QLabel(QStringLiteral("Remarks:"), this);
    remarksLabel->setGeometry(12, 116, 90, 22);
    m_remarksEdit = new QPlainTextEdit(this);
    m_remarksEdit->setGeometry(104, 116, 344, 90);
    SetDlgItemId(m_remarksEdit, kRemarksId);
    m_preferencesCheck = new QCheckBox(QStringLiteral("Attach the preference files"), this);
    m_preferencesCheck->setGeometry(104, 212, 344, 22);
    SetDlgItemId(m_preferencesCheck, kPreferencesCheckId);
    auto button = [this](int id, const QString& text, const QRect& rect) {
        auto* item = new QPushButton(text, this);
        item->setGeometry(rect);
        item->setAutoDefault(false);
        SetDlgItemId(item, id);
        return item;
    };
    m_sendButton = button(kSendId, QStringLiteral("Send and delete"), QRect(12, 250, 140, 28));
    m_deleteButton = button(kDeleteId, QStringLiteral("Delete"), QRect(160, 250, 90, 28));
    m_openButton = button(kOpenLogId, QStringLiteral("Open log"), QRect(258, 250, 90, 28));
    m_okButton = button(kOkId, QStringLiteral("Close"), QRect(358, 250, 90, 28));
    connect(m_sendButton, &QPushButton::clicked, this, [this] { OnSendAndDelete(); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_openButton, &QPushButton::clicked, this, [this] { OnOpenLog(); });
    connect(m_okButton, &QPushButton::clicked, this, [this] { done(kOkId); });
    OnInitDialog();
}

void CPostMortemDebugDialog::OnInitDialog() {
    m_userEdit->setText(PostMortemText(PostMortemLoginName()));
    const std::string log = WideToUtf8String(m_crashLogPath);
    m_folderLabel->setText(QString::fromStdString(std::filesystem::path(log).parent_path().string()));
    QString notice = PostMortemText(LoadResourceText(
        "%1 was not shut down properly last time and left a crash log. Please send it to our support, so that we can "
        "find the cause.",
        kNoticeText));
    notice.replace(QStringLiteral("%1"), PostMortemText(m_product));
    m_noticeLabel->setText(notice);
    MapiMailer mailer;
    m_sendButton->setEnabled(mailer.Init());
    mailer.Release();
    QApplication::beep();
    raise();
    setWindowTitle(PostMortemText(m_product + u" " + LoadResourceText("bomblog notification", 45022)));
    m_preferencesCheck->setChecked(true);
    m_deleteButton->setToolTip(PostMortemText(LoadResourceText("Delete the crash log", 41953)));
    m_sendButton->setToolTip(PostMortemText(LoadResourceText("Send and delete the crash log", 41954)));
    m_openButton->setToolTip(PostMortemText(LoadResourceText("Open the crash log in Wordpad (or Notepad)", 41955)));
    m_remarksEdit->clear();
    m_remarks.clear();
}

void CPostMortemDebugDialog::OnDelete() {
    m_bDeleted = true;
    const std::string log = WideToUtf8String(m_crashLogPath);
    std::error_code error;
    if (!log.empty() && std::filesystem::exists(log, error)) {
        std::filesystem::permissions(log, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                     error);
        if (!std::filesystem::remove(log, error) || std::filesystem::exists(log, error))
            ::unlink(log.c_str());
    }
    done(kDeleteId);
}

void CPostMortemDebugDialog::OnOpenLog() {
    StartXdgOpen(WideToUtf8String(m_crashLogPath));
}

void CPostMortemDebugDialog::AppendUserNotes() {
    if (m_userName.empty() && m_remarks.empty())
        return;
    const std::string log = WideToUtf8String(m_crashLogPath);
    CStackHandler* instance = CStackHandler::GetInstance();
    if (instance && instance->GetCrashLogPath() == log) {
        instance->WriteLine(u"\nUser: " + m_userName);
        instance->WriteReportInfo(m_remarks);
        instance->CloseLog();
        return;
    }
    CStackHandler writer(log.c_str());
    writer.WriteLine(u"\nUser: " + m_userName);
    writer.WriteReportInfo(m_remarks);
}

void CPostMortemDebugDialog::TakeEntries() {
    m_remarks = m_remarksEdit->toPlainText().toStdU16String();
    m_userName = m_userEdit->text().toStdU16String();
}

void CPostMortemDebugDialog::OnSendAndDelete() {
    TakeEntries();
    m_bSent = true;
    AppendUserNotes();
    if (!SendCrashLog())
        AppMessageBox(LoadResourceText("For some reason the sending procedure failed. Please do it manually.",
                                       kSendFailedText),
                      MB_OK);
    done(kOkId);
}

std::u16string CPostMortemDebugDialog::ExtractFaultReason() const {
    return ExtractCrashFaultReasonFromFile(WideToUtf8String(m_crashLogPath));
}

std::u16string CPostMortemDebugDialog::ChooseRecipient() const {
    std::u16string recipient = GetSupportAddress();
    if (IsKeyHeld(eHeldKeyAlt) && IsKeyHeld(eHeldKeyCtrl)) {
        std::u16string answer;
        if (gPostMortemTextAsker) {
            answer = gPostMortemTextAsker(u"Send to Email:", recipient);
        } else {
            bool ok = false;
            const QString text =
                QInputDialog::getText(const_cast<CPostMortemDebugDialog*>(this), PostMortemText(m_product),
                                      QStringLiteral("Send to Email:"), QLineEdit::Normal, PostMortemText(recipient),
                                      &ok);
            if (ok)
                answer = text.toStdU16String();
        }
        if (!answer.empty() && IsValidMailAddress(answer))
            recipient = answer;
    }
    return recipient;
}

bool CPostMortemDebugDialog::SendCrashLog() {
    const std::u16string recipient = ChooseRecipient();
    std::u16string version;
    if (CStackHandler* handler = CStackHandler::GetInstance())
        version = Utf8StringToWide(handler->GetAppVersion());
    MapiMailMessage message;
    if (!recipient.empty())
        message.m_to.push_back(recipient);
    message.m_subject = MakeCrashMailSubject(m_product, version, m_userName);
    message.m_body = MakeCrashMailBody(ExtractFaultReason(), m_remarks, version);
    if (PostMortemFileExists(m_crashLogPath)) {
        message.m_attachPaths.push_back(m_crashLogPath);
        message.m_attachNames.push_back(MakeCrashLogAttachmentName(version));
    }
    if (m_preferencesCheck->isChecked()) {
        const std::u16string links = Utf8StringToWide(GetUserLinksIniPath());
        if (PostMortemFileExists(links)) {
            message.m_attachPaths.push_back(links);
            message.m_attachNames.push_back(u"UserLinks.ini");
            const std::u16string prefs =
                Utf8StringToWide((std::filesystem::path(WideToUtf8String(links)).parent_path() / "Pref.xml").string());
            if (PostMortemFileExists(prefs)) {
                message.m_attachPaths.push_back(prefs);
                message.m_attachNames.push_back(u"Pref.xml");
            }
        }
    }
    MapiMailer mailer;
    bool sent = false;
    if (mailer.Init() && mailer.Logon(m_userName, std::u16string()) && mailer.IsLoaded()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        MapiMailer::SetWaitPump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
        sent = mailer.SendMail(message);
        MapiMailer::SetWaitPump(nullptr);
        QApplication::restoreOverrideCursor();
    }
    raise();
    if (sent && PostMortemFileExists(m_crashLogPath)) {
        std::error_code error;
        std::filesystem::remove(WideToUtf8String(m_crashLogPath), error);
    }
    mailer.Release();
    return sent;
}

int ShowCrashReportDialog(const std::u16string& crashLogPath, std::u16string& userName, std::u16string& remarks,
                          const std::u16string& product, bool& sent, bool& deleted) {
    const bool splash = HideSplashWindow();
    CPostMortemDebugDialog dialog(product, crashLogPath);
    const int result = RunModalDialog(&dialog);
    // The splash's own timer may have ended it meanwhile: then a new one is made.
    if (splash)
        ShowSplashAgain();
    // Closed another way: what the user typed still counts.
    if (!dialog.WasSent())
        dialog.TakeEntries();
    remarks = dialog.GetRemarks();
    userName = dialog.GetUserName();
    sent = dialog.WasSent();
    deleted = dialog.WasDeleted();
    return result;
}

bool RunCrashReportForApp(const std::u16string& product, const std::u16string& folder, std::u16string& userName,
                          std::u16string& remarks, bool& sent, bool& deleted) {
    (void)folder;
    CStackHandler* handler = CStackHandler::GetInstance();
    if (!handler || handler->GetCrashLogPath().empty() || !handler->FileExist(handler->GetCrashLogPath().c_str()))
        return false;
    ShowCrashReportDialog(Utf8StringToWide(handler->GetCrashLogPath()), userName, remarks, product, sent, deleted);
    return true;
}
