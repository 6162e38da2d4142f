// The frame format applied from outside the frame combo (the custom frame window and the
// setups), and the start-up steps that set up the frame and colour-mode combos.
#include <QComboBox>
#include <QSignalBlocker>

#include "core/ResourceText.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "film/FrameScanner.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AboutDlg.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/frame/PreviewDeviceNeighbours.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowControls.h"
#include "ui/previewwindow/PreviewWindowParts.h"

namespace {

constexpr std::uint8_t kFrameNoPosition = 255;
// The colour mode texts, in the order of combo 1006's entries.
constexpr unsigned kFirstColorModeText = 47005;
const char* const kColorModeEnglish[] = {"RGB", "RGB 16 bit", "Grey", "Grey 16 bit", "Line art", "CMYK"};
// The back's hardware states that mean it is starting in boot mode.
constexpr int kBootModeStates[] = {2, 4, 8};
constexpr unsigned kBootModeText = 41653;

} // namespace

void CPreviewWindow::ApplyFrameFormat(int frameId) {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    // 2.
    const std::int32_t previous = static_cast<std::int32_t>(description->m_frame);
    if (frameId != -1) {
        description->m_frame = static_cast<std::uint32_t>(frameId);
        description->m_framePosition = kFrameNoPosition;
    }
    // 3.
    bool usable = true;
    CFrameManager* frames = GetFrameManager();
    if (frames && !frames->IsFrameAvailable(static_cast<std::int32_t>(description->m_frame))) {
        usable = false;
        description->m_frame = static_cast<std::uint32_t>(frames->GetDefaultFrameID());
        description->m_framePosition = kFrameNoPosition;
    }
    // 4.
    auto* combo = dynamic_cast<QComboBox*>(GetControl(kFrameFormatCombo));
    auto* frameCombo = dynamic_cast<CFrameComboBox*>(combo);
    const bool refill = m_bFrameComboRefill || (frameCombo && frameCombo->IsFirstEntryMode() != IsCameraMode());
    m_bFrameComboRefill = false;
    const std::int32_t id = static_cast<std::int32_t>(description->m_frame);
    if (id == previous && usable && !refill)
        return;
    // 5. A frame that no model bit of the current scanner reaches takes the scanner's bits.
    if (frames && frames->GetScanner())
        if (CFrame* frame = frames->FindFrame(id, true)) {
            const std::uint32_t scannerMask = frames->GetScanner()->GetModelMask();
            if ((frame->fModelMap & scannerMask) == 0) {
                frame->fModelMap |= scannerMask;
                frames->MarkChanged();
            }
        }
    // 6.
    GetDeviceNeighbours().SelectCustomFrame(id);
    if (combo)
        FillCaptureTypeCombo(combo, true);
    // 7. and 8. The line of the frame: its place in the frame manager's list (the first
    // place when the list does not hold it), after the "Customize..." line and its
    // separator when the combo has them.
    int line = FindFrameLine(id);
    if (combo && !IsCameraMode()) {
        const bool customize = combo->count() > 0 && combo->itemData(0).toInt() == -1;
        int position = 1;
        for (int index = 0; frames; ++index) {
            const std::int32_t entry = frames->GetMenuEntry(index);
            if (entry == CFrameManager::kMenuEnd)
                break;
            if (entry == id) {
                position = index + 1;
                break;
            }
        }
        line = customize ? position + 1 : position - 1;
        if (line >= combo->count())
            line = -1;
    }
    if (!combo || line < 0)
        return;
    {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(line);
    }
    const int before = m_FrameComboSelection;
    m_FrameComboSelection = line;
    if (line != before)
        OnFrameSelChange();
}

void CPreviewWindow::RefillFrameFormatCombo() {
    // In camera mode the combo holds capture types, which the frames do not change.
    if (!IsCameraMode())
        SelectFrame(-1);
}

void CPreviewWindow::SelectFrame(int frameId) {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    // In camera mode the combo's lines are capture types, where a frame has no line: the
    // frame is only made current and validated.
    if (IsCameraMode()) {
        if (frameId != -1) {
            description->m_frame = static_cast<std::uint32_t>(frameId);
            description->m_framePosition = kFrameNoPosition;
        }
        CFrameManager* frames = GetFrameManager();
        if (frames && !frames->IsFrameAvailable(static_cast<std::int32_t>(description->m_frame))) {
            description->m_frame = static_cast<std::uint32_t>(frames->GetDefaultFrameID());
            description->m_framePosition = kFrameNoPosition;
        }
        return;
    }
    // The callers want the combo filled again whether or not the frame changed (the frame
    // list or the device may have changed under it).
    m_bFrameComboRefill = true;
    ApplyFrameFormat(frameId);
}

void CPreviewWindow::BuildColorModeCombo() {
    auto* combo = dynamic_cast<QComboBox*>(GetControl(kColorModeCombo));
    if (!combo)
        return;
    {
        const QSignalBlocker quiet(combo);
        const int selected = combo->currentIndex();
        combo->clear();
        for (unsigned i = 0; i < std::size(kColorModeEnglish); ++i)
            combo->addItem(ResourceQString(kColorModeEnglish[i], kFirstColorModeText + i));
        // An empty box took its first entry when it was filled: no selection stays none.
        combo->setCurrentIndex(selected < combo->count() ? selected : -1);
    }
    if (combo->currentIndex() >= 0)
        return;
    CImageData* data = GetImageData();
    const CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    const int line = ComboIndexFromColorMode(correction ? correction->m_mode : 0);
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(line);
    m_ColorModeSelection = line;
}

void CPreviewWindow::ApplyFrameComboCameraMode() {
    if (auto* combo = dynamic_cast<CFrameComboBox*>(GetControl(kFrameFormatCombo))) {
        combo->SetFirstEntryMode(m_bCameraOperation);
        combo->update();
    }
}

void CPreviewWindow::ShowBootModeSplash() {
    if (!m_bCameraOperation || !m_pCamera)
        return;
    const int state = m_pCamera->GetBackHardwareState();
    for (int boot : kBootModeStates)
        if (state == boot) {
            SetStartupTextOfAboutWindow(ResourceQString("The camera seems to be in boot mode.", kBootModeText));
            return;
        }
}

void CPreviewWindow::ShowUnsupportedBackStatus() {
    if (m_bCameraOperation && m_pCamera && m_pPreview && m_pCamera->IsUnsupportedBack())
        m_pPreview->ShowStatusText(kBootModeText);
}
