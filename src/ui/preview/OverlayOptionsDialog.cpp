#include "ui/preview/OverlayOptionsDialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/preview/BuddyUpDown.h"

COverlayOptionsDialog::COverlayOptionsDialog(int opacity, QWidget* parent)
    : QDialog(parent), m_nOpacity(opacity), m_pTheme(std::make_unique<CThemeHelperST>()) {
    setWindowTitle(tr("Overlay Options"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(tr("Opacity (0-255):"), this);
    SetDlgItemId(label, kLabelId);
    m_pEdit = new QLineEdit(this);
    SetDlgItemId(m_pEdit, kOpacityEditId);
    m_pSpin = new CBuddyUpDown(m_pEdit, this);
    SetDlgItemId(m_pSpin, kOpacitySpinId);
    row->addWidget(label);
    row->addWidget(m_pEdit);
    row->addWidget(m_pSpin);
    layout->addLayout(row);
    AddOkCancelRow(this, layout, m_pTheme.get());
}

COverlayOptionsDialog::~COverlayOptionsDialog() = default;

int COverlayOptionsDialog::DoModal() {
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void COverlayOptionsDialog::showEvent(QShowEvent* event) {
    if (!m_bInitialized)
        OnInitDialog();
    QDialog::showEvent(event);
}

void COverlayOptionsDialog::OnInitDialog() {
    m_bInitialized = true;
    const QPixmap icon = LoadResourceIcon(kSmallIconId);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
    m_pSpin->SetRange32(0, kMaxOpacity);
    for (const int id : {kOpacityEditId, kOpacitySpinId, kLabelId})
        EnableDlgItem(id, this, true);
    m_pEdit->setText(QString::asprintf("%i", m_nOpacity));
}

void COverlayOptionsDialog::accept() {
    bool number = false;
    const int value = m_pEdit->text().trimmed().toInt(&number);
    if (!number) {
        ReportRangeError(0, kMaxOpacity);
        m_pEdit->setFocus();
        return;
    }
    if (!CheckIntRange(value, 0, kMaxOpacity)) {
        m_pEdit->setFocus();
        return;
    }
    m_nOpacity = value;
    QDialog::accept();
}
