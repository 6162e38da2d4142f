#include "ui/service/FocusMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QPainter>
#include <QPoint>

#include "camera/capture/Camera.h"

namespace {

const QColor kFocusMeterBack(70, 70, 70);
const QColor kFocusMeterBar(0, 195, 0);
const QColor kFocusMeterPeak(195, 0, 0);
constexpr int kFocusMeterInset = 2;
constexpr int kFocusMeterPeakWidth = 4;

} // namespace

CFocusMeter::CFocusMeter(QWidget* parent) : QPushButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CFocusMeter::SetValue(double value) {
    const float clamped = static_cast<float>(std::clamp(std::isnan(value) ? 0.0 : value, 0.0, 1.0));
    m_ring[static_cast<std::size_t>(m_nWritten % kRingSize)] = clamped;
    ++m_nWritten;
    m_nValid = std::min(m_nValid + 1, kRingSize);
    float peak = 0.0f;
    for (int i = 0; i < m_nValid; ++i)
        peak = std::max(peak, m_ring[static_cast<std::size_t>(i)]);
    const double epsilon = std::numeric_limits<double>::epsilon();
    if (std::fabs(double{clamped} - m_fValue) > epsilon || std::fabs(double{peak} - m_fPeak) > epsilon) {
        m_fValue = clamped;
        m_fPeak = peak;
        ++m_nRepaints;
        repaint();
    }
}

void CFocusMeter::SetFromFocusLevel(const QPoint& point, CCamera* camera) {
    if (camera != nullptr)
        SetValue(camera->GetLiveFocusValue(point.y(), point.x()));
}

void CFocusMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect().adjusted(kFocusMeterInset, kFocusMeterInset, -kFocusMeterInset, -kFocusMeterInset);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const int w = area.width() - 1;
    const int left = area.left();
    const int right = area.left() + area.width(); // exclusive
    painter.fillRect(area, kFocusMeterBack);
    const int barEnd = left + static_cast<int>(m_fValue * w);
    if (barEnd > left)
        painter.fillRect(QRect(left, area.top(), barEnd - left, area.height()), kFocusMeterBar);
    int marker = left + static_cast<int>(m_fPeak * w) - 2;
    marker = std::max(left + 1, std::min(marker, right - kFocusMeterPeakWidth));
    painter.fillRect(QRect(marker, area.top(), kFocusMeterPeakWidth, area.height()), kFocusMeterPeak);
}
