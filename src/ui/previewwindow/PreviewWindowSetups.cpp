// The setups combo (1014): the list of the current family's setups, the applying of a
// picked setup to the current image (keeping the user's crop, rotation, frame, auto focus
// and feeder position) and the record of the current setup in the preferences and the open
// file.
#include <algorithm>
#include <cstdint>
#include <string>

#include <QComboBox>

#include "camera/capture/BackUpdateAfterConnect.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "color/ColorManager.h"
#include "core/AppState.h"
#include "core/KeyStateSource.h"
#include "core/ResourceText.h"
#include "core/WaitCursor.h"
#include "devices/Device.h"
#include "pipeline/ImageData.h"
#include "pipeline/SetupCopy.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupHandler.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/PreviewServiceLinks.h"
#include "ui/frame/SetupsCombo.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/WindowServices.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/BufferHandler.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNeighbours.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewComboLines.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowControls.h"

namespace {

// The correction's input profile name tested again by the colour manager: a profile it can
// no longer open (one no longer installed) is replaced by none, as the Setup sheet's colour
// page shows it. None, a placeholder and the camera's factory profile (which the image data
// replaces by the device's own) stand; so does every name for a manager that knows no
// profiles.
void CheckInputProfileName(CColorManager* manager, CImageCorrection* correction) {
    if (!manager || !correction)
        return;
    CFileSpec tested = correction->GetInputProfile();
    const std::string name = tested.GetName();
    if (name.empty() || name == "Calvex Default")
        return;
    // The manager refuses placeholders (-1) and clears a name it cannot open.
    if (manager->ValidateProfile(CColorManager::eKindInput, tested, nullptr) >= 0 && tested.GetName().empty())
        correction->SetInputProfile(tested);
}

constexpr std::uint32_t kRefillBit = 0x8000000;
constexpr std::uint32_t kApplyingBit = 0x80000000;
constexpr std::uint32_t kOwnControlsBitOfSetups = 0x800000;
// The line of the colour-mode list that stands for CMYK.
constexpr int kSetupCmykLine = 5;
constexpr int kSetupRequestUpdate = 100;
constexpr const char* kCameraDefaultProfile = "Calvex Default";
constexpr std::int16_t kConfirmSection = 4;
constexpr int kDefaultProfileMessage = 9;

// Applies a scope's flag to the window's state word and restores the bit's former value.
class CStateBitScope {
public:
    CStateBitScope(std::uint32_t& word, std::uint32_t bit, bool on) : m_word(word), m_bit(bit), m_was(word & bit) {
        m_word = on ? (m_word | bit) : (m_word & ~bit);
    }
    ~CStateBitScope() { m_word = m_was ? (m_word | m_bit) : (m_word & ~m_bit); }
    CStateBitScope(const CStateBitScope&) = delete;
    CStateBitScope& operator=(const CStateBitScope&) = delete;

private:
    std::uint32_t& m_word;
    std::uint32_t m_bit;
    bool m_was;
};

// The image data's busy mark for the scope (its status record's flag).
class CImageBusyScope {
public:
    explicit CImageBusyScope(CImageData* data) : m_data(data) { m_data->GetStatusRecord().busy = true; }
    ~CImageBusyScope() { m_data->GetStatusRecord().busy = false; }
    CImageBusyScope(const CImageBusyScope&) = delete;
    CImageBusyScope& operator=(const CImageBusyScope&) = delete;

private:
    CImageData* m_data;
};

} // namespace

QComboBox* CPreviewWindow::GetSetupCombo() const {
    return dynamic_cast<QComboBox*>(GetControl(kSetupCombo));
}

int CPreviewWindow::FindSetupComboLine(std::int32_t id) const {
    QComboBox* combo = GetSetupCombo();
    if (!combo || id == kNoSetupId || id == kCustomizeSeparatorId || id == kSetupTitleLineId)
        return -1;
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemData(i).isValid() && combo->itemData(i).toInt() == id)
            return i;
    return -1;
}

void CPreviewWindow::RefillSetupsCombo() {
    m_StateFlags |= kRefillBit;
    UpdateSetupCombo(false);
}

