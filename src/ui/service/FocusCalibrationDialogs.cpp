#include "ui/service/FocusCalibrationDialogs.h"

#include <algorithm>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"

namespace {

constexpr int kFocusDlgSmallIcon = 110;
constexpr int kOptionDialogWidth = 300;

void FcSetSmallIcon(QDialog* dialog) {
    const QPixmap small = LoadResourceIcon(kFocusDlgSmallIcon);
    if (!small.isNull())
        dialog->setWindowIcon(QIcon(small));
}

// A themed button of the dialog's item `id` on the dialog's theme helper.
CXPStyleButtonST* FcThemedButton(QDialog* dialog, int id, int style, const QString& text, CThemeHelperST* theme) {
    auto* button = new CXPStyleButtonST(dialog);
    SetupThemedButton(*button, id, dialog, style, false, theme);
    button->setText(text);
    return button;
}

// OK and Cancel (or OK alone) with their dialog ids, themed.
void FcAddButtons(QDialog* dialog, QBoxLayout* layout, bool cancel, CThemeHelperST* theme) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    CXPStyleButtonST* ok = FcThemedButton(dialog, IDOK, CXPStyleButtonST::ePushButton, QStringLiteral("OK"), theme);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(ok);
    if (cancel) {
        CXPStyleButtonST* no =
            FcThemedButton(dialog, IDCANCEL, CXPStyleButtonST::ePushButton, QStringLiteral("Cancel"), theme);
        QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
        row->addWidget(no);
    }
    layout->addLayout(row);
}

int FcRun(QDialog* dialog) {
    dialog->setModal(true);
    return dialog->exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

} // namespace

// --- focus calibration options ---

CFocusCaliDlg::CFocusCaliDlg(int templateId, QWidget* parent) : QDialog(parent), m_nTemplateId(templateId) {
    // As wide as the templates: the window manager's title bar shows the whole caption.
    setMinimumWidth(kOptionDialogWidth);
    auto* layout = new QVBoxLayout(this);
    AddCheck(kExtendedId, QStringLiteral("Extended calibration"));
    FcAddButtons(this, layout, true, &m_theme);
}

QAbstractButton* CFocusCaliDlg::AddCheck(int id, const QString& text) {
    CXPStyleButtonST* check = FcThemedButton(this, id, CXPStyleButtonST::eCheckBox, text, &m_theme);
    if (auto* box = qobject_cast<QBoxLayout*>(layout()))
        box->insertWidget(std::max(box->count() - 1, 0), check);
    return check;
}

bool CFocusCaliDlg::DoDataExchange(bool save) {
    if (save) {
        m_bExtendedOption = IsDlgItemChecked(this, kExtendedId) ? 1 : 0;
        return true;
    }
    SetDlgItemCheck(this, kExtendedId, m_bExtendedOption != 0);
    ShowDlgItem(kExtendedId, this, m_bShowOption != 0);
    return true;
}

void CFocusCaliDlg::SubclassControls() {
    // The buttons are the dialog's own; nothing further to attach here.
}

bool CFocusCaliDlg::OnInitDialog() {
    SubclassControls();
    QString title = QString::fromStdU16String(LoadResourceText("Focus Calibration...", kTitleTextId));
    title.remove(QStringLiteral("..."));
    setWindowTitle(title);
    DoDataExchange(false);
    FcSetSmallIcon(this);
    return true;
}

void CFocusCaliDlg::accept() {
    if (DoDataExchange(true))
        QDialog::accept();
}

int CFocusCaliDlg::DoModal() {
    OnInitDialog();
    return FcRun(this);
}

CVegaFocusCaliDlg::CVegaFocusCaliDlg(QWidget* parent) : CFocusCaliDlg(kVegaTemplateId, parent) {
    AddCheck(kFirstStageId, QStringLiteral("First stage"));
    AddCheck(kSecondStageId, QStringLiteral("Second stage"));
}

bool CVegaFocusCaliDlg::DoDataExchange(bool save) {
    CFocusCaliDlg::DoDataExchange(save);
    if (save) {
        m_bThirdOption = IsDlgItemChecked(this, kExtendedId) ? 1 : 0;
        m_bFirstStage = IsDlgItemChecked(this, kFirstStageId) ? 1 : 0;
        m_bSecondStage = IsDlgItemChecked(this, kSecondStageId) ? 1 : 0;
        return true;
    }
    SetDlgItemCheck(this, kExtendedId, m_bThirdOption != 0);
    SetDlgItemCheck(this, kFirstStageId, m_bFirstStage != 0);
    SetDlgItemCheck(this, kSecondStageId, m_bSecondStage != 0);
    return true;
}

