#include "ui/tools/GradationView.h"

#include <algorithm>

#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include "settings/ImageCorrection.h"
#include "settings/PointCurve.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/MemDC.h"
#include "ui/tools/PreviewPickTargets.h"

namespace {

// Channel colours (master, red, green, blue, cyan, magenta, yellow).
const QColor kGradationColors[7] = {QColor(0x80, 0x80, 0x80), QColor(0xC3, 0, 0),    QColor(0, 0xC3, 0),
                                    QColor(0, 0, 0xC3),       QColor(0, 0xC3, 0xC3), QColor(0xC3, 0, 0xC3),
                                    QColor(0xC3, 0xC3, 0)};
constexpr int kGradationMaxPoints = 10;

struct SPlotEdges {
    int l, t, r, b, w, h;
};
SPlotEdges EdgesOf(const QRect& plot) {
    const int r = plot.left() + plot.width();
    const int b = plot.top() + plot.height();
    return {plot.left(), plot.top(), r, b, plot.width(), plot.height()};
}

bool IsArrowKey(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

CGradationView::CGradationView(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    for (auto& table : m_FeedbackTables)
        for (int i = 0; i < 256; ++i)
            table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
}

CGradationView::~CGradationView() = default;

void CGradationView::Attach(IGradationViewOwner* window, CPointCurve* curve) {
    m_pWindow = window;
    m_pCurve = curve;
    m_Channel = 0;
    LayoutPlot();
}

void CGradationView::SetChannel(int channel, CPointCurve* curve) {
    m_Channel = std::clamp(channel, 0, 6);
    m_pCurve = curve;
    update();
}

void CGradationView::LayoutPlot() {
    m_PlotRect = rect().adjusted(2, 2, -2, -2);
    m_PlotWidth = static_cast<std::int16_t>(m_PlotRect.width() - 4);
    m_PlotHeight = static_cast<std::int16_t>(m_PlotRect.height() - 4);
}

void CGradationView::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    LayoutPlot();
}

bool CGradationView::IsLineArtMode() const {
    CImageCorrection* record = m_pWindow ? m_pWindow->GetCorrection() : nullptr;
    return record && record->m_mode == kLineArtMode;
}

bool CGradationView::CurvesApply() const {
    return !m_pWindow || m_pWindow->CurvesApply();
}

QPoint CGradationView::MarkerCentre(int index) const {
    const CCurvePoint point(*m_pCurve, index);
    const SPlotEdges e = EdgesOf(m_PlotRect);
    return {e.l + point.m_x * (e.w - 1) / 255, e.b - 1 - point.m_y * (e.h - 1) / 255};
}

QRect CGradationView::MarkerRect(int index) const {
    if (!m_pCurve || index < 0 || index >= m_pCurve->GetPointCount())
        return {};
    const QPoint c = MarkerCentre(index);
    return QRect(c.x() - 3, c.y() - 3, 6, 6);
}

QPoint CGradationView::CursorToCurve(QPoint cursor) const {
    const SPlotEdges e = EdgesOf(m_PlotRect);
    return {(cursor.x() - e.l) * 255 / e.w, (e.b - cursor.y()) * 255 / e.h};
}

int CGradationView::ClampBetweenNeighbours(int index, int x) const {
    const int count = m_pCurve->GetPointCount();
    const int low = index > 0 ? m_pCurve->GetPoint(index - 1).m_x + 1 : 0;
    const int high = index + 1 < count ? m_pCurve->GetPoint(index + 1).m_x - 1 : 255;
    return std::clamp(x, low, std::max(low, high));
}

// ---- editing ----

void CGradationView::StartEdit() {
    for (auto& table : m_FeedbackTables)
        for (int i = 0; i < 256; ++i)
            table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    if (!m_pCurve->IsValid8())
        m_pCurve->Rebuild8();
    // The curve keeps its mapping at the edit's start; the feedback is the change from it.
    m_pCurve->TakeSnapshot8();
    const int target = m_Channel == 0 ? 0 : (m_Channel - 1) % 3;
    m_pFeedbackTarget = m_FeedbackTables[static_cast<std::size_t>(target)].data();
    m_bInvertFeedback = m_Channel > 3;
}

void CGradationView::FillFeedback() {
    if (!m_pFeedbackTarget || !m_pCurve->GetTable8())
        return;
    m_pCurve->DeltaFromSnapshot8(m_pFeedbackTarget, m_bInvertFeedback);
    if (!CurvesApply())
        return;
    if (IPreviewViewLink* preview = m_pWindow ? m_pWindow->GetPreviewView() : nullptr) {
        if (m_Channel == 0)
            preview->ApplyRealTimeCurves(m_FeedbackTables[0].data(), m_FeedbackTables[0].data(),
                                         m_FeedbackTables[0].data());
        else
            preview->ApplyRealTimeCurves(m_FeedbackTables[0].data(), m_FeedbackTables[1].data(),
                                         m_FeedbackTables[2].data());
    }
}

void CGradationView::MoveSelectedPoint(int x, int y) {
    m_pCurve->SetPoint(m_Selected, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
    m_pCurve->Rebuild8();
    FillFeedback();
}

void CGradationView::SetDragBounds(QPoint cursor) {
    // Kept with the plot's edges: right = left + width and bottom = top + height.
    const SPlotEdges e = EdgesOf(m_PlotRect);
    int left = e.l, right = e.r;
    const int count = m_pCurve->GetPointCount();
    if (m_Selected == 0) {
        left = 0;
        right = e.l;
    } else if (m_Selected == count - 1) {
        left = e.r;
    } else {
        const QRect previous = MarkerRect(m_Selected - 1);
        left = previous.left() + previous.width();
        right = MarkerRect(m_Selected + 1).left();
    }
    const QPoint offset = cursor - MarkerCentre(m_Selected);
    m_DragBounds = QRect(left, e.t, right - left, e.h).translated(offset);
}

void CGradationView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pCurve) {
        QAbstractButton::mousePressEvent(event);
        return;
    }
    const QPoint cursor = event->position().toPoint();
    if (IPreviewViewLink* preview = m_pWindow ? m_pWindow->GetPreviewView() : nullptr)
        preview->PrepareRealTimeFeedback();
    if (IsLineArtMode()) {
        m_bCaptured = true;
        return;
    }
    if (event->modifiers() & Qt::AltModifier) {
        m_GridDivisions = m_GridDivisions == 4 ? 10 : 4;
        update();
        return;
    }
    const int count = m_pCurve->GetPointCount();
    m_Selected = -1;
    for (int i = 0; i < count; ++i)
        if (MarkerRect(i).contains(cursor))
            m_Selected = static_cast<std::int16_t>(i);
    if (m_Selected < 0)
        for (int i = 1; i < count - 1; ++i) {
            const QRect r = MarkerRect(i);
            if (r.left() <= cursor.x() && cursor.x() <= r.left() + r.width())
                m_Selected = static_cast<std::int16_t>(i);
        }
    m_bPointAdded = false;
    if (m_Selected < 0 && count < kGradationMaxPoints) {
        const QPoint level = CursorToCurve(cursor);
        const int x = std::clamp(level.x(), 4, 251);
        const int y = std::clamp(level.y(), 0, 255);
        if (m_pCurve->AddPoint(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 1.0) >= 0) {
            m_pCurve->Rebuild8();
            m_bPointAdded = true;
        }
        m_Selected = static_cast<std::int16_t>(m_pCurve->FindPointByX(static_cast<std::uint8_t>(x)));
    }
    if (m_Selected < 0)
        return;
    StartEdit();
    m_pCurve->SetSelectedIndex(m_Selected);
    update();
    m_DragOrigin = QPoint(MarkerCentre(m_Selected).x() - 1, MarkerCentre(m_Selected).y() + 1);
    m_DownPos = cursor;
    SetDragBounds(cursor);
    m_bCaptured = true;
    setFocus(Qt::MouseFocusReason);
    m_bTracking = true;
}

