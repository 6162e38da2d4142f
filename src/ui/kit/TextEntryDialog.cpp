#include "ui/kit/TextEntryDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"

CGetText::CGetText(const QString& prompt, QWidget* parent) : QDialog(parent), m_prompt(prompt) {
    auto* layout = new QVBoxLayout(this);
    m_promptLabel = new QLabel(this);
    m_promptLabel->setWordWrap(true);
    SetDlgItemId(m_promptLabel, kPromptId);
    m_edit = new QLineEdit(this);
    SetDlgItemId(m_edit, kEditId);
    layout->addWidget(m_promptLabel);
    layout->addWidget(m_edit);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_okButton = new QPushButton(QString::fromStdU16String(LoadResourceText("OK", 0)), this);
    m_cancelButton = new QPushButton(QString::fromStdU16String(LoadResourceText("Cancel", 0)), this);
    m_okButton->setDefault(true);
    row->addWidget(m_okButton);
    row->addWidget(m_cancelButton);
    layout->addLayout(row);
    connect(m_okButton, &QPushButton::clicked, this, [this] {
        DoDataExchange(true);
        accept();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

CGetText::~CGetText() = default;

void CGetText::DoDataExchange(bool save) {
    if (save) {
        m_text = m_edit->text();
        m_prompt = m_promptLabel->text();
        return;
    }
    m_edit->setText(m_text);
    m_promptLabel->setText(m_prompt);
    setWindowTitle(m_title);
    if (!m_okCaption.isEmpty())
        m_okButton->setText(m_okCaption);
}

QString CGetText::Ask(const QString& initialText) {
    m_text = initialText;
    DoDataExchange(false);
    if (RunModalDialog(this) != IDOK)
        m_text.clear();
    return m_text;
}

std::string CGetText::AskNarrow(const QString& initialText) { return Ask(initialText).toStdString(); }

void CGetText::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_edit->setFocus();
    m_edit->selectAll();
}