void CPreviewWindow::UpdateSetupCombo(bool onlySwitchFamily) {
    if (m_pSetupHandler) {
        const std::uint8_t family = IsCameraMode() ? CSetupHandlerPart::kCameraFamily : CSetupHandlerPart::kScannerFamily;
        if (m_pSetupHandler->GetSetupFamily() != family) {
            CWaitCursorScope wait;
            m_pSetupHandler->SelectSetupFamily(family);
            m_pSetupHandler->LoadList();
            m_StateFlags |= kRefillBit;
        }
    }
    if (m_StateFlags & kRefillBit) {
        ::FillSetupsCombo(dynamic_cast<CThemeComboBox*>(GetSetupCombo()), true, false, !IsCameraMode(), this,
                          m_pSetupHandler);
        m_StateFlags &= ~kRefillBit;
    }
    if (onlySwitchFamily)
        return;
    auto* combo = dynamic_cast<CSeparatorComboBox*>(GetSetupCombo());
    if (!combo)
        return;
    if (m_pSetupHandler && m_CurrentSetupId != -1) {
        std::int32_t id = m_CurrentSetupId;
        std::string name;
        bool userDefined = false;
        if (id == kSetupTitleLineId)
            id = m_pSetupHandler->GetDefaultSetupId();
        if (m_pSetupHandler->GetEntryInfo(id, name, userDefined)) {
            if (name.empty())
                id = m_pSetupHandler->GetDefaultSetupId();
            const int line = FindSetupComboLine(id);
            if (line < 0) {
                if (!IsStoredFileSetting(id) && !(m_StateFlags & kOwnControlsBitOfSetups))
                    m_bReselectSetup = true;
                if (combo->count() > 0 && combo->SelectFirstSelectable())
                    m_SetupSelection = combo->currentIndex();
            } else {
                combo->SetCurSel(line);
                m_SetupSelection = line;
            }
        } else if (combo->count() > 0 && combo->SelectFirstSelectable()) {
            m_SetupSelection = combo->currentIndex();
        }
    }
    if (m_SetupSelection >= 0 && m_SetupSelection < combo->count())
        SetCurrentSetupIdChecked(combo->itemData(m_SetupSelection).toInt());
    if (m_bReselectSetup) {
        m_bReselectSetup = false;
        m_SetupSelection = -1;
        OnSetupSelChange();
    }
}

void CPreviewWindow::MakeCurrentSetupValid() {
    if (!m_pSetupHandler)
        return;
    const std::int32_t id = m_CurrentSetupId;
    if (IsStoredFileSetting(id)) {
        // A setting stored in the open file stays valid while the file holds it.
        if (m_pCaptureFlow && m_pCaptureFlow->HasSetting(CSetupHandler::CaptureSettingIndex(id)))
            return;
    } else if (id >= 0) {
        std::string name;
        bool userDefined = false;
        if (m_pSetupHandler->GetEntryInfo(id, name, userDefined))
            return;
    }
    std::int32_t valid = m_pSetupHandler->GetDefaultSetupId();
    if (valid < 0)
        valid = m_pSetupHandler->FirstListedEntryId();
    SetCurrentSetupIdChecked(valid);
}

bool CPreviewWindow::SetCurrentSetupIdChecked(std::int32_t id) {
    const bool changed = id != m_CurrentSetupId;
    m_CurrentSetupId = id;
    // Another setup is current: the correction windows' presets menus follow it.
    if (changed && !IsAppClosing())
        if (IAppLink* app = GetAppLink())
            app->RefreshReloadToolPanels();
    return changed;
}

void CPreviewWindow::RecordStoredSettingIndex(std::int32_t id) {
    if (m_pCaptureFlow && m_pCaptureFlow->HasCurrentFile())
        m_pCaptureFlow->SetCurrentSettingIndex(CSetupHandler::CaptureSettingIndex(id));
}