void CGradationView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bCaptured || !m_pCurve)
        return;
    const QPoint cursor = event->position().toPoint();
    if (IsLineArtMode()) {
        const SPlotEdges e = EdgesOf(m_PlotRect);
        int t = (cursor.x() - e.l) * 255 / e.w;
        t = t <= 0 ? 0 : t > 254 ? 255 : t;
        m_pWindow->GetCorrection()->m_threshold = static_cast<std::uint16_t>(t);
        update();
        return;
    }
    if (m_Selected < 0 || m_Selected >= m_pCurve->GetPointCount())
        return;
    const int x = std::clamp(cursor.x(), m_DragBounds.left(), m_DragBounds.left() + m_DragBounds.width());
    const int y = std::clamp(cursor.y(), m_DragBounds.top(), m_DragBounds.top() + m_DragBounds.height() - 1);
    const QPoint level = CursorToCurve(QPoint(x + m_DragOrigin.x() - m_DownPos.x(), y + m_DragOrigin.y() - m_DownPos.y()));
    const CCurvePoint point(*m_pCurve, m_Selected);
    const bool endpoint = m_Selected == 0 || m_Selected == m_pCurve->GetPointCount() - 1;
    const int newX = endpoint ? point.m_x : ClampBetweenNeighbours(m_Selected, level.x());
    MoveSelectedPoint(newX, std::clamp(level.y(), 0, 255));
    update();
}

