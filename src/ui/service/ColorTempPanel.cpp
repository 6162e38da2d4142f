#include "ui/service/ColorTempPanel.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QThread>
#include <QTimer>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/ShellFolders.h"
#include "core/TraceLog.h"
#include "core/VisualStyle.h"
#include "pipeline/ImageData.h"
#include "pipeline/RawColorCorrection.h"
#include "pipeline/ColorTempConversion.h"
#include "settings/ImageCorrection.h"
#include "settings/Neutralization.h"
#include "settings/Preferences.h"
#include "ui/frame/AccelAwareEdit.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/ExposureView.h"
#include "ui/frame/ModeButton.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/ToolTip.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/Dialog.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/FeedbackSlider.h"
#include "ui/kit/PPToolTip.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/service/ColorTempUnits.h"
#include "ui/service/CorrectionHost.h"

namespace {

constexpr int kExposureField = 1;
constexpr int kTemperatureField = 2;
constexpr int kTintField = 3;
constexpr int kTemperatureMin = 2000;
constexpr int kTemperatureMax = 50000;
constexpr int kTintLimit = 150;
constexpr int kInitialTemperatureSliderKelvin = 24000;
constexpr int kWbTemplateItems = 13;
constexpr int kWbFirstText = 47218;
constexpr int kExposureWindowIcon = 201;
constexpr double kTintToDistance = -1.0 / 3000.0;
// The rich tool tip over the fields: its text until a display request gives the field's own,
// and its three background colours.
constexpr const char* kRichTipInitialText = kDynamicTipPlaceholder;
constexpr std::uint32_t kRichTipColors[3] = {0xFFFFFF, 0xFFF7F0, 0xD0C0C0};
// Virtual-key codes the panel hands to the preview window besides the tool windows' ones.
constexpr unsigned kVkEscape = 0x1B;
constexpr unsigned kVkF1 = 0x70;
constexpr unsigned kVkF24 = 0x87;

// The shared raw colour correction of the feedback, and the count of live behaviours.
std::unique_ptr<CRawColorCorrection> gFeedbackCorrection;
int gLiveBehaviours = 0;
// Calls of UpdateFromCorrection in the process.
int gCorrectionUpdates = 0;


ICorrectionHost& Host() {
    return *GetCorrectionHost();
}

CImageCorrection* CurrentRecord() {
    CImageData* data = Host().GetImageData();
    return data ? data->GetCorrection() : nullptr;
}

ICaptureFlowLink* CaptureFlow() {
    IPreviewWindowLink* window = Host().GetPreviewWindow();
    return window ? window->GetCaptureFlow() : nullptr;
}

const CColorTempConversion* Conversion() {
    ICaptureFlowLink* flow = CaptureFlow();
    return flow ? flow->GetColorTempConversion() : nullptr;
}

double RecordFactor(const CImageCorrection& record) {
    return record.m_ev > 0 ? record.m_ev : 1.0;
}

QString WbText(const char* english, unsigned id) {
    return QString::fromStdU16String(LoadResourceText(english, id));
}

} // namespace

// --- Behaviour ---

CColorTempECBehavior::CColorTempECBehavior() {
    if (gLiveBehaviours++ == 0)
        GetFeedbackCorrection();
    m_primaryButtonDown = [] { return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0; };
}

CColorTempECBehavior::~CColorTempECBehavior() {
    if (--gLiveBehaviours == 0)
        gFeedbackCorrection.reset();
}

CRawColorCorrection* CColorTempECBehavior::GetFeedbackCorrection() {
    if (!gFeedbackCorrection)
        gFeedbackCorrection = CRawColorCorrection::Create(4, 0, 5000.0, 50);
    return gFeedbackCorrection.get();
}

int CColorTempECBehavior::GetLiveCount() {
    return gLiveBehaviours;
}

bool CColorTempECBehavior::CanUpdatePreview() const {
    IPreviewViewLink* view = Host().GetPreviewView();
    return Host().GetPreviewWindow() && view && view->ShowsImage() && !m_bUpdating;
}

void CColorTempECBehavior::RequestPreviewUpdate(int kind) {
    if (IPreviewViewLink* view = Host().GetPreviewView()) {
        view->RequestUpdate(kind, 0);
        view->RaisePendingUpdate();
    }
}

void CColorTempECBehavior::ApplyExposure() {
    IPreviewWindowLink* window = Host().GetPreviewWindow();
    if (IsAppQuitting() || !window || m_bLiveFeedback || m_bUpdating || !m_pWindow)
        return;
    CImageCorrection* record = CurrentRecord();
    if (!record || !Host().GetPreviewView())
        return;
    const int ev100 = m_pWindow->GetExposure100();
    record->m_ev = FactorFromEv100(ev100);
    const int position = Ev100ToExposureSlider(ev100);
    if (m_pWindow->GetExposureSlider()->value() != position)
        CColorTempECChildWindow::MoveSlider(m_pWindow->GetExposureSlider(), position);
    if (CanUpdatePreview())
        RequestPreviewUpdate(0);
    else
        window->UpdateSetupChangedIndicator();
}

void CColorTempECBehavior::ApplyTemperature() {
    if (IsAppQuitting() || !Host().GetPreviewWindow() || m_bLiveFeedback || m_bUpdating || !m_pWindow ||
        !CurrentRecord() || !Host().GetPreviewView())
        return;
    const int position = TemperatureToSliderPosition(m_pWindow->GetTemperature());
    if (m_pWindow->GetTemperatureSlider()->value() != position)
        CColorTempECChildWindow::MoveSlider(m_pWindow->GetTemperatureSlider(), position);
    ApplyTempAndTint();
    if (!m_bInSelChange)
        SyncWhiteBalanceCombo();
}