void CPreviewWindow::StoreCurrentSetupInPreferences(std::int32_t id) {
    CPreferencesPC* preferences = GetAppPreferences();
    if (!preferences || !m_pSetupHandler || id < 0 || IsStoredFileSetting(id))
        return;
    std::string name;
    bool userDefined = false;
    if (m_pSetupHandler->GetEntryInfo(id, name, userDefined))
        preferences->SetCurrentSetup(name, userDefined);
}

void CPreviewWindow::ApplyProfiles() {
    if (CImageData* data = GetImageData()) {
        CheckInputProfileName(data->GetColorManager(), data->GetCorrection());
        CImageData::ApplyProfiles(data, nullptr);
    }
}

void CPreviewWindow::SetKeepZoom(bool keep) {
    if (m_pPreview)
        m_pPreview->m_bKeepZoom = keep;
}

void CPreviewWindow::StopPreviewRender() {
    if (m_pPreview)
        m_pPreview->KillUpdate(kWaitInfinite);
}

int CPreviewWindow::GetCMYKConversion() {
    CImageData* data = GetImageData();
    CColorManager* manager = data ? data->GetColorManager() : nullptr;
    if (!manager)
        return -1;
    return manager->CanConvertToCMYK() ? 1 : 0;
}

void CPreviewWindow::EnableCMYKEntry(bool enable) {
    if (auto* combo = dynamic_cast<QComboBox*>(GetControl(kColorModeCombo)))
        SetComboLineEnabled(combo, kSetupCmykLine, enable);
}

void CPreviewWindow::RelayoutAfterRotation() {
    CPreview* preview = m_pPreview;
    if (!preview)
        return;
    const bool hires = preview->IsHiresActive();
    preview->m_bRelayoutHires = hires;
    if (preview->m_bHasImage) {
        preview->SetDoNotDraw(true);
        if (hires && preview->m_pBufferHandler)
            preview->m_pBufferHandler->Flush(false);
    }
    preview->RecalcLayout(true);
    if (preview->m_pCropTracker)
        preview->m_pCropTracker->UpdateTrackerRect();
    // The turned picture's sides change: the whole window is drawn again, not only the image.
    preview->viewport()->update();
    UpdateOutputSize(false);
    preview->EmptyValidRegion();
    preview->RequestUpdate(0, 0);
    preview->RefreshImageRect();
    if (hires)
        preview->m_bSkipRotateRedraw = true;
    if (IPreviewDetailWindow* detail = preview->GetNeighbours().detailWindow)
        detail->ClearUnlockedViews();
}

void CPreviewWindow::RefreshAfterSetup(bool rotated) {
    CPreview* preview = m_pPreview;
    if (!preview || !preview->m_bHasImage)
        return;
    if (preview->IsHiresActive() && rotated)
        preview->m_bRefreshSetupIndicator = false;
    preview->RequestUpdate(0, 0);
    preview->m_bRefreshSetupIndicator = true;
}

void CPreviewWindow::RequestLensCorrectionUpdate() {
    CPreview* preview = m_pPreview;
    CImageData* data = GetImageData();
    if (!preview || !preview->m_bHasImage || !data || !data->GetCorrection())
        return;
    preview->RequestUpdate(0, 0);
    if (preview->m_nNewImageCount == 0)
        preview->m_nNewImageCount = 1;
}

bool CPreviewWindow::HaveSameSources() {
    CImageData* data = GetImageData();
    return data && data->GetCurrentSource() != nullptr && data->GetCurrentSource() == data->GetDeviceScanner();
}

void CPreviewWindow::RecalcCurves() {
    CImageData* data = GetImageData();
    CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    if (!correction)
        return;
    for (int i = 0; i < CImageCorrection::kCurveCount; ++i) {
        correction->GetGradation(i)->Build8();
        correction->GetGradation(i)->Build14();
    }
}

