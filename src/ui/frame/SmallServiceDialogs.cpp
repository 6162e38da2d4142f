// The white calibration choice, the custom frame rename and split dialogs and the lab order
// codes dialog.
#include "ui/frame/SmallServiceDialogs.h"

#include <cstdlib>

#include <QFont>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "settings/MessageFactory.h"
#include "ui/frame/SeparatorComboBox.h"
#include "ui/kit/Dialog.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"

namespace {

// What a window frame's title bar needs beside its title: the icon and three buttons.
constexpr int kTitleBarRoom = 140;

// The form of the small dialogs: rows of labelled controls over the themed OK and Cancel
// buttons of the dialog's theme helper, with the small window icon.
QFormLayout* BuildForm(QDialog* dialog, const QString& title, CThemeHelperST* theme) {
    dialog->setWindowTitle(title);
    // Wide enough for the whole title beside the frame's icon and buttons (a bold title font).
    QFont bold = dialog->font();
    bold.setBold(true);
    dialog->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(title) + kTitleBarRoom);
    auto* layout = new QVBoxLayout(dialog);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    row->addStretch();
    layout->addLayout(row);
    for (const int id : {kIdOk, kIdCancel}) {
        auto* button = new CXPStyleButtonST(dialog);
        button->setText(id == kIdOk ? QStringLiteral("OK") : QStringLiteral("Cancel"));
        row->addWidget(button);
        SetupThemedButton(*button, id, dialog, CXPStyleButtonST::ePushButton, false, theme);
        if (id == kIdOk) {
            button->setDefault(true);
            QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
        } else {
            QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::reject);
        }
    }
    const QPixmap icon = LoadResourceIcon(kSmallDialogIconId);
    if (!icon.isNull())
        dialog->setWindowIcon(QIcon(icon));
    return form;
}

template <class Widget>
Widget* AddRow(QFormLayout* form, const char* label, int id, Widget* widget) {
    SetDlgItemId(widget, id);
    form->addRow(QString::fromLatin1(label), widget);
    return widget;
}

QLineEdit* EditOf(const QWidget* dialog, int id) { return qobject_cast<QLineEdit*>(GetDlgItem(dialog, id)); }

// Focus into the edit with its whole text selected.
void FocusAndSelect(QWidget* dialog, int id) {
    if (QLineEdit* edit = EditOf(dialog, id)) {
        edit->setFocus();
        edit->selectAll();
    }
}

// The language strings of the lab codes messages.
constexpr unsigned kInvalidCustomerIdText = 46052;
constexpr unsigned kInvalidCodeText = 46053;
constexpr unsigned kErrorCaption = 46054;
constexpr std::int16_t kLabCodesSection = 15;

} // namespace

std::u16string FormatRangeMessage(std::uint32_t minimum, std::uint32_t maximum) {
    return Utf8StringToWide("Please enter an integer between " + std::to_string(minimum) + " and " +
                            std::to_string(maximum) + ".");
}

// --- White calibration choice ---

CSelWhiteCaliDlg::CSelWhiteCaliDlg() : m_theme(std::make_unique<CThemeHelperST>()) {
    QFormLayout* form = BuildForm(this, QStringLiteral("White calibration"), m_theme.get());
    const QStringList first = {QStringLiteral("Standard"), QStringLiteral("Reduced"), QStringLiteral("Extended"),
                               QStringLiteral("Full")};
    const QStringList second = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
    AddRow(form, "Mode", kFirstBox, new CSeparatorComboBox(kComboSeparatorMarker, this))->addItems(first);
    AddRow(form, "Value", kSecondBox, new CSeparatorComboBox(kComboSeparatorMarker, this))->addItems(second);
    DoDataExchange(false);
}

CSelWhiteCaliDlg::~CSelWhiteCaliDlg() = default;

CSeparatorComboBox* CSelWhiteCaliDlg::GetBox(int id) const {
    return dynamic_cast<CSeparatorComboBox*>(GetDlgItem(this, id));
}

void CSelWhiteCaliDlg::DoDataExchange(bool save) {
    CSeparatorComboBox* first = GetBox(kFirstBox);
    CSeparatorComboBox* second = GetBox(kSecondBox);
    if (save) {
        m_nFirst = first->currentIndex();
        m_nSecond = second->currentIndex();
        m_strFirst = first->currentText().toStdU16String();
        m_strSecond = second->currentText().toStdU16String();
    } else {
        first->SetCurSel(m_nFirst);
        second->SetCurSel(m_nSecond);
    }
}

void CSelWhiteCaliDlg::accept() {
    DoDataExchange(true);
    QDialog::accept();
}

// --- Custom frame rename ---

CRenameCustomFrame::CRenameCustomFrame() : m_theme(std::make_unique<CThemeHelperST>()) {
    QFormLayout* form = BuildForm(this, QStringLiteral("Rename frame"), m_theme.get());
    AddRow(form, "Current name", kCurrentNameText, new QLabel(this));
    AddRow(form, "New name", kNewNameEdit, new QLineEdit(this));
}

CRenameCustomFrame::~CRenameCustomFrame() = default;

