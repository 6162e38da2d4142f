#include "ui/tools/TextureWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLocale>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/ResourceText.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/LensInfo.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/CorrectionRefreshHold.h"
#include "ui/frame/CorrectionToolServices.h"
#include "ui/frame/DisclosureButton.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/FeedbackSlider.h"
#include "ui/preview/DetailView.h"
#include "ui/preview/DetailWindow.h"

namespace {

// Edits and spins in the order of the window's arrays.
constexpr int kTextureEditIds[7] = {1729, 1724, 1063, 1067, 1064, 1065, 1728};
constexpr int kTextureSpinIds[6] = {1730, 1723, 1032, 1034, 1099, 1098};
constexpr unsigned kTextureSpinBits[6] = {1, 2, 4, 8, 0x10, 0x20};
// Indexes of the shown values.
enum ETextureShown { eShownBias = 0, eShownDust, eShownAmount, eShownRadius, eShownDark, eShownGrain, eShownNoise,
                     eShownVignette };
constexpr int kTextureHiresPreviewTool = 5;
// The labels of the four sharpening rows (numbered, so that their section folds them away).
constexpr int kUsmLabelFirstId = 1740;
// The lens and vignetting controls, shown for a camera only.
constexpr int kTextureLensControlIds[7] = {2254, 2255, 2256, 2259, 1728, 2261, 2262};
// The colour temperature the lens information of a capture file is selected for.
constexpr int kTextureLensKelvin = 5000;
const char* const kTextureIniSection = "USM";

int TextureEditIndex(int id) {
    for (int i = 0; i < 7; ++i)
        if (kTextureEditIds[i] == id)
            return i;
    return -1;
}

int TextureSpinIndex(int id) {
    for (int i = 0; i < 6; ++i)
        if (kTextureSpinIds[i] == id)
            return i;
    return -1;
}

// The application's detail window (when it has one) as the texture window uses it.
class CTextureDetailAdapter : public ITextureDetailViews {
public:
    bool IsShown() override {
        TDetailWindow* window = Window();
        return window && window->isVisible();
    }
    bool HasActiveUnlockedView() override {
        TDetailWindow* window = Window();
        if (!window)
            return false;
        for (int i = 0; i < window->GetViewCount(); ++i)
            if (TDetailView* view = window->GetView(i); view && view->isVisible() && !view->IsLocked())
                return true;
        return false;
    }
    void UpdateDetailViews(bool rebuild) override {
        if (TDetailWindow* window = Window())
            window->UpdateCorrectedAll(rebuild);
    }
    void UpdateFeedback(int kind) override {
        if (TDetailWindow* window = Window())
            window->UpdateFeedbackAll(kind, 0, 0);
    }

private:
    static TDetailWindow* Window() {
        IAppLink* app = GetAppLink();
        return app ? dynamic_cast<TDetailWindow*>(app->GetToolWindow(EToolWindow::eDetail)) : nullptr;
    }
};

QString TextureText(const char* english, unsigned id) {
    return QString::fromStdU16String(LoadResourceText(english, id));
}

} // namespace

CTextureWindow::CTextureWindow(CToolManager* toolManager, IPreviewViewLink* view)
    : CDisclosureWindow<CToolWindow>(toolManager, view, kToolNumber) {
    setWindowTitle(TextureText("Texture", 0));
    m_Shown.fill(kUnset);
    BuildControls();
}

CTextureWindow::~CTextureWindow() {
    if (CUSMDisclosureManager* disclosure = GetUsmDisclosure()) {
        disclosure->m_GroupOpen = {IsDisclosureOpen(0), IsDisclosureOpen(1)};
        if (m_pCorrection)
            SaveDisclosureStates();
    }
    // The manager points at the groups, which go with this object.
    m_pDisclosureManager.reset();
    m_UsmReload.reset();
    m_VelorimReload.reset();
    m_ColorNoiseReload.reset();
}

