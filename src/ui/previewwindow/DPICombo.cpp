#include "ui/previewwindow/DPICombo.h"

#include <QPainter>

#include "pipeline/ImageData.h"
#include "scanner/Scanner.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// The colour of the native mark, and its size and place.
const QColor kNativeMarkColour(0, 200, 0);
constexpr int kNativeMarkSize = 5;
constexpr int kNativeMarkLeft = 4;

} // namespace

bool IsNativeResolution(int dpi) {
    IAppLink* app = GetAppLink();
    if (!app || !app->GetMainFrame())
        return false;
    CPreviewWindow* window = CPreviewWindow::GetCurrent();
    CImageData* data = window ? window->GetImageData() : nullptr;
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    CScanner* scanner = data ? data->GetCurrentSource() : nullptr;
    if (!description || !scanner || window->IsCameraDeviceSelected() || app->IsCameraActive())
        return false;
    if (!scanner->GetImageDescription())
        scanner->SetImageDescription(description);
    const auto value = static_cast<std::uint16_t>(dpi);
    if (scanner->IsNativeResolution(value))
        return true;
    const CImageCorrection* correction = data->GetCorrection();
    return correction && correction->m_mode == eColorModeLineArt && scanner->IsNativeLineArtResolution(value);
}

CDPICombo::CDPICombo(QWidget* parent) : CThemeComboBox(kComboSeparatorMarker, parent) {}

bool CDPICombo::IsNativeItem(int index) const {
    if (index < 0 || index >= count())
        return false;
    return IsNativeResolution(itemText(index).trimmed().toInt());
}

QSize CDPICombo::MeasureItem(int position) const {
    if (position == 1)
        return QSize(-1, 2);
    return CThemeComboBox::MeasureItem(position);
}

void CDPICombo::DrawItem(CComboDrawItem& item) {
    if (item.itemId < 0 || !item.painter)
        return;
    if (HasMirror() && GetMirror()->Find(item.itemId, kComboByPosition)) {
        const void* data = item.data;
        const unsigned state = item.state;
        CThemeComboBox::DrawItem(item);
        item.data = data;
        item.state = state;
        return;
    }
    QPainter* painter = item.painter;
    const bool selected = (item.state & ODS_SELECTED) != 0;
    const QPen oldPen = painter->pen();
    if (selected) {
        painter->fillRect(item.rect, palette().color(QPalette::Highlight));
        painter->setPen(palette().color(QPalette::HighlightedText));
    }
    QRect textRect = item.rect;
    textRect.setRight(textRect.right() - 2);
    painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, itemText(item.itemId));
    painter->setPen(oldPen);
    if (IsNativeItem(item.itemId)) {
        const int top = item.rect.top() + (item.rect.height() - kNativeMarkSize) / 2;
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(kNativeMarkColour);
        painter->drawEllipse(QRect(item.rect.left() + kNativeMarkLeft, top, kNativeMarkSize, kNativeMarkSize));
        painter->restore();
    }
}
