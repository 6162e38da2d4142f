#include "ui/tools/ExposureWindow.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPixmap>
#include <QSignalBlocker>

#include "camera/capture/Camera.h"
#include "camera/capture/ISOMenuHelper.h"
#include "camera/capture/ValueMenuHelpers.h"
#include "camera/commands/CameraHW.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/ResourceText.h"
#include "imagefiles/RawImageFile.h"
#include "platform/StringConversions.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "tables/ExposureCaptions.h"
#include "tables/ExposureMenus.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/ExposureView.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/kit/WindowGeometry.h"
#include "ui/tools/CustomWhiteDialog.h"

namespace {

constexpr float kExposureDefaultIso = 50.0f;
constexpr int kExposureNoCameraType = 99;
// The shutter and aperture helpers' parameters while the fixed flag is set: the option word's
// byte 2 marks the values as not available.
constexpr std::uint32_t kExposureNotAvailable = 0x00010000;

// The camera of the current device seen through the window's interface.
class CExposureCameraAdapter : public IExposureCamera {
public:
    explicit CExposureCameraAdapter(CCamera* camera) : m_camera(camera) {}
    bool HasCommandInterface() override { return m_camera->GetHW() != nullptr; }
    int GetBaseISO() override { return m_camera->GetHW() ? m_camera->GetHW()->GetBaseISO() : 50; }
    float GetMaxISO() override { return m_camera->GetMaxISO(); }
    bool CanControlShutter() override { return m_camera->GetHW() && m_camera->GetHW()->CanControlShutter(); }
    int GetBodyKind() override { return m_camera->GetHW() ? m_camera->GetHW()->GetBodyKind() : 0; }
    int GetBodyExposureMode() override {
        return m_camera->GetHW() ? m_camera->GetHW()->GetBodyExposureMode() : 255;
    }
    void SetBodyExposureMode(int mode) override {
        if (CCameraHW* hw = m_camera->GetHW())
            hw->SetBodyExposureMode(mode);
    }
    void SetExposureTime(std::uint32_t rational) override {
        if (CCameraHW* hw = m_camera->GetHW())
            hw->SetExposureTime(rational);
    }
    void SetAperture(std::uint32_t rational) override { m_camera->SetAperture(rational); }
    bool TakesISOSettings() override { return m_camera->GetHW() != nullptr; }
    void ApplyISO(float iso) override { m_camera->ApplyISO(iso); }
    bool IsBusy() override { return m_camera->GetCaptureState(false) == 3; }
    void WriteCaptureSettings() override {
        if (CCameraHW* hw = m_camera->GetHW())
            hw->WriteCaptureSettings();
    }
    bool ComputeCustomWhite(const CFileSpec* rawFile) override {
        if (rawFile == nullptr)
            return m_camera->ComputeCustomWhite(nullptr);
        CRawImageFile file(*rawFile);
        return m_camera->ComputeCustomWhite(&file);
    }
    void ResetCustomWhite() override { m_camera->ResetCustomWhite(); }

private:
    CCamera* m_camera;
};

QString ExposureText(const char* english, unsigned id) {
    return QString::fromStdU16String(LoadResourceText(english, id));
}

} // namespace

SExposureMenuParameters SExposureMenuParameters::Defaults() {
    SExposureMenuParameters parameters;
    parameters.apertureLow = MakeRational(2.0);
    parameters.apertureHigh = MakeRational(22.0);
    return parameters;
}

CBodyMenuValues SExposureMenuParameters::BodyValues() const {
    CBodyMenuValues body{};
    body[0] = 1;
    body[1] = apertureHigh;
    body[2] = apertureLow;
    body[3] = shutterShortest;
    body[4] = shutterLongest;
    body[5] = value6;
    body[6] = value7;
    body[9] = fixed ? kExposureNotAvailable : 0;
    body[10] = second ? 1 : 0;
    return body;
}

