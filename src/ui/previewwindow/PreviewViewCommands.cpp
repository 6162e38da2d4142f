// The preview window's view commands: rotate left and right, mirror with the rotation state
// icon, the crop frame of the preview taken into the description, the crop mask and the grid
// with their option dialogs, auto focus on the final scan and automatic frame recognition.
#include <algorithm>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include "core/AppState.h"
#include "core/RGBPixel.h"
#include "pipeline/ImageData.h"
#include "ui/preview/BufferHandler.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/NotifySliderCtrl.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/frame/WindowServices.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"
#include "ui/preview/CropMaskOptionDialog.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/GridOptionsDialog.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNeighbours.h"
#include "ui/previewwindow/PreviewViewRules.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// Every tool window, the exposure window included.
constexpr int kViewAllToolWindows = 0x3F;

constexpr int kViewRotationIconControl = 1227;
constexpr int kViewRotateLeftButton = 1067;
constexpr int kViewRotateRightButton = 32921;
constexpr int kViewMirrorButton = 1078;
constexpr int kViewCropMaskButton = 32923;
constexpr int kViewGridButton = 2032;
constexpr int kViewAutoFocusButton = 1373;
constexpr int kViewAutoFrameButton = 1376;
constexpr int kViewAutoFocusOnIcon = 476;
constexpr int kViewAutoFocusOffIcon = 2034;
// The keep-view bit of the state word, and the bit set while the layout follows a rotation.
constexpr std::uint32_t kViewKeepViewBit = 0x10000000;
constexpr std::uint32_t kViewRotationLayoutBit = 0x80000000;

QAbstractButton* ViewButtonOf(const CPreviewWindow* window, int id) {
    return dynamic_cast<QAbstractButton*>(window->GetControl(id));
}

void SetViewButtonChecked(const CPreviewWindow* window, int id, bool checked) {
    if (QAbstractButton* button = ViewButtonOf(window, id)) {
        button->setCheckable(true);
        button->setChecked(checked);
    }
}

bool IsViewButtonChecked(const CPreviewWindow* window, int id) {
    QAbstractButton* button = ViewButtonOf(window, id);
    return button && button->isChecked();
}

// The window messages that the controls of the tool area send to their parent (the opacity
// slider's release) are the preview window's: the area only lays the controls out.
class CToolAreaMessages : public QObject {
public:
    CToolAreaMessages(QWidget* area, std::function<void(unsigned, std::uintptr_t, std::intptr_t)> handler)
        : QObject(area), m_handler(std::move(handler)) {
        area->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != CWindowMessageEvent::EventType())
            return QObject::eventFilter(watched, event);
        const auto* message = static_cast<CWindowMessageEvent*>(event);
        m_handler(message->m_message, message->m_wParam, message->m_lParam);
        return true;
    }

private:
    std::function<void(unsigned, std::uintptr_t, std::intptr_t)> m_handler;
};

} // namespace

void CPreviewWindow::UpdateRotationIcon() {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    const int icon = RotationStateIcon(description->m_rotation, description->m_mirror);
    if (icon) {
        m_nRotationIcon = icon;
        if (auto* label = dynamic_cast<QLabel*>(GetControl(kViewRotationIconControl))) {
            const QPixmap pixmap = LoadResourceIcon(icon);
            if (!pixmap.isNull())
                label->setPixmap(pixmap);
        }
    }
    SetViewButtonChecked(this, kViewMirrorButton, description->m_mirror);
}

void CPreviewWindow::OnRotateLeft() {
    CImageData* data = GetImageData();
    if (CImageDescription* description = data ? data->GetDescription() : nullptr)
        ChangeOrientation(true, RotateLeftOf(description->m_rotation), description->m_mirror);
}

void CPreviewWindow::OnRotateRight() {
    CImageData* data = GetImageData();
    if (CImageDescription* description = data ? data->GetDescription() : nullptr)
        ChangeOrientation(true, RotateRightOf(description->m_rotation), description->m_mirror);
}

