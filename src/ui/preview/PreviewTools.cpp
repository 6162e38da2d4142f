#include "ui/preview/PreviewTools.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QPainter>

#include "pipeline/ImageData.h"
#include "ui/kit/ResourceImages.h"
#include "ui/preview/Preview.h"

namespace {

// Key codes of Backspace and Delete, as the window system and Qt give them.
constexpr unsigned kVirtualKeyBack = 8;
constexpr unsigned kVirtualKeyDelete = 46;
// Half the side of the hit box around the mouse.
constexpr int kHitBoxHalf = 8;
// Colour channels are divided by this before they become a curve input.
constexpr int kCurveInputDivisor = 64;

bool IsDeleteKey(unsigned key) {
    return key == kVirtualKeyBack || key == kVirtualKeyDelete || key == static_cast<unsigned>(Qt::Key_Backspace) ||
           key == static_cast<unsigned>(Qt::Key_Delete);
}

bool InHalfOpen(const CRect& r, QPoint p) {
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

CRect ImageRectOf(const CPreview* view) {
    return CRect(0, 0, view->m_rcImage.Width(), view->m_rcImage.Height());
}

} // namespace

QCursor LoadAppCursor(int number, Qt::CursorShape fallback) {
    if (!GetResourceImageSource())
        return QCursor(fallback);
    const QPixmap picture = LoadResourceIcon(number);
    if (picture.isNull())
        return QCursor(fallback);
    return QCursor(picture);
}

void InvalidateVisibleImage(CPreview* view) {
    if (!view || !view->m_pPreviewWindow)
        return;
    const QPoint scroll = view->GetScrollPosition();
    CRect client = view->GetClientViewRect();
    const CRect image = ImageRectOf(view);
    CRect r(std::max(client.left, image.left), std::max(client.top, image.top), std::min(client.right, image.right),
            std::min(client.bottom, image.bottom));
    if (r.IsRectEmpty())
        return;
    r.OffsetRect(-scroll.x(), -scroll.y());
    view->viewport()->update(r.ToQRect());
}

void SamplePreviewColor(CPreview* view, QPoint document, QSize extent, std::uint16_t& red, std::uint16_t& green,
                        std::uint16_t& blue) {
    red = green = blue = 0;
    CImageData* data = view ? view->GetImageData() : nullptr;
    if (!data || extent.width() <= 0 || extent.height() <= 0)
        return;
    // The picker size is a signed byte: a negative one samples a single pixel.
    const int radius = std::max(view->GetDrawSettings().pickerSize, 0);
    data->SamplePixel(green, blue, false, radius, document.x(), document.y(), extent.width(), extent.height(), red,
                      nullptr, 0, 0);
}

// --- colour-info pick tool ---

CColorInfoPickToolHandler::CColorInfoPickToolHandler(const QCursor& cursor, CPreview* view, CModeButton* button,
                                                     IPreviewColorInfo* window)
    : CToolHandler(view, cursor, button), m_pWindow(window), m_hToolCursor(cursor), m_pPreview(view) {
    if (m_pWindow)
        m_pWindow->SelectPoint(-1, QPoint());
}

int CColorInfoPickToolHandler::FindPoint(QPoint document, bool insideImage) const {
    const int count = m_pWindow ? m_pWindow->GetPointCount() : 0;
    const CRect box(document.x() - kHitBoxHalf, document.y() - kHitBoxHalf, document.x() + kHitBoxHalf,
                    document.y() + kHitBoxHalf);
    const CRect image = ImageRectOf(m_pPreview);
    const float f = m_pPreview->GetZoomFactor();
    for (int i = 0; i < count; ++i) {
        float x = 0.0f;
        float y = 0.0f;
        if (!m_pWindow->GetPoint(i, x, y))
            continue;
        const QPoint projected(static_cast<int>(std::lround(x * f)), static_cast<int>(std::lround(y * f)));
        if (InHalfOpen(box, projected) && (!insideImage || InHalfOpen(image, projected)))
            return i;
    }
    return count;
}

void CColorInfoPickToolHandler::SetViewCursor(const QCursor& cursor) {
    if (m_pView)
        m_pView->setCursor(cursor);
}

bool CColorInfoPickToolHandler::HitTestPoint(unsigned flags, int, int x, int y) {
    if (!m_pPreview)
        return false;
    if (m_bDragging && (flags & kMouseLeftButton))
        return true;
    const QPoint document = QPoint(x, y) + m_pPreview->GetScrollPosition();
    m_nHitPoint = FindPoint(document, false);
    m_bOverPoint = m_pWindow && m_nHitPoint < m_pWindow->GetPointCount();
    if (!InHalfOpen(ImageRectOf(m_pPreview), document))
        m_bOverPoint = false;
    if (!m_bOverPoint)
        return false;
    SetViewCursor(LoadAppCursor(kPointCursor, Qt::PointingHandCursor));
    return true;
}

bool CColorInfoPickToolHandler::OnLButtonDown(unsigned flags, QPoint point) {
    bool result = false;
    if (m_pWindow && m_pPreview) {
        const QPoint document = point + m_pPreview->GetScrollPosition();
        if (m_bOverPoint) {
            mSelectedCIPt = m_nHitPoint;
            m_pWindow->SelectPoint(m_nHitPoint, document);
            m_ptLastClick = document;
            m_bDragging = true;
            m_pWindow->SetLastClickedPoint(document);
            result = true;
        } else if (m_pWindow->GetPointCount() < IPreviewColorInfo::kMaxPoints) {
            mSelectedCIPt = m_pWindow->GetPointCount();
            m_pWindow->SelectPoint(mSelectedCIPt, document);
            m_pWindow->AddPoint(document, m_pPreview->m_rcImage.Width(), m_pPreview->m_rcImage.Height());
            m_pWindow->SetLastClickedPoint(document);
            result = true;
        }
    }
    CToolHandler::OnLButtonDown(flags, point);
    return result;
}

bool CColorInfoPickToolHandler::OnMouseMove(unsigned flags, QPoint point) {
    if (!m_pPreview)
        return false;
    if (!(flags & kMouseLeftButton))
        m_bDragging = false;
    const QPoint document = point + m_pPreview->GetScrollPosition();
    if (!InHalfOpen(ImageRectOf(m_pPreview), document)) {
        SetViewCursor(LoadAppCursor(kPointCursor, Qt::PointingHandCursor));
        return true;
    }
    if (m_bDragging) {
        m_nHitPoint = mSelectedCIPt;
        m_bOverPoint = true;
    } else {
        m_nHitPoint = FindPoint(document, true);
        m_bOverPoint = m_pWindow && m_nHitPoint < m_pWindow->GetPointCount();
    }
    const bool result = m_bOverPoint;
    SetViewCursor(m_bOverPoint ? LoadAppCursor(kPointCursor, Qt::PointingHandCursor) : m_hToolCursor);
    if ((flags & kMouseLeftButton) && m_bOverPoint && m_pWindow) {
        m_pWindow->BeginDrag(document, QSize(m_pPreview->m_rcImage.Width(), m_pPreview->m_rcImage.Height()));
        m_ptLastClick = document;
    }
    return result;
}

bool CColorInfoPickToolHandler::OnLButtonUp(unsigned, QPoint) {
    m_bOverPoint = false;
    m_bDragging = false;
    InvalidateVisibleImage(m_pPreview);
    return false;
}

bool CColorInfoPickToolHandler::OnKeyDown(unsigned key, unsigned, unsigned) {
    if (!IsDeleteKey(key) || !m_pWindow || !m_pWindow->DeleteSelectedPoint(false))
        return false;
    mSelectedCIPt = m_pWindow->GetPointCount() - 1;
    m_pWindow->SelectPoint(mSelectedCIPt, m_ptLastClick);
    InvalidateVisibleImage(m_pPreview);
    if (m_pPreview)
        m_pPreview->viewport()->repaint();
    return true;
}

bool CColorInfoPickToolHandler::OnSetCursor(QWidget* window, bool overClient) {
    if (window && window == m_pView && overClient)
        window->setCursor(m_hCursor);
    if (m_pPreview)
        OnMouseMove(0, m_pPreview->viewport()->mapFromGlobal(QCursor::pos()));
    return true;
}

// --- colour pick tool ---

CColorPickToolHandler::CColorPickToolHandler(const QCursor& cursor, CPreview* view, CModeButton* button,
                                             IPreviewColorCorrection* window)
    : CToolHandler(view, cursor, button), m_pWindow(window), m_pPreview(view) {}

bool CColorPickToolHandler::OnLButtonDown(unsigned flags, QPoint point) {
    if (m_pPreview) {
        std::uint16_t red = 0, green = 0, blue = 0;
        SamplePreviewColor(m_pPreview, point + m_pPreview->GetScrollPosition(),
                           QSize(m_pPreview->m_rcImage.right, m_pPreview->m_rcImage.bottom), red, green, blue);
        if (m_pWindow)
            m_pWindow->SetPickedColor(red, green, blue);
    }
    CToolHandler::OnLButtonDown(flags, point);
    return false;
}

// --- gradation pick tool ---

CGradPickToolHandler::CGradPickToolHandler(const QCursor& cursor, CPreview* view, CModeButton* button,
                                           IPreviewGradation* window)
    : CToolHandler(view, cursor, button), m_pWindow(window), m_pPreview(view) {}

bool CGradPickToolHandler::OnLButtonDown(unsigned flags, QPoint point) {
    if (m_pPreview && m_pWindow) {
        std::uint16_t red = 0, green = 0, blue = 0;
        SamplePreviewColor(m_pPreview, point + m_pPreview->GetScrollPosition(),
                           QSize(m_pPreview->m_rcImage.Width(), m_pPreview->m_rcImage.Height()), red, green, blue);
        const int input = m_pWindow->ColorToCurveInput(red / kCurveInputDivisor, green / kCurveInputDivisor,
                                                       blue / kCurveInputDivisor);
        m_pWindow->AddOrSelectCurvePoint(input);
        m_pWindow->SetMarker(-1);
        m_pWindow->Repaint(false);
    }
    if ((flags & kMouseShift) && m_pView)
        m_pView->setFocus(Qt::MouseFocusReason);
    return false;
}

bool CGradPickToolHandler::OnLButtonUp(unsigned flags, QPoint) {
    if (flags & kMouseShift)
        return true;
    CToolManager* manager = m_pPreview ? m_pPreview->m_pToolManager : nullptr;
    if (manager && manager->GetCurrentIndex() == CToolManager::kGradationPickTool)
        manager->SelectTool(CToolManager::kCropTool);
    return false;
}

void CGradPickToolHandler::ShowPixelValue(int, int, int, std::uint16_t red, std::uint16_t green,
                                                std::uint16_t blue) {
    if (!m_pWindow)
        return;
    const int input = m_pWindow->ColorToCurveInput(red / kCurveInputDivisor, green / kCurveInputDivisor,
                                                   blue / kCurveInputDivisor);
    if (input == m_pWindow->GetMarker())
        return;
    m_pWindow->SetMarker(input);
    m_pWindow->Repaint(true);
}

void CGradPickToolHandler::SetActive(bool active) {
    if (active || !m_pWindow || !m_pWindow->IsWindowVisible())
        return;
    m_pWindow->SetMarker(-1);
    m_pWindow->Repaint(false);
}

// --- the swatch button ---

CColorPickButton::CColorPickButton(QWidget* parent)
    : CModeButton(parent), m_icon(LoadResourceIcon(kColorPickButtonIcon)) {}

void CColorPickButton::SetColor(QColor colour) {
    m_colour = colour;
    update();
}

void CColorPickButton::DrawItem(QPainter& painter, const QRect& rect) {
    QRect r = rect;
    painter.fillRect(r, m_colour);
    if (!m_icon.isNull()) {
        const int cx = r.left() + r.width() / 2;
        const int cy = r.top() + r.height() / 2;
        painter.drawPixmap(QRect(cx - 7, cy - 7, 16, 16), m_icon);
    }
    if (m_bDown) {
        // Sunken: dark shadow at the top and left, highlight at the bottom and right.
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), palette().shadow());
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), palette().shadow());
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), palette().light());
        painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), palette().light());
        r.adjust(1, 1, -1, -1);
        painter.save();
        painter.setPen(QPen(Qt::black, 0, Qt::DotLine));
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.restore();
    } else {
        painter.save();
        painter.setPen(QPen(Qt::black, 0));
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.restore();
    }
}