void CGradationView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_bCaptured) {
        QAbstractButton::mouseReleaseEvent(event);
        return;
    }
    m_bCaptured = false;
    m_bTracking = false;
    repaint();
    if (CurvesApply() && m_pWindow)
        m_pWindow->UpdatePreview(kDragEndUpdate);
}

// ---- keys ----

bool CGradationView::event(QEvent* event) {
    // Ctrl+Tab cycles the points instead of moving the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (key->modifiers() & Qt::ControlModifier)) {
            SelectNextPoint();
            return true;
        }
    }
    return QAbstractButton::event(event);
}

void CGradationView::keyPressEvent(QKeyEvent* event) {
    if (IsArrowKey(event->key())) {
        if (m_NudgeCount == 0)
            if (IPreviewViewLink* preview = m_pWindow ? m_pWindow->GetPreviewView() : nullptr)
                preview->PrepareRealTimeFeedback();
        if (HandleArrowKeys(event->key()))
            ++m_NudgeCount;
        return;
    }
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        DeleteSelectedPoint();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CGradationView::keyReleaseEvent(QKeyEvent* event) {
    if (!IsArrowKey(event->key()) || event->isAutoRepeat()) {
        QAbstractButton::keyReleaseEvent(event);
        return;
    }
    if (m_NudgeCount > 0 && CurvesApply() && m_pWindow)
        m_pWindow->UpdatePreview(kNudgeEndUpdate);
    m_bTracking = false;
    m_NudgeCount = 0;
    repaint();
}

bool CGradationView::HandleArrowKeys(int key) {
    const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
    if (!horizontal && IsLineArtMode())
        return false;
    const int step = key == Qt::Key_Left || key == Qt::Key_Down ? -1 : 1;
    if (m_NudgeCount == 0 && !PrepareNudge())
        return false;
    return NudgeSelectedPoint(horizontal, step);
}

bool CGradationView::PrepareNudge() {
    if (IsLineArtMode())
        return true;
    if (!m_pCurve)
        return false;
    if (m_Selected < 0 && m_pCurve->GetPointCount() == 3)
        m_Selected = 1;
    if (m_Selected < 0)
        return false;
    StartEdit();
    const QRect marker = MarkerRect(m_Selected);
    m_DragOrigin = m_DownPos = QPoint(marker.left(), marker.top() + marker.height());
    if (!marker.isEmpty())
        SetDragBounds(m_DownPos);
    return true;
}

bool CGradationView::NudgeSelectedPoint(bool horizontal, int step) {
    if (IsLineArtMode()) {
        CImageCorrection* record = m_pWindow->GetCorrection();
        record->m_threshold = static_cast<std::uint16_t>(std::clamp(record->m_threshold + step, 0, 255));
        repaint();
        return false;
    }
    if (!m_pCurve || m_Selected < 0 || m_Selected >= m_pCurve->GetPointCount())
        return false;
    const CCurvePoint point(*m_pCurve, m_Selected);
    int x = point.m_x, y = point.m_y;
    if (horizontal) {
        x += step;
        // Never onto or past a neighbour.
        if (x < 0 || x > 255 || ClampBetweenNeighbours(m_Selected, x) != x)
            return false;
    } else {
        y += step;
        if (y < 0 || y > 255)
            return false;
    }
    MoveSelectedPoint(x, y);
    if (CurvesApply())
        update();
    m_bTracking = true;
    return true;
}

void CGradationView::DeleteSelectedPoint() {
    if (IsLineArtMode() || !m_pCurve)
        return;
    const int s = m_pCurve->GetSelectedIndex();
    const int count = m_pCurve->GetPointCount();
    if (!(s > 0 && s < count && count > 2))
        return;
    m_pCurve->SetSelectedIndex(static_cast<std::int16_t>(s > 1 ? s - 1 : 1));
    m_pCurve->RemovePoint(s);
    m_pCurve->Rebuild8();
    repaint();
    if (CurvesApply() && m_pWindow)
        m_pWindow->UpdatePreview(kDragEndUpdate);
}

void CGradationView::SelectNextPoint() {
    if (IsLineArtMode() || !m_pCurve)
        return;
    const int count = m_pCurve->GetPointCount();
    const int s = m_pCurve->GetSelectedIndex();
    if (s < 1 || s >= count || count <= 3)
        return;
    int next = s + 1;
    if (next >= count - 1)
        next = 1;
    m_Selected = static_cast<std::int16_t>(next);
    m_pCurve->SetSelectedIndex(m_Selected);
    m_pCurve->Rebuild8();
    repaint();
}

void CGradationView::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    update();
}

