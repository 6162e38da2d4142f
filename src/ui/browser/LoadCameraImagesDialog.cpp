// The load-camera-images dialog.
#include "ui/browser/LoadCameraImagesDialog.h"

#include <initializer_list>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGridLayout>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ThumbnailHandler.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/SetupHandler.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/SetupsCombo.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"

namespace {

QString LoadDialogText(const char* english, unsigned id) {
    const std::u16string text = LoadResourceText(english, id);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::function<QDateTime()>& LoadDialogClock() {
    static std::function<QDateTime()> clock;
    return clock;
}

std::function<int(CLoadCalvexImages&)>& LoadDialogRunner() {
    static std::function<int(CLoadCalvexImages&)> runner;
    return runner;
}

// Shows the store's camera setups while it lives, when the store showed the scanner ones.
class CLoadDialogCameraSetups {
public:
    explicit CLoadDialogCameraSetups(CSetupHandler& setups) : m_setups(setups), m_previous(setups.GetSetupFamily()) {
        if (m_previous == CSetupHandlerPart::kScannerFamily) {
            m_setups.SelectSetupFamily(CSetupHandlerPart::kCameraFamily);
            m_setups.LoadList();
        }
    }
    ~CLoadDialogCameraSetups() { m_setups.SelectSetupFamily(m_previous); }
    CLoadDialogCameraSetups(const CLoadDialogCameraSetups&) = delete;
    CLoadDialogCameraSetups& operator=(const CLoadDialogCameraSetups&) = delete;

private:
    CSetupHandler& m_setups;
    std::uint8_t m_previous;
};

} // namespace

CLoadImagesChoices& GetLoadImagesChoices() {
    static CLoadImagesChoices choices;
    return choices;
}

void SetLoadImagesDialogRunner(std::function<int(CLoadCalvexImages&)> runner) {
    LoadDialogRunner() = std::move(runner);
}

int RunLoadImagesDialog(CLoadCalvexImages& dialog) {
    if (LoadDialogRunner())
        return LoadDialogRunner()(dialog);
    return RunModalDialog(&dialog);
}

void CLoadCalvexImages::SetClock(std::function<QDateTime()> clock) {
    LoadDialogClock() = std::move(clock);
}

CLoadCalvexImages::CLoadCalvexImages(QWidget* parent, CThumbnailHandler* handler)
    : CDialog(kTemplate, parent), m_pHandler(handler) {
    m_nApprovalFlags = GetLoadImagesChoices().nApprovalFlags;
    m_nKind = GetLoadImagesChoices().nKind;
    BuildControls();
}

CLoadCalvexImages::~CLoadCalvexImages() = default;

void CLoadCalvexImages::BuildControls() {
    setWindowTitle(LoadDialogText("Load Images", 0));
    auto* grid = new QGridLayout(this);
    m_pKindCombo = new CThemeComboBox(QStringLiteral("<!-!>"), this);
    SetDlgItemId(m_pKindCombo, kKindCombo);
    // The kinds of the handler's work list, by position.
    for (const char* text : {"All images", "Approved images", "Selected images", "Selected images from folder",
                             "All images from folder"})
        m_pKindCombo->AddItem(QString::fromLatin1(text));
    m_pSetupCombo = new CThemeComboBox(QStringLiteral("<!-!>"), this);
    SetDlgItemId(m_pSetupCombo, kSetupCombo);
    auto check = [this](int id, const QString& text) {
        auto* box = new QCheckBox(text, this);
        SetDlgItemId(box, id);
        return box;
    };
    m_pDaft = check(kDaftCheck, QStringLiteral("Delete from card after transfer"));
    m_pCustomName = check(kCustomNameCheck, QStringLiteral("Name"));
    m_pRenumber = check(kRenumberCheck, QStringLiteral("Renumber from"));
    // The approval levels are toggles showing the browser's approval pictures.
    for (int i = 0; i < 3; ++i) {
        m_pApproval[i] = new CXPStyleButtonST(this);
        SetupThemedButton(*m_pApproval[i], kApproval0 + i, this, CXPStyleButtonST::eBitmapCheck, false);
        m_pApproval[i]->SetBitmaps(kApprovalBitmap0 + i);
    }
    m_pName = new QLineEdit(this);
    m_pName->setMaxLength(kMaxNameLength);
    SetDlgItemId(m_pName, kNameEdit);
    m_pStart = new QLineEdit(this);
    m_pStart->setValidator(new QIntValidator(0, static_cast<int>(kMaxStartNumber), m_pStart));
    SetDlgItemId(m_pStart, kStartEdit);
    m_pCount = new QLabel(this);
    SetDlgItemId(m_pCount, kCountText);
    m_pImages = new QLabel(this);
    SetDlgItemId(m_pImages, kImagesText);
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    SetDlgItemId(m_pOk, IDOK);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetDlgItemId(cancel, IDCANCEL);
    int row = 0;
    grid->addWidget(m_pKindCombo, row, 0, 1, 3);
    ++row;
    for (int i = 0; i < 3; ++i)
        grid->addWidget(m_pApproval[i], row, i);
    ++row;
    grid->addWidget(m_pCount, row, 0);
    grid->addWidget(m_pImages, row, 1, 1, 2);
    ++row;
    grid->addWidget(m_pCustomName, row, 0);
    grid->addWidget(m_pName, row, 1, 1, 2);
    ++row;
    grid->addWidget(m_pRenumber, row, 0);
    grid->addWidget(m_pStart, row, 1, 1, 2);
    ++row;
    grid->addWidget(m_pDaft, row, 0, 1, 3);
    ++row;
    grid->addWidget(m_pSetupCombo, row, 0, 1, 3);
    ++row;
    grid->addWidget(m_pOk, row, 1);
    grid->addWidget(cancel, row, 2);
    BindCommandButtons();
    for (QAbstractButton* box :
         std::initializer_list<QAbstractButton*>{m_pDaft, m_pCustomName, m_pRenumber, m_pApproval[0], m_pApproval[1],
                                                 m_pApproval[2]}) {
        const int id = box->objectName().toInt();
        QObject::connect(box, &QAbstractButton::clicked, this, [this, id] { OnCommand(id, 0); });
    }
    QObject::connect(m_pKindCombo, QOverload<int>::of(&QComboBox::activated), this, [this] { OnKindChanged(); });
    QObject::connect(m_pSetupCombo, QOverload<int>::of(&QComboBox::activated), this, [this] { OnSetupChanged(); });
}

bool CLoadCalvexImages::OnInitDialog() {
    CDialog::OnInitDialog();
    for (CXPStyleButtonST* toggle : m_pApproval)
        toggle->setChecked(false);
    // The kind texts in the interface language's code page (nothing while no language set one).
    m_pKindCombo->ApplyLanguageCodePage();
    if (m_nKind >= 0 && m_nKind < m_pKindCombo->count())
        m_pKindCombo->SetCurSel(m_nKind);
    m_pStart->setText(QString::number(m_nStartNumber));
    m_pDaft->setChecked(m_bDaft != 0);
    m_pRenumber->setChecked(m_bRenumber != 0);
    m_pName->setText(m_strName.left(kMaxNameLength));
    m_pCustomName->setChecked(m_bCustomName != 0 || !m_strName.isEmpty());
    m_pName->setEnabled(m_pCustomName->isChecked());
    m_pStart->setEnabled(m_pRenumber->isChecked());
    const QPixmap icon = LoadResourceIcon(kSmallIcon);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
    FillSetupList();
    Refresh();
    return true;
}

int CLoadCalvexImages::SelectedKind() const {
    return m_pKindCombo->currentIndex();
}

int CLoadCalvexImages::ReadApprovalToggles() const {
    int bits = 0;
    for (int i = 0; i < 3; ++i)
        if (m_pApproval[i]->isChecked())
            bits |= 1 << i;
    return bits;
}

void CLoadCalvexImages::SaveControls() {
    m_bDaft = m_pDaft->isChecked();
    m_bRenumber = m_pRenumber->isChecked();
    m_bCustomName = m_pCustomName->isChecked();
    m_strName = m_pName->text().left(kMaxNameLength);
    m_nStartNumber = std::min<unsigned>(m_pStart->text().toUInt(), kMaxStartNumber);
    m_nKind = SelectedKind();
    m_nSetupIndex = m_pSetupCombo->currentIndex();
    m_strSetup = m_pSetupCombo->currentText();
}

void CLoadCalvexImages::FillSetupList() {
    CSetupHandler* setups = GetSetupHandler();
    if (!setups)
        return;
    // The back's images take camera setups: a store that shows the scanner ones shows the
    // camera ones for the fill and then goes back to the scanner ones.
    CLoadDialogCameraSetups camera(*setups);
    m_pSetupCombo->ResetContent();
    m_pSetupCombo->AddItem(LoadDialogText("Current", 44154));
    m_pSetupCombo->setItemData(0, -1);
    // The separator after "Current", as in the modify dialog: the first stored setup is index 2.
    m_pSetupCombo->AddItem(QStringLiteral("<!-!>"));
    const int before = m_pSetupCombo->count();
    if (FillSetupsCombo(m_pSetupCombo, false, false, false, CThumbnailHandlerPC::GetPreviewLink(), setups) == before)
        m_pSetupCombo->DeleteItem(before - 1); // no setups: no separator either
    m_pSetupCombo->SetCurSel(0);
}

void CLoadCalvexImages::Refresh() {
    UpdateApprovalButtons();
    UpdateCount();
    // The entry of the program's current setup, when the list has it (the current setup is
    // a camera one, of the list shown, only while the preview works with the camera).
    IPreviewWindowLink* preview = CThumbnailHandlerPC::GetPreviewLink();
    const std::int32_t current = preview && preview->IsCameraMode() ? preview->GetCurrentSetupId() : -1;
    if (current >= 0) {
        for (int index = 2; index < m_pSetupCombo->count(); ++index) {
            if (m_pSetupCombo->itemData(index).isValid() && m_pSetupCombo->itemData(index).toInt() == current &&
                m_pSetupCombo->IsSelectableIndex(index)) {
                m_pSetupCombo->SetCurSel(index);
                break;
            }
        }
    }
    SaveControls();
}

void CLoadCalvexImages::UpdateApprovalButtons() {
    const bool kindOne = SelectedKind() == CThumbnailHandler::eLoadApproval;
    for (int i = 0; i < 3; ++i) {
        m_pApproval[i]->setEnabled(kindOne);
        m_pApproval[i]->setChecked(kindOne && (m_nApprovalFlags & (1 << i)) != 0);
    }
}

void CLoadCalvexImages::UpdateCount() {
    if (!m_pHandler)
        return;
    const int kind = SelectedKind();
    if (kind == CThumbnailHandler::eLoadApproval)
        m_nApprovalFlags = ReadApprovalToggles();
    const int n = m_pHandler->BuildWorkList(kind, m_nApprovalFlags, nullptr);
    m_pCount->setText(QString::number(n));
    m_pImages->setText(n == 1 ? LoadDialogText("image", 44148) : LoadDialogText("images", 44149));
    m_pOk->setEnabled(n > 0);
}

void CLoadCalvexImages::OnCustomName() {
    SaveControls();
    m_pName->setEnabled(m_bCustomName);
    if (m_bCustomName) {
        if (m_pName->text().isEmpty()) {
            // The local date: the day the user sees on the clock.
            const QDateTime now = LoadDialogClock() ? LoadDialogClock()() : QDateTime::currentDateTime();
            m_pName->setText(LoadDialogText("Transfer", 44133) + QLatin1Char(' ') +
                             now.date().toString(QStringLiteral("yyMMdd")));
        }
        m_pName->setFocus();
        m_pName->selectAll();
    } else {
        m_pName->clear();
    }
    SaveControls();
}

void CLoadCalvexImages::OnRenumber() {
    m_bRenumber = m_pRenumber->isChecked();
    m_pStart->setEnabled(m_bRenumber);
    if (m_bRenumber) {
        m_pStart->setFocus();
        m_pStart->selectAll();
    }
}

void CLoadCalvexImages::OnApprovalToggle() {
    m_nApprovalFlags = ReadApprovalToggles();
    UpdateCount();
}

void CLoadCalvexImages::OnKindChanged() {
    UpdateApprovalButtons();
    UpdateCount();
}

void CLoadCalvexImages::OnSetupChanged() {
    if (!m_pSetupCombo->ValidateSelection())
        return;
    UpdateApprovalButtons();
    UpdateCount();
    m_pSetupCombo->setFocus();
}

bool CLoadCalvexImages::OnCommand(int id, int notifyCode) {
    switch (id) {
    case kCustomNameCheck: OnCustomName(); return true;
    case kRenumberCheck: OnRenumber(); return true;
    case kDaftCheck: m_bDaft = m_pDaft->isChecked(); return true;
    case kApproval0:
    case kApproval1:
    case kApproval2: OnApprovalToggle(); return true;
    default: return CDialog::OnCommand(id, notifyCode);
    }
}

void CLoadCalvexImages::OnOK() {
    SaveControls();
    if (SelectedKind() == CThumbnailHandler::eLoadApproval)
        m_nApprovalFlags = ReadApprovalToggles();
    if (m_pSetupCombo->count() > 0 && m_nSetupIndex >= 0) {
        const QVariant data = m_pSetupCombo->itemData(m_nSetupIndex);
        m_nSetupId = data.isValid() ? data.toInt() : -1;
    }
    CLoadImagesChoices& kept = GetLoadImagesChoices();
    kept.nKind = m_nKind;
    kept.nApprovalFlags = m_nApprovalFlags;
    EndDialog(IDOK);
}

std::unique_ptr<CImageSetting> CLoadCalvexImages::BuildImageSetting() {
    CSetupHandler* setups = GetSetupHandler();
    if (!setups)
        return nullptr;
    try {
        if (m_nSetupIndex < 2 || m_nSetupId < 0) {
            auto* flow = dynamic_cast<CCaptureFlow*>(setups->GetCaptureFlow());
            CImageData* data = flow ? flow->GetFlowImageData() : nullptr;
            if (!data)
                return nullptr;
            std::unique_ptr<CImageSetting> setting(data->MakeImageSetting(nullptr, nullptr, nullptr));
            if (setting) {
                std::string name = data->GetCurrentSetupName();
                if (data->IsSetupModified())
                    name += "+";
                setting->SetName(name);
            }
            return setting;
        }
        auto correction = std::make_unique<CImageCorrection>();
        auto description = std::make_unique<CImageDescription>();
        // The id is one of the camera setups the list showed.
        CLoadDialogCameraSetups camera(*setups);
        if (setups->LoadSetup(m_nSetupId, correction.get(), description.get(), true) != 0) {
            ShowMessageBox(nullptr, "gSetupHandler->LoadSetup failed");
            return nullptr;
        }
        auto setting = std::make_unique<CImageSetting>(correction.release(), description.release());
        setting->SetName(m_strSetup.toStdString());
        return setting;
    } catch (...) {
        return nullptr;
    }
}