void CColorTempECBehavior::ApplyTint() {
    if (IsAppQuitting() || !Host().GetPreviewWindow() || m_bLiveFeedback || m_bUpdating || !m_pWindow ||
        !CurrentRecord() || !Host().GetPreviewView())
        return;
    const int tint = m_pWindow->GetTint();
    if (m_pWindow->GetTintSlider()->value() != tint)
        CColorTempECChildWindow::MoveSlider(m_pWindow->GetTintSlider(), tint);
    ApplyTempAndTint();
    if (!m_bInSelChange)
        SyncWhiteBalanceCombo();
}

void CColorTempECBehavior::ApplyTempAndTint() {
    IPreviewViewLink* view = Host().GetPreviewView();
    if (IsAppQuitting() || !view || !m_pWindow)
        return;
    if (view->IsHiresActive()) {
        if (IPreviewWindowLink* window = Host().GetPreviewWindow())
            window->RefreshCurrentThumbnail();
        view->SetHiresMode(false);
    }
    CImageCorrection* record = CurrentRecord();
    if (!record)
        return;
    record->m_colorTemperature = m_pWindow->GetTemperature();
    record->m_tint = m_pWindow->GetTint() * kTintToDistance;
    if (CanUpdatePreview())
        RequestPreviewUpdate(0);
}

void CColorTempECBehavior::OnSlider(int event, QSlider* slider, int previous) {
    if (!m_pWindow || !slider)
        return;
    // The dragged position: a drag reports it before the value follows.
    const int position = slider->sliderPosition();
    m_pWindow->CancelPendingCommit();
    if (position == previous && event != eButtonUp && event != eKeyUp)
        return;
    if (slider == m_pWindow->GetExposureSlider())
        OnExposureSlider(position);
    else if (slider == m_pWindow->GetTemperatureSlider())
        OnTempTintSlider(kTemperatureSliderId, position);
    else if (slider == m_pWindow->GetTintSlider())
        OnTempTintSlider(kTintSliderId, position);
}

void CColorTempECBehavior::OnExposureSlider(int position) {
    IPreviewWindowLink* window = Host().GetPreviewWindow();
    CImageCorrection* record = CurrentRecord();
    if (IsAppQuitting() || !window || !m_pWindow || !record)
        return;
    const int ev100 = ExposureSliderToEv100(position);
    const bool wasLive = m_bLiveFeedback;
    m_bLiveFeedback = true;
    m_pWindow->ShowFieldValue(kExposureField, ev100);
    m_bLiveFeedback = wasLive;
    record->m_ev = FactorFromEv100(ev100);
    if (!m_bLiveFeedback) {
        m_dExposureAtStart = record->m_ev;
        m_bLiveFeedback = true;
    }
    if (m_primaryButtonDown && m_primaryButtonDown()) {
        ShowExposureFeedback();
        return;
    }
    if (CanUpdatePreview())
        RequestPreviewUpdate(1);
    else if (!IsAppQuitting())
        window->UpdateSetupChangedIndicator();
    m_bLiveFeedback = false;
}

void CColorTempECBehavior::OnTempTintSlider(int sliderId, int position) {
    IPreviewWindowLink* window = Host().GetPreviewWindow();
    if (IsAppQuitting() || !window || !m_pWindow || !Host().GetPreviewView())
        return;
    const CColorTempConversion* conversion = Conversion();
    if (!m_bLiveFeedback && conversion) {
        // The start of a drag with feedback: the gains and the values it starts from. Without
        // the camera's conversion no drag runs with feedback.
        conversion->ColorTempToGains(m_pWindow->GetTemperature(), m_pWindow->GetTint() * kTintToDistance,
                                     m_dGainsAtStart);
        m_bLiveFeedback = true;
        m_nTempAtStart = m_pWindow->GetTemperature();
        m_nTintAtStart = m_pWindow->GetTint();
    }
    if (sliderId == kTemperatureSliderId) {
        const int kelvin = SliderPositionToTemperature(position);
        if (m_pWindow->GetTemperature() != kelvin)
            m_pWindow->ShowFieldValue(kTemperatureField, kelvin);
    } else if (m_pWindow->GetTint() != position) {
        m_pWindow->ShowFieldValue(kTintField, position);
    }
    if (m_primaryButtonDown && m_primaryButtonDown()) {
        ShowWhiteBalanceFeedback();
        return;
    }
    m_bLiveFeedback = false;
    if (m_pWindow->GetTemperature() != m_nTempAtStart || m_pWindow->GetTint() != m_nTintAtStart)
        ApplyTempAndTint();
    SyncWhiteBalanceCombo();
    window->RestoreMonitorGammaRamp();
}

void CColorTempECBehavior::ShowExposureFeedback() {
    IPreviewViewLink* view = Host().GetPreviewView();
    CImageCorrection* record = CurrentRecord();
    CRawColorCorrection* curve = GetFeedbackCorrection();
    if (!view || !view->ShowsImage() || !record || !curve || !(m_dExposureAtStart > 0))
        return;
    std::uint8_t table[256];
    BuildFeedbackTable(*curve, RecordFactor(*record) / m_dExposureAtStart, table);
    view->ApplyRealTimeCurves(table, table, table);
}