void CTextureWindow::BuildControls() {
    // The window is laid out with every section open; the disclosure manager closes them.
    // Section "USM": its header row and the four sharpening rows; the Velorim row; section
    // "CN": its header row with the colour noise field, and the vignetting and lens rows.
    resize(250, 282);
    auto place = [this](QWidget* widget, int id, int x, int y, int w, int h) {
        SetDlgItemId(widget, id);
        widget->setGeometry(x, y, w, h);
    };
    m_UsmButton = new CDisclosureButton(this);
    place(m_UsmButton, eUsmButton, 4, 8, 16, 16);
    place(new QLabel(TextureText("Unsharp mask", 0), this), eUsmLabel, 24, 8, 100, 16);
    place(new QLabel(this), eVelorimLabel, 24, 142, 100, 16);
    place(new QLabel(this), eSeparator, 8, 170, 234, 2);
    m_ColorNoiseButton = new CDisclosureButton(this);
    place(m_ColorNoiseButton, eColorNoiseButton, 4, 178, 16, 16);
    place(new QLabel(TextureText("Color noise", 0), this), eColorNoiseLabel, 24, 178, 100, 16);
    const int rows[7] = {178, 142, 34, 60, 86, 112, 206};
    // The sharpening rows' labels; the Velorim and colour-noise rows are labelled by their
    // headers, the vignetting row by its slider.
    const char* const usmLabels[4] = {"USM Amount", "USM radius", "USM dark limit", "USM grain limit"};
    const unsigned usmLabelIds[4] = {43131, 43132, 43133, 43134};
    for (int i = 0; i < 7; ++i) {
        CAccelAwareNumberEdit* edit =
            kTextureEditIds[i] == eGrainEdit ? new CEditUpDownArrow(this) : new CAccelAwareNumberEdit(this);
        place(edit, kTextureEditIds[i], 130, rows[i], 60, 22);
        if (i >= 2 && i < 6) {
            auto* label = new QLabel(TextureText(usmLabels[i - 2], usmLabelIds[i - 2]), this);
            place(label, kUsmLabelFirstId + i - 2, 24, rows[i] + 3, 104, 16);
            label->setBuddy(edit);
        }
        m_Edits[static_cast<std::size_t>(i)] = edit;
        if (i < 6) {
            auto* spin = new CNotifySpinButtonCtrl(this);
            place(spin, kTextureSpinIds[i], 192, rows[i], 16, 22);
            m_Spins[static_cast<std::size_t>(i)] = spin;
        }
    }
    // The colour-noise header's label names its disclosure button; the field is read by its
    // tip.
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(this, eVelorimLabel)))
        label->setBuddy(GetEdit(eVelorimEdit));
    m_VignettingSlider = new CGenericFeedBackSlider<CTextureWindow>(this);
    place(m_VignettingSlider, eVignettingSlider, 8, 206, 118, 22);
    place(new QLabel(this), 2261, 194, 209, 48, 16);
    place(new QLabel(this), 2262, 126, 254, 116, 16);
    // The lens corrections of the "LensCorrection" bits 0, 1 and 2, two to a row: three
    // side by side do not fit the window's width with their texts whole.
    const char* const lensOptions[3] = {"Color fringes", "Distortion", "Vignetting"};
    for (int i = 0; i < 3; ++i) {
        auto* box = new QCheckBox(TextureText(lensOptions[i], 0), this);
        place(box, eLensOption0 + i, 8 + 118 * (i % 2), 232 + 22 * (i / 2), 116, 18);
        m_LensOptions[static_cast<std::size_t>(i)] = box;
    }
}

CAccelAwareNumberEdit* CTextureWindow::GetEdit(int id) const {
    const int index = TextureEditIndex(id);
    return index < 0 ? nullptr : m_Edits[static_cast<std::size_t>(index)];
}

CNotifySpinButtonCtrl* CTextureWindow::GetSpin(int id) const {
    const int index = TextureSpinIndex(id);
    return index < 0 ? nullptr : m_Spins[static_cast<std::size_t>(index)];
}

QSlider* CTextureWindow::GetVignettingSlider() const {
    return m_VignettingSlider;
}

bool CTextureWindow::OnInitDialog() {
    // The base sets up the controls (SubclassControls) and then the sections, all closed.
    CDisclosureWindow<CToolWindow>::OnInitDialog();
    m_VignettingSlider->Setup(&CTextureWindow::OnVignettingSlider, 0, 100, 100);
    if (m_pAttachOnCreate)
        InitWithCorrection(std::exchange(m_pAttachOnCreate, nullptr));
    return true;
}

void CTextureWindow::SubclassControls() {
    // The reload strips exist before the sections collect their controls, so that they move
    // with their section's header row.
    if (ICorrectionToolServices* services = GetCorrectionToolServices()) {
        const CImageCorrection* record = m_pAttachOnCreate ? m_pAttachOnCreate : m_pCorrection;
        const QSize stripSize = services->GetReloadToolsSize();
        auto make = [&](bool state, int besideId, int kind, int down, int stripId) {
            QWidget* beside = GetDlgItem(this, besideId);
            const int y = beside ? beside->y() + beside->height() / 2 + down : 0;
            std::unique_ptr<ICorrectionReloadTools> tools =
                services->CreateReloadTools(this, state, QPoint(width() - 2 - stripSize.width(), y - stripSize.height() / 2), kind);
            if (tools) {
                RegisterReloadTools(tools->GetPanel());
                if (QWidget* strip = tools->GetWidget())
                    SetDlgItemId(strip, stripId);
            }
            return tools;
        };
        m_UsmReload = make(record ? record->m_applyUSM != 0 : true, eUsmLabel, 4, 4, eUsmReloadTools);
        m_VelorimReload = make(record ? record->m_applyDust != 0 : true, eVelorimLabel, 5, 3, eVelorimReloadTools);
        m_ColorNoiseReload = make(true, eColorNoiseLabel, 6, 4, eColorNoiseReloadTools);
    }
}

std::unique_ptr<CDisclosureManager> CTextureWindow::CreateDisclosureManager() {
    auto manager = std::make_unique<CUSMDisclosureManager>();
    BuildDisclosureGroups(*manager);
    return manager;
}