CExposureWindow::CExposureWindow(CToolManager* toolManager, IPreviewViewLink* view)
    : CToolWindow(toolManager, view, kToolNumber),
      m_shutterCaptions(BuiltInShutterCaptions()),
      m_bodyShutterCaptions(BodyShutterCaptions()),
      m_apertureCaptions(ApertureCaptions()) {
    setWindowTitle(ExposureText("Exposure", 0));
    BuildControls();
}

CExposureWindow::~CExposureWindow() = default;

void CExposureWindow::BuildControls() {
    resize(220, 200);
    auto place = [this](QWidget* widget, int id, int x, int y, int w, int h) {
        SetDlgItemId(widget, id);
        widget->setGeometry(x, y, w, h);
    };
    m_pScale = new CExposureView(this);
    place(m_pScale, eScale, 8, 8, 204, 18);
    m_pHintIcon = new QLabel(this);
    place(m_pHintIcon, eHintIcon, 8, 30, 16, 16);
    m_pHint = new QLabel(this);
    place(m_pHint, eHintText, 28, 30, 184, 16);
    m_pRefresh = new CXPStyleButtonST(this);
    place(m_pRefresh, eRefreshButton, 8, 52, 26, 24);
    m_pCustomWhite = new CXPStyleButtonST(this);
    place(m_pCustomWhite, eCustomWhiteButton, 40, 52, 26, 24);
    m_pControlCamera = new CXPStyleButtonST(this);
    place(m_pControlCamera, eControlCameraButton, 72, 52, 26, 24);
    m_pControlCamera->setCheckable(true);
    m_pCustomWhiteState = new QLabel(ExposureText("Custom white", 0), this);
    place(m_pCustomWhiteState, eCustomWhiteState, 104, 56, 108, 16);
    // Each combo is named by its label (its buddy, the relation a screen reader reads).
    auto label = [&](int id, const char* text, int y, QWidget* combo) {
        auto* l = new QLabel(ExposureText(text, 0), this);
        if (id != 0)
            SetDlgItemId(l, id);
        l->setGeometry(8, y + 3, 70, 16);
        l->setBuddy(combo);
    };
    m_pShutter = new CThemeComboBox(kComboSeparatorMarker, this);
    place(m_pShutter, eShutterCombo, 80, 84, 132, 22);
    label(eShutterLabel, "Shutter", 84, m_pShutter);
    m_pAperture = new CThemeComboBox(kComboSeparatorMarker, this);
    place(m_pAperture, eApertureCombo, 80, 110, 132, 22);
    label(eApertureLabel, "Aperture", 110, m_pAperture);
    m_pMode = new CThemeComboBox(kComboSeparatorMarker, this);
    place(m_pMode, eModeCombo, 80, 136, 132, 22);
    label(eModeLabel, "Mode", 136, m_pMode);
    m_pIso = new CThemeComboBox(kComboSeparatorMarker, this);
    place(m_pIso, eIsoCombo, 80, 162, 132, 22);
    // The ISO row shares its place with the long-exposure field, which stays hidden.
    label(0, "ISO", 162, m_pIso);
    auto* field = new CEditUpDownArrow(this);
    place(field, eLongExposureField, 8, 162, 50, 22);
    m_pLongExposure = field;
    m_pLongExposureLabel = new QLabel(this);
    place(m_pLongExposureLabel, eLongExposureLabel, 60, 166, 18, 16);
}