void CColorTempECBehavior::ShowWhiteBalanceFeedback() {
    IPreviewViewLink* view = Host().GetPreviewView();
    const CColorTempConversion* conversion = Conversion();
    CRawColorCorrection* curve = GetFeedbackCorrection();
    if (!view || !view->ShowsImage() || !conversion || !curve || !m_pWindow)
        return;
    double gains[3];
    conversion->ColorTempToGains(m_pWindow->GetTemperature(), m_pWindow->GetTint() * kTintToDistance, gains);
    std::uint8_t tables[3][256];
    for (int channel = 0; channel < 3; ++channel) {
        const double start = m_dGainsAtStart[channel] > 0 ? m_dGainsAtStart[channel] : 1.0;
        BuildFeedbackTable(*curve, gains[channel] / start, tables[channel]);
    }
    view->ApplyRealTimeCurves(tables[0], tables[1], tables[2]);
}

void CColorTempECBehavior::UpdateFromCorrection(CImageCorrection* record) {
    if (IsAppQuitting() || !Host().GetPreviewWindow() || !m_pWindow || !record)
        return;
    m_bUpdating = true;
    bool neutralUnreadable = false;
    if (record->m_colorTemperature == 0) {
        if (ICaptureFlowLink* flow = CaptureFlow()) {
            float file[3];
            if (flow->GetCurrentFileNeutral(file)) {
                if (const CColorTempConversion* conversion = flow->GetColorTempConversion()) {
                    const double gains[3] = {file[0], file[1], file[2]};
                    std::int32_t kelvin = 0;
                    double distance = 0;
                    conversion->GainsToColorTemp(gains, true, &kelvin, &distance);
                    record->m_colorTemperature = kelvin;
                    record->m_tint = distance;
                }
            } else {
                neutralUnreadable = true;
            }
            ++gCorrectionUpdates;
        }
    }
    if (record->m_colorTemperature != 0) {
        const int kelvin = record->m_colorTemperature;
        const int tint = ConvertDuvToTint(record->m_tint);
        if (m_pWindow->GetTemperatureField()->text().isEmpty() || m_pWindow->GetTemperature() != kelvin)
            m_pWindow->ShowFieldValue(kTemperatureField, kelvin);
        if (m_pWindow->GetTintField()->text().isEmpty() || m_pWindow->GetTint() != tint)
            m_pWindow->ShowFieldValue(kTintField, tint);
        if (m_pWindow->GetTemperatureSlider()->value() != TemperatureToSliderPosition(kelvin))
            CColorTempECChildWindow::MoveSlider(m_pWindow->GetTemperatureSlider(), TemperatureToSliderPosition(kelvin));
        if (m_pWindow->GetTintSlider()->value() != tint)
            CColorTempECChildWindow::MoveSlider(m_pWindow->GetTintSlider(), tint);
    } else if (neutralUnreadable && !(m_nWBSelection == kWbAsShot && gCorrectionUpdates > 1)) {
        // No value to show: temperature 0 and tint -150.
        m_pWindow->ShowFieldValue(kTemperatureField, 0);
        m_pWindow->ShowFieldValue(kTintField, -kTintLimit);
        CColorTempECChildWindow::MoveSlider(m_pWindow->GetTemperatureSlider(), 0);
        CColorTempECChildWindow::MoveSlider(m_pWindow->GetTintSlider(), -kTintLimit);
    }
    SyncWhiteBalanceCombo();
    const int ev100 = Ev100FromFactor(RecordFactor(*record));
    if (m_pWindow->GetExposure100() != ev100)
        m_pWindow->ShowFieldValue(kExposureField, ev100);
    const int position = Ev100ToExposureSlider(m_pWindow->GetExposure100());
    if (m_pWindow->GetExposureSlider()->value() != position)
        CColorTempECChildWindow::MoveSlider(m_pWindow->GetExposureSlider(), position);
    m_bUpdating = false;
}

void CColorTempECBehavior::SyncWhiteBalanceCombo() {
    CThemeComboBox* box = m_pWindow ? m_pWindow->GetWhiteBalanceBox() : nullptr;
    if (!box || box->count() == 0 || !Host().GetPreviewWindow())
        return;
    const int t = m_pWindow->GetTemperature();
    const int n = m_pWindow->GetTint();
    CPreferences* preferences = Host().GetPreferences();
    const int userCount = preferences ? preferences->GetNeutralizationCount() : 0;
    // The user presets are made and removed elsewhere too (the neutralization commands): the
    // box takes the preferences' list again when its items no longer name it, so that an index
    // below names the item it stands for.
    if (preferences && !IsWhiteBalanceListCurrent(*box, *preferences))
        FillWhiteBalanceCombo();
    int index = -1;
    for (int i = 0; i < 6 && index < 0; ++i) {
        std::int32_t kelvin = 0, tint = 0;
        if (GetWhiteBalancePreset(i, &kelvin, &tint) && kelvin == t && tint == n)
            index = kWbFirstBuiltIn + i;
    }
    ICaptureFlowLink* flow = CaptureFlow();
    if (index < 0 && flow && flow->HasCurrentFile()) {
        float file[3];
        const CColorTempConversion* conversion = flow->GetColorTempConversion();
        if (conversion && flow->GetCurrentFileNeutral(file)) {
            const double gains[3] = {file[0], file[1], file[2]};
            std::int32_t kelvin = 0;
            double distance = 0;
            conversion->GainsToColorTemp(gains, true, &kelvin, &distance);
            if (kelvin == t && ConvertDuvToTint(distance) == n)
                index = kWbAsShot;
        }
    }
    for (int i = 0; i < userCount && index < 0; ++i) {
        const CNeutralization* preset = preferences->GetNeutralization(i);
        if (preset && preset->GetTemperature() == t && preset->GetTint() == n)
            index = kWbFirstUser + i;
    }
    if (index < 0 && flow) {
        std::int32_t kelvin = 0, tint = 0;
        flow->GetAutoColorTemp(kelvin, tint);
        if (kelvin != 0 && kelvin == t && tint == n)
            index = kWbAuto;
    }
    if (index < 0)
        index = userCount == 0 ? kWbFirstUser : userCount + 14;
    if (box->currentIndex() != index) {
        const QSignalBlocker quiet(box);
        box->SetCurSel(index);
    }
    m_nWBSelection = index;
    EnableDeleteItem();
}

