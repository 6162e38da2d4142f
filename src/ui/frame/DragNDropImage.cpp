#include "ui/frame/DragNDropImage.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "core/ResourceText.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"

CDragNDropImage::CDragNDropImage(QWidget* parent) : CDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Dropped Image"));
    m_pChoiceList = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_pChoiceList, kChoiceListId);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetDlgItemId(ok, kIdOk);
    SetDlgItemId(cancel, kIdCancel);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("This image is in the capture list:"), this), 0, 0, 1, 2);
    layout->addWidget(m_pChoiceList, 1, 0, 1, 2);
    layout->addWidget(ok, 2, 0);
    layout->addWidget(cancel, 2, 1);
    QObject::connect(m_pChoiceList, &QComboBox::currentIndexChanged, this, [this] { OnSelChange(); });
}

CDragNDropImage::~CDragNDropImage() = default;

bool CDragNDropImage::OnInitDialog() {
    SetupThemedButton(m_Cancel, kIdCancel, this, CXPStyleButtonST::ePushButton, true, &m_Theme);
    SetupThemedButton(m_Ok, kIdOk, this, CXPStyleButtonST::ePushButton, true, &m_Theme);
    m_Ok.setDefault(true);
    CDialog::OnInitDialog();
    m_pChoiceList->blockSignals(true);
    m_pChoiceList->ResetContent();
    m_pChoiceList->AddItem(QString::fromStdU16String(
        LoadResourceText("Open the image from the capture list", kFirstChoiceTextId)));
    m_pChoiceList->AddItem(QString::fromStdU16String(
        LoadResourceText("Open the file as a dropped file", kFirstChoiceTextId + 1)));
    m_pChoiceList->RebuildMenu(kFirstChoiceTextId);
    m_bAnswer = m_nInitialChoice == 0;
    m_pChoiceList->setCurrentIndex(m_bAnswer ? 0 : 1);
    m_pChoiceList->blockSignals(false);
    QApplication::beep();
    const QPixmap icon = LoadResourceIcon(kSmallIconId);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
    show();
    raise();
    activateWindow();
    return true;
}

void CDragNDropImage::DoDataExchange(CDataExchange* dx) {
    (void)dx;
}

void CDragNDropImage::OnSelChange() {
    auto* list = dynamic_cast<CThemeComboBox*>(GetDlgItem(this, kChoiceListId));
    m_bAnswer = !list || list->currentIndex() == 0;
}

bool AskDroppedImageChoice(QWidget* parent, bool& secondChosenLast, bool& openThroughCaptureList) {
    CDragNDropImage dialog(parent);
    dialog.m_nInitialChoice = secondChosenLast ? 1 : 0;
    if (RunModalDialog(&dialog) != kIdOk)
        return false;
    openThroughCaptureList = dialog.m_bAnswer;
    secondChosenLast = !dialog.m_bAnswer;
    return true;
}
