// The thumbnail saving dialogs and their format box.
#include "ui/frame/ThumbnailSaveDialogs.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"

namespace {

constexpr int kRestrictedItem = 2;
constexpr int kOptionalItem = 3;
constexpr int kCancelResult = 2;
// The colour of an item that may not be chosen.
const QColor kUnavailableText(150, 150, 150);

} // namespace

void CSaveBatchComboBox::DrawItem(CComboDrawItem& item) {
    if (item.itemId < 0)
        return;
    if (item.itemId != kRestrictedItem || m_bItem2Allowed) {
        CThemeComboBox::DrawItem(item);
        return;
    }
    item.state |= ODS_GRAYED | ODS_DISABLED;
    if (CMirrorEntry* entry = GetMirror() ? GetMirror()->Find(item.itemId, 0x400) : nullptr) {
        entry->grayed = true;
        CThemeComboBox::DrawItem(item);
        return;
    }
    item.state &= ~static_cast<unsigned>(ODS_SELECTED);
    const QPen pen = item.painter->pen();
    item.painter->setPen(kUnavailableText);
    DrawItemText(item);
    item.painter->setPen(pen);
}

CSaveThumbnails::CSaveThumbnails(QWidget* parent)
    : QDialog(parent), m_theme(std::make_unique<CThemeHelperST>()) {
    setWindowTitle(QStringLiteral("Save"));
    auto* layout = new QVBoxLayout(this);
    m_formatBox = new CSaveBatchComboBox(this);
    SetDlgItemId(m_formatBox, kFormatBox);
    m_formatBox->setAccessibleName(QStringLiteral("Save as"));
    layout->addWidget(m_formatBox);
    auto* choices = new QHBoxLayout;
    layout->addLayout(choices);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    for (int id : {kFileChoiceOn, kFileChoiceOff}) {
        // Each image is saved with the setting it holds, or all with the open image's.
        const bool own = id == kFileChoiceOn;
        QPushButton* choice = AddButton(id, own ? QStringLiteral("Own settings") : QStringLiteral("Open image's settings"),
                                        CXPStyleButtonST::eCheckBox);
        choice->setToolTip(own ? QStringLiteral("Every image is saved with the corrections and crop it was given")
                               : QStringLiteral("Every image is saved with the corrections and crop of the image "
                                                "open in the main window"));
        choices->addWidget(choice);
        connect(choice, &QPushButton::clicked, this, [this, id] {
            m_nFileChoice = id == kFileChoiceOn ? 1 : 0;
            GetButton(kFileChoiceOn)->setChecked(m_nFileChoice != 0);
            GetButton(kFileChoiceOff)->setChecked(m_nFileChoice == 0);
        });
    }
    buttons->addWidget(AddButton(kSaveButton, QStringLiteral("Save")));
    buttons->addWidget(AddButton(2, QStringLiteral("Cancel")));
    connect(GetButton(kSaveButton), &QPushButton::clicked, this, [this] { OnSave(); });
    connect(GetButton(2), &QPushButton::clicked, this, [this] { reject(); });
    connect(m_formatBox, &QComboBox::activated, this, [this](int item) {
        if (m_formatBox->ValidateSelection())
            OnFormatChanged(item);
    });
}

CSaveThumbnails::~CSaveThumbnails() = default;

CXPStyleButtonST* CSaveThumbnails::AddButton(int id, const QString& text, int style) {
    auto* button = new CXPStyleButtonST(this);
    button->setText(text);
    SetupThemedButton(*button, id, this, style, false, m_theme.get());
    return button;
}

QPushButton* CSaveThumbnails::GetButton(int id) const { return qobject_cast<QPushButton*>(GetDlgItem(this, id)); }

void CSaveThumbnails::PrepareShow() {
    if (!m_Rect.isEmpty())
        setGeometry(m_Rect);
    m_formatBox->RebuildMenu(kFirstFormatString);
    if (m_formatBox->count() == 0) {
        for (const char* text : {"Images (TIFF or JPEG)", "Preview images", "One layered file", "DNG files"})
            m_formatBox->AddItem(QString::fromLatin1(text));
        m_formatBox->RebuildMenu();
    }
    m_formatBox->m_bItem2Allowed = m_bItem2Allowed;
    m_formatBox->SetItemEnabled(kRestrictedItem, m_bItem2Allowed);
    m_formatBox->SetItemEnabled(kOptionalItem, m_bItem3Allowed);
    if (m_nFormat >= 0)
        m_formatBox->SetCurSel(m_nFormat);
    GetButton(kFileChoiceOn)->setChecked(m_nFileChoice != 0);
    GetButton(kFileChoiceOff)->setChecked(m_nFileChoice == 0);
    OnFormatChanged(m_formatBox->currentIndex());
    const QPixmap icon = LoadResourceIcon(kSmallIconId);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
}

void CSaveThumbnails::OnFormatChanged(int item) {
    if (item != kRestrictedItem || m_bItem2Allowed)
        m_nFormat = item;
    else
        m_formatBox->SetCurSel(m_nFormat);
    const bool first = m_formatBox->currentIndex() == 0;
    if (!first) {
        GetButton(kFileChoiceOn)->setChecked(true);
        GetButton(kFileChoiceOff)->setChecked(false);
    }
    GetButton(kFileChoiceOn)->setEnabled(first);
    GetButton(kFileChoiceOff)->setEnabled(first);
}

void CSaveThumbnails::OnSave() {
    m_nFormat = m_formatBox->currentIndex();
    m_Rect = geometry();
    done(kSaveResult);
}

void CSaveThumbnails::reject() {
    m_Rect = geometry();
    // The dialog's results are command numbers: Cancel is 2.
    done(kCancelResult);
}

CSaveToVorlaneThumbnails::CSaveToVorlaneThumbnails(QWidget* parent) : CSaveThumbnails(parent) {
    QPushButton* button = AddButton(kExportButton, QStringLiteral("Lab export"));
    layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this] { OnExport(); });
}

void CSaveToVorlaneThumbnails::PrepareShow() {
    CSaveThumbnails::PrepareShow();
    GetButton(kExportButton)->setEnabled(m_nFormat == 0);
}

void CSaveToVorlaneThumbnails::OnFormatChanged(int item) {
    CSaveThumbnails::OnFormatChanged(item);
    if (QPushButton* button = GetButton(kExportButton))
        button->setEnabled(m_nFormat == 0);
}

void CSaveToVorlaneThumbnails::OnExport() {
    m_nFormat = GetFormatBox()->currentIndex();
    m_Rect = geometry();
    done(kExportButton);
}