void CColorTempECBehavior::EnableDeleteItem() {
    CThemeComboBox* box = m_pWindow ? m_pWindow->GetWhiteBalanceBox() : nullptr;
    CPreferences* preferences = Host().GetPreferences();
    if (!box || box->count() <= kWbDeletePreset)
        return;
    const int userCount = preferences ? preferences->GetNeutralizationCount() : 0;
    box->SetItemEnabled(kWbDeletePreset, m_nWBSelection >= kWbFirstUser && m_nWBSelection < kWbFirstUser + userCount);
}

bool CColorTempECBehavior::SelectTarget(int selection, std::int32_t& kelvin, std::int32_t& tint) {
    if (selection >= kWbFirstBuiltIn && selection < kWbFirstBuiltIn + 6)
        return GetWhiteBalancePreset(selection - kWbFirstBuiltIn, &kelvin, &tint);
    if (selection == kWbAsShot) {
        kelvin = 0;
        tint = 0;
        return true;
    }
    if (selection == kWbAuto) {
        ICaptureFlowLink* flow = CaptureFlow();
        if (!flow)
            return false;
        flow->GetAutoColorTemp(kelvin, tint);
        return kelvin > 0;
    }
    CPreferences* preferences = Host().GetPreferences();
    const int userCount = preferences ? preferences->GetNeutralizationCount() : 0;
    if (selection >= kWbFirstUser && selection < kWbFirstUser + userCount) {
        const CNeutralization* preset = preferences->GetNeutralization(selection - kWbFirstUser);
        if (!preset)
            return false;
        kelvin = preset->GetTemperature();
        tint = preset->GetTint();
        return true;
    }
    return false;
}

void CColorTempECBehavior::OnCbnSelchangeComboWB() {
    CThemeComboBox* box = m_pWindow ? m_pWindow->GetWhiteBalanceBox() : nullptr;
    if (IsAppQuitting() || !box || !Host().GetPreviewWindow() || !CaptureFlow() || m_bInSelChange)
        return;
    m_bInSelChange = true;
    const int previous = box->GetLastValidSel();
    box->ValidateSelection();
    const int selection = box->currentIndex();
    CImageCorrection* record = CurrentRecord();
    if (selection == previous || !Host().GetImageData() || !record) {
        m_bInSelChange = false;
        return;
    }
    if (selection == kWbSavePreset) {
        SavePreset();
    } else if (selection == kWbDeletePreset) {
        DeletePreset();
    } else {
        std::int32_t kelvin = 0, tint = 0;
        const bool target = SelectTarget(selection, kelvin, tint);
        box->SetCurSel(selection);
        if (selection >= kWbAsShot)
            m_nWBSelection = selection;
        IPreviewViewLink* view = Host().GetPreviewView();
        if (target) {
            if (!IsAppQuitting() && view) {
                // The update thread reads the record under this lock: it never sees half of
                // the new white balance.
                TraceLog(eTracePreview, "CColorTempECBehavior::OnCbnSelchangeComboWB: m_crPreviewUpdate.Lock()");
                view->LockUpdate();
                record->m_colorTemperature = kelvin;
                record->m_tint = tint * kTintToDistance;
                RequestPreviewUpdate(0);
                UpdateFromCorrection(record);
                view->UnlockUpdate();
                TraceLog(eTracePreview, "CColorTempECBehavior::OnCbnSelchangeComboWB: m_crPreviewUpdate.Unlock()");
            } else {
                record->m_colorTemperature = kelvin;
                record->m_tint = tint * kTintToDistance;
            }
        }
    }
    EnableDeleteItem();
    m_bInSelChange = false;
}

void CColorTempECBehavior::SavePreset() {
    ICaptureFlowLink* flow = CaptureFlow();
    CPreferences* preferences = Host().GetPreferences();
    CThemeComboBox* box = m_pWindow->GetWhiteBalanceBox();
    const std::string name =
        flow ? flow->AskPresetName(QString::fromStdU16String(LoadResourceText("Untitled", 41548)).toStdString())
             : std::string();
    if (name.empty() || !preferences) {
        const QSignalBlocker quiet(box);
        box->SetCurSel(m_nWBSelection);
        return;
    }
    preferences->AddNeutralization(CNeutralization(m_pWindow->GetTemperature(), m_pWindow->GetTint(), name.c_str()));
    FillWhiteBalanceCombo();
    SyncWhiteBalanceCombo();
}

void CColorTempECBehavior::DeletePreset() {
    CPreferences* preferences = Host().GetPreferences();
    CThemeComboBox* box = m_pWindow->GetWhiteBalanceBox();
    const CNeutralization* preset = preferences ? preferences->GetNeutralization(m_nWBSelection - kWbFirstUser) : nullptr;
    bool removed = false;
    if (preset && !preset->GetName().empty()) {
        const QString question = WbText("Do you really want to delete the preset \"%s\"?", 121)
                                     .replace(QStringLiteral("%s"), QString::fromStdString(preset->GetName()));
        const std::u16string caption = LoadResourceText("", 45055);
        if (AppMessageBoxEx(question.toStdU16String(), nullptr, caption.c_str(), MB_OKCANCEL, -1) == IDOK) {
            preferences->RemoveNeutralization(m_nWBSelection - kWbFirstUser);
            removed = true;
        }
    }
    if (!removed) {
        const QSignalBlocker quiet(box);
        box->SetCurSel(m_nWBSelection);
        return;
    }
    FillWhiteBalanceCombo();
    SyncWhiteBalanceCombo();
}