bool CExposureWindow::OnInitDialog() {
    CToolWindow::OnInitDialog();
    // The hint's warning icon (171) at 16 x 16, hidden until a hint shows.
    if (const QPixmap icon = LoadResourceIcon(kHintIconId); !icon.isNull())
        m_pHintIcon->setPixmap(icon.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_pHintIcon->hide();
    m_pLongExposureLabel->hide();
    if (auto* field = dynamic_cast<CEditUpDownArrow*>(m_pLongExposure)) {
        field->SetDecimals(0);
        field->SetDigitsOnly(true);
        field->SetRange(1, 32);
    }
    m_pLongExposure->hide();
    m_pCustomWhiteState->hide();
    // The three buttons show pictures; their tips say what they do.
    const struct {
        CXPStyleButtonST* button;
        int picture;
        const char* tip;
    } buttons[] = {{m_pRefresh, eRefreshButton, "Refresh the preview"},
                   {m_pCustomWhite, eCustomWhiteButton, "Custom white balance"},
                   {m_pControlCamera, eControlCameraButton, "Let the program control the camera body"}};
    for (const auto& entry : buttons) {
        entry.button->SetBitmaps(entry.picture);
        GetToolTip().AddTool(entry.button, ExposureText(entry.tip, 0));
    }
    m_pScale->SetView(GetView());
    connect(m_pShutter, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { OnShutterChosen(); });
    connect(m_pAperture, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { OnApertureChosen(); });
    connect(m_pIso, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { OnIsoChosen(); });
    connect(m_pMode, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { OnModeChosen(); });
    connect(m_pRefresh, &QAbstractButton::clicked, this, [this] { OnRefreshPreview(); });
    connect(m_pControlCamera, &QAbstractButton::clicked, this, [this] { OnControlCamera(); });
    connect(m_pCustomWhite, &QAbstractButton::clicked, this, [this] { OnCustomWhite(); });
    UpdateControls();
    return true;
}

CRationalMenuHelper* CExposureWindow::GetApertureMenu() {
    return m_pApertureMenu.get();
}

IExposureCamera* CExposureWindow::GetCamera() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    CCamera* camera = preview && preview->GetCurrentDeviceType() == 1 ? preview->GetCurrentCameraObject() : nullptr;
    if (!camera) {
        m_pCameraAdapter.reset();
        m_pAdaptedCamera = nullptr;
        return nullptr;
    }
    if (camera != m_pAdaptedCamera) {
        m_pCameraAdapter = std::make_unique<CExposureCameraAdapter>(camera);
        m_pAdaptedCamera = camera;
    }
    return m_pCameraAdapter.get();
}

bool CExposureWindow::HasCameraPreferences() const {
    const CPreferencesPC* preferences = GetAppPreferences();
    return preferences && preferences->GetCameraType() != kExposureNoCameraType;
}

bool CExposureWindow::UsesPreferences() const {
    return HasCameraPreferences() && GetAppPreferences() != nullptr;
}

