#include "ui/tools/SetupPageGeneral.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "core/MessageBox.h"
#include "film/FrameManager.h"
#include "pipeline/ImageData.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerModels.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/FrameList.h"

namespace {

constexpr int kModeOfIndex[] = {0, 1, 2, 5, 3, 4};
constexpr int kIndexOfMode[] = {0, 1, 2, 4, 5, 3};
constexpr int kRotations[] = {0, 90, 180, 270};
constexpr int kMaxPageValue = 9600;
constexpr int kMaxZoomField = 9999;
// Controls shown for one source kind only.
constexpr int kCameraControls[] = {1072, 1439};
constexpr int kScannerControls[] = {1440, 1074, 1027, 1441, 1075, 1028, 1071, 1442, 1080, 1309};
constexpr float kIsoSteps[] = {50.0f, 100.0f, 200.0f, 400.0f};
// The pictures of the rotation entries 0, 90, 180 and 270 degrees, plain and mirrored.
constexpr int kRotationImages[] = {2056, 2058, 2054, 2057};
constexpr int kMirroredRotationImages[] = {2055, 2049, 2053, 2051};

int RotationIndex(int rotation) {
    for (int i = 1; i < 4; ++i)
        if (kRotations[i] == rotation)
            return i;
    return 0;
}

} // namespace

int CSetupPageGeneral::ModeFromIndex(int index) { return index >= 0 && index < 6 ? kModeOfIndex[index] : 0; }

int CSetupPageGeneral::IndexFromMode(int mode) { return mode >= 0 && mode < 6 ? kIndexOfMode[mode] : 0; }

CSetupPageGeneral::CSetupPageGeneral(CSetupPageScratch* scratch, const CSetupSheetContext& context)
    : CSetupPage(103, PageText("General", 0), scratch, context) {
    CThemeComboBox* mode = AddComboRow(PageText("Colour mode", 0), 1070);
    const char* const modes[] = {"RGB", "RGB 16 bit", "Grey", "Grey 16 bit", "Line art", "CMYK"};
    for (int i = 0; i < 6; ++i)
        mode->AddItem(PageText(modes[i], 47005 + static_cast<unsigned>(i)));
    // The last row's label takes an id, so that it shows and hides with its field.
    auto labelLastRow = [this](int id) {
        if (auto* label = dynamic_cast<QLabel*>(GetGrid()->itemAtPosition(GetGrid()->rowCount() - 1, 0)->widget()))
            SetDlgItemId(label, id);
    };
    CThemeComboBox* film = AddComboRow(PageText("Film type", 0), 1071);
    labelLastRow(1309);
    const char* const films[] = {"Positive", "Negative", "Black and white negative"};
    for (int i = 0; i < 3; ++i)
        film->AddItem(PageText(films[i], 47019 + static_cast<unsigned>(i)));
    AddComboRow(PageText("ISO", 0), 1072);
    labelLastRow(1439);
    AddComboRow(PageText("Frame", 41591), 1445, new CFrameComboBox(this));
    labelLastRow(1443);
    AddNumberRow(PageText("Resolution", 0), 1073, 1026, 1, kMaxPageValue);
    AddNumberRow(PageText("Zoom", 0), 1079, 1029, 1, kMaxPageValue);
    AddComboRow(PageText("Resize level", 0), 1080, new COptimizeComboBox(this));
    labelLastRow(1442);
    auto* note = new QLabel(PageText("This resize level needs a variable-width sensor.", 0), this);
    SetDlgItemId(note, 2084);
    note->hide();
    GetGrid()->addWidget(note, GetGrid()->rowCount(), 0, 1, 2);
    CThemeComboBox* rotation = AddComboRow(PageText("Rotation", 0), 2035);
    for (int degrees : kRotations)
        rotation->AddItem(QString::number(degrees));
    AddNumberRow(PageText("Descreen", 0), 1074, 1027, -40, 40);
    labelLastRow(1440);
    AddNumberRow(PageText("Adaptive light", 0), 1075, 1028, 0, 100);
    labelLastRow(1441);
    AddCheckRow(PageText("Enhanced shadow details", 0), 1077);
    AddCheckRow(PageText("Mirror", 0), 1078);

    connect(Item<QLineEdit>(1079), &QLineEdit::editingFinished, this, [this] { OnZoomCheck(); });
    connect(Item<QLineEdit>(1073), &QLineEdit::editingFinished, this, [this] { OnResolutionCheck(); });
    Spin(1029)->m_onReleased = [this] { OnZoomCheck(); };
    Spin(1026)->m_onReleased = [this] { OnResolutionCheck(); };
    connect(Item<QComboBox>(1445), qOverload<int>(&QComboBox::activated), this, [this] { OnFrameSelected(); });
    connect(Item<QComboBox>(1080), qOverload<int>(&QComboBox::activated), this, [this] { OnResizeLevelSelected(); });
    connect(Item<QComboBox>(1070), qOverload<int>(&QComboBox::activated), this, [this] { OnModeSelected(); });
    connect(Item<QCheckBox>(1078), &QCheckBox::clicked, this, [this] { ShowRotationImages(); });
}

