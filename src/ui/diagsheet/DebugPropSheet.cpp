#include "ui/diagsheet/DebugPropSheet.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/diagsheet/DebugPages.h"

CDebugPropSheet::CDebugPropSheet(CCameraPreferences* settings, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Debug reference"));
    fTabs = new QTabWidget(this);
    fTabs->addTab(new CDebugIDPropPage(settings), QStringLiteral("Identification"));
    fTabs->addTab(new CDebugColorPropPage(settings), QStringLiteral("Color"));
    fTabs->addTab(new CDebugCalibPropPage(settings), QStringLiteral("Calibration"));
    Page(0)->fVisited = true;
    // Leaving a page stores its values; a refused field keeps the page.
    connect(fTabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == fCurrent)
            return;
        if (!Page(fCurrent)->Store()) {
            const QSignalBlocker block(fTabs);
            fTabs->setCurrentIndex(fCurrent);
            return;
        }
        fCurrent = index;
        Page(index)->fVisited = true;
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fTabs);
    layout->addWidget(buttons);
}

CDebugPropPage* CDebugPropSheet::Page(int index) const {
    return static_cast<CDebugPropPage*>(fTabs->widget(index));
}

void CDebugPropSheet::accept() {
    // The active page first; then the pages visited before, as they were left.
    if (!Page(fCurrent)->Store())
        return;
    for (int i = 0; i < fTabs->count(); ++i) {
        if (i != fCurrent && Page(i)->fVisited && !Page(i)->Store()) {
            fTabs->setCurrentIndex(i);
            return;
        }
    }
    QDialog::accept();
}

CDebugAboutDlg::CDebugAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("DiagSheet Version 1.0"), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