void CExposureWindow::UpdateControls() {
    const bool was = std::exchange(m_bUpdating, true);
    // 1.
    m_menuParameters = SExposureMenuParameters::Defaults();
    m_menuParameters.fixed = true;
    m_nBodyTable = 0;
    IExposureCamera* camera = GetCamera();
    int mode = 255;
    if (camera) {
        m_menuParameters.isoMinimum = static_cast<unsigned long>(std::lround(static_cast<double>(camera->GetBaseISO())));
        m_menuParameters.isoMaximum = static_cast<unsigned long>(std::lround(static_cast<double>(camera->GetMaxISO())));
        if (camera->CanControlShutter())
            m_nBodyTable = 1;
        // 2. Only a body of kind 3 or 7 has an exposure mode to read.
        const int kind = camera->GetBodyKind();
        if (camera->HasCommandInterface() && (kind == 3 || kind == 7))
            mode = camera->GetBodyExposureMode();
    }
    // 3.
    const bool modeKnown = mode != 255;
    m_pMode->setVisible(modeKnown);
    if (QWidget* label = GetDlgItem(this, eModeLabel))
        label->setVisible(modeKnown);
    m_pControlCamera->setVisible(modeKnown);
    m_pControlCamera->setEnabled(modeKnown);
    // 4.
    RefillCombos(modeKnown);
    // 5. and 6.
    {
        const QSignalBlocker a(m_pShutter), b(m_pAperture), c(m_pIso), d(m_pMode);
        if (m_menuParameters.fixed) {
            m_pShutter->setCurrentIndex(0);
            m_pAperture->setCurrentIndex(0);
        } else if (const CPreferencesPC* preferences = UsesPreferences() ? GetAppPreferences() : nullptr) {
            m_pShutter->setCurrentIndex(
                m_pShutterMenu->FindItem(static_cast<unsigned long>(preferences->GetCaptureShutter()), true));
            m_pAperture->setCurrentIndex(
                m_pApertureMenu->FindItem(static_cast<unsigned long>(preferences->GetCaptureAperture()), true));
        }
        m_pIso->setCurrentIndex(IsoItemOf(StoredISO()));
        m_pMode->setCurrentIndex(modeKnown ? std::max(0, m_pModeMenu->FindItem(static_cast<eHExposureMode>(mode), true)) : 0);
    }
    const bool settable = !m_menuParameters.fixed;
    m_pShutter->setEnabled(settable);
    m_pAperture->setEnabled(settable);
    for (int id : {static_cast<int>(eShutterLabel), static_cast<int>(eApertureLabel)})
        if (QWidget* label = GetDlgItem(this, id))
            label->setEnabled(settable);
    if (const CPreferencesPC* preferences = GetAppPreferences())
        m_pControlCamera->SetCheck(preferences->GetControlCamera() ? 1 : 0);
    // 7.
    m_pLongExposure->hide();
    m_pLongExposureLabel->hide();
    // 8. A live camera gets the shown values where they differ from the stored ones.
    if (camera && IsCaptureFlowLive()) {
        m_bUpdating = false;
        if (const CPreferencesPC* preferences = UsesPreferences() ? GetAppPreferences() : nullptr) {
            if (m_pShutterMenu->GetValue(m_pShutter->currentIndex(), 0) !=
                static_cast<unsigned long>(static_cast<std::uint32_t>(preferences->GetCaptureShutter())))
                OnShutterChosen();
            if (m_pApertureMenu->GetValue(m_pAperture->currentIndex(), 0) !=
                static_cast<unsigned long>(static_cast<std::uint32_t>(preferences->GetCaptureAperture())))
                OnApertureChosen();
        }
        const int iso = m_pIso->currentIndex();
        if (iso >= 0 && std::fabs(static_cast<float>(m_pIsoMenu->GetValue(iso, 0)) - StoredISO()) >= 0.1f)
            OnIsoChosen();
    }
    m_bUpdating = was;
}

void CExposureWindow::RefillCombos(bool modeKnown) {
    const CBodyMenuValues body = m_menuParameters.BodyValues();
    // The blocker outlives the guard, so the guard's restore reaches no handler.
    auto refill = [](CThemeComboBox* combo, auto& helper, auto make) {
        const QSignalBlocker quiet(combo);
        const CPreserveComboItem keep(combo);
        combo->ResetContent();
        helper = make();
        for (const auto& item : helper->GetItems())
            combo->AddItem(QString::fromStdString(item.caption));
    };
    refill(m_pShutter, m_pShutterMenu, [&] { return std::make_unique<CExposureMenuHelper>(body); });
    refill(m_pAperture, m_pApertureMenu, [&] { return std::make_unique<CApertureMenuHelper>(body); });
    refill(m_pIso, m_pIsoMenu, [&] { return std::make_unique<CISOMenuHelper>(m_menuParameters.isoMinimum, m_menuParameters.isoMaximum); });
    refill(m_pMode, m_pModeMenu, [&] { return std::make_unique<CExposureModeMenuHelper>(modeKnown); });
}

bool CExposureWindow::IsCaptureFlowLive() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (preview == nullptr || preview->GetCurrentDeviceType() != 1)
        return false;
    ICaptureFlowLink* flow = preview->GetCaptureFlow();
    return flow != nullptr && flow->GetSourceKind() == 1;
}

CImageDescription* CExposureWindow::Description() const {
    IPreviewWindowLink* preview = GetPreviewWindow();
    CImageData* data = preview ? preview->GetImageData() : nullptr;
    return data ? data->GetDescription() : nullptr;
}

