// The browser window's tool tips: the thumbnail's card while Alt is held over the grid, and
// the full text of an edit field that does not fit.
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>

#include "core/KeyStateSource.h"
#include "imagefiles/RawImageFile.h"
#include "ui/browser/IconToolTip.h"
#include "ui/browser/IconWindow.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"

QString CIconWindow::BuildIconInfoText(const QPoint& documentPoint, const QFontMetrics& metrics) {
    if (!m_pIconViewer || !m_pIconViewer->GetThumbnailHandler())
        return {};
    // 1.
    const int index = m_pIconViewer->HitTestIcon(documentPoint);
    if (index < 0 || (index & 0x8000) != 0 || index >= m_pIconViewer->GetThumbnailHandler()->GetImageCount())
        return {};
    auto* list = dynamic_cast<CThumbnailHandlerPC*>(m_pIconViewer->GetThumbnailHandler());
    CRawImageFile* record = list ? list->GetImage(static_cast<std::int16_t>(index), false) : nullptr;
    SIconCard card;
    // The back's model code names it while the preview window's capture flow has a camera.
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (!CollectIconCard(record, card, preview && preview->GetCurrentCameraObject()))
        return {};
    const std::string text = BuildIconCardText(
        card, [&metrics](const std::string& t) { return GetTextWidth(QString::fromStdString(t), &metrics); });
    return QString::fromStdString(text);
}

void CIconWindow::OnToolTipDisplay(CPPToolTipDisplay* display) {
    if (!display || !display->ti || !display->pt)
        return;
    CPPToolTipInfo& info = *display->ti;
    QWidget* tool = info.m_hWnd;
    // 1.
    const bool grid = m_pIconViewer && (tool == m_pIconViewer || tool == m_pIconViewer->viewport());
    const bool edit = tool && (tool == m_pImageNameEdit || tool == m_pNameFilterEdit);
    if (!grid && !edit && !(tool && isAncestorOf(tool)))
        return;
    // 2.
    const QFontMetrics metrics(tool ? tool->font() : font());
    // 3.
    const QPoint toolTopLeft = tool ? tool->mapToGlobal(info.m_rectBounds.topLeft()) : QPoint();
    if (grid) {
        // 4.
        info.m_sTooltip.clear();
        if (IsKeyHeld(eHeldKeyAlt)) {
            const QPoint local = *display->pt - toolTopLeft;
            const QPoint documentPoint(local.x(), local.y() + m_pIconViewer->GetScrollY());
            const QString card = BuildIconInfoText(documentPoint, metrics);
            if (!card.isEmpty()) {
                info.m_sTooltip = card;
                info.m_hIcon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
            }
        }
        return;
    }
    // 5.
    const QString text = edit ? static_cast<QLineEdit*>(tool)->text() : QString();
    info.m_sTooltip.clear();
    if (!text.isEmpty() && GetTextWidth(text, &metrics) >= tool->contentsRect().width()) {
        info.m_sTooltip = text;
        *display->pt = tool->mapToGlobal(QPoint(0, 0));
    }
}