bool CColorTempECBehavior::IsWhiteBalanceListCurrent(const CThemeComboBox& box, CPreferences& preferences) {
    const int userCount = preferences.GetNeutralizationCount();
    if (box.count() != kWbFirstUser + userCount + (userCount > 0 ? 1 : 0) + 1)
        return false;
    for (int i = 0; i < userCount; ++i) {
        const CNeutralization* preset = preferences.GetNeutralization(i);
        if (!preset || box.itemText(kWbFirstUser + i) != QString::fromStdString(preset->GetName()))
            return false;
    }
    return true;
}

void CColorTempECBehavior::FillWhiteBalanceCombo() {
    CPreferences* preferences = Host().GetPreferences();
    CThemeComboBox* box = m_pWindow ? m_pWindow->GetWhiteBalanceBox() : nullptr;
    if (!preferences || !box || box->count() == 0)
        return;
    const QSignalBlocker quiet(box);
    while (box->count() > kWbFirstUser)
        box->DeleteItem(box->count() - 1);
    const int userCount = preferences->GetNeutralizationCount();
    for (int i = 0; i < userCount; ++i)
        if (const CNeutralization* preset = preferences->GetNeutralization(i))
            box->AddItem(QString::fromStdString(preset->GetName()));
    if (userCount > 0)
        box->AddItem(kComboSeparatorMarker);
    box->AddItem(WbText("Custom", 45056));
}

// --- The panel ---

CColorTempECChildWindow::CColorTempECChildWindow(QWidget* parent)
    : QWidget(parent), m_pBehavior(std::make_unique<CColorTempECBehavior>()) {
    m_pBehavior->m_pWindow = this;
    SetOwner(this);
    SetDlgItemId(this, kColorTempPanelId);
    // The shared accelerator table 111, loaded afresh.
    DestroySharedAccelerators();
    LoadSharedAccelerators();
    m_pCommitTimer = new QTimer(this);
    m_pCommitTimer->setSingleShot(true);
    m_pCommitTimer->setInterval(kColorTempCommitDelay);
    connect(m_pCommitTimer, &QTimer::timeout, this, [this] {
        const int field = m_nPendingField;
        CommitField(field);
    });
    OnInitDialog();
}

CColorTempECChildWindow::~CColorTempECChildWindow() {
    m_pCommitTimer->stop();
    m_nPendingField = 0;
    m_pBehavior->m_pWindow = nullptr;
}

void CColorTempECChildWindow::FillMap() {
    MapCode(MakeControlCode('e', 'c', 'o', 'r'), kExposureFieldId);
    MapCode(MakeControlCode('t', 'e', 'm', 'p'), kTemperatureFieldId);
    MapCode(MakeControlCode('t', 'i', 'n', 't'), kTintFieldId);
    MapCode(MakeControlCode('s', 'e', 'c', 'o'), kExposureSliderId);
    MapCode(MakeControlCode('s', 't', 'e', 'm'), kTemperatureSliderId);
    MapCode(MakeControlCode('s', 't', 'i', 'n'), kTintSliderId);
    MapCode(MakeControlCode('w', 'b', 'a', 'l'), kWhiteBalanceBoxId);
}