void CTextureWindow::BuildDisclosureGroups(CDisclosureManager& manager) {
    manager.AddGroup(&m_UsmGroup, this, {eUsmButton, eUsmLabel, eUsmReloadTools}, QStringLiteral("USM"));
    manager.AddPlainGroup(&m_VelorimGroup, this, {eVelorimLabel, eVelorimEdit, eVelorimSpin, eVelorimReloadTools},
                           QStringLiteral("Velorim"));
    manager.AddGroup(&m_ColorNoiseGroup, this,
                      {eColorNoiseButton, eColorNoiseLabel, eColorNoiseEdit, eColorNoiseSpin, eColorNoiseReloadTools},
                      QStringLiteral("CN"));
}

void CTextureWindow::InitWithCorrection(CImageCorrection* correction) {
    m_pCorrection = correction;
    GetSpin(eAmountSpin)->SetRange32(-200, 999);
    GetSpin(eDarkSpin)->SetRange32(0, 245);
    GetSpin(eGrainSpin)->SetRange32(0, 245);
    GetSpin(eColorNoiseSpin)->SetRange32(0, 50);
    GetSpin(eRadiusSpin)->SetRange32(1, 50);
    const bool camera = IsCamera();
    GetSpin(eVelorimSpin)->SetRange32(camera ? -10 : 0, camera ? 10 : 80);
    for (int id : {eAmountEdit, eDarkEdit, eGrainEdit, eColorNoiseEdit, eVignettingEdit, eVelorimEdit}) {
        CAccelAwareNumberEdit* edit = GetEdit(id);
        edit->SetDecimals(0);
        edit->SetDigitsOnly(id != eAmountEdit && !(id == eVelorimEdit && camera));
    }
    GetEdit(eAmountEdit)->SetRange(-200, 999);
    GetEdit(eDarkEdit)->SetRange(0, 255);
    GetEdit(eGrainEdit)->SetRange(0, 255);
    GetEdit(eColorNoiseEdit)->SetRange(0, 50);
    GetEdit(eVignettingEdit)->SetRange(0, 100);
    GetEdit(eVelorimEdit)->SetRange(camera ? -10 : 0, camera ? 10 : 80);
    GetEdit(eRadiusEdit)->SetDecimals(1);
    GetEdit(eRadiusEdit)->SetRange(1, 50);
    GetEdit(eRadiusEdit)->SetDigitsOnly(false);
    // Spin steps go into their fields, which handle them; the radius spin has its own road.
    for (int i = 0; i < 6; ++i) {
        CNotifySpinButtonCtrl* spin = m_Spins[static_cast<std::size_t>(i)];
        if (kTextureSpinIds[i] == eRadiusSpin) {
            spin->SetStepHandler([this](int position) {
                if (m_pCorrection)
                    OnRadiusSpin(m_pCorrection->m_usmRadius - position);
            });
            continue;
        }
        CAccelAwareNumberEdit* edit = m_Edits[static_cast<std::size_t>(i)];
        spin->SetStepHandler([edit](int position) { edit->setText(QString::number(position)); });
    }
    for (int id : {eAmountEdit, eRadiusEdit, eDarkEdit, eGrainEdit}) {
        BindControlHandler(id, [this, id] { OnUsmFieldChange(id); });
        connect(GetEdit(id), &QLineEdit::textChanged, this, [this, id] { OnUsmFieldChange(id); });
    }
    connect(GetEdit(eVelorimEdit), &QLineEdit::textChanged, this, [this] { OnVelorimAmountChange(); });
    connect(GetEdit(eColorNoiseEdit), &QLineEdit::textChanged, this, [this] { OnColorNoiseChange(); });
    connect(GetEdit(eVignettingEdit), &QLineEdit::textChanged, this, [this] { OnVignettingChange(); });
    for (int i = 0; i < 3; ++i)
        connect(m_LensOptions[static_cast<std::size_t>(i)], &QAbstractButton::clicked, this,
                [this, i] { OnLensOption(eLensOption0 + i); });
    AddToolTips();
    ReadDisclosureStates();
    UpdateControls();
}

void CTextureWindow::AddToolTips() {
    GetToolTip().AddTool(GetEdit(eAmountEdit), TextureText("USM Amount", 43131));
    GetToolTip().AddTool(GetEdit(eRadiusEdit), TextureText("USM radius", 43132));
    GetToolTip().AddTool(GetEdit(eDarkEdit), TextureText("USM dark limit", 43133));
    GetToolTip().AddTool(GetEdit(eGrainEdit), TextureText("USM grain limit", 43134));
    GetToolTip().AddTool(GetEdit(eVelorimEdit), TextureText("Velorim amount", 43130));
    GetToolTip().AddTool(GetEdit(eColorNoiseEdit), TextureText("Color Noise Filter amount", 43140));
    GetToolTip().AddTool(GetEdit(eVignettingEdit), TextureText("Vignetting Amount", 43141));
    GetToolTip().AddTool(m_VignettingSlider, TextureText("Vignetting Amount", 43141));
    // Each spin has the tip of its field.
    for (auto [spin, edit] : {std::pair{eAmountSpin, eAmountEdit}, {eRadiusSpin, eRadiusEdit}, {eDarkSpin, eDarkEdit},
                              {eGrainSpin, eGrainEdit}, {eVelorimSpin, eVelorimEdit}, {eColorNoiseSpin, eColorNoiseEdit}})
        GetToolTip().AddTool(GetSpin(spin), GetToolTip().GetToolText(GetEdit(edit)));
}