void CGradationView::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    update();
}

// ---- the point picker ----

int CGradationView::ChannelValue(int red, int green, int blue) const {
    switch (m_Channel) {
    case 1:
        return red;
    case 2:
        return green;
    case 3:
        return blue;
    case 4:
        return 255 - red;
    case 5:
        return 255 - green;
    case 6:
        return 255 - blue;
    default:
        return (red + green + blue) / 3;
    }
}

int CGradationView::LevelForColor(int red, int green, int blue) {
    if (!m_pCurve)
        return 255;
    const int value = ChannelValue(red, green, blue);
    if (!m_pCurve->IsValid8())
        m_pCurve->Rebuild8();
    for (int i = 0; i < 256; ++i)
        if (m_pCurve->Map8(static_cast<std::uint8_t>(i)) >= value)
            return i;
    return 255;
}

void CGradationView::SetPointAtLevel(int level) {
    if (!m_pCurve)
        return;
    const int l = std::clamp(level, 5, 250);
    if (!m_pCurve->IsValid8())
        m_pCurve->Rebuild8();
    const std::uint8_t output = m_pCurve->Map8(static_cast<std::uint8_t>(l));
    int moved = -1;
    for (int i = 1; i < m_pCurve->GetPointCount(); ++i) {
        const int x = m_pCurve->GetPoint(i).m_x;
        if (l - 5 < x && x < l + 5)
            moved = i;
    }
    int selected = -1;
    if (moved >= 0) {
        // Between its neighbours, so that X stays strictly increasing.
        const int x = ClampBetweenNeighbours(moved, l);
        m_pCurve->SetPoint(moved, static_cast<std::uint8_t>(x), output);
        selected = moved;
    } else {
        selected = m_pCurve->AddPoint(static_cast<std::uint8_t>(l), output, 1.0);
    }
    if (selected < 0)
        return;
    m_Selected = static_cast<std::int16_t>(selected);
    m_pCurve->SetSelectedIndex(m_Selected);
    m_pCurve->Rebuild8();
    if (m_pWindow)
        m_pWindow->BringToTop();
    setFocus(Qt::OtherFocusReason);
    update();
}

void CGradationView::SetPickLevel(int level) {
    m_PickLevel = static_cast<std::int16_t>(level);
    if (level >= 0)
        repaint();
    else
        update();
}

// ---- drawing ----