CScanner* CSetupPageGeneral::ActiveSource() const {
    return m_context.imageData ? m_context.imageData->GetCurrentSource() : nullptr;
}

CScanner* CSetupPageGeneral::DeviceScanner() const {
    return m_context.imageData ? m_context.imageData->GetDeviceScanner() : nullptr;
}

CImageDescription* CSetupPageGeneral::Scratch() const {
    return m_scratch ? m_scratch->description.get() : nullptr;
}

void CSetupPageGeneral::SetFromRecord(CImageCorrection* correction, CImageDescription* description) {
    Values& v = m_values;
    v.adaptiveLight = description->m_adaptiveLight;
    v.descreen = description->m_descreen;
    v.mirror = description->m_mirror;
    v.frameId = static_cast<int>(description->m_frame);
    v.resolution = description->m_resolution;
    v.resizeLevel = description->m_resizeLevel;
    v.zoom = static_cast<int>(description->m_zoom);
    v.enhancedShadow = correction->m_enhancedShadow != 0;
    v.filmType = correction->m_filmType;
    v.optimizeBlackWhite = correction->m_extraFlag != 0;
    v.modeIndex = IndexFromMode(correction->m_mode);
    v.rotation = RotationIndex(description->m_rotation);
    v.iso = description->m_iso;
    v.captureIndex = static_cast<int>(description->m_captureType) + 1;
    SetCurrentColorMode(correction->m_mode);
    TakeInitialValues(description, correction);
}

void CSetupPageGeneral::StoreToRecord(CImageDescription* description, CImageCorrection* correction) {
    const Values& v = m_values;
    description->m_adaptiveLight = static_cast<std::uint8_t>(v.adaptiveLight);
    description->m_descreen = static_cast<std::int8_t>(v.descreen);
    description->m_frame = static_cast<std::uint32_t>(v.frameId);
    description->m_mirror = v.mirror;
    description->m_resolution = static_cast<std::uint16_t>(v.resolution);
    description->m_resizeLevel = static_cast<std::uint8_t>(v.resizeLevel);
    description->m_zoom = static_cast<float>(v.zoom);
    description->m_framePosition = 255;
    description->m_reservedByte = 0;
    correction->m_enhancedShadow = v.enhancedShadow ? 1 : 0;
    correction->m_filmType = v.filmType;
    correction->m_extraFlag = v.optimizeBlackWhite ? 1 : 0;
    if (v.rotation != -1)
        description->m_rotation = static_cast<std::int16_t>(kRotations[v.rotation >= 0 && v.rotation < 4 ? v.rotation : 0]);
    correction->m_mode = ModeFromIndex(v.modeIndex);
    if (m_bCamera) {
        description->m_captureType = static_cast<std::uint32_t>(v.captureIndex > 0 ? v.captureIndex - 1 : 0);
        description->m_iso = v.iso;
    }
    UpdateChangedFlag();
    SetCurrentColorMode(correction->m_mode);
}