void CTextureWindow::UseApplicationDetailWindow() {
    m_pOwnDetailAdapter = std::make_unique<CTextureDetailAdapter>();
    m_pDetailWindow = m_pOwnDetailAdapter.get();
}

bool CTextureWindow::IsCamera() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    return preview && preview->IsCameraMode();
}

bool CTextureWindow::UsmApplies() const {
    return !GetPreviewWindow() || !m_pCorrection || m_pCorrection->m_applyUSM != 0;
}

bool CTextureWindow::VelorimApplies() const {
    return !GetPreviewWindow() || !m_pCorrection || m_pCorrection->m_applyDust != 0;
}

bool CTextureWindow::ColorNoiseApplies() const {
    return !GetPreviewWindow() || !m_pCorrection || m_pCorrection->m_applyCNFilter != 0;
}

bool CTextureWindow::HiresActive() {
    IPreviewViewLink* view = GetView();
    return view && view->IsHiresActive();
}

bool CTextureWindow::HasCaptureFileLensData() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    ICaptureFlowLink* flow = preview ? preview->GetCaptureFlow() : nullptr;
    if (!flow || !flow->HasCurrentFile())
        return false;
    CRawImageFile file(flow->GetCurrentFileSpec());
    const CLensInfo lens(&file, kTextureLensKelvin);
    return lens.selected;
}

int CTextureWindow::GetColorNoiseRefreshSetting() {
    return debugValue[36].load(std::memory_order_relaxed);
}

// ---- Detail views ----

void CTextureWindow::RefreshDetailViews() {
    if (!m_pDetailWindow || !GetPreviewWindow() || IsAppQuitting())
        return;
    m_pDetailWindow->UpdateDetailViews(m_bDetailRebuild);
    m_bChangePending = true;
    m_bDetailRebuild = false;
}

void CTextureWindow::StopAndRefresh(bool killUpdate) {
    if (killUpdate)
        if (IPreviewViewLink* view = GetView())
            view->KillUpdate();
    RefreshDetailViews();
}

// ---- UpdateControls ----

void CTextureWindow::UpdateControls() {
    if (!m_pCorrection)
        return;
    const bool was = std::exchange(m_bUpdating, true);
    const CImageCorrection& r = *m_pCorrection;
    GetEdit(eAmountEdit)->setText(QString::number(r.m_usmAmount));
    GetEdit(eDarkEdit)->setText(QString::number(r.m_usmDarkLimit));
    GetEdit(eGrainEdit)->setText(QString::number(r.m_usmNoiseLimit));
    GetEdit(eRadiusEdit)->setText(QString::asprintf("%1.1f", r.m_usmRadius / 10.0));
    GetSpin(eAmountSpin)->SetPos32(r.m_usmAmount);
    GetSpin(eDarkSpin)->SetPos32(r.m_usmDarkLimit);
    GetSpin(eGrainSpin)->SetPos32(r.m_usmNoiseLimit);
    GetSpin(eRadiusSpin)->SetPos32(r.m_usmRadius);
    if (m_UsmReload)
        m_UsmReload->SetState(r.m_applyUSM != 0);
    const bool camera = IsCamera();
    // A Velorim or colour noise value or switch that the record brings (a setup chosen, an
    // undo) refreshes what that group drives, as its switch does.
    const bool velorimChanged = m_bShownApplyDust != (r.m_applyDust != 0) ||
                                m_Shown[camera ? eShownBias : eShownDust] != (camera ? r.m_noiseFilterBias : r.m_dustLevel);
    const bool colorNoiseChanged = m_bColorNoiseEnabled && (m_bShownApplyColorNoise != (r.m_applyCNFilter != 0) ||
                                                            m_Shown[eShownNoise] != r.m_colorNoiseRadius);
    SetVelorimMode(!camera);
    if (m_VelorimReload)
        m_VelorimReload->SetState(r.m_applyDust != 0);
    m_bShownApplyDust = r.m_applyDust != 0;
    if (m_bColorNoiseEnabled) {
        m_bShownApplyColorNoise = r.m_applyCNFilter != 0;
        GetEdit(eColorNoiseEdit)->setText(QString::number(r.m_colorNoiseRadius));
        GetSpin(eColorNoiseSpin)->SetPos32(r.m_colorNoiseRadius);
        if (m_ColorNoiseReload)
            m_ColorNoiseReload->SetState(r.m_applyCNFilter != 0);
    } else {
        // The disabled row shows 0; the record keeps its value.
        GetEdit(eColorNoiseEdit)->setText(QStringLiteral("0"));
    }
    // A refresh of all correction windows at once leaves the detail views alone.
    if (r.m_applyUSM && m_bRefreshOnUpdate && !IsCorrectionRefreshHeld()) {
        if (camera && m_pDetailWindow)
            m_pDetailWindow->UpdateFeedback(2);
        else
            RefreshDetailViews();
    }
    // Remembered first, so that a refresh the switches bring about finds nothing new.
    RememberValues();
    if (velorimChanged)
        SetApplyVelorim(r.m_applyDust != 0);
    if (colorNoiseChanged)
        SetApplyColorNoise(r.m_applyCNFilter != 0);
    m_bUpdating = was;
    if (IsAppQuitting())
        return;
    const bool restore = std::exchange(m_bUpdating, true);
    for (int i = 0; i < 3; ++i)
        m_LensOptions[static_cast<std::size_t>(i)]->setChecked((r.m_lensCorrection >> i) & 1);
    m_VignettingSlider->SetupRange(0, 100, r.m_vignetteAmount);
    GetEdit(eVignettingEdit)->setText(QString::asprintf("%d", r.m_vignetteAmount));
    m_bUpdating = restore;
    if (camera)
        ShowLensControls(true);
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (camera && preview && preview->GetCaptureFlow() && HasCaptureFileLensData())
        EnableLensControls(true, ((r.m_lensCorrection >> 2) & 1) != 0);
    else
        EnableLensControls(false, false);
}