QImage CGradationView::Render() {
    QImage image(size(), QImage::Format_RGB32);
    image.fill(palette().button().color());
    QPainter painter(&image);
    Draw(painter);
    return image;
}

void CGradationView::paintEvent(QPaintEvent*) {
    const QImage image = Render();
    QPainter target(this);
    CMemDC memory(&target, rect(), false);
    memory->drawImage(0, 0, image);
}

void CGradationView::Draw(QPainter& painter) {
    painter.fillRect(rect().adjusted(1, 1, -1, -1), Qt::white);
    const int grow = hasFocus() ? 1 : 2;
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_PlotRect.adjusted(-grow, -grow, grow - 1, grow - 1));
    const SPlotEdges e = EdgesOf(m_PlotRect);
    if (IsLineArtMode()) {
        const int t = m_pWindow->GetCorrection()->m_threshold;
        const int x = e.l + t * e.w / 255;
        painter.drawLine(x, e.t, x, e.b);
        return;
    }
    const QRect grid = m_PlotRect.adjusted(-2, -2, 2, 2);
    painter.setPen(QColor(0xA4, 0xA4, 0xA4));
    for (int k = 1; k < m_GridDivisions; ++k) {
        const int x = grid.left() + k * grid.width() / m_GridDivisions;
        const int y = grid.top() + k * grid.height() / m_GridDivisions;
        painter.drawLine(x, grid.top(), x, grid.top() + grid.height() - 1);
        painter.drawLine(grid.left(), y, grid.left() + grid.width() - 1, y);
    }
    if (!m_pCurve || m_pCurve->GetPointCount() == 0)
        return;
    if (!m_pCurve->IsValid8())
        m_pCurve->Rebuild8();
    const QColor color = kGradationColors[m_Channel];
    const int count = m_pCurve->GetPointCount();
    const int first = m_pCurve->GetPoint(0).m_y != 0 ? 3 : 0;
    const int last = m_pCurve->GetPoint(count - 1).m_y != 255 ? 252 : 255;
    QPolygon line;
    for (int i = first; i <= last; ++i)
        line << QPoint(e.l + i * e.w / 255, e.b - 1 - m_pCurve->Map8(static_cast<std::uint8_t>(i)) * e.h / 255);
    painter.setPen(color);
    painter.drawPolyline(line);
    painter.save();
    painter.setClipRect(m_PlotRect);
    for (int i = 0; i < count; ++i) {
        const bool selected = i == m_pCurve->GetSelectedIndex() && hasFocus();
        painter.setPen(color);
        painter.setBrush(selected ? QColor(0x46, 0x46, 0x46) : color);
        painter.drawEllipse(MarkerRect(i));
    }
    painter.restore();
    const int s = m_pCurve->GetSelectedIndex();
    if (m_bTracking && hasFocus() && s >= 0 && s < count) {
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(8);
        painter.setFont(font);
        const CCurvePoint point(*m_pCurve, s);
        const QString label = QString::asprintf("(%d,%d)", point.m_x, point.m_y);
        const QFontMetrics metrics(font);
        const QRect marker = MarkerRect(s);
        QRect box(0, 0, metrics.horizontalAdvance(label) + 2, metrics.height());
        box.moveRight(marker.left() - 4 - 1);
        box.moveTop(marker.top() - 8);
        if (box.left() < 0)
            box.moveLeft(4);
        if (box.top() < 0)
            box.moveTop(1);
        if (box.bottom() >= height())
            box.moveBottom(height() - 2);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, label);
    }
    if (m_PickLevel >= 0) {
        const int v = m_PickLevel;
        const int o = m_pCurve->Map8(static_cast<std::uint8_t>(std::clamp(v, 0, 255)));
        const int x = e.l + 3 + v * m_PlotWidth / 255;
        const int y = e.b - 1 - o * m_PlotHeight / 255;
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        painter.setPen(QPen(Qt::black, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRect(x - 4, y - 4, 6, 6));
    }
}

CToolHandler* CGradationView::CreatePreviewPickTool(int kind, const QCursor& cursor, CPreview* view,
                                                    CModeButton* button) {
    return kind == 4 ? MakePreviewGradationPickTool(cursor, view, button, this) : nullptr;
}
