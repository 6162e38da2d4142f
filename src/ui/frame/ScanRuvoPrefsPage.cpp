// The raw scan file preferences page.
#include "ui/frame/ScanRuvoPrefsPage.h"

#include <QFormLayout>
#include <QLineEdit>

#include "platform/StringConversions.h"
#include "settings/Preferences.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/CutTextTips.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/Dialog.h"
#include "ui/kit/QtPlatform.h"

namespace {

const CPreferences* PreferencesOr(const CPreferences* given) {
    return given ? given : static_cast<const CPreferences*>(GetAppPreferences());
}

QLineEdit* PageEdit(const QWidget* page, int id) { return qobject_cast<QLineEdit*>(GetDlgItem(page, id)); }

} // namespace

CScanRuvoPrefsDialog::CScanRuvoPrefsDialog(QWidget* parent) : QWidget(parent) {
    auto* form = new QFormLayout(this);
    auto* byline = new QLineEdit(this);
    SetDlgItemId(byline, kBylineEdit);
    form->addRow(QStringLiteral("Byline"), byline);
    auto* copyright = new QLineEdit(this);
    SetDlgItemId(copyright, kCopyrightEdit);
    form->addRow(QStringLiteral("Copyright"), copyright);
    m_approvalBox = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_approvalBox, kApprovalBox);
    for (const char* level : {"Not approved", "Approved", "Rejected"})
        m_approvalBox->AddItem(QString::fromLatin1(level));
    m_approvalBox->RebuildMenu();
    // The texts in the interface language's code page, and the pictures of the first two
    // levels.
    m_approvalBox->ClearCodePageApplied();
    m_approvalBox->ApplyLanguageCodePage();
    m_approvalBox->SetItemImages({{0, kNotApprovedImage}, {1, kApprovedImage}});
    form->addRow(QStringLiteral("Approval level"), m_approvalBox);
    connect(m_approvalBox, &QComboBox::activated, this, [this](int) { m_approvalBox->ValidateSelection(); });
    SetupCutTextTips(m_richToolTip, this, {kBylineEdit, kCopyrightEdit});
}

bool CScanRuvoPrefsDialog::event(QEvent* event) {
    if (event->type() == CWindowMessageEvent::EventType()) {
        const auto* message = static_cast<CWindowMessageEvent*>(event);
        if (message->m_message == kWmNotify && AnswerCutTextTip(this, message->m_lParam, {kBylineEdit, kCopyrightEdit}))
            return true;
    }
    return QWidget::event(event);
}

void CScanRuvoPrefsDialog::LoadFromPreferences(const CPreferences* preferences) {
    preferences = PreferencesOr(preferences);
    if (!preferences)
        return;
    m_Byline = Utf8StringToWide(preferences->GetByline());
    m_Copyright = Utf8StringToWide(preferences->GetCopyright());
    m_nApprovalLevel = preferences->GetDefaultApprovalLevel();
    DoDataExchange(false);
}

bool CScanRuvoPrefsDialog::ApplyToPreferences(CPreferences* preferences) {
    if (!preferences)
        preferences = GetAppPreferences();
    if (!preferences)
        return false;
    DoDataExchange(true);
    // The preferences keep the texts as UTF-8; storing cuts each to 255 bytes on a whole
    // character.
    const std::string byline = WideToUtf8String(m_Byline);
    const std::string copyright = WideToUtf8String(m_Copyright);
    const bool changed = byline != preferences->GetByline() || copyright != preferences->GetCopyright();
    preferences->SetByline(byline);
    preferences->SetCopyright(copyright);
    preferences->SetDefaultApprovalLevel(static_cast<std::int16_t>(m_nApprovalLevel));
    return changed;
}

void CScanRuvoPrefsDialog::DoDataExchange(bool save) {
    if (save) {
        m_Byline = PageEdit(this, kBylineEdit)->text().toStdU16String();
        m_Copyright = PageEdit(this, kCopyrightEdit)->text().toStdU16String();
        m_nApprovalLevel = m_approvalBox->currentIndex();
        return;
    }
    PageEdit(this, kBylineEdit)->setText(QString::fromStdU16String(m_Byline));
    PageEdit(this, kCopyrightEdit)->setText(QString::fromStdU16String(m_Copyright));
    m_approvalBox->SetCurSel(m_nApprovalLevel);
}
