// The controls of the image laid over the preview: toggle 32927 switches its drawing (Alt alone
// chooses the file instead), slider 2075 below it sets its opacity, and both follow the
// preview's state.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>

#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "ui/frame/NotifySliderCtrl.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/WindowGlobals.h"
#include "ui/preview/OverlayerImage.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr unsigned kOverlayTitleText = 43112;
constexpr unsigned kOverlayInvalidText = 43113;
constexpr unsigned kOverlayZeroBytesText = 43114;
// Error icon, top-most, in the foreground.
constexpr unsigned kOverlayZeroBytesBoxType = 0x50010;
constexpr unsigned kOverlayDialogFlags = 0x880800;
// The remembered-folder slot of choosing an overlay image, shared with the live video window.
constexpr int kOverlayLocation = 16;

} // namespace

QString CPreviewWindow::GetOverlayExtension() {
    return GetOverlayImageExtension();
}

void CPreviewWindow::SetOverlayExtension(const QString& extension) {
    SetOverlayImageExtension(extension);
}

QString CPreviewWindow::OverlayFileFilter() {
    const QString extension = GetOverlayImageExtension();
    return QStringLiteral("Image files (*.%1);;All Files (*)").arg(extension);
}

QString CPreviewWindow::ChooseOverlayFile(QString& chosenExtension) {
    const QString filter = OverlayFileFilter();
    if (m_chooseOverlayFile)
        return m_chooseOverlayFile(filter, chosenExtension);
    const QString extension = GetOverlayImageExtension();
    const QString pairs = QStringLiteral("Image files (*.%1)|*.%1|All Files (*.*)|*.*||").arg(extension);
    CKSFileDialog* dialog = CreateFileDialog(QString(), true, extension, kOverlayDialogFlags, pairs, this, kOverlayLocation,
                                             ResourceQString("Choose an overlay image", kOverlayTitleText));
    if (!dialog)
        return {};
    QString path;
    if (RunModalDialog(dialog) == IDOK) {
        path = dialog->GetPathName();
        chosenExtension = QString::fromStdU16String(GetTextAfterLastDot(path.toStdU16String()));
    }
    delete dialog;
    return path;
}

void CPreviewWindow::OnOverlay(bool alt, bool ctrl) {
    if (!m_pPreview)
        return;
    if (!alt || ctrl) {
        m_pPreview->m_bOverlayMode = !m_pPreview->m_bOverlayMode;
        UpdateOverlayControls();
        return;
    }
    // Alt alone only chooses the file: the toggle keeps the drawing state.
    if (auto* button = qobject_cast<QAbstractButton*>(GetControl(kOverlayButton)))
        button->setChecked(m_pPreview->m_bOverlayMode);
    QString extension;
    const QString path = ChooseOverlayFile(extension);
    if (QWidget* frame = GetMainFrameWindow()) {
        frame->raise();
        frame->activateWindow();
    }
    if (path.isEmpty())
        return;
    struct stat info {};
    if (::stat(path.toUtf8().constData(), &info) != 0)
        return;
    if (info.st_size == 0) {
        const QString text = path + QLatin1Char(' ') + ResourceQString("is invalid!.", kOverlayInvalidText) +
                             QLatin1Char(' ') + ResourceQString("(Zero bytes)", kOverlayZeroBytesText);
        HideProgressWindow();
        AppMessageBox(text.toStdU16String(), kOverlayZeroBytesBoxType);
        return;
    }
    // A raw scan file chosen here is opened as the shown image, like a drop.
    const bool previous = m_pPreview->SetDropRawAsOverlay(false);
    const bool opened = m_pPreview->OpenDroppedFile(path.toStdU16String());
    m_pPreview->SetDropRawAsOverlay(previous);
    if (!opened)
        return;
    SetOverlayImageExtension(
        extension.isEmpty() ? QString::fromStdU16String(GetTextAfterLastDot(path.toStdU16String())) : extension);
    UpdateOverlayControls();
}

void CPreviewWindow::UpdateOverlayControls() {
    if (!m_pPreview)
        return;
    const bool maximised = IsMaximisedLayout();
    QWidget* anchor = GetControl(kFormAnchorControl);
    const bool shown = m_pPreview->m_bOverlayMode;
    if (auto* button = qobject_cast<QAbstractButton*>(GetControl(kOverlayButton)); button && button->isChecked() != shown)
        button->setChecked(shown);
    if (m_pOpacitySlider) {
        {
            const QSignalBlocker quiet(m_pOpacitySlider);
            m_pOpacitySlider->setValue(m_pPreview->m_nOverlayOpacity);
        }
        const bool changed = m_pOpacitySlider->isHidden() == shown;
        if (maximised) {
            SetPanelControlState(shown ? 5 : 0, m_pOpacitySlider, m_pOpacitySlider->isHidden() ? 0 : 1);
        } else {
            m_pOpacitySlider->setVisible(shown);
            m_pOpacitySlider->setEnabled(shown);
        }
        // The anchor's bottom edge follows the slider, and with it the form's scroll range.
        const int height = m_pOpacitySlider->sizeHint().height();
        const int dy = shown ? height : -height;
        if (anchor && changed) {
            QRect rect = anchor->geometry();
            rect.setBottom(rect.bottom() + dy);
            anchor->setGeometry(rect);
            if (m_bScrollMode)
                SetScrollMode(true);
        }
        if (maximised) {
            if (PanelLayoutRecord* record = anchor && changed ? FindLayoutRecord(anchor) : nullptr)
                record->rect.setBottom(record->rect.bottom() + dy);
            if (PanelLayoutRecord* record = FindLayoutRecord(m_pOpacitySlider)) {
                record->visible = shown;
                record->enabled = shown;
            }
        }
    }
    m_pPreview->viewport()->update();
}

void CPreviewWindow::OnOverlaySlider() {
    if (!m_pPreview || !m_pOpacitySlider)
        return;
    const int position = m_pOpacitySlider->value();
    if (position == m_pPreview->m_nOverlayOpacity)
        return;
    m_pPreview->m_nOverlayOpacity = static_cast<std::int16_t>(position);
    if (CPreviewOverlayerImage* overlay = m_pPreview->GetOverlay())
        overlay->SetAlphaMax(position);
    m_pPreview->viewport()->update();
}