void CSetupPageGeneral::SetUpControls(bool camera) {
    m_bCamera = camera;
    for (int id : kCameraControls) {
        ShowDlgItem(id, this, camera);
        EnableDlgItem(id, this, camera);
    }
    for (int id : kScannerControls) {
        ShowDlgItem(id, this, !camera);
        EnableDlgItem(id, this, !camera);
    }
    SetItemText(this, 1443, camera ? PageText("Type", 41590) : PageText("Frame", 41591));
    auto* frames = Item<CThemeComboBox>(1445);
    if (!camera) {
        ResetComboBox(frames);
        if (m_context.preview)
            m_context.preview->FillCaptureTypeCombo(frames, false);
        m_frameIndex = -1;
        for (int i = 0; i < frames->count(); ++i)
            if (!frames->IsSeparatorAt(i) && frames->GetItemId(i, kComboByPosition) == m_values.frameId) {
                m_frameIndex = i;
                break;
            }
        FillResizeLevelCombo();
        UpdateResizeNote();
        return;
    }
    ResetComboBox(frames);
    const struct {
        const char* text;
        unsigned id;
    } types[] = {{"Preview", 41592}, {"Single Shot", 41593}, {"Multi Shot", 41594}, {"Micro Step", 41595}};
    for (const auto& type : types)
        frames->AddItem(PageText(type.text, type.id));
    FillIsoCombo();
}

void CSetupPageGeneral::FillIsoCombo() {
    float lowest = 50.0f;
    float highest = 400.0f;
    if (m_context.preview) {
        float base = 0.0f;
        float top = 0.0f;
        if (m_context.preview->GetCameraIsoRange(base, top)) {
            lowest = base;
            highest = top;
        }
    }
    auto* combo = Item<CThemeComboBox>(1072);
    ResetComboBox(combo);
    int selected = -1;
    for (float iso : kIsoSteps) {
        if (iso < lowest || iso > highest)
            continue;
        const int position = combo->AddItem(QString::asprintf("%.0f", static_cast<double>(iso)));
        const float tolerance = iso <= 100.0f ? 1.1920929e-7f : 0.1f;
        if (std::fabs(m_values.iso - iso) <= tolerance)
            selected = position;
    }
    combo->setCurrentIndex(selected);
}

void CSetupPageGeneral::FillResizeLevelCombo() {
    auto* combo = Item<CThemeComboBox>(1080);
    if (combo == nullptr || m_context.imageData == nullptr)
        return;
    // Each entry's item data tells whether its level is available (1) or not (0).
    ResetComboBox(combo);
    combo->setItemData(combo->AddItem(PageText("Normal", 41539)), 1, kResizeLevelAvailableRole);
    CScanner* device = DeviceScanner();
    CFrameManager* frames = GetFrameManager();
    if (device != nullptr && frames != nullptr) {
        const bool level2 = device->ResizeLevelChangesStep(device->GetImageDescription()) ||
                            GetScannerModelRow(device->GetModel()).generation == 2;
        CScanner* source = ActiveSource();
        const CImageDescription* current = m_context.imageData->GetDescription();
        const bool level3 = source != nullptr && GetScannerModelRow(source->GetModel()).widthVariant == 1 &&
                            !(current != nullptr && frames->IsOwnTypeFrame(static_cast<std::int32_t>(current->m_frame)));
        combo->setItemData(combo->AddItem(PageText("Level 2", 41540)), level2 ? 1 : 0, kResizeLevelAvailableRole);
        combo->setItemData(combo->AddItem(PageText("Level 3", 41541)), level3 ? 1 : 0, kResizeLevelAvailableRole);
        // The image's own level, or level 1 where its level is not available, is the box's
        // last valid selection.
        if (current != nullptr && current->m_resizeLevel > 0) {
            const int level = current->m_resizeLevel;
            combo->SetCurSel((level == 2 && !level2) || (level == 3 && !level3) ? 0 : level - 1);
        }
    }
    combo->SetCurSel(m_values.resizeLevel > 0 ? m_values.resizeLevel - 1 : 0);
}

void CSetupPageGeneral::UpdateResizeNote() {
    // Level 3 without a variable-width sensor on the scanner device.
    CScanner* device = DeviceScanner();
    const bool show = !m_bCamera && GetComboSelIndex(this, 1080) == 2 &&
                      !(device != nullptr && GetScannerModelRow(device->GetModel()).widthVariant == 1);
    ShowDlgItem(2084, this, show);
}