void CTextureWindow::SetVelorimMode(bool scanner) {
    const QString text = QString::fromStdU16String(
        scanner ? LocalizeMessage(5, 6, u"Velorim") : LocalizeMessage(13, 10, u"Velorim amount"));
    CNotifySpinButtonCtrl* spin = GetSpin(eVelorimSpin);
    if (auto* label = dynamic_cast<QLabel*>(GetDlgItem(this, eVelorimLabel))) {
        if (label->text().compare(text, Qt::CaseInsensitive) != 0)
            label->setText(text);
        // The Velorim field and its spin are tipped with the label's text.
        GetToolTip().AddTool(GetEdit(eVelorimEdit), label->text());
        GetToolTip().AddTool(spin, label->text());
    }
    spin->SetRange32(scanner ? 0 : -10, scanner ? 80 : 10);
    CAccelAwareNumberEdit* edit = GetEdit(eVelorimEdit);
    edit->SetDigitsOnly(scanner);
    edit->SetRange(scanner ? 0 : -10, scanner ? 80 : 10);
    const int value = scanner ? m_pCorrection->m_dustLevel : m_pCorrection->m_noiseFilterBias;
    edit->setText(QString::number(value));
    spin->SetPos32(value);
    ShowLensControls(!scanner);
}

void CTextureWindow::ShowLensControls(bool show) {
    // Hidden lens controls stay hidden when their section opens.
    for (int id : kTextureLensControlIds) {
        if (show)
            m_ColorNoiseGroup.UnsuppressId(id);
        else
            m_ColorNoiseGroup.SuppressId(id);
        if (QWidget* control = GetDlgItem(this, id))
            control->setVisible(show && (!GetDisclosureManager() || m_ColorNoiseGroup.IsOpen()));
    }
}

void CTextureWindow::EnableLensControls(bool enable, bool vignetting) {
    for (int id : {2254, 2255, 2256, 2262})
        if (QWidget* control = GetDlgItem(this, id))
            control->setEnabled(enable);
    for (int id : {2259, 1728, 2261})
        if (QWidget* control = GetDlgItem(this, id))
            control->setEnabled(enable && vignetting);
}

void CTextureWindow::RememberValues() {
    const CImageCorrection& r = *m_pCorrection;
    m_Shown[eShownBias] = r.m_noiseFilterBias;
    m_Shown[eShownDust] = r.m_dustLevel;
    m_Shown[eShownAmount] = r.m_usmAmount;
    m_Shown[eShownRadius] = r.m_usmRadius;
    m_Shown[eShownDark] = r.m_usmDarkLimit;
    m_Shown[eShownGrain] = r.m_usmNoiseLimit;
    m_Shown[eShownNoise] = r.m_colorNoiseRadius;
    m_Shown[eShownVignette] = r.m_vignetteAmount;
}

void CTextureWindow::RestoreField(int editId, int value) {
    const bool was = std::exchange(m_bUpdating, true);
    if (editId == eRadiusEdit)
        GetEdit(editId)->setText(QString::asprintf("%1.1f", value / 10.0));
    else
        GetEdit(editId)->setText(QString::number(value));
    m_bUpdating = was;
}

void CTextureWindow::SetColorNoiseEnabled(bool enable) {
    m_bColorNoiseEnabled = enable;
    EnableColorNoiseRow(enable);
}

void CTextureWindow::EnableColorNoiseRow(bool enable) {
    for (int id : {static_cast<int>(eColorNoiseLabel), static_cast<int>(eColorNoiseEdit),
                   static_cast<int>(eColorNoiseSpin)})
        if (QWidget* control = GetDlgItem(this, id))
            control->setEnabled(enable);
    if (m_ColorNoiseReload)
        m_ColorNoiseReload->Enable(enable);
}

// ---- Value changes ----