bool CPreviewWindow::LoadSetup(std::int32_t id, int applyToCurrent) {
    CImageData* data = GetImageData();
    if (!m_pSetupHandler || id == -1 || !data || !data->GetCorrection() || !data->GetDescription())
        return false;
    const bool apply = applyToCurrent != 0;
    // The preview's update thread reads the records being replaced: it stops first.
    if (apply && m_pPreview)
        m_pPreview->KillUpdate();
    data->SetSetupHandler(m_pSetupHandler);
    CImageCorrection freshCorrection;
    CImageDescription freshDescription;
    auto read = [&](std::int32_t which) -> std::int16_t {
        if (which == -1)
            return -1;
        return apply ? data->ApplySetup(which)
                     : m_pSetupHandler->LoadSetup(which, &freshCorrection, &freshDescription, true);
    };
    std::int16_t error = read(id);
    if (error != 0) {
        ClearProfileFileIds(apply ? data->GetCorrection() : &freshCorrection);
        id = m_pSetupHandler->GetDefaultSetupId();
        error = read(id);
    }
    // Neither the setup nor the default could be read: the window keeps what it showed.
    if (error != 0)
        return false;
    if (!apply)
        data->SetCurrentSetup(&freshCorrection, id, &freshDescription);
    UpdateSetupChangedIndicator();
    SetCurrentSetupIdChecked(id);
    // The detail views that are not locked render with the setup as well.
    if (m_pPreview)
        if (IPreviewDetailWindow* detail = m_pPreview->GetNeighbours().detailWindow)
            detail->ApplySetupToViews(id);
    RecordStoredSettingIndex(id);
    StoreCurrentSetupInPreferences(id);
    data->ValidateFrame();

    auto* combo = dynamic_cast<CSeparatorComboBox*>(GetSetupCombo());
    const int line = FindSetupComboLine(id);
    if (combo && line >= 0) {
        combo->SetCurSel(line);
        m_SetupSelection = line;
    } else if (combo && (combo->currentIndex() < 0 || m_bReselectSetup)) {
        QString name = GetDefaultSetupName();
        if (combo->count() > 0 && !m_bReselectSetup && combo->findText(name) < 0 && combo->SelectFirstSelectable())
            name = combo->currentText();
        const std::int32_t named = m_pSetupHandler->FindSetupId(name.toStdString(), false);
        if (named != -1) {
            SetCurrentSetupIdChecked(named);
            RecordStoredSettingIndex(named);
            StoreCurrentSetupInPreferences(named);
        }
        data->ValidateFrame();
    }
    // The auto-focus toggle shows what the loaded description asks for.
    if (apply)
        ShowAutoFocusToggle(data->GetDescription()->m_autoFocus);
    return true;
}