void CRenameCustomFrame::DoDataExchange(bool save) {
    if (save) {
        m_NewName = EditOf(this, kNewNameEdit)->text().toStdU16String();
        return;
    }
    EditOf(this, kNewNameEdit)->setText(QString::fromStdU16String(m_NewName));
    SetDlgItemTextSafe(this, kCurrentNameText, QString::fromStdU16String(m_CurrentName));
    FocusAndSelect(this, kNewNameEdit);
}

void CRenameCustomFrame::PrepareShow() { DoDataExchange(false); }

void CRenameCustomFrame::accept() {
    DoDataExchange(true);
    QDialog::accept();
}

// --- Custom frame split ---

CSplitCustomFrameDialog::CSplitCustomFrameDialog() : m_theme(std::make_unique<CThemeHelperST>()) {
    QFormLayout* form = BuildForm(this, QStringLiteral("Split frame"), m_theme.get());
    AddRow(form, "", kPromptText, new QLabel(this));
    AddRow(form, "Parts", kPartsEdit, new QLineEdit(this));
}

CSplitCustomFrameDialog::~CSplitCustomFrameDialog() = default;

bool CSplitCustomFrameDialog::DoDataExchange(bool save) {
    QLineEdit* parts = EditOf(this, kPartsEdit);
    if (!save) {
        parts->setText(QString::number(m_nParts));
        SetDlgItemTextSafe(this, kPromptText, QString::fromStdU16String(m_Prompt));
        return true;
    }
    bool isNumber = false;
    const unsigned long long value = parts->text().trimmed().toULongLong(&isNumber);
    if (!isNumber || value < 2 || value > m_nMaxParts) {
        AppMessageBox(FormatRangeMessage(2, m_nMaxParts), MB_ICONWARNING);
        FocusAndSelect(this, kPartsEdit);
        return false;
    }
    m_nParts = static_cast<std::uint32_t>(value);
    return true;
}

void CSplitCustomFrameDialog::accept() {
    if (DoDataExchange(true))
        QDialog::accept();
}

// --- Lab order codes ---

CVorlaneCodesDialog::CVorlaneCodesDialog(QWidget* parent)
    : QDialog(parent), m_theme(std::make_unique<CThemeHelperST>()) {
    QFormLayout* form = BuildForm(this, QStringLiteral("Lab order"), m_theme.get());
    AddRow(form, "Customer ID", kCustomerIdEdit, new QLineEdit(this));
    AddRow(form, "Code", kCodeEdit, new QLineEdit(this));
    auto* option = new CXPStyleButtonST(this);
    option->setText(QStringLiteral("Option"));
    SetupThemedButton(*option, kOptionBox, this, CXPStyleButtonST::eCheckBox, false, m_theme.get());
    form->addRow(QString(), option);
}

CVorlaneCodesDialog::~CVorlaneCodesDialog() = default;

void CVorlaneCodesDialog::SetCustomerId(const std::string& text) { m_CustomerId = Utf8StringToWide(text); }
void CVorlaneCodesDialog::SetCode(const std::string& text) { m_Code = Utf8StringToWide(text); }
std::string CVorlaneCodesDialog::GetCustomerId() const { return WideToUtf8String(m_CustomerId); }
std::string CVorlaneCodesDialog::GetCode() const { return WideToUtf8String(m_Code); }

void CVorlaneCodesDialog::DoDataExchange(bool save) {
    auto* option = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(this, kOptionBox));
    if (save) {
        m_Code = EditOf(this, kCodeEdit)->text().toStdU16String();
        m_CustomerId = EditOf(this, kCustomerIdEdit)->text().toStdU16String();
        m_bOption = option->GetCheck();
    } else {
        EditOf(this, kCodeEdit)->setText(QString::fromStdU16String(m_Code));
        EditOf(this, kCustomerIdEdit)->setText(QString::fromStdU16String(m_CustomerId));
        option->SetCheck(m_bOption);
    }
}

void CVorlaneCodesDialog::PrepareShow() {
    DoDataExchange(false);
    if (!m_Rect.isEmpty())
        setGeometry(m_Rect);
}

void CVorlaneCodesDialog::accept() {
    m_Rect = geometry();
    DoDataExchange(true);
    std::u16string message;
    if (m_CustomerId.empty()) {
        message = LocalizeMessage(kLabCodesSection, 3, LoadResourceText("Invalid customer ID!", kInvalidCustomerIdText));
        FocusAndSelect(this, kCustomerIdEdit);
    }
    if (m_Code.empty()) {
        message = LocalizeMessage(kLabCodesSection, 2, LoadResourceText("Invalid code", kInvalidCodeText));
        FocusAndSelect(this, kCodeEdit);
    }
    if (!message.empty()) {
        const std::u16string caption = LoadResourceText("Error", kErrorCaption);
        AppMessageBoxEx(message, this, caption.c_str(), MB_ICONERROR);
        return;
    }
    QDialog::accept();
}

void CVorlaneCodesDialog::reject() {
    m_Rect = geometry();
    QDialog::reject();
}
