#include "ui/tools/NewCustomFrameDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/MessageFactory.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"

namespace {

constexpr std::int16_t kFrameStuffSection = 9;
constexpr int kAppIcon = 110;

} // namespace

CNewCustomFrameDialog::CNewCustomFrameDialog(QWidget* parent) : CDialog(kTemplateId, parent) {
    auto* layout = new QVBoxLayout(this);
    m_Prompt = new QLabel(QStringLiteral("Name of the new ^0:"), this);
    SetDlgItemId(m_Prompt, kPromptText);
    m_NameEdit = new QLineEdit(this);
    SetDlgItemId(m_NameEdit, kNameEdit);
    auto* measure = new QCheckBox(QStringLiteral("Measure the frames of the loaded holder"), this);
    SetDlgItemId(measure, kMeasureBox);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    SetDlgItemId(ok, kIdOk);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetDlgItemId(cancel, kIdCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addWidget(m_Prompt);
    layout->addWidget(m_NameEdit);
    layout->addWidget(measure);
    layout->addLayout(buttons);
}

CNewCustomFrameDialog::~CNewCustomFrameDialog() = default;

void CNewCustomFrameDialog::DoDataExchange(CDataExchange* dx) {
    DDX_Text(dx, kNameEdit, m_Name);
    DDX_Check(dx, kMeasureBox, m_bMeasure);
}

bool CNewCustomFrameDialog::OnInitDialog() {
    SetupThemedButton(m_Ok, kIdOk, this, CXPStyleButtonST::ePushButton, true, &m_Theme);
    SetupThemedButton(m_Cancel, kIdCancel, this, CXPStyleButtonST::ePushButton, true, &m_Theme);
    m_Ok.setDefault(true);
    SetupThemedButton(m_MeasureBox, kMeasureBox, this, CXPStyleButtonST::eCheckBox, true, &m_Theme);
    CDialog::OnInitDialog();
    const QString frameWord = QString::fromStdU16String(LocalizeMessage(kFrameStuffSection, 2, u"Custom frame"));
    QString prompt = m_Prompt->text();
    prompt.replace(QStringLiteral("^0"), frameWord);
    m_Prompt->setText(prompt);
    // The caption names what the dialog makes (without one the window shows the program's name).
    setWindowTitle(frameWord);
    m_MeasureBox.setEnabled(m_bMeasureOffered != 0);
    if (!m_bMeasureOffered) {
        m_bMeasure = 0;
        m_MeasureBox.SetCheck(0);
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
    CDialog::showEvent(event);
    FocusName();
}