void CPreviewWindow::OnSetupSelChange() {
    auto* combo = dynamic_cast<CSeparatorComboBox*>(GetSetupCombo());
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!combo || !description)
        return;
    const int line = combo->currentIndex();
    auto restore = [&] {
        if (m_SetupSelection >= 0 && m_SetupSelection < combo->count())
            combo->SetCurSel(m_SetupSelection);
    };
    if (line < 0 || !combo->IsSelectableItem(line)) {
        restore();
        return;
    }
    if (line == 0 && !IsCameraMode()) {
        restore();
        CustomizeSetups();
        return;
    }
    const std::int32_t id = combo->itemData(line).toInt();
    if (id == kNoSetupId || id == kCustomizeSeparatorId || id == kSetupTitleLineId) {
        restore();
        return;
    }
    // What the user set survives the setup.
    const CImageDescription kept = *description;
    // A file without a resolution of its own is as many centimetres as its pixels at the
    // description's resolution, which the setup brings: the kept crop is carried over to the
    // file's new extents so that it stays on the same pixels.
    const bool fileSource = IsFileSourceActive();
    const float keptWidth = fileSource ? FullWidthExtent() : 0.0f;
    const float keptHeight = fileSource ? FullHeightExtent() : 0.0f;
    // The frame as the user sees it; the refresh of the controls lays it out again from the
    // crop in centimetres, which can move an edge by a pixel of the preview.
    CCropTracker* tracker = fileSource && m_pPreview ? m_pPreview->m_pCropTracker : nullptr;
    const CRect keptFrame = tracker ? tracker->m_rect : CRect();
    const CRect keptImage = tracker ? m_pPreview->GetImageRectCopy() : CRect();
    const bool refill = (m_StateFlags & kRefillBit) != 0;
    m_StateFlags &= ~kRefillBit;
    {
        CStateBitScope applying(m_StateFlags, kApplyingBit, true);
        const bool suspended = SuspendMonitorPoll();
        CImageBusyScope busy(data);
        if (LoadSetup(id, 1)) {
            description = data->GetDescription();
            const bool previousDoNotDraw = m_pPreview ? m_pPreview->SetDoNotDraw(true) : false;
            const bool alt = IsKeyHeld(eHeldKeyAlt);
            const bool fileSetting = IsStoredFileSetting(id);
            if (!alt) {
                description->m_rotation = kept.m_rotation;
                description->m_frame = kept.m_frame;
                description->m_framePosition = 255;
                if (!fileSetting) {
                    float left = kept.m_cropLeft, top = kept.m_cropTop;
                    float right = kept.m_cropRight, bottom = kept.m_cropBottom;
                    if (keptWidth > 0.0f && keptHeight > 0.0f) {
                        const float across = FullWidthExtent() / keptWidth;
                        const float down = FullHeightExtent() / keptHeight;
                        if (across > 0.0f && down > 0.0f) {
                            left *= across;
                            right *= across;
                            top *= down;
                            bottom *= down;
                        }
                    }
                    description->m_cropLeft = left;
                    description->m_cropTop = top;
                    description->m_cropRight = right;
                    description->m_cropBottom = bottom;
                    SetImageArea(description, GetAppLink(), left, top, right, bottom);
                }
                description->m_frame = kept.m_frame;
                description->m_framePosition = kept.m_framePosition;
            }
            description->m_feederPosition = kept.m_feederPosition;
            description->m_autoFocus = kept.m_autoFocus;
            // The camera backs' default input profile: the catalogue's note about it.
            std::string input = data->GetCorrection()->GetInputProfile().GetName();
            if (const auto dot = input.rfind('.'); dot != std::string::npos)
                input.resize(dot);
            if (input == kCameraDefaultProfile)
                if (CMessageFactory* catalogue = GetMessageFactory()) {
                    HideProgressWindow();
                    catalogue->ShowMessageBox(kConfirmSection, kDefaultProfileMessage);
                }
            CImageData::ApplyProfiles(data, nullptr);
            combo->SetCurSel(line);
            UpdateSetupControls('/');
            UpdateOutputSize(true);
            const bool turned = description->m_rotation != kept.m_rotation;
            if (m_pPreview) {
                // In high-resolution mode the view draws again when the render asked for
                // below has delivered.
                if (!m_pPreview->IsHiresMode())
                    m_pPreview->SetDoNotDraw(previousDoNotDraw);
                if (turned) {
                    m_pPreview->RefreshImageRect();
                    m_pPreview->RecalcLayout(true);
                }
            }
            m_SetupSelection = line;
            if (auto* modes = dynamic_cast<CSeparatorComboBox*>(GetControl(kColorModeCombo))) {
                const int mode = ComboIndexFromColorMode(data->GetCorrection()->m_mode);
                if (modes->IsSelectableItem(mode))
                    modes->SetCurSel(mode);
            }
            // The user's crop of an image file is what its crop frame shows.
            if (!alt && !fileSetting && fileSource) {
                if (tracker && !keptFrame.IsRectEmpty() && m_pPreview->GetImageRectCopy() == keptImage)
                    tracker->m_rect = keptFrame;
                ApplyCropFromTracker(false);
            }
            UpdateRotationIcon();
            if (m_pPreview && m_pPreview->m_bHasImage) {
                // The full-resolution picture at hand was laid out for the other orientation:
                // its content is not kept through the new layout.
                if (turned && m_pPreview->IsHiresMode())
                    m_pPreview->m_bRelayoutHires = true;
                m_pPreview->RequestUpdate(kSetupRequestUpdate, 0);
            }
        }
        ResumeMonitorPoll(suspended);
    }
    if (refill)
        m_StateFlags |= kRefillBit;
}

