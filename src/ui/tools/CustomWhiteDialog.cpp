#include "ui/tools/CustomWhiteDialog.h"

#include <QLabel>
#include <QPushButton>

#include "core/ResourceText.h"
#include "ui/kit/DialogHelpers.h"

CCustomWhiteDialog::CCustomWhiteDialog(QWidget* parent) : CDialog(kTemplateId, parent) {
    setWindowTitle(QString::fromStdU16String(LoadResourceText("Custom white balance", 0)));
    resize(300, 110);
    auto* prompt = new QLabel(QString::fromStdU16String(LoadResourceText(
                                  "Compute the custom white balance from the current image?", 0)),
                              this);
    prompt->setWordWrap(true);
    prompt->setGeometry(10, 10, 280, 40);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    SetDlgItemId(ok, kIdOk);
    ok->setGeometry(10, 70, 80, 24);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetDlgItemId(cancel, kIdCancel);
    cancel->setGeometry(110, 70, 80, 24);
    m_pReset = new QPushButton(QString::fromStdU16String(LoadResourceText("Reset", 0)), this);
    SetDlgItemId(m_pReset, kResetButtonId);
    m_pReset->setGeometry(210, 70, 80, 24);
}

bool CCustomWhiteDialog::OnInitDialog() {
    return CDialog::OnInitDialog();
}

void CCustomWhiteDialog::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    if (!dx->m_bSaveAndValidate)
        m_pReset->setEnabled(m_bResetEnabled);
}

bool CCustomWhiteDialog::OnCommand(int id, int notifyCode) {
    if (id == kResetButtonId && notifyCode == static_cast<int>(kBnClicked)) {
        // A disabled button sends nothing.
        if (!m_pReset->isEnabled())
            return false;
        EndDialog(kResetButtonId);
        return true;
    }
    return CDialog::OnCommand(id, notifyCode);
}
