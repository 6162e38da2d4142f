#include "ui/tools/NewCustomFrameDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "settings/MessageFactory.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"

namespace {

constexpr std::int16_t kFrameStuffSection = 9;
constexpr int kAppIcon = 110;

} // namespace

CNewCustomFrameDialog::CNewCustomFrameDialog(QWidget* parent) : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    m_Prompt = new QLabel(QStringLiteral("Name of the new ^0:"), this);
    SetDlgItemId(m_Prompt, kPromptText);
    m_NameEdit = new QLineEdit(this);
    SetDlgItemId(m_NameEdit, kNameEdit);
    m_MeasureBox = new QCheckBox(QStringLiteral("Measure the frames of the loaded holder"), this);
    SetDlgItemId(m_MeasureBox, kMeasureBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_Prompt);
    layout->addWidget(m_NameEdit);
    layout->addWidget(m_MeasureBox);
    layout->addWidget(buttons);
}

CNewCustomFrameDialog::~CNewCustomFrameDialog() = default;

bool CNewCustomFrameDialog::OnInitDialog() {
    m_NameEdit->setText(m_Name);
    m_MeasureBox->setChecked(m_bMeasure != 0);
    const QString frameWord = QString::fromStdU16String(LocalizeMessage(kFrameStuffSection, 2, u"Custom frame"));
    QString prompt = m_Prompt->text();
    prompt.replace(QStringLiteral("^0"), frameWord);
    m_Prompt->setText(prompt);
    // The caption names what the dialog makes (without one the window shows the program's name).
    setWindowTitle(frameWord);
    m_MeasureBox->setEnabled(m_bMeasureOffered != 0);
    if (!m_bMeasureOffered) {
        m_bMeasure = 0;
        m_MeasureBox->setChecked(false);
    }
    const QPixmap icon = LoadResourceIcon(kAppIcon);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
    return true;
}

void CNewCustomFrameDialog::FocusName() {
    m_NameEdit->setFocus();
    m_NameEdit->selectAll();
}

void CNewCustomFrameDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FocusName();
}

void CNewCustomFrameDialog::accept() {
    m_Name = m_NameEdit->text();
    m_bMeasure = m_bMeasureOffered && m_MeasureBox->isChecked() ? 1 : 0;
    QDialog::accept();
}