void CPreviewWindow::CustomizeSetups() {
    if (!m_pSetupHandler)
        return;
    // The setup menu window, run modally over this window for the current setup; only OK
    // changes the list.
    const bool accepted =
        m_runSetupMenu ? m_runSetupMenu(m_CurrentSetupId)
                       : GetPreviewServiceLinks().ShowCustomSetupMenu(m_pSetupHandler, m_CurrentSetupId, this) == 1;
    if (!accepted)
        return;
    std::int32_t id = m_CurrentSetupId;
    if (id >= 0 && !IsStoredFileSetting(id) && !m_pSetupHandler->IsEntryListed(id)) {
        const std::int32_t fallback = m_pSetupHandler->GetDefaultSetupId();
        if (fallback != -1 && m_pSetupHandler->IsEntryListed(fallback)) {
            id = fallback;
        } else {
            std::string name;
            bool userDefined = false;
            for (int line = 1; m_pSetupHandler->GetMenuItem(line, id, name, userDefined, true, -1); ++line)
                if (id != kSetupTitleLineId)
                    break;
        }
    }
    const bool changed = id != m_CurrentSetupId;
    m_StateFlags |= kRefillBit;
    UpdateSetupCombo(false);
    if (changed)
        LoadSetup(id, 1);
}

bool CPreviewWindow::SelectSetupByName(const QString& name, bool userDefined, bool applyToCurrent) {
    if (!m_pSetupHandler)
        return false;
    std::int32_t id = m_pSetupHandler->FindSetupId(name.toStdString(), userDefined);
    if (id == -1)
        id = m_pSetupHandler->GetDefaultSetupId();
    if (id == -1) {
        SetCurrentSetupIdChecked(-1);
        return false;
    }
    return LoadSetup(id, applyToCurrent ? 1 : 0);
}

QString CPreviewWindow::GetDefaultSetupName() {
    return IsCameraMode() ? ResourceQString("Std RGB - embed", 35100)
                          : ResourceQString("RGB standard", 35101);
}

QString CPreviewWindow::GetCurrentSetupName() {
    if (m_pSetupHandler && m_CurrentSetupId != -1) {
        std::string name;
        bool userDefined = false;
        if (m_pSetupHandler->GetEntryInfo(m_CurrentSetupId, name, userDefined))
            return QString::fromStdString(name);
    }
    QComboBox* combo = GetSetupCombo();
    return combo ? combo->currentText() : QString();
}

void CPreviewWindow::ApplyPreferencesToDevice() {
    CPreferencesPC* preferences = GetAppPreferences();
    CImageData* data = GetImageData();
    CScannerSCSI* scanner = data ? dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner()) : nullptr;
    if (preferences && scanner) {
        scanner->SetIdleTimers(preferences->GetLightOff(), preferences->GetPowerOff());
        // Scanners of timing class 2 keep the timers in their timing page (light off in seconds).
        if (GetCurrentDeviceType() == kDeviceTypeScanner)
            scanner->WriteIdleTimers();
    }
    CCamera* camera = GetCurrentCameraObject();
    if (preferences && camera && IsCameraDeviceSelected()) {
        camera->SetCameraBody(preferences->GetCameraType());
        std::int16_t table[CPreferences::kBodyCount];
        table[0] = preferences->GetBodySetting(255);
        for (int i = 1; i < CPreferences::kBodyCount; ++i)
            table[i] = preferences->GetBodySetting(99 + i);
        const std::int32_t body = preferences->GetCameraType();
        camera->SetCameraDelay(SelectCameraDelay(table, body, CCamera::GetDefaultCameraDelay(body)));
        if (CCameraHW* back = camera->GetHW()) {
            back->SetShotDelay(static_cast<std::uint32_t>(std::max<std::int16_t>(preferences->GetFlashDelay(), 0)) *
                               1000);
            if (back->CanControlAperture())
                camera->SetAperture(0);
            if (back->CanControlShutter())
                back->SetExposureTime(camera->GetShutterTime());
        }
    }
    LoadSetup(m_CurrentSetupId, 0);
    if (CImageData* data = GetImageData())
        data->ValidateFrame();
}