void CTextureWindow::OnUsmFieldChange(int editId) {
    if (!m_pCorrection || m_bUpdating)
        return;
    CImageCorrection& r = *m_pCorrection;
    ETextureShown shown = eShownAmount;
    unsigned bit = eAmountBit;
    int minimum = -200, maximum = 999;
    std::int16_t* target16 = nullptr;
    std::uint8_t* target8 = nullptr;
    switch (editId) {
    case eAmountEdit:
        target16 = &r.m_usmAmount;
        break;
    case eRadiusEdit:
        shown = eShownRadius, bit = eRadiusBit, minimum = 0, maximum = 50;
        target16 = &r.m_usmRadius;
        break;
    case eDarkEdit:
        shown = eShownDark, bit = eDarkBit, minimum = 0, maximum = 245;
        target16 = &r.m_usmDarkLimit;
        break;
    case eGrainEdit:
        shown = eShownGrain, bit = eGrainBit, minimum = 0, maximum = 245;
        target8 = &r.m_usmNoiseLimit;
        break;
    default:
        return;
    }
    const int stored = target16 ? *target16 : *target8;
    CAccelAwareNumberEdit* edit = GetEdit(editId);
    int value = 0;
    bool inRange = true;
    if (editId == eRadiusEdit) {
        // The locale's decimal separator and the point are both taken.
        QString text = edit->text().trimmed();
        text.replace(QLocale().decimalPoint(), QStringLiteral("."));
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        double radius = text.toDouble(&ok);
        if (!ok)
            radius = 0.0;
        inRange = radius >= 0.0 && radius <= 5.0;
        if (radius == 0.0)
            radius = 0.1;
        // Tenths, truncated (with a little room for the binary fraction).
        value = static_cast<int>(radius * 10.0 + 1e-6);
    } else {
        value = edit->text().trimmed().toInt();
        inRange = value >= minimum && value <= maximum;
    }
    if (inRange && value == m_Shown[shown])
        return;
    if (!inRange) {
        if (editId == eRadiusEdit)
            ReportRangeError(0.0, 5.0);
        else
            ReportRangeError(minimum, maximum);
        RestoreField(editId, stored);
        m_Shown[shown] = stored;
        return;
    }
    if (target16)
        *target16 = static_cast<std::int16_t>(value);
    else
        *target8 = static_cast<std::uint8_t>(value);
    if (!r.m_applyUSM) {
        m_Shown[shown] = value;
        return;
    }
    m_bChangePending = true;
    // The amount leaves a running update alone while hires mode is on.
    const bool kill = editId != eAmountEdit || !HiresActive();
    if (IsPrimaryButtonDown()) {
        if (UsmApplies())
            m_PendingFields |= bit;
        StopAndRefresh(kill);
    } else if (!r.m_applyUSM || (m_PendingFields & bit) != 0) {
        StopAndRefresh(kill);
    } else {
        UpdatePreview(0);
        if (HiresActive())
            StopAndRefresh(kill);
    }
    m_Shown[shown] = value;
}

void CTextureWindow::OnVelorimAmountChange() {
    if (!m_pCorrection || m_bUpdating)
        return;
    CImageCorrection& r = *m_pCorrection;
    const bool camera = IsCamera();
    const int minimum = camera ? -10 : 0;
    const int maximum = camera ? 10 : 80;
    const ETextureShown shown = camera ? eShownBias : eShownDust;
    const int value = GetEdit(eVelorimEdit)->text().trimmed().toInt();
    if (value == m_Shown[shown])
        return;
    if (value < minimum || value > maximum) {
        ReportRangeError(minimum, maximum);
        const int stored = camera ? r.m_noiseFilterBias : r.m_dustLevel;
        RestoreField(eVelorimEdit, stored);
        m_Shown[shown] = stored;
        return;
    }
    if (camera)
        r.m_noiseFilterBias = static_cast<std::int16_t>(value);
    else
        r.m_dustLevel = static_cast<std::uint8_t>(value);
    m_Shown[shown] = value;
    if (!r.m_applyDust)
        return;
    m_bChangePending = true;
    m_bDetailRebuild = true;
    if (IsPrimaryButtonDown()) {
        if (VelorimApplies())
            m_PendingFields |= eVelorimBit;
        return;
    }
    if (camera && m_pDetailWindow) {
        m_pDetailWindow->UpdateFeedback(2);
        m_bDetailRebuild = false;
    } else {
        RefreshDetailViews();
    }
}

void CTextureWindow::OnColorNoiseChange() {
    if (!m_pCorrection || m_bUpdating || !m_bColorNoiseEnabled)
        return;
    CImageCorrection& r = *m_pCorrection;
    const int value = GetEdit(eColorNoiseEdit)->text().trimmed().toInt();
    if (value == m_Shown[eShownNoise])
        return;
    if (value < 0 || value > 50) {
        ReportRangeError(0, 50);
        RestoreField(eColorNoiseEdit, r.m_colorNoiseRadius);
        m_Shown[eShownNoise] = r.m_colorNoiseRadius;
        return;
    }
    r.m_colorNoiseRadius = value;
    m_Shown[eShownNoise] = value;
    if (!r.m_applyCNFilter)
        return;
    m_bChangePending = true;
    m_bDetailRebuild = true;
    if (IsPrimaryButtonDown()) {
        m_PendingFields |= eColorNoiseBit;
        if (m_pDetailWindow && m_pDetailWindow->IsShown() && m_pDetailWindow->HasActiveUnlockedView())
            return;
    } else if ((m_PendingFields & eColorNoiseBit) == 0) {
        UpdatePreview(0);
        if (!HiresActive())
            return;
    }
    StopAndRefresh(true);
}