void CPreviewWindow::OnMirror() {
    CImageData* data = GetImageData();
    if (CImageDescription* description = data ? data->GetDescription() : nullptr)
        ChangeOrientation(false, description->m_rotation, !description->m_mirror);
}

void CPreviewWindow::ChangeOrientation(bool rotate, int newRotation, bool newMirror) {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    m_StateFlags &= ~kViewKeepViewBit;
    CPreview* preview = m_pPreview;
    const bool hires = preview && preview->IsHiresMode();
    const bool shows = preview && preview->m_bHasImage;
    if (shows) {
        if (hires)
            preview->m_bRelayoutHires = true;
        else
            preview->KillUpdate();
    }
    const bool oldFit = preview ? preview->m_bFitPending : false;
    const int oldRotation = description->m_rotation;
    if (rotate) {
        description->m_rotation = static_cast<std::int16_t>(newRotation);
        if (preview) {
            const std::uint32_t saved = m_StateFlags;
            m_StateFlags |= kViewRotationLayoutBit;
            preview->RecalcLayout(true);
            m_StateFlags = saved;
            if (preview->m_pCropTracker)
                preview->m_pCropTracker->UpdateTrackerRect();
            preview->viewport()->update();
        }
        UpdateOutputSize(false);
        if (preview) {
            preview->EmptyValidRegion();
            preview->m_bFitPending = false;
            // On the full-resolution path the renderer redraws the turned picture; a
            // low-resolution update would hold the view's drawing until the renderer's next
            // finished area, which the turn does not bring.
            if (shows && hires) {
                if (preview->m_pBufferHandler)
                    preview->m_pBufferHandler->Flush(false);
            } else if (shows) {
                preview->RequestUpdate(0, 0);
            }
            // The turned picture has other sides: the converter or the full-resolution
            // rendering takes the new image rectangle.
            preview->RefreshImageRect();
            // Every area the renderer made shows the picture unturned. On the full-resolution
            // path the redraw is asked once more with full resolution off: the update thread
            // draws the turned low-resolution picture, and the follow-up bit set behind the
            // request makes its end hand over to full resolution (the renderer starts again
            // on the whole area, and its first finished area clears the bit).
            if (shows && hires) {
                preview->m_bHiresMode = false;
                preview->RequestUpdate(0, 0);
                m_StateFlags |= kViewKeepViewBit;
                preview->m_bHiresMode = true;
            }
            // On the full-resolution path the picture held is turned in place (a half turn)
            // and its visible area asked for again; the new rendering repaints it.
            if (hires && shows) {
                preview->m_bSkipRotateRedraw = true;
                preview->RotateHiresImage(((newRotation - oldRotation) % 360 + 360) % 360);
            }
        }
    } else {
        description->m_mirror = newMirror;
        if (preview) {
            preview->m_bFitPending = false;
            if (preview->m_pCropTracker)
                preview->m_pCropTracker->UpdateTrackerRect();
            preview->viewport()->update();
            if (shows)
                preview->RequestUpdate(0, 0);
        }
    }
    UpdateRotationIcon();
    if (preview) {
        // The unlocked detail views show parts of the picture before the turn.
        if (rotate)
            if (IPreviewDetailWindow* detail = preview->GetNeighbours().detailWindow)
                detail->ClearUnlockedViews();
        preview->m_bFitPending = oldFit;
    }
}