void CColorTempECChildWindow::OnInitDialog() {
    m_pBehavior->m_bUpdating = true;
    FillMap();
    resize(260, 150);
    for (int id = 2145; id <= 2148; ++id) {
        auto* label = new QLabel(this);
        SetDlgItemId(label, id);
    }
    const auto makeField = [this](int id, int decimals, int minimum, int maximum, int x) {
        auto* field = new CEditUpDownArrow(this);
        SetDlgItemId(field, id);
        field->SetDecimals(decimals);
        field->SetRange(minimum, maximum);
        field->setGeometry(x, 4, 60, 20);
        field->installEventFilter(this);
        return field;
    };
    m_pExposure = makeField(kExposureFieldId, 2, kExposureMin100, kExposureMax100, 4);
    m_pTemperature = makeField(kTemperatureFieldId, 0, kTemperatureMin, kTemperatureMax, 70);
    m_pTemperature->SetDigitsOnly(true);
    m_pTint = makeField(kTintFieldId, 0, -kTintLimit, kTintLimit, 136);
    // The fields' accelerator table, when it is not loaded yet (three attempts).
    for (int attempt = 0; attempt < 3 && !GetSharedAccelerators(); ++attempt)
        LoadSharedAccelerators();
    for (int field = kExposureField; field <= kTintField; ++field) {
        CEditUpDownArrow* edit = Field(field);
        connect(edit, &QLineEdit::textEdited, this, [this, field] { OnFieldChanged(field); });
        // A step with the arrow keys sets the text of the focused field: it waits for the same
        // pause as typing. The panel's own writes into a field it does not hold the focus of
        // are no edits.
        connect(edit, &QLineEdit::textChanged, this, [this, field, edit] {
            if (edit->hasFocus())
                OnFieldChanged(field);
        });
    }

    m_pWhiteBalance = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_pWhiteBalance, kWhiteBalanceBoxId);
    m_pWhiteBalance->setGeometry(4, 100, 150, 22);
    static const char* const kTemplateTexts[kWbTemplateItems] = {
        "Save as Preset...", "Delete Preset...", "<!-!>", "As Shot", "<!-!>", "Auto", "Daylight",
        "Cloudy", "Shade", "Tungsten", "Fluorescent", "Flash", "<!-!>"};
    for (int i = 0; i < kWbTemplateItems; ++i)
        m_pWhiteBalance->AddItem(WbText(kTemplateTexts[i], kWbFirstText + i));
    connect(m_pWhiteBalance, &QComboBox::currentIndexChanged, this, [this] { m_pBehavior->OnCbnSelchangeComboWB(); });
    // Before a person picks from the box it lists the presets as they are now.
    m_pWhiteBalance->installEventFilter(this);

    // A themed bitmap button of the kit, checked while the exposure window is shown (the
    // preview window sets it). Themed only with the system's visual style, a custom
    // appearance scheme and the application drawn themed; otherwise drawn flat.
    m_pRichTipTheme = std::make_unique<CThemeHelperST>();
    m_pExposureWindowButton = new CXPStyleButtonST(this);
    const bool themed = IsXPStyleActive() && IsCustomAppearanceScheme() && m_pRichTipTheme->IsAppThemed();
    SetupThemedButton(*m_pExposureWindowButton, kExposureWindowButtonId, this, CXPStyleButtonST::eBitmapCheck, false,
                      themed ? m_pRichTipTheme.get() : nullptr);
    const QPixmap exposureIcon = LoadResourceIcon(kExposureWindowIcon);
    if (!exposureIcon.isNull())
        m_pExposureWindowButton->SetBitmap(exposureIcon);
    m_pExposureWindowButton->setFlat(!themed);
    connect(m_pExposureWindowButton, &QAbstractButton::clicked, this, [] { Host().ToggleExposureWindow(); });

    m_pModeButton = new CModeButton(this);
    m_pModeButton->SetPictureName(QStringLiteral("PickNeutral"));
    m_pModeButton->setText(WbText("Pick neutral point", 0));
    SetDlgItemId(m_pModeButton, kNeutralPickButtonId);
    connect(m_pModeButton, &QAbstractButton::clicked, this, [] {
        Host().SelectPreviewTool(8);
        Host().SyncHistogramPickButton();
        if (IPreviewWindowLink* window = Host().GetPreviewWindow())
            if (QWidget* widget = window->GetWindow())
                widget->setFocus();
    });

    // The exposure meter shows the preview's exposure.
    auto* meter = new CExposureView(this);
    meter->SetView(Host().GetPreviewView());
    SetDlgItemId(meter, kExposureMeterId);
    m_pMeter = meter;
    // The sliders jump to a click and report every press, drag, release, key and wheel step
    // to the panel's slider callback, which sets their ranges and first positions.
    const struct {
        QSlider** slider;
        int id, minimum, maximum, position;
    } sliders[] = {{&m_pExposureSlider, kExposureSliderId, 0, kExposureSliderMax, Ev100ToExposureSlider(0)},
                   {&m_pTemperatureSlider, kTemperatureSliderId, 0, kExposureSliderMax,
                    TemperatureToSliderPosition(kInitialTemperatureSliderKelvin)},
                   {&m_pTintSlider, kTintSliderId, -kTintLimit, kTintLimit, 0}};
    for (const auto& entry : sliders) {
        auto* slider = new CGenericFeedBackSlider<CColorTempECChildWindow>(this);
        SetDlgItemId(slider, entry.id);
        slider->Setup(&CColorTempECChildWindow::OnSliderEvent, entry.minimum, entry.maximum, entry.position);
        *entry.slider = slider;
    }
    m_pExposureSlider->setGeometry(4, 30, 250, 18);
    m_pTemperatureSlider->setGeometry(4, 52, 250, 18);
    m_pTintSlider->setGeometry(4, 74, 250, 18);
    // Beside the white balance box its two buttons, the exposure meter in the last row: each
    // in a place of its own (they lay over the exposure field).
    m_pExposureWindowButton->setGeometry(160, 100, 24, 22);
    m_pModeButton->setGeometry(188, 99, 26, 24);
    if (m_pMeter)
        m_pMeter->setGeometry(4, 126, 250, 20);
    // The rich tool tip over the three fields, then the plain tips of every control (the
    // fields' own show while the rich one has nothing to show).
    m_pRichTip = std::make_unique<CPPToolTip>();
    m_pRichTip->Create(this);
    m_pRichTip->SetColorBk(kRichTipColors[0], kRichTipColors[1], kRichTipColors[2]);
    for (CEditUpDownArrow* field : {m_pExposure, m_pTemperature, m_pTint})
        m_pRichTip->AddTool(field, QString::fromLatin1(kRichTipInitialText));
    m_pToolTip = std::make_unique<CMyToolTipCtrl>();
    m_pToolTip->Create(this);
    const struct {
        QWidget* control;
        const char* text;
        unsigned id;
    } tips[] = {{m_pExposureWindowButton, "", 505},
                {m_pMeter, "Exposure meter", 43136},
                {m_pModeButton, "", 41729},
                {m_pExposure, "Change exposure correction", 46085},
                {m_pTemperature, "Change color temperature", 46086},
                {m_pTint, "Change tint value", 46087},
                {m_pExposureSlider, "Change exposure correction value", 46085},
                {m_pTemperatureSlider, "Change color temperature value", 46086},
                {m_pTintSlider, "Change tint value", 46087},
                {m_pWhiteBalance, "Change white balance", 46088}};
    for (const auto& tip : tips)
        if (tip.control)
            AddControlToolTip(tip.control, m_pToolTip.get(), WbText(tip.text, tip.id));
    // The panel hears a field's tip request before either tip control does.
    for (CEditUpDownArrow* field : {m_pExposure, m_pTemperature, m_pTint}) {
        field->removeEventFilter(this);
        field->installEventFilter(this);
    }

    ShowFieldValue(kExposureField, 0);
    ShowFieldValue(kTemperatureField, kTemperatureMin);
    ShowFieldValue(kTintField, 0);
    m_pBehavior->FillWhiteBalanceCombo();
    {
        const QSignalBlocker quiet(m_pWhiteBalance);
        m_pWhiteBalance->SetCurSel(kWbAsShot);
    }
    // Keys of the panel and of each of its controls pass its routing first.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    m_pBehavior->m_bUpdating = false;
}