float CExposureWindow::StoredISO() const {
    if (UsesPreferences())
        return static_cast<float>(GetAppPreferences()->GetCaptureISO());
    IPreviewWindowLink* preview = GetPreviewWindow();
    CImageData* data = preview ? preview->GetImageData() : nullptr;
    const CImageDescription* description = data ? data->GetDescription() : nullptr;
    return description ? description->m_iso : kExposureDefaultIso;
}

void CExposureWindow::StoreISO(float iso) {
    if (UsesPreferences()) {
        GetAppPreferences()->SetCaptureISO(static_cast<std::int32_t>(std::lround(iso)));
        return;
    }
    IPreviewWindowLink* preview = GetPreviewWindow();
    CImageData* data = preview ? preview->GetImageData() : nullptr;
    if (CImageDescription* description = data ? data->GetDescription() : nullptr)
        description->m_iso = iso;
}

int CExposureWindow::IsoItemOf(float iso) const {
    if (!m_pIsoMenu || m_pIsoMenu->GetCount() == 0)
        return -1;
    for (int i = 0; i < m_pIsoMenu->GetCount(); ++i)
        if (std::fabs(static_cast<float>(m_pIsoMenu->GetValue(i, 0)) - iso) < 0.1f)
            return i;
    // The nearest value when not exact.
    int best = 0;
    for (int i = 1; i < m_pIsoMenu->GetCount(); ++i)
        if (std::fabs(static_cast<float>(m_pIsoMenu->GetValue(i, 0)) - iso) <
            std::fabs(static_cast<float>(m_pIsoMenu->GetValue(best, 0)) - iso))
            best = i;
    return best;
}

// ---- Combo handlers ----

void CExposureWindow::OnShutterChosen() {
    if (m_bUpdating || !GetPreviewWindow() || !m_pShutterMenu)
        return;
    if (!UsesPreferences()) {
        // The description keeps the index of the shown caption in the table in use; a caption
        // no table holds ("N/A") changes nothing.
        const bool body = m_nBodyTable != 0;
        const int code = FindCaption(body ? m_bodyShutterCaptions : m_shutterCaptions,
                                     m_pShutter->currentText().toStdString());
        CImageDescription* description = Description();
        if (code < 0 || !description)
            return;
        description->m_exposure = code;
        if (IExposureCamera* camera = GetCamera()) {
            const auto index = static_cast<std::size_t>(code);
            camera->SetExposureTime(body ? kShutterMenuHalfStops[index].value : kShutterMenu[index].value);
            GetPreviewWindow()->UpdateSetupChangedIndicator();
        }
        return;
    }
    const auto value = static_cast<std::uint32_t>(m_pShutterMenu->GetValue(m_pShutter->currentIndex(), 0));
    GetAppPreferences()->SetCaptureShutter(static_cast<std::int32_t>(value));
    if (IExposureCamera* camera = GetCamera(); camera && (value & 0xFFFF) != 0)
        camera->SetExposureTime(value);
}

void CExposureWindow::OnApertureChosen() {
    if (m_bUpdating || !GetPreviewWindow() || !m_pApertureMenu)
        return;
    if (!UsesPreferences()) {
        const int index = FindCaption(m_apertureCaptions, m_pAperture->currentText().toStdString());
        CImageDescription* description = Description();
        if (index < 0 || !description)
            return;
        description->m_aperture = ApertureCaptionCodes()[static_cast<std::size_t>(index)];
        if (IExposureCamera* camera = GetCamera()) {
            camera->SetAperture(kFStopMenu[static_cast<std::size_t>(index)].value);
            GetPreviewWindow()->UpdateSetupChangedIndicator();
        }
        return;
    }
    const auto value = static_cast<std::uint32_t>(m_pApertureMenu->GetValue(m_pAperture->currentIndex(), 0));
    GetAppPreferences()->SetCaptureAperture(static_cast<std::int32_t>(value));
    if (IExposureCamera* camera = GetCamera(); camera && value != 0)
        camera->SetAperture(value);
}