void CPreviewWindow::ApplyCropFromTracker(bool resize) {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description || !m_pPreview || !m_pPreview->m_pCropTracker)
        return;
    CCropTracker* tracker = m_pPreview->m_pCropTracker;
    // A frame that is the description's own crop, as the tracker lays it out, is taken over
    // as the description holds it: mapping it back through the preview's pixels would only
    // lose what a person typed into the fields. (A tracker without this image data lays out
    // nothing, and its frame is taken as it stands.)
    const CRect shown = tracker->m_rect;
    bool same = false;
    if (tracker->m_pImageData == data) {
        tracker->UpdateTrackerRect();
        same = tracker->m_rect == shown;
        tracker->m_rect = shown;
    }
    if (!same) {
        const CRect image = m_pPreview->GetImageRectCopy();
        CRect crop = tracker->GetDocumentRect();
        crop.OffsetRect(-image.left, -image.top);
        // The way back from the output orientation takes the output's sides; the scale to
        // the source takes the sides in the image orientation.
        int left = crop.left, top = crop.top, right = crop.right, bottom = crop.bottom;
        description->TransformRect(left, top, right, bottom, image.Width(), image.Height(), true);
        int width = image.Width();
        int height = image.Height();
        description->SwapIfQuarterTurn(width, height);
        if (width <= 0 || height <= 0)
            return;
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
        const float fullWidth = FullWidthExtent();
        const float fullHeight = FullHeightExtent();
        SetImageAreaOf(description, fullWidth, fullHeight, left * fullWidth / width, top * fullHeight / height,
                       right * fullWidth / width, bottom * fullHeight / height);
    }
    UpdateOutputSize(resize);
}

void CPreviewWindow::OnCropMask(bool alt, bool ctrl) {
    if (alt && !ctrl) {
        const bool before = m_bCropMaskShown;
        EditCropMaskOptions();
        SetViewButtonChecked(this, kViewCropMaskButton, before);
    } else {
        m_bCropMaskShown = !m_bCropMaskShown;
        if (m_pPreview) {
            m_pPreview->m_ImageDIB.m_bCropMask = m_bCropMaskShown;
            m_pPreview->m_ShadowImageDIB.m_bCropMask = m_bCropMaskShown;
        }
        SetViewButtonChecked(this, kViewCropMaskButton, m_bCropMaskShown);
    }
    if (m_pPreview && m_pPreview->m_bHasImage)
        m_pPreview->viewport()->update();
}

void CPreviewWindow::SyncCropMaskButton() {
    if (m_pPreview)
        m_bCropMaskShown = m_pPreview->m_ImageDIB.m_bCropMask;
    SetViewButtonChecked(this, kViewCropMaskButton, m_bCropMaskShown);
}

void CPreviewWindow::EditCropMaskOptions() {
    CPreferencesPC* preferences = GetAppPreferences();
    if (!preferences)
        return;
    const std::uint32_t colour = PackRGBPixel(preferences->GetCropMaskColor());
    const bool transparent = preferences->GetCropMaskTransparency();
    CCropMaskOptionDialog dialog(this);
    dialog.m_crMaskColor = colour;
    dialog.m_bTransparent = transparent ? 1 : 0;
    if (m_pPreview)
        m_pPreview->m_ImageDIB.SetMaskColor(colour);
    const bool ok = m_runCropMaskOptions ? m_runCropMaskOptions(dialog) : RunModalDialog(&dialog) == IDOK;
    // Both results of the dialog are kept: a changed transparency alone counts too.
    if (!ok || (dialog.m_crMaskColor == colour && (dialog.m_bTransparent != 0) == transparent))
        return;
    preferences->SetCropMaskTransparency(dialog.m_bTransparent != 0);
    std::uint16_t red = 0, green = 0, blue = 0;
    UnpackRGBPixel(dialog.m_crMaskColor, red, green, blue);
    preferences->SetCropMaskColor(1, red, green, blue);
    if (m_pPreview) {
        m_pPreview->m_ImageDIB.SetMaskColor(dialog.m_crMaskColor);
        m_pPreview->m_ShadowImageDIB.SetMaskColor(dialog.m_crMaskColor);
    }
}

void CPreviewWindow::OnGrid(bool alt, bool ctrl) {
    if (!m_pPreview)
        return;
    const bool before = IsViewButtonChecked(this, kViewGridButton);
    bool changed = true;
    if (alt && !ctrl) {
        changed = EditGridOptions();
        if (!IsAppClosing())
            SetViewButtonChecked(this, kViewGridButton, before);
        m_pPreview->m_bShowGrid = IsViewButtonChecked(this, kViewGridButton);
    } else {
        m_pPreview->m_bShowGrid = !m_pPreview->m_bShowGrid;
    }
    if (changed)
        m_pPreview->viewport()->update();
    SetViewButtonChecked(this, kViewGridButton, m_pPreview->m_bShowGrid);
}

