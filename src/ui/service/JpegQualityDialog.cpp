#include "ui/service/JpegQualityDialog.h"


#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "core/JpegQuality.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"

namespace {

// The item texts when the language pack has none, in the order of the steps.
constexpr const char* kJpegItemFallbacks[kJpegQualityStepCount] = {"Lowest", "Low", "Medium",
                                                                   "High", "Higher", "Highest"};

class CJpegQualityDialogAsker : public IJpegQualityAsker {
public:
    std::int16_t AskQuality(std::int16_t shown, WindowHandle parent) override {
        std::int16_t answer = kJpegQualityCancelled;
        RunOnUiThread([&] {
            CJpegQualityDialog dialog(WidgetFromHandle(parent));
            dialog.m_quality = shown;
            if (RunModalDialog(&dialog) == IDOK)
                answer = dialog.m_quality;
        });
        return answer;
    }
};

CJpegQualityDialogAsker g_jpegDialogAsker;

} // namespace

CJpegQualityDialog::CJpegQualityDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("JPEG Quality"));
    m_list = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_list, kQualityListId);
    m_dontAsk = new QCheckBox(QStringLiteral("Do not ask again"), this);
    SetDlgItemId(m_dontAsk, kDontAskId);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetDlgItemId(m_ok, IDOK);
    SetDlgItemId(m_cancel, IDCANCEL);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_dontAsk, &QCheckBox::clicked, this, [this] { OnDontAskClicked(); });
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Quality:"), this), 0, 0);
    layout->addWidget(m_list, 0, 1, 1, 2);
    layout->addWidget(m_dontAsk, 1, 0, 1, 3);
    layout->addWidget(m_ok, 2, 1);
    layout->addWidget(m_cancel, 2, 2);
}

CJpegQualityDialog::~CJpegQualityDialog() = default;

void CJpegQualityDialog::OnInitDialog() {
    // The template's items carry the pack's texts (or the English ones); the themed menu
    // is rebuilt from the same string numbers.
    m_list->ResetContent();
    for (int item = 0; item < kJpegQualityStepCount; ++item)
        m_list->AddItem(QString::fromStdU16String(LoadResourceText(kJpegItemFallbacks[item], kFirstItemTextId + item)));
    m_list->RebuildMenu(kFirstItemTextId);
    m_list->setCurrentIndex(JpegQualityToItem(m_quality));
    SetDlgItemCheck(this, kDontAskId, IsJpegQualityDontAsk());
    const QPixmap icon = LoadResourceIcon(kSmallIconId);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
}

void CJpegQualityDialog::DoDataExchange(bool save) {
    if (save)
        m_quality = JpegItemToQuality(m_list->currentIndex());
}

void CJpegQualityDialog::OnDontAskClicked() {
    SetJpegQualityDontAsk(IsDlgItemChecked(this, kDontAskId));
}

int CJpegQualityDialog::DoModal() {
    setModal(true);
    OnInitDialog();
    const int result = exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    if (result == IDOK)
        DoDataExchange(true);
    return result;
}

void InstallJpegQualityDialog() {
    SetJpegQualityAsker(&g_jpegDialogAsker);
}

void UninstallJpegQualityDialog() {
    SetJpegQualityAsker(nullptr);
}