void CExposureWindow::OnIsoChosen() {
    if (m_bUpdating || !GetPreviewWindow() || !m_pIsoMenu)
        return;
    const int index = m_pIso->currentIndex();
    if (index < 0)
        return;
    const auto iso = static_cast<float>(m_pIsoMenu->GetValue(index, 0));
    StoreISO(iso);
    if (IExposureCamera* camera = GetCamera(); camera && camera->TakesISOSettings())
        camera->ApplyISO(iso);
    if (!UsesPreferences())
        if (IPreviewWindowLink* preview = GetPreviewWindow())
            preview->UpdateSetupChangedIndicator();
}

void CExposureWindow::OnModeChosen() {
    if (m_bUpdating)
        return;
    if (IExposureCamera* camera = GetCamera())
        camera->SetBodyExposureMode(m_pMode->currentIndex());
    const QSignalBlocker a(m_pShutter), b(m_pAperture);
    m_pShutter->setCurrentIndex(0);
    m_pAperture->setCurrentIndex(0);
    m_pShutter->setEnabled(!m_menuParameters.fixed);
    m_pAperture->setEnabled(!m_menuParameters.fixed);
}

void CExposureWindow::OnControlCamera() {
    IExposureCamera* camera = GetCamera();
    if (!camera)
        return;
    if (CPreferencesPC* preferences = GetAppPreferences())
        preferences->SetControlCamera(m_pControlCamera->GetCheck() != 0);
    UpdateControls();
    camera = GetCamera();
    if (camera && camera->HasCommandInterface() && !camera->IsBusy())
        camera->WriteCaptureSettings();
}

int CExposureWindow::RunCustomWhiteDialog(bool resetEnabled) {
    // No parent window: the application windows are disabled while it runs, and a dialog
    // owned by one of them would be disabled with it.
    CCustomWhiteDialog dialog;
    dialog.m_bResetEnabled = resetEnabled;
    return RunModalDialog(&dialog);
}

void CExposureWindow::OnCustomWhite() {
    IExposureCamera* camera = GetCamera();
    if (!camera)
        return;
    constexpr bool kResetEnabled = true;
    const int result = RunCustomWhiteDialog(kResetEnabled);
    if (result == kIdOk) {
        // The capture flow's open raw file when there is one (a temporary file has no name of
        // its own to open again), else the current image data.
        CFileSpec rawFile;
        bool fromFile = false;
        if (IPreviewWindowLink* preview = GetPreviewWindow())
            if (ICaptureFlowLink* flow = preview->GetCaptureFlow(); flow && flow->HasCurrentFile()) {
                rawFile = flow->GetCurrentFileSpec();
                fromFile = !rawFile.GetName().empty() && !rawFile.IsTempFile();
            }
        const bool computed = camera->ComputeCustomWhite(fromFile ? &rawFile : nullptr);
        if (computed)
            m_pCustomWhiteState->show();
        m_pCustomWhiteState->setEnabled(computed);
    } else if (result == CCustomWhiteDialog::kResetButtonId) {
        camera->ResetCustomWhite();
        if (kResetEnabled)
            m_pCustomWhiteState->hide();
    }
}

void CExposureWindow::OnRefreshPreview() {
    IPreviewViewLink* view = GetView();
    if (!view || IsAppQuitting())
        return;
    view->UpdateHiresDestination();
    // The preview is redrawn at once, with what it holds.
    if (auto* area = dynamic_cast<QAbstractScrollArea*>(view->GetLinkObject()))
        area->viewport()->repaint();
    else if (auto* widget = dynamic_cast<QWidget*>(view->GetLinkObject()))
        widget->repaint();
}

// ---- The exposure level ----

void CExposureWindow::UpdateExposureLevel() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    CImageData* data = preview ? preview->GetImageData() : nullptr;
    if (!data)
        return;
    const int level = ComputeExposureLevel(static_cast<double>(data->GetTopBinShare()), data->GetPeakLevel());
    m_pScale->SetLevel(level);
    // The second scale: the one in the preview window's colour temperature panel.
    if (auto* scale = dynamic_cast<CExposureView*>(preview->GetColorTempExposureScale()))
        scale->SetLevel(level);
    const unsigned id = ExposureHintString(level);
    const QString hint = id ? ExposureText(ExposureHintEnglish(level), id) : QString();
    m_pHint->setText(hint);
    m_pHintIcon->setVisible(!hint.isEmpty());
}