bool CSetupPageGeneral::DoDataExchange(bool save) {
    if (!save)
        SetUpControls(m_context.IsCameraMode());
    Values& v = m_values;
    int adaptive = v.adaptiveLight;
    if (!ExchangeInt(save, 1075, adaptive, 0, 100) || !ExchangeInt(save, 1074, v.descreen, -40, 40) ||
        !ExchangeInt(save, 1073, v.resolution, 1, kMaxPageValue) || !ExchangeInt(save, 1079, v.zoom, 1, kMaxPageValue))
        return false;
    v.adaptiveLight = adaptive;
    ExchangeCombo(save, 1071, v.filmType);
    ExchangeCheck(save, 1077, v.enhancedShadow);
    ExchangeCheck(save, 1078, v.mirror);
    ExchangeCombo(save, 1070, v.modeIndex);
    ExchangeCombo(save, 2035, v.rotation);
    if (m_bCamera) {
        ExchangeCombo(save, 1445, v.captureIndex);
        m_previousCaptureIndex = v.captureIndex;
    } else {
        ExchangeCombo(save, 1445, m_frameIndex);
    }
    if (save) {
        if (m_bCamera) {
            v.iso = static_cast<float>(GetComboSelText(this, 1072).toInt());
        } else if (auto* frames = Item<CThemeComboBox>(1445); frames && m_frameIndex >= 0) {
            v.frameId = frames->GetItemId(m_frameIndex, kComboByPosition);
        }
        const int level = GetComboSelIndex(this, 1080);
        if (!m_bCamera && level >= 0)
            v.resizeLevel = level + 1;
    }
    return true;
}

void CSetupPageGeneral::OnInitDialog() {
    CSetupPage::OnInitDialog();
    ShowRotationImages();
    if (CImageDescription* scratch = Scratch()) {
        scratch->m_zoom = static_cast<float>(m_values.zoom + 1);
        ApplyZoom(m_values.zoom);
    }
}

void CSetupPageGeneral::RememberValues() { m_old = m_values; }

// Every edited value counts, the ISO's fraction, the mirror and the capture type included.
void CSetupPageGeneral::CheckModified() { m_bChanged = !(m_values == m_old); }

void CSetupPageGeneral::CheckZoomLimit() {
    CImageDescription* scratch = Scratch();
    CScanner* device = DeviceScanner();
    if (!m_context.preview || !scratch || !device)
        return;
    const int limit = device->GetZoomLimit(scratch);
    if (CSetupSpinButton* spin = Spin(1029))
        spin->SetRange32(1, std::max(limit, 1));
    if (scratch->m_zoom > static_cast<float>(limit)) {
        scratch->m_zoom = static_cast<float>(limit);
        m_values.zoom = limit;
        SetItemInt(this, 1079, limit);
    }
    m_values.resizeLevel = scratch->m_resizeLevel;
}

void CSetupPageGeneral::ApplyZoom(int zoom) {
    CImageDescription* scratch = Scratch();
    CScanner* source = ActiveSource();
    if (!m_context.preview || !scratch || !source || static_cast<int>(scratch->m_zoom) == zoom)
        return;
    m_values.zoom = zoom;
    scratch->m_zoom = static_cast<float>(zoom);
    const int resolutionLimit = source->GetResolutionLimit(scratch);
    if (CSetupSpinButton* spin = Spin(1026))
        spin->SetRange32(1, resolutionLimit == 0 ? 1 : resolutionLimit);
    if (GetItemText(this, 1073).toInt() > resolutionLimit) {
        m_values.resolution = resolutionLimit;
        scratch->m_resolution = static_cast<std::uint16_t>(resolutionLimit);
        SetItemInt(this, 1073, resolutionLimit);
    }
    const int zoomLimit = source->GetZoomLimit(scratch);
    if (CSetupSpinButton* spin = Spin(1029))
        spin->SetRange32(1, zoomLimit <= 0 ? 1 : zoomLimit);
    if (scratch->m_zoom > static_cast<float>(zoomLimit)) {
        scratch->m_zoom = static_cast<float>(zoomLimit);
        m_values.zoom = zoomLimit;
        SetItemInt(this, 1079, zoomLimit);
    }
    m_values.resizeLevel = scratch->m_resizeLevel;
    if (!m_bCamera) {
        FillResizeLevelCombo();
        UpdateResizeNote();
    }
}