void CColorTempECChildWindow::OnSliderEvent(int event, QSlider* slider, int previous) {
    if (m_pBehavior)
        m_pBehavior->OnSlider(event, slider, previous);
}

void CColorTempECChildWindow::MoveSlider(QSlider* slider, int position) {
    if (!slider)
        return;
    const QSignalBlocker quiet(slider);
    slider->setValue(position);
}

CEditUpDownArrow* CColorTempECChildWindow::Field(int field) const {
    switch (field) {
    case kExposureField:
        return m_pExposure;
    case kTemperatureField:
        return m_pTemperature;
    case kTintField:
        return m_pTint;
    default:
        return nullptr;
    }
}

int CColorTempECChildWindow::GetExposure100() const {
    return static_cast<int>(std::lround(m_pExposure->GetStoredValue()));
}

int CColorTempECChildWindow::GetTemperature() const {
    bool ok = false;
    const double value = m_pTemperature->text().trimmed().toDouble(&ok);
    return static_cast<int>(ok ? value : m_pTemperature->GetStoredValue());
}

int CColorTempECChildWindow::GetTint() const {
    bool ok = false;
    const double value = m_pTint->text().trimmed().toDouble(&ok);
    return static_cast<int>(ok ? value : m_pTint->GetStoredValue());
}

void CColorTempECChildWindow::ShowFieldValue(int field, double scaled) {
    CEditUpDownArrow* edit = Field(field);
    if (!edit)
        return;
    if (field == kTemperatureField && scaled < kTemperatureMin) {
        // The no-value state shows 0, below the field's range.
        edit->setText(QStringLiteral("0"));
    } else if (edit->text().isEmpty() || edit->GetStoredValue() != scaled ||
               edit->text() != edit->FormatValue(scaled)) {
        edit->SetValue(scaled);
    }
    m_committed[edit->objectName().toInt()] = edit->text();
}

void CColorTempECChildWindow::CancelPendingCommit() {
    m_pCommitTimer->stop();
    m_nPendingField = 0;
}

bool CColorTempECChildWindow::IsCommitPending() const {
    return m_pCommitTimer->isActive();
}

void CColorTempECChildWindow::OnFieldChanged(int field) {
    CEditUpDownArrow* edit = Field(field);
    if (!edit)
        return;
    if (edit->hasFocus()) {
        m_pCommitTimer->start();
        m_nPendingField = field;
    } else {
        CommitField(field);
    }
}

void CColorTempECChildWindow::CommitField(int field) {
    m_pCommitTimer->stop();
    m_nPendingField = 0;
    CEditUpDownArrow* edit = Field(field);
    if (!edit || m_inCommit[field - 1])
        return;
    m_inCommit[field - 1] = true;
    const QString text = edit->ValidateText();
    const int id = edit->objectName().toInt();
    const auto known = m_committed.find(id);
    if (known == m_committed.end() || known->second != text) {
        m_committed[id] = text;
        if (!m_pBehavior->m_bInSelChange) {
            if (field == kExposureField)
                m_pBehavior->ApplyExposure();
            else if (field == kTemperatureField)
                m_pBehavior->ApplyTemperature();
            else
                m_pBehavior->ApplyTint();
        }
    }
    m_inCommit[field - 1] = false;
}

void CColorTempECChildWindow::UpdateFromCorrection(CImageCorrection* correction) {
    m_pBehavior->UpdateFromCorrection(correction);
}

void CColorTempECChildWindow::UpdateFromCurrentCorrection() {
    if (QThread::currentThread() != thread()) {
        // Reached from the preview's update thread: the refresh runs on the panel's thread.
        QPointer<CColorTempECChildWindow> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->UpdateFromCurrentCorrection();
            },
            Qt::QueuedConnection);
        return;
    }
    if (!Host().GetPreviewWindow() || !m_pBehavior)
        return;
    if (CImageCorrection* record = CurrentRecord())
        m_pBehavior->UpdateFromCorrection(record);
}