// ---- Remote-control services ----

int CExposureWindow::GetShutterValue() {
    const int index = m_pShutter->currentIndex();
    if (!m_pShutterMenu || index < 0)
        return 0;
    return static_cast<int>(m_pShutterMenu->GetValue(index, 0));
}

int CExposureWindow::GetApertureValue() {
    const int index = m_pAperture->currentIndex();
    if (!m_pApertureMenu || index < 0)
        return 0;
    return static_cast<int>(m_pApertureMenu->GetValue(index, 0));
}

float CExposureWindow::GetISOValue() {
    const int index = m_pIso->currentIndex();
    if (!m_pIsoMenu || index < 0 || m_pIsoMenu->GetCount() == 0)
        return kExposureDefaultIso;
    return static_cast<float>(m_pIsoMenu->GetValue(index, 50));
}

namespace {

// Each entry "value!caption", the value times the scale.
template <class Menu>
void ExposureValueList(const Menu* menu, std::vector<std::string>& list, unsigned scale = 1) {
    list.clear();
    if (!menu)
        return;
    for (const auto& item : menu->GetItems()) {
        char text[300];
        std::snprintf(text, sizeof text, "%u!%s", static_cast<unsigned>(item.value) * scale, item.caption.c_str());
        list.emplace_back(text);
    }
}

} // namespace

void CExposureWindow::GetShutterList(std::vector<std::string>& list) {
    ExposureValueList(m_pShutterMenu.get(), list);
}

void CExposureWindow::GetApertureList(std::vector<std::string>& list) {
    ExposureValueList(m_pApertureMenu.get(), list);
}

void CExposureWindow::GetISOList(std::vector<std::string>& list) {
    // A remote client reads ISO values as ISO times 100 (as the current ISO and the ISO it
    // sets), so the number of each entry is that; the label is the ISO as the menu shows it.
    ExposureValueList(m_pIsoMenu.get(), list, 100);
}

int CExposureWindow::SetShutterValue(int value) {
    // Only an offered value is taken: with the values fixed that is the "N/A" entry's 0.
    if (!m_pShutterMenu)
        return 1;
    const int item = m_pShutterMenu->FindItem(static_cast<unsigned long>(static_cast<unsigned>(value)), false);
    if (item < 0)
        return 1;
    if (item == m_pShutter->currentIndex())
        return 0;
    m_pShutter->setCurrentIndex(item); // runs the handler, which stores the value
    return 0;
}

int CExposureWindow::SetApertureValue(int value) {
    if (!m_pApertureMenu)
        return 1;
    const int item = m_pApertureMenu->FindItem(static_cast<unsigned long>(static_cast<unsigned>(value)), false);
    if (item < 0)
        return 1;
    if (item == m_pAperture->currentIndex())
        return 0;
    m_pAperture->setCurrentIndex(item);
    return 0;
}

int CExposureWindow::SetISOValue(float iso) {
    if (!m_pIsoMenu)
        return 1;
    int item = -1;
    for (int i = 0; i < m_pIsoMenu->GetCount(); ++i)
        if (std::fabs(static_cast<float>(m_pIsoMenu->GetValue(i, 0)) - iso) < 0.1f)
            item = i;
    if (item < 0) {
        // The old value and its item stay.
        const QSignalBlocker quiet(m_pIso);
        m_pIso->setCurrentIndex(IsoItemOf(StoredISO()));
        return 1;
    }
    if (std::fabs(StoredISO() - iso) < 0.1f && item == m_pIso->currentIndex())
        return 0;
    if (item == m_pIso->currentIndex())
        OnIsoChosen();
    else
        m_pIso->setCurrentIndex(item);
    return 0;
}