bool CPreviewWindow::EditGridOptions() {
    CPreferencesPC* preferences = GetAppPreferences();
    if (!preferences || !m_pPreview)
        return false;
    const CRect image = m_pPreview->GetImageRectCopy();
    m_pPreview->m_szMaxGridCell = QSize(image.Width() / 3, image.Height() / 3);
    const int lines = std::max<int>(CGridOptionsDialog::kMinLines, preferences->GetGridLines());
    const std::uint32_t colour = PackRGBPixel(preferences->GetGridColor());
    const bool mode = CGridOptionsDialog::m_bUseXYGridPixels;
    const int x = CGridOptionsDialog::m_nXGridPixels;
    const int y = CGridOptionsDialog::m_nYGridPixels;
    CGridOptionsDialog dialog(this);
    dialog.m_nMaxXSpacing = m_pPreview->m_szMaxGridCell.width();
    dialog.m_nMaxYSpacing = m_pPreview->m_szMaxGridCell.height();
    dialog.m_nGridLines = lines;
    dialog.m_crGridColor = colour;
    const bool ok = m_runGridOptions ? m_runGridOptions(dialog) : RunModalDialog(&dialog) == IDOK;
    if (!ok)
        return false;
    preferences->SetGridLines(static_cast<std::int16_t>(dialog.m_nGridLines));
    std::uint16_t red = 0, green = 0, blue = 0;
    UnpackRGBPixel(dialog.m_crGridColor, red, green, blue);
    preferences->SetGridColor(red, green, blue);
    const bool nowMode = CGridOptionsDialog::m_bUseXYGridPixels;
    return dialog.m_nGridLines != lines || dialog.m_crGridColor != colour || nowMode != mode ||
           (nowMode && (CGridOptionsDialog::m_nXGridPixels != x || CGridOptionsDialog::m_nYGridPixels != y));
}

void CPreviewWindow::OnAutoFocus() {
    const bool checked = IsViewButtonChecked(this, kViewAutoFocusButton);
    if (CPreferencesPC* preferences = GetAppPreferences())
        preferences->SetAutoFocus(checked);
    CImageData* data = GetImageData();
    if (data) {
        if (auto* scanner = dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner()))
            scanner->SetAutofocus(checked);
        if (CImageDescription* description = data->GetDescription())
            description->m_autoFocus = checked;
    }
    ShowAutoFocusToggle(checked);
}

void CPreviewWindow::ShowAutoFocusToggle(bool checked) {
    QAbstractButton* button = ViewButtonOf(this, kViewAutoFocusButton);
    if (!button)
        return;
    button->setCheckable(true);
    button->setChecked(checked);
    const int id = checked ? kViewAutoFocusOnIcon : kViewAutoFocusOffIcon;
    const QPixmap icon = LoadResourceIcon(id);
    if (!icon.isNull())
        button->setIcon(QIcon(icon));
    button->setProperty("iconId", id);
}

void CPreviewWindow::OnAutoFrame() {
    if (CPreferencesPC* preferences = GetAppPreferences())
        preferences->SetAutoFrame(IsViewButtonChecked(this, kViewAutoFrameButton));
}