void CTextureWindow::OnVignettingChange() {
    if (!m_pCorrection || m_bUpdating || IsAppQuitting() || !GetPreviewWindow())
        return;
    const int value = GetEdit(eVignettingEdit)->text().trimmed().toInt();
    if (value < 0 || value > 100) {
        ReportRangeError(0, 100);
        RestoreField(eVignettingEdit, m_pCorrection->m_vignetteAmount);
        return;
    }
    if (value == m_pCorrection->m_vignetteAmount)
        return;
    m_pCorrection->m_vignetteAmount = value;
    m_bChangePending = true;
    if (!IsPrimaryButtonDown())
        UpdatePreview(0);
}

void CTextureWindow::OnVignettingSlider(int event, QSlider* slider, int previous) {
    (void)previous;
    if (!m_pCorrection || IsAppQuitting() || !GetPreviewWindow())
        return;
    {
        const bool was = std::exchange(m_bUpdating, true);
        GetEdit(eVignettingEdit)->setText(QString::asprintf("%d", slider->value()));
        m_bUpdating = was;
    }
    m_pCorrection->m_vignetteAmount = slider->value();
    if (event == CFeedbackSlider::eButtonUp || event == CFeedbackSlider::eKeyUp) {
        m_bChangePending = true;
        UpdatePreview(0);
    }
}

void CTextureWindow::OnLensOption(int checkId) {
    if (!m_pCorrection || m_bUpdating)
        return;
    const int bit = 1 << (checkId - eLensOption0);
    if (m_LensOptions[static_cast<std::size_t>(checkId - eLensOption0)]->isChecked())
        m_pCorrection->m_lensCorrection |= bit;
    else
        m_pCorrection->m_lensCorrection &= ~bit;
    m_bChangePending = true;
    UpdatePreview(0);
}

void CTextureWindow::OnRadiusSpin(int delta) {
    if (!m_pCorrection)
        return;
    CImageCorrection& r = *m_pCorrection;
    const int radius = std::clamp(r.m_usmRadius - delta, 1, 50);
    if (radius == r.m_usmRadius)
        return;
    m_bChangePending = true;
    r.m_usmRadius = static_cast<std::int16_t>(radius);
    const bool refresh = m_bRefreshOnUpdate;
    if (r.m_applyUSM) {
        if (IsPrimaryButtonDown()) {
            if (UsmApplies())
                m_PendingFields |= eRadiusBit;
        } else if ((m_PendingFields & eRadiusBit) == 0 && UsmApplies()) {
            UpdatePreview(0);
            m_bRefreshOnUpdate = false;
        }
    }
    m_Shown[eShownRadius] = radius;
    if (m_bRefreshOnUpdate)
        if (IPreviewViewLink* view = GetView())
            view->KillUpdate();
    UpdateControls();
    m_bRefreshOnUpdate = refresh;
}

// ---- Spin release, flush and the group switches ----

std::intptr_t CTextureWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                         bool& handled) {
    if (message == CNotifySpinButtonCtrl::kClickedMessage) {
        handled = true;
        for (int i = 0; i < 6; ++i) {
            if (reinterpret_cast<std::uintptr_t>(m_Spins[static_cast<std::size_t>(i)]) != wParam)
                continue;
            const unsigned bit = kTextureSpinBits[i];
            if ((m_PendingFields & bit) != 0)
                FlushPendingChange(bit == eColorNoiseBit ? eGroupColorNoise
                                   : bit == eVelorimBit  ? eGroupVelorim
                                                         : eGroupUsm);
        }
        return 1;
    }
    return CDisclosureWindow<CToolWindow>::WindowProc(message, wParam, lParam, handled);
}

void CTextureWindow::FlushPendingChange(EGroup group) {
    if (!m_bChangePending || !m_pCorrection)
        return;
    m_bChangePending = false;
    const CImageCorrection& r = *m_pCorrection;
    const bool on = group == eGroupUsm ? r.m_applyUSM != 0 : group == eGroupVelorim ? r.m_applyDust != 0
                                                                                    : r.m_applyCNFilter != 0;
    if (!on)
        return;
    if (m_pDetailWindow) {
        const bool hiresSkip = group != eGroupVelorim && HiresActive();
        const bool refresh =
            group != eGroupColorNoise || GetColorNoiseRefreshSetting() != 0;
        if (!hiresSkip && refresh) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (group == eGroupVelorim && IsCamera())
                m_pDetailWindow->UpdateFeedback(2);
            else
                m_pDetailWindow->UpdateDetailViews(m_bDetailRebuild);
            m_bDetailRebuild = false;
            QApplication::restoreOverrideCursor();
        }
    }
    if ((group == eGroupUsm && UsmApplies()) || group == eGroupColorNoise)
        UpdatePreview(0);
    m_PendingFields = 0;
}