void CSetupPageGeneral::OnZoomCheck() {
    if (m_bInCheck)
        return;
    m_bInCheck = true;
    try {
        const int zoom = GetItemText(this, 1079).trimmed().toInt();
        if (!CheckIntRange(zoom, 1, kMaxZoomField)) {
            SetItemInt(this, 1079, m_values.zoom);
        } else if (CImageDescription* scratch = Scratch(); scratch && zoom != static_cast<int>(scratch->m_zoom)) {
            ApplyZoom(zoom);
        }
    } catch (...) {
        ReportCurrentException(__FILE__, __LINE__);
    }
    m_bInCheck = false;
}

void CSetupPageGeneral::OnResolutionCheck() {
    CImageDescription* scratch = Scratch();
    CScanner* source = ActiveSource();
    if (m_bInCheck || !m_context.preview || !scratch || !source)
        return;
    m_bInCheck = true;
    // A failing source leaves the values as they were.
    const Values values = m_values;
    const CImageDescription before = *scratch;
    try {
        const int resolution = GetItemText(this, 1073).trimmed().toInt();
        const std::uint8_t resizeLevel = scratch->m_resizeLevel;
        const int limit = source->GetResolutionLimit(scratch);
        if (resolution < 1 || resolution > limit) {
            ReportRangeError(1, limit);
            scratch->m_resizeLevel = resizeLevel;
            SetItemInt(this, 1073, m_values.resolution);
        } else {
            m_values.resizeLevel = scratch->m_resizeLevel;
            if (resolution != scratch->m_resolution) {
                m_values.resolution = resolution;
                scratch->m_resolution = static_cast<std::uint16_t>(resolution);
                CheckZoomLimit();
                const int newLimit = source->GetResolutionLimit(scratch);
                if (CSetupSpinButton* spin = Spin(1026))
                    spin->SetRange32(1, newLimit == 0 ? 1 : newLimit);
                m_values.resizeLevel = scratch->m_resizeLevel;
                if (newLimit < scratch->m_resolution) {
                    m_values.resolution = newLimit;
                    scratch->m_resolution = static_cast<std::uint16_t>(newLimit);
                    SetItemInt(this, 1073, newLimit);
                }
            }
        }
    } catch (...) {
        m_values = values;
        *scratch = before;
        SetItemInt(this, 1073, m_values.resolution);
        SetItemInt(this, 1079, m_values.zoom);
    }
    m_bInCheck = false;
}

void CSetupPageGeneral::OnFrameSelected() {
    const int position = GetComboSelIndex(this, 1445);
    if (m_bCamera || !m_context.preview) {
        if (position == 0)
            SetComboSelIndex(this, 1445, m_previousCaptureIndex);
        else
            m_previousCaptureIndex = position;
        return;
    }
    m_frameIndex = position;
    // The page's list holds the frame manager's list line for line.
    m_values.frameId = GetFrameIdAtPosition(position + 1);
    if (CImageDescription* scratch = Scratch()) {
        scratch->m_frame = static_cast<std::uint32_t>(m_values.frameId);
        scratch->m_framePosition = 255;
    }
    CheckZoomLimit();
    FillResizeLevelCombo();
    UpdateResizeNote();
}

void CSetupPageGeneral::OnResizeLevelSelected() {
    const int level = GetComboSelIndex(this, 1080) + 1;
    if (CImageDescription* scratch = Scratch(); scratch && level != scratch->m_resizeLevel) {
        const int old = scratch->m_resizeLevel;
        scratch->m_resizeLevel = static_cast<std::uint8_t>(level);
        m_values.resizeLevel = level;
        if (level == 3 || old == 3)
            CheckZoomLimit();
    }
    UpdateResizeNote();
}

void CSetupPageGeneral::ShowRotationImages() {
    auto* rotation = Item<CThemeComboBox>(2035);
    if (!rotation)
        return;
    const int* images = IsDlgItemChecked(this, 1078) ? kMirroredRotationImages : kRotationImages;
    rotation->SetItemImages({{0, images[0]}, {1, images[1]}, {2, images[2]}, {3, images[3]}});
}

void CSetupPageGeneral::OnModeSelected() { SetCurrentColorMode(ModeFromIndex(GetComboSelIndex(this, 1070))); }
