#include "ui/service/CCDImprintDialog.h"

#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"

namespace {

constexpr int kImprintSmallIcon = 0x6e;
// Wide enough for the caption to show whole in the window frame.
constexpr int kImprintDialogWidth = 280;

} // namespace

CCCDImprintCaliDlg::CCCDImprintCaliDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("CCD Imprint Calibration"));
    setMinimumWidth(kImprintDialogWidth);
    auto* layout = new QVBoxLayout(this);
    const auto themed = [this](int id, int style, const char* text) {
        auto* button = new CXPStyleButtonST(this);
        SetupThemedButton(*button, id, this, style, false, &m_theme);
        button->setText(QString::fromUtf8(text));
        return button;
    };
    m_restore = themed(kRestoreId, CXPStyleButtonST::ePushButton, "Restore stored calibration");
    m_calibrate = themed(kCalibrateId, CXPStyleButtonST::ePushButton, "New calibration");
    m_close = themed(kCloseId, CXPStyleButtonST::ePushButton, "Close");
    m_useImprint = themed(kUseImprintId, CXPStyleButtonST::eCheckBox, "Use CCD imprint calibration");
    layout->addWidget(m_useImprint);
    layout->addWidget(m_restore);
    layout->addWidget(m_calibrate);
    layout->addWidget(m_close);
    connect(m_restore, &QPushButton::clicked, this, [this] { OnButton(kRestoreId); });
    connect(m_calibrate, &QPushButton::clicked, this, [this] { OnButton(kCalibrateId); });
    connect(m_close, &QPushButton::clicked, this, [this] { OnButton(kCloseId); });
}

bool CCCDImprintCaliDlg::DoDataExchange(bool save) {
    if (save) {
        m_bUseImprint = m_useImprint->isChecked() ? 1 : 0;
        return true;
    }
    m_useImprint->setChecked(m_bUseImprint != 0);
    m_restore->setEnabled(m_bRestoreEnabled);
    return true;
}

bool CCCDImprintCaliDlg::OnInitDialog() {
    DoDataExchange(false);
    const QPixmap small = LoadResourceIcon(kImprintSmallIcon);
    if (!small.isNull())
        setWindowIcon(QIcon(small));
    return true;
}

void CCCDImprintCaliDlg::OnButton(int id) {
    if (!DoDataExchange(true))
        return;
    m_endId = id;
    done(id);
}

void CCCDImprintCaliDlg::reject() {
    m_endId = IDCANCEL;
    QDialog::reject();
}

int CCCDImprintCaliDlg::DoModal() {
    setModal(true);
    m_endId = IDCANCEL;
    OnInitDialog();
    exec();
    return m_endId;
}

int RunCCDImprintDialog(bool& useImprint, bool restoreEnabled, QWidget* parent) {
    CCCDImprintCaliDlg dialog(parent);
    dialog.m_bUseImprint = useImprint ? 1 : 0;
    dialog.m_bRestoreEnabled = restoreEnabled;
    const int end = RunModalDialog(&dialog);
    if (end == CCCDImprintCaliDlg::kRestoreId || end == CCCDImprintCaliDlg::kCalibrateId)
        useImprint = dialog.m_bUseImprint != 0;
    return end;
}