void CTextureWindow::SetApplyUsm(bool on) {
    if (!m_pCorrection)
        return;
    m_pCorrection->m_applyUSM = on ? 1 : 0;
    UpdatePreview(0);
    if (m_pDetailWindow)
        m_pDetailWindow->UpdateDetailViews(m_bDetailRebuild);
    m_bChangePending = false;
}

void CTextureWindow::SetApplyVelorim(bool on) {
    if (!m_pCorrection)
        return;
    m_pCorrection->m_applyDust = on ? 1 : 0;
    m_bShownApplyDust = on;
    if (GetPreviewWindow()) {
        m_bDetailRebuild = true;
        if (IsCamera() && m_pDetailWindow)
            m_pDetailWindow->UpdateFeedback(2);
        else
            RefreshDetailViews();
    }
    m_bChangePending = false;
}

void CTextureWindow::SetApplyColorNoise(bool on) {
    if (!m_pCorrection)
        return;
    m_pCorrection->m_applyCNFilter = on ? 1 : 0;
    m_bShownApplyColorNoise = on;
    if (GetView()) {
        m_bDetailRebuild = true;
        if (HiresActive())
            RefreshDetailViews();
        UpdatePreview(0);
    }
    m_bChangePending = false;
}

void CTextureWindow::OnReloadToolsState(IReloadToolsPanel* panel, bool state) {
    if (!m_pCorrection || IsAppQuitting() || !GetPreviewWindow())
        return;
    auto is = [panel](const std::unique_ptr<ICorrectionReloadTools>& tools) {
        return tools && tools->GetPanel() == panel;
    };
    if (is(m_UsmReload) && (m_pCorrection->m_applyUSM != 0) != state)
        SetApplyUsm(state);
    else if (is(m_VelorimReload) && (m_pCorrection->m_applyDust != 0) != state)
        SetApplyVelorim(state);
    else if (is(m_ColorNoiseReload) && (m_pCorrection->m_applyCNFilter != 0) != state)
        SetApplyColorNoise(state);
}

// ---- Disclosure, keys and closing ----

CUSMDisclosureManager* CTextureWindow::GetUsmDisclosure() const {
    return static_cast<CUSMDisclosureManager*>(GetDisclosureManager());
}

bool CTextureWindow::IsDisclosureOpen(int group) const {
    const CDisclosureGroup& section = group == 0 ? m_UsmGroup : m_ColorNoiseGroup;
    return GetDisclosureManager() && section.IsOpen();
}

void CTextureWindow::ReadDisclosureStates() {
    CUSMDisclosureManager* disclosure = GetUsmDisclosure();
    if (!disclosure || !GetAppPreferences())
        return;
    disclosure->m_GroupOpen[0] = ReadUserIniString("0", kTextureIniSection, "Disclosure0") == "1";
    // Any value opens the colour noise group.
    disclosure->m_GroupOpen[1] = true;
    disclosure->SetGroupOpen(eSectionUsm, disclosure->m_GroupOpen[0]);
    disclosure->SetGroupOpen(eSectionColorNoise, disclosure->m_GroupOpen[1]);
}

void CTextureWindow::SaveDisclosureStates() {
    CUSMDisclosureManager* disclosure = GetUsmDisclosure();
    if (!disclosure || !GetAppPreferences())
        return;
    const bool open = disclosure->m_GroupOpen[0] && m_UsmButton->isEnabled();
    WriteUserIniString(open ? "1" : "0", kTextureIniSection, "Disclosure0");
    WriteUserIniString("0", kTextureIniSection, "Disclosure1");
}

void CTextureWindow::ShowUsmDetails(bool open) {
    if (CDisclosureManager* disclosure = GetDisclosureManager())
        disclosure->SetGroupOpen(eSectionUsm, open);
}

void CTextureWindow::Disclose(bool open, int controlId, int buttonId) {
    if (controlId == 1688) {
        ShowUsmDetails(open);
        return;
    }
    CToolWindow::Disclose(open, controlId, buttonId);
}

bool CTextureWindow::HandleViewKey(CKeyMessage& message) {
    if ((message.m_key == eVkSubtract || message.m_key == eVkOemMinus) &&
        !(QApplication::keyboardModifiers() & Qt::ControlModifier)) {
        // Swallowed in the radius field (a radius has no sign), typed as a sign elsewhere;
        // never a preview key.
        QWidget* radius = GetEdit(eRadiusEdit);
        return radius && radius->hasFocus();
    }
    return CToolWindow::HandleViewKey(message);
}

void CTextureWindow::closeEvent(QCloseEvent* event) {
    if (CToolManager* manager = GetToolManager(); manager && manager->GetCurrentIndex() == kTextureHiresPreviewTool)
        manager->SelectTool(0);
    CToolWindow::closeEvent(event);
}
