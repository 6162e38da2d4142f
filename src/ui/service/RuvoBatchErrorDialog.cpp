#include "ui/service/RuvoBatchErrorDialog.h"

#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "ui/frame/WindowServices.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"

namespace {

constexpr int kBatchErrorWidth = 420;
constexpr int kBatchErrorHeight = 260;

} // namespace

CRuvoBatchErrorDialog::CRuvoBatchErrorDialog(QWidget* parent) : QDialog(parent ? parent : GetCurrentMainWindow()) {
    resize(kBatchErrorWidth, kBatchErrorHeight);
    m_field = new QTextEdit(this);
    m_field->setReadOnly(true);
    m_field->setLineWrapMode(QTextEdit::NoWrap);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SetDlgItemId(m_field, kTextId);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    SetDlgItemId(m_close, IDOK);
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_field);
    layout->addWidget(m_close, 0, Qt::AlignRight);
}

void CRuvoBatchErrorDialog::DoDataExchange(bool save) {
    if (save) {
        m_text = m_field->toPlainText().toStdU16String();
        return;
    }
    // The collected lines may end with CR LF; the field keeps one break per line.
    QString text = QString::fromStdU16String(m_text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_field->setPlainText(text);
}

int CRuvoBatchErrorDialog::DoModal() {
    setModal(true);
    DoDataExchange(false);
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

bool ShowRuvoBatchErrors(const std::string& errors) {
    if (errors.empty())
        return false;
    CRuvoBatchErrorDialog dialog;
    dialog.SetText(Utf8StringToWide(errors));
    RunModalDialog(&dialog);
    return true;
}