void CPreviewWindow::ConnectViewCommands() {
    const auto connectButton = [this](int id, auto handler) {
        if (QAbstractButton* button = ViewButtonOf(this, id))
            QObject::connect(button, &QAbstractButton::clicked, this, handler);
    };
    const auto modifiers = [] { return QApplication::keyboardModifiers(); };
    connectButton(kViewRotateLeftButton, [this] { OnRotateLeft(); });
    connectButton(kViewRotateRightButton, [this] { OnRotateRight(); });
    connectButton(kViewMirrorButton, [this] { OnMirror(); });
    connectButton(kViewCropMaskButton, [this, modifiers] {
        OnCropMask(modifiers() & Qt::AltModifier, modifiers() & Qt::ControlModifier);
    });
    connectButton(kViewGridButton, [this, modifiers] {
        OnGrid(modifiers() & Qt::AltModifier, modifiers() & Qt::ControlModifier);
    });
    for (int id : {kViewCropMaskButton, kViewGridButton, kViewAutoFocusButton, kViewAutoFrameButton})
        if (QAbstractButton* button = ViewButtonOf(this, id))
            button->setCheckable(true);
    connectButton(kViewAutoFocusButton, [this] { OnAutoFocus(); });
    connectButton(kViewAutoFrameButton, [this] { OnAutoFrame(); });
    connectButton(kPanelButton, [this] { OnMaximisePreviewArea(); });
    connectButton(kLockPanelButton, [this] { OnLockPanel(); });
    if (QAbstractButton* overlay = ViewButtonOf(this, kOverlayButton)) {
        overlay->setCheckable(true);
        QObject::connect(overlay, &QAbstractButton::clicked, this, [this, modifiers] {
            OnOverlay(modifiers() & Qt::AltModifier, modifiers() & Qt::ControlModifier);
        });
    }
    // The slider's release (message 30331) takes the opacity from it.
    if (QWidget* area = m_pOpacitySlider ? m_pOpacitySlider->parentWidget() : nullptr)
        new CToolAreaMessages(area, [this](unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
            OnMessage(message, wParam, lParam);
        });
}

void CPreviewWindow::SetCameraReady(bool ready) {
    if (ready == m_bCameraReady)
        return;
    const QPointer<QWidget> focus = QApplication::focusWidget();
    m_bCameraReady = ready;
    UpdateScanButtonToolTips();
    UpdateFinalScanButton();
    SyncDescriptionToggle(kViewAllToolWindows);
    if (m_bRestoreFocusOnReady) {
        m_bRestoreFocusOnReady = false;
        if (focus)
            focus->setFocus();
    }
}

bool CPreviewWindow::SetCameraGain(const float gains[3], float previous[3]) {
    // The full-resolution display ends: the image is about to be developed again.
    if (m_pPreview) {
        const bool hires = m_pPreview->IsHiresActive();
        if (hires)
            m_pPreview->FlushHiresBuffer();
        m_pPreview->SetHiresMode(false);
        if (hires) {
            IOffscreenParamWindow* params = m_pPreview->GetNeighbours().offscreenParams;
            const bool logging = params && params->IsWindowVisible();
            if (m_pPreview->IsWaitingForHiresResult()) {
                m_pPreview->SetWaitHiresResult(m_pPreview->IsHiresActive(), false);
                if (logging)
                    params->Log("CPreviewWindow::SetCameraGain m_WaitHiresResult = true");
            }
            // The picture keeps the size of what was rendered at full resolution.
            const CRect target = m_pPreview->GetHiresTargetRect();
            if (!target.IsRectEmpty())
                m_pPreview->SetDimensions(target.Width(), target.Height());
            m_pPreview->SetWaitHiresResult(false, true);
            if (logging) {
                params->Refresh();
                params->Log("CPreviewWindow::SetCameraGain m_WaitHiresResult = false");
            }
        }
    }
    IAppLink* app = GetAppLink();
    CAppCaptureFlow* flow = app ? app->GetCameraCaptureFlow() : nullptr;
    if (!flow || !flow->SetGains(gains, previous))
        return false;
    UpdateScanButtonToolTips();
    UpdateFinalScanButton();
    app->UpdateHistogramAndExposure();
    if (m_pToolManager && m_pToolManager->GetCurrentIndex() == CToolManager::kPreviewPickTool)
        m_pToolManager->SelectTool(CToolManager::kCropTool);
    // The texture window's detail views take the new development; its feedback is pending.
    if (auto* texture = dynamic_cast<ITextureWindowLink*>(app->GetToolWindow(EToolWindow::eTexture)))
        texture->RefreshDetailViews();
    if (m_pPreview)
        m_pPreview->viewport()->update();
    return true;
}