bool CColorTempECChildWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease)
        m_pRoutedKey = nullptr;
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        (watched == this || isAncestorOf(static_cast<QWidget*>(watched))) &&
        (event != m_pRoutedKey || static_cast<QKeyEvent*>(event)->key() != m_nRoutedKey)) {
        // Every key down of the panel and its controls passes the panel's routing first.
        const auto* key = static_cast<QKeyEvent*>(event);
        CKeyMessage message;
        message.m_key = VirtualKeyFromQt(key->key(), key->modifiers());
        message.m_message = (key->modifiers() & Qt::AltModifier) ? kWmSysKeyDown : kWmKeyDown;
        message.m_shift = (key->modifiers() & Qt::ShiftModifier) != 0;
        // The key's flags as the system gives them: repeat count, scan code, Alt held.
        message.m_lParam = static_cast<std::intptr_t>((key->count() & 0xFFFF) | ((key->nativeScanCode() & 0xFF) << 16) |
                                                      ((key->modifiers() & Qt::AltModifier) ? (1 << 29) : 0));
        // A key a control leaves comes up to the panel as the same event before its release:
        // routed once.
        m_pRoutedKey = event;
        m_nRoutedKey = key->key();
        if (message.m_key != 0 && PreTranslateMessage(message))
            return true;
        if (watched == this)
            return false;
    }
    if (watched == m_pWhiteBalance) {
        const QEvent::Type type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::Wheel) &&
            !m_pBehavior->m_bInSelChange)
            m_pBehavior->SyncWhiteBalanceCombo();
        return QWidget::eventFilter(watched, event);
    }
    for (int field = kExposureField; field <= kTintField; ++field) {
        CEditUpDownArrow* edit = Field(field);
        if (watched != edit)
            continue;
        if (event->type() == QEvent::FocusOut) {
            CommitField(field);
            if (m_pRichTip)
                m_pRichTip->HideTooltip();
        } else if (event->type() == QEvent::ToolTip && m_pRichTip) {
            // The rich tip asks the panel for its text (notification 1124); when it shows
            // nothing the field's plain tip shows.
            const auto* help = static_cast<QHelpEvent*>(event);
            if (!m_pRichTip->ShowTipAt(edit, help->globalPos()).isEmpty())
                return true;
            return false;
        }
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool CColorTempECChildWindow::event(QEvent* event) {
    if (event->type() == CWindowMessageEvent::EventType()) {
        const auto* message = static_cast<CWindowMessageEvent*>(event);
        if (message->m_message == kWmNotify && OnToolTipDisplay(message->m_lParam))
            return true;
    }
    return QWidget::event(event);
}

bool CColorTempECChildWindow::OnToolTipDisplay(std::intptr_t lParam) {
    auto* display = reinterpret_cast<CPPToolTipDisplay*>(lParam);
    if (!display || display->hdr.m_nCode != kPPToolTipDisplayCode || !display->ti)
        return false;
    QWidget* control = display->ti->m_hWnd;
    if (control != m_pExposure && control != m_pTemperature && control != m_pTint)
        return false;
    auto* field = static_cast<CEditUpDownArrow*>(control);
    const QString text = field->text();
    // Measured in the field's own font, against its client area.
    const QFontMetrics metrics(field->font());
    if (!text.isEmpty() && metrics.horizontalAdvance(text) >= field->contentsRect().width()) {
        display->ti->m_sTooltip = text;
        if (display->pt)
            *display->pt = field->mapToGlobal(QPoint(0, 0));
    } else {
        display->ti->m_sTooltip.clear();
    }
    return true;
}

bool CColorTempECChildWindow::DoCommand(int id) {
    if (IsAppQuitting())
        return false;
    if (id == kColorTempSelectAllCommand) {
        for (int field = kExposureField; field <= kTintField; ++field)
            if (CEditUpDownArrow* edit = Field(field); edit && edit->hasFocus())
                edit->selectAll();
        return true;
    }
    if (id == kColorTempCloseCommand) {
        if (QWidget* parent = parentWidget())
            QMetaObject::invokeMethod(parent, "close", Qt::QueuedConnection);
        return true;
    }
    return false;
}

bool CColorTempECChildWindow::PreTranslateMessage(CKeyMessage& message) {
    // The accelerator table 111 first: a key down it takes while a field has the focus stays
    // with the panel; Alt+1 and Alt+2 go to the preview window as its own messages.
    const CAcceleratorTable* table = GetSharedAccelerators() ? GetSharedAccelerators() : LoadSharedAccelerators();
    const bool alt = message.m_message == kWmSysKeyDown;
    const bool ctrl = IsCtrlKeyDown();
    IPreviewWindowLink* window = Host().GetPreviewWindow();
    if (table) {
        const auto entry = std::find_if(table->begin(), table->end(), [&](const CToolAccelerator& accelerator) {
            return accelerator.m_key == message.m_key && accelerator.m_alt == alt && accelerator.m_ctrl == ctrl;
        });
        if (entry != table->end()) {
            if (message.m_message == kWmKeyDown && qobject_cast<QLineEdit*>(QApplication::focusWidget()))
                return true;
            if (alt && (message.m_key == '1' || message.m_key == '2')) {
                if (window)
                    window->PostMessage(message.m_key == '1' ? kPreviewAltKey1Message : kPreviewAltKey2Message,
                                        message.m_key == '1' ? 49 : 50, message.m_lParam);
                return true;
            }
        }
    }
    if (IsAppQuitting() || !window || message.m_message != kWmKeyDown)
        return false;
    const unsigned key = message.m_key;
    const bool previewKey = key == eVkShift || key == kVkEscape || key == eVkInsert || key == '0' ||
                            key == eVkNumpad0 || key == eVkAdd || key == eVkSubtract || key == eVkOemPlus ||
                            key == eVkOemMinus || (key >= kVkF1 && key <= kVkF24);
    return previewKey && window->PreTranslateMessage(message);
}

void CColorTempECChildWindow::keyPressEvent(QKeyEvent* event) {
    // Ctrl+W (either case) closes as command 33038; other keys go their default way.
    if (!IsAppQuitting() && (event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_W) {
        DoCommand(kColorTempCloseCommand);
        return;
    }
    QWidget::keyPressEvent(event);
}
