#include "ui/kit/OKCancel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "ui/kit/DialogHelpers.h"

COKCancel::COKCancel(const QString& message, const QString& second, QWidget* parent) : QDialog(parent) {
    m_message = new QLabel(message, this);
    m_second = new QLabel(second, this);
    m_message->setWordWrap(true);
    m_second->setWordWrap(true);
    m_second->setVisible(!second.isEmpty());
    SetDlgItemId(m_message, kMessageId);
    SetDlgItemId(m_second, kSecondId);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetDlgItemId(buttons->button(QDialogButtonBox::Ok), IDOK);
    SetDlgItemId(buttons->button(QDialogButtonBox::Cancel), IDCANCEL);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_second);
    layout->addWidget(buttons);
}

int COKCancel::DoModal() {
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
