#include "ui/frame/TargetBorder.h"

#include <QPainter>
#include <QPen>
#include <QPolygon>

namespace {

bool gBorderPainted = false;
// Set while a redraw paints the border: a target that asks for the border again from the
// paint this causes (its own paint handler) is not answered by another paint.
bool gRedrawing = false;

} // namespace

CTargetBorder::CTargetBorder(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

bool CTargetBorder::IsBorderPainted() {
    return gBorderPainted;
}

void CTargetBorder::PaintFrame(QPainter& painter) const {
    gBorderPainted = true;
    const QRect inner = rect().adjusted(m_nWidth, m_nWidth, -m_nWidth, -m_nWidth);
    QPen pen(m_bErasing ? palette().color(QPalette::Button) : QColor(Qt::black));
    pen.setWidth(m_nWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Top left, top right, bottom right, bottom left, and up to the pixel below the start.
    const QPolygon outline({inner.topLeft(), inner.topRight(), inner.bottomRight(), inner.bottomLeft(),
                            QPoint(inner.left(), inner.top() + 1)});
    painter.drawPolyline(outline);
}

void CTargetBorder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintFrame(painter);
}

void CTargetBorder::Redraw(QPainter* painter) {
    if (gRedrawing)
        return;
    // Asked from the target's own paint: the window paints the border over the target in that
    // same pass. A repaint from inside a paint is refused and breaks the paint under way.
    if (QWidget* target = m_pTarget.data(); target != nullptr && target->testAttribute(Qt::WA_WState_InPaintEvent))
        return;
    gRedrawing = true;
    gBorderPainted = false;
    repaint();
    gRedrawing = false;
    if (!gBorderPainted && painter)
        PaintFrame(*painter);
    gBorderPainted = false;
}

void CTargetBorder::DrawBorder(QPainter* painter) {
    // The frame lies on the target's outermost pixels: the border window has to be over its
    // target, or the target (made after it, so above it) hides every pixel of the frame.
    raise();
    if (m_bErasing || isVisible())
        Redraw(painter);
    else
        show();
}

void CTargetBorder::HideBorder(QPainter* painter) {
    m_bErasing = true;
    DrawBorder(painter);
}

void CTargetBorder::ShowBorder(QPainter* painter, bool reposition) {
    m_bErasing = false;
    if (reposition)
        UpdatePosition(painter);
    DrawBorder(painter);
}

bool CTargetBorder::UpdatePosition(QPainter* painter) {
    QWidget* target = m_pTarget.data();
    if (!target || !target->parentWidget())
        return false;
    const QRect wanted = target->geometry().adjusted(-m_nWidth, -m_nWidth, m_nWidth, m_nWidth);
    if (parentWidget() == target->parentWidget() && geometry() == wanted)
        return false;
    const bool wasVisible = isVisible();
    const bool wasErasing = m_bErasing;
    if (wasVisible)
        HideBorder(painter);
    if (parentWidget() != target->parentWidget())
        setParent(target->parentWidget());
    setGeometry(wanted);
    if (wasVisible) {
        m_bErasing = wasErasing;
        show();
        raise();
    }
    return true;
}
