#include "ui/kit/TextEntryDialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"

CGetText::CGetText(const QString& prompt, QWidget* parent)
    : QDialog(parent), m_prompt(prompt), m_pTheme(std::make_unique<CThemeHelperST>()) {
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
    // The two buttons are themed buttons sharing the dialog's theme.
    auto* ok = new CXPStyleButtonST(this);
    auto* cancel = new CXPStyleButtonST(this);
    ok->SetThemeHelper(m_pTheme.get());
    cancel->SetThemeHelper(m_pTheme.get());
    ok->setText(QString::fromStdU16String(LoadResourceText("OK", 0)));
    cancel->setText(QString::fromStdU16String(LoadResourceText("Cancel", 0)));
    m_okButton = ok;
    m_cancelButton = cancel;
    if (const QPixmap icon = LoadResourceIcon(kSmallIconId); !icon.isNull())
        setWindowIcon(QIcon(icon));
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