void CVegaFocusCaliDlg::SubclassControls() {
    CFocusCaliDlg::SubclassControls();
}

// --- focus calibration result ---

CFocusInfoDlg::CFocusInfoDlg(int mode, const int* summary, const int* detail, QWidget* parent)
    : QDialog(parent), m_nMode(mode) {
    if (summary)
        std::copy(summary, summary + m_summary.size(), m_summary.begin());
    if (detail)
        std::copy(detail, detail + m_detail.size(), m_detail.begin());
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int field = 0; field < kFieldCount; ++field) {
        auto* label = new QLabel(this);
        SetDlgItemId(label, ControlOfField(field));
        grid->addWidget(label, field / 6, field % 6);
    }
    // The labels of the two modes' columns.
    int column = 0;
    for (int id : {1492, 1649, 1650, 1651, 1652, 1653, 1654, 1655, 1656, 1657, 1658, 1659, 1660, 1661}) {
        auto* label = new QLabel(QString::number(id), this);
        SetDlgItemId(label, id);
        grid->addWidget(label, 9, column++);
    }
    layout->addLayout(grid);
    FcAddButtons(this, layout, false, &m_theme);
}

int CFocusInfoDlg::ControlOfField(int field) {
    static constexpr int kColumnBase[5] = {1357, 1365, 1334, 1342, 1350};
    if (field >= 0 && field <= 8)
        return 1325 + field;
    if (field == 9)
        return 1341;
    if (field == 10)
        return 1349;
    if (field >= 11 && field <= 45) {
        const int i = (field - 11) / 5;
        const int j = (field - 11) % 5;
        return kColumnBase[j] + i;
    }
    if (field == 46)
        return 1364;
    if (field == 47)
        return 1372;
    return -1;
}

bool CFocusInfoDlg::OnInitDialog() {
    for (QString& field : m_fields)
        field.clear();
    if (m_nMode == 0) {
        for (int k = 0; k < 4; ++k)
            m_fields[static_cast<std::size_t>(k)] = QString::asprintf("%d", m_summary[static_cast<std::size_t>(k)]);
        for (int k = 0; k < 20; ++k)
            m_fields[static_cast<std::size_t>(8 + k)] = QString::asprintf("%d", m_detail[static_cast<std::size_t>(k)]);
    } else {
        for (int k = 4; k < 8; ++k)
            m_fields[static_cast<std::size_t>(k)] = QString::asprintf("%d", m_summary[static_cast<std::size_t>(k)]);
        for (int k = 20; k < 40; ++k)
            m_fields[static_cast<std::size_t>(8 + k)] = QString::asprintf("%d", m_detail[static_cast<std::size_t>(k)]);
    }
    for (int field = 0; field < kFieldCount; ++field)
        SetDlgItemTextSafe(this, ControlOfField(field), m_fields[static_cast<std::size_t>(field)]);
    const bool first = m_nMode == 0;
    EnableDlgItem(1492, this, first);
    for (int id = 1650; id <= 1655; ++id)
        EnableDlgItem(id, this, first);
    EnableDlgItem(1649, this, !first);
    for (int id = 1656; id <= 1661; ++id)
        EnableDlgItem(id, this, !first);
    FcSetSmallIcon(this);
    return true;
}

int CFocusInfoDlg::DoModal() {
    OnInitDialog();
    return FcRun(this);
}

// --- external white calibration ---

CExternWhiteCaliDlg::CExternWhiteCaliDlg(QWidget* parent) : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    for (int id : {kFirstTextId, kSecondTextId}) {
        auto* label = new QLabel(this);
        label->setWordWrap(true);
        SetDlgItemId(label, id);
        layout->addWidget(label);
    }
    FcAddButtons(this, layout, true, &m_theme);
}

bool CExternWhiteCaliDlg::OnInitDialog() {
    // The dialog's caption is the one term of the calibration's own messages.
    setWindowTitle(QString::fromStdU16String(LoadResourceText("White calibration", kCaptionTextId)));
    SetDlgItemTextSafe(this, kFirstTextId, m_strFirst);
    SetDlgItemTextSafe(this, kSecondTextId, m_strSecond);
    FcSetSmallIcon(this);
    return true;
}

int CExternWhiteCaliDlg::DoModal() {
    OnInitDialog();
    return FcRun(this);
}
