#include "ui/kit/OKCancel.h"

#include <algorithm>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/WindowsVersion.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/WindowGeometry.h"

namespace {

// The dialog's own template: its size, the message label and the two buttons.
constexpr int kOkCancelDialogWidth = 260;
constexpr int kOkCancelLabelWidth = 200;
constexpr int kOkCancelLabelHeight = 13;
constexpr int kOkCancelButtonWidth = 70;
constexpr int kOkCancelButtonHeight = 23;
constexpr int kOkCancelLabelTop = 10;
constexpr int kOkCancelMinimumGap = 8;

// The buttons stand 7 pixels higher on the XP, Server 2003, XP x64 and Vista classes.
int ButtonLift(int versionId) {
    switch (versionId) {
    case eWindowsXP:
    case eServer2003:
    case eWindowsXPx64:
    case eWindowsVista:
        return 7;
    default:
        return 0;
    }
}

} // namespace

COKCancelPlacement ComputeOKCancelLayout(const COKCancelMeasures& m) {
    COKCancelPlacement placement;
    const int labelWidth = m.labelWidth > 0 ? m.labelWidth : 1;
    // A line count estimate that always adds one line.
    const int labelHeight =
        static_cast<int>((static_cast<double>(m.text.width()) / labelWidth + 1.0) * m.text.height());
    const int x = (m.dialogWidth - m.labelWidth) / 2;
    placement.label = QRect(x, kOkCancelLabelTop, m.labelWidth, labelHeight);
    const int gap = std::max(kOkCancelLabelTop, kOkCancelMinimumGap);
    placement.dialogHeight = labelHeight + gap + m.button.height() + 40;
    const int margin = (m.dialogWidth - m.labelWidth) / 2;
    const int top = labelHeight + gap + 10 - ButtonLift(m.versionId);
    const int cancelRight = m.dialogWidth - margin;
    placement.cancel = QRect(cancelRight - m.button.width(), top, m.button.width(), m.button.height());
    const int okRight = cancelRight - m.button.width() - 10;
    placement.ok = QRect(okRight - m.button.width(), top, m.button.width(), m.button.height());
    return placement;
}

COKCancel::COKCancel(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdU16String(LoadResourceText("Vantrel", 41525)));
    resize(kOkCancelDialogWidth, 80);
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setGeometry((kOkCancelDialogWidth - kOkCancelLabelWidth) / 2, kOkCancelLabelTop,
                         kOkCancelLabelWidth, kOkCancelLabelHeight);
    SetDlgItemId(m_label, kMessageId);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton* button : {m_ok, m_cancel})
        button->resize(kOkCancelButtonWidth, kOkCancelButtonHeight);
    m_ok->setDefault(true);
    SetDlgItemId(m_ok, IDOK);
    SetDlgItemId(m_cancel, IDCANCEL);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

COKCancel::~COKCancel() = default;

void COKCancel::Layout() {
    const int dialogWidth = width();
    if (!m_sCaption.isEmpty())
        setWindowTitle(m_sCaption);
    if (!m_label)
        return;
    m_label->setText(m_sMessage);
    COKCancelMeasures measures;
    measures.dialogWidth = dialogWidth;
    measures.labelWidth = m_label->width();
    measures.text = GetTextExtentInWindow(m_label, m_sMessage);
    if (m_ok)
        measures.button = m_ok->size();
    std::string name;
    GetWindowsVersion(name, measures.versionId);
    const COKCancelPlacement placement = ComputeOKCancelLayout(measures);
    m_label->setGeometry(placement.label);
    if (!m_sOkText.isEmpty())
        m_ok->setText(m_sOkText);
    setFixedSize(dialogWidth, placement.dialogHeight);
    m_cancel->setGeometry(placement.cancel);
    if (!m_sCancelText.isEmpty())
        m_cancel->setText(m_sCancelText);
    m_ok->setGeometry(placement.ok);
}

void COKCancel::DoDataExchange(bool save) {
    if (save) {
        OnSave();
        return;
    }
    Layout();
    QApplication::beep();
    show();
    raise();
}

void COKCancel::OnInitDialog() {
    const QPixmap icon = LoadResourceIcon(kSmallIconId);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
    DoDataExchange(false);
}

int COKCancel::DoModal() {
    // Modal already when the initialisation shows the dialog.
    setModal(true);
    OnInitDialog();
    const int result = exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    if (result == IDOK)
        DoDataExchange(true);
    return result;
}
