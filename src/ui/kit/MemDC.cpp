#include "ui/kit/MemDC.h"

#include <QPaintDevice>
#include <QPixmap>

namespace {

bool IsPrinter(const QPainter* target) {
    return target && target->device() && target->device()->devType() == QInternal::Printer;
}

} // namespace

CMemDC::CMemDC(QPainter* target, const QRect& rect, bool copyBackground) {
    Build(target, rect, copyBackground);
}

CMemDC::CMemDC(QPainter* target) {
    if (IsPrinter(target)) {
        m_target = target;
        m_memoryMode = false;
        return;
    }
    QRect rect;
    if (target && target->isActive()) {
        if (target->hasClipping())
            rect = target->clipBoundingRect().toAlignedRect();
        else if (target->device())
            rect = target->transform().inverted().mapRect(QRect(0, 0, target->device()->width(),
                                                                target->device()->height()));
    }
    Build(target, rect, false);
}

void CMemDC::Build(QPainter* target, const QRect& rect, bool copyBackground) {
    m_target = target;
    m_rect = rect;
    m_memoryMode = !IsPrinter(target);
    if (!m_memoryMode)
        return;
    if (!target || !target->isActive()) {
        m_error = 1;
        return;
    }
    try {
        m_deviceRect = target->transform().mapRect(rect);
        const qreal ratio = target->device() ? target->device()->devicePixelRatioF() : 1.0;
        m_image = QImage(m_deviceRect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        if (m_deviceRect.isEmpty())
            return; // nothing to draw on, nothing to copy back
        if (m_image.isNull()) {
            m_error = 1;
            return;
        }
        m_image.setDevicePixelRatio(ratio);
        const QBrush background = target->background();
        m_image.fill(background.style() == Qt::NoBrush ? QColor(Qt::transparent) : background.color());
        if (copyBackground) {
            QPaintDevice* device = target->device();
            if (device && device->devType() == QInternal::Image) {
                const auto* source = static_cast<const QImage*>(device);
                QPainter copy(&m_image);
                copy.setCompositionMode(QPainter::CompositionMode_Source);
                copy.drawImage(QPoint(0, 0), *source, m_deviceRect);
            } else if (device && device->devType() == QInternal::Pixmap) {
                const auto* source = static_cast<const QPixmap*>(device);
                QPainter copy(&m_image);
                copy.setCompositionMode(QPainter::CompositionMode_Source);
                copy.drawPixmap(QPoint(0, 0), *source, m_deviceRect);
            }
        }
        m_painter.begin(&m_image);
        m_painter.setRenderHints(target->renderHints());
        m_painter.setPen(target->pen());
        m_painter.setBrush(target->brush());
        m_painter.setFont(target->font());
        m_painter.setBackground(target->background());
        m_painter.setBackgroundMode(target->backgroundMode());
        m_painter.setBrushOrigin(target->brushOrigin());
        m_painter.setLayoutDirection(target->layoutDirection());
        m_painter.setOpacity(target->opacity());
        QTransform transform = target->transform();
        transform *= QTransform::fromTranslate(-m_deviceRect.left(), -m_deviceRect.top());
        m_painter.setTransform(transform);
    } catch (...) {
        m_error = 1;
    }
}

QPainter* CMemDC::GetPainter() {
    if (!m_memoryMode)
        return m_target;
    return &m_painter;
}

CMemDC::~CMemDC() {
    if (!m_memoryMode)
        return; // the printer's painter stays with its owner
    if (m_painter.isActive())
        m_painter.end();
    if (m_error == 0 && m_target && m_target->isActive() && !m_deviceRect.isEmpty()) {
        m_target->save();
        m_target->resetTransform();
        m_target->setOpacity(1.0);
        m_target->setCompositionMode(QPainter::CompositionMode_SourceOver);
        m_target->drawImage(m_deviceRect.topLeft(), m_image);
        m_target->restore();
    }
}
