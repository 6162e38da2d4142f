#include "ui/service/MonitorView.h"

#include <algorithm>
#include <exception>
#include <new>

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QString>

#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "scanner/ScanLineAnalyzer.h"
#include "scanner/ScannerSCSI.h"
#include "ui/service/MonitorViewMath.h"

namespace {

// The source named in the failure texts of the view's set-up.
constexpr const char* kMonitorViewSourceFile = "..\\Source\\CMonitorView";

} // namespace

CMonitorView::CMonitorView(const std::uint16_t* samples, IMonitorViewOwner* owner, QWidget* parent)
    : QWidget(parent), m_owner(owner), m_samples(samples) {
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    m_hScroll = new QScrollBar(Qt::Horizontal, this);
    m_hScroll->setCursor(Qt::ArrowCursor);
    m_hScroll->hide();
    QObject::connect(m_hScroll, &QScrollBar::valueChanged, this, [this](int value) {
        m_scroll = value;
        UpdateReadout();
        update();
    });
    try {
        for (auto& buffer : m_points)
            buffer.reserve(kPointsPerBuffer);
        m_buffersReady = true;
    } catch (...) {
        ReportCurrentException(kMonitorViewSourceFile, __LINE__);
    }
    if (!m_buffersReady) {
        // Dot mode only: all four buffers or none.
        for (auto& buffer : m_points)
            std::vector<QPointF>().swap(buffer);
    }
}

CMonitorView::~CMonitorView() = default;

void CMonitorView::SetPixelStep(std::int16_t step) {
    if (step != m_step) {
        m_step = step;
        m_marker = -1;
    }
}

void CMonitorView::SetScrollPosition(int position) {
    m_scroll = std::max(position, 0);
    if (m_hScroll->maximum() > 0) {
        const QSignalBlocker block(m_hScroll);
        m_hScroll->setValue(m_scroll);
    }
}

void CMonitorView::SetScrollSize(int width) {
    m_scrollWidth = std::max(width, 0);
    UpdateScrollBar();
}

void CMonitorView::UpdateScrollBar() {
    const int hidden = std::max(m_scrollWidth - width(), 0);
    m_hScroll->setRange(0, hidden);
    m_hScroll->setPageStep(std::max(width(), 1));
    m_hScroll->setSingleStep(16);
    m_hScroll->setVisible(hidden > 0);
    const int barHeight = m_hScroll->sizeHint().height();
    m_hScroll->setGeometry(0, height() - barHeight, width(), barHeight);
    // A scroll size that shrank brings the position back within it.
    if (m_scroll > hidden)
        m_hScroll->setValue(hidden);
    if (hidden == 0)
        m_scroll = 0;
}

int CMonitorView::DrawHeight() const {
    return !m_hScroll->isHidden() ? std::max(height() - m_hScroll->height(), 1) : height();
}

void CMonitorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateScrollBar();
}

void CMonitorView::SetShading(bool on) {
    if (on != m_shading) {
        m_shading = on;
        update();
    }
}

void CMonitorView::SetCurves(bool on) {
    if (on != m_curves) {
        m_curves = on;
        update();
    }
}

void CMonitorView::SetChannel(int channel) {
    const auto wanted = static_cast<std::uint8_t>(channel & 3);
    if (wanted != m_channel) {
        m_channel = wanted;
        update();
    }
}

void CMonitorView::SetGridCount(int count) {
    const int wanted = std::clamp(count, 1, kMonitorMaxSegments);
    if (wanted != m_grid) {
        m_grid = wanted;
        update();
    }
}

void CMonitorView::ClearMarker() {
    m_marker = -1;
    UpdateReadout();
}

void CMonitorView::ApplySegmentValues(const std::int32_t* values, int count) {
    count = std::clamp(count, 0, kMonitorMaxSegments);
    std::int32_t maximum = 0;
    for (int i = 0; i < count; ++i) {
        m_segments[static_cast<std::size_t>(i)] = values[i];
        maximum = std::max(maximum, values[i]);
    }
    const bool fixed = m_owner != nullptr && m_owner->IsFixedScaleChecked();
    m_scale = ChooseMonitorShadingScale(maximum, m_scale, fixed);
    ScaleMonitorSegments(m_segments.data(), count, m_scale);
    if (m_owner != nullptr)
        m_owner->ShowShadingScale(m_scale);
}

void CMonitorView::ComputeSegments() {
    CScannerSCSI* scanner = m_owner != nullptr ? m_owner->GetMonitorScanner() : nullptr;
    std::array<std::int32_t, 40> values{};
    const CScanLineAnalyzer analyzer(m_samples, m_pixels, scanner);
    for (int i = 0; i < m_grid; ++i)
        values[static_cast<std::size_t>(i)] = analyzer.GetSharpness(m_grid, i, m_channel);
    ApplySegmentValues(values.data(), m_grid);
}

double CMonitorView::ShadingPoint(std::uint32_t index) const {
    return MonitorShadingAt(m_segments.data(), m_grid, m_pixels, index) * 16380.0 / kMonitorShadingFull;
}

void CMonitorView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    CScannerSCSI* scanner = m_owner != nullptr ? m_owner->GetMonitorScanner() : nullptr;
    const bool noDevice = scanner != nullptr && scanner->GetInterface() == nullptr;
    const QColor background = noDevice ? QColor(0x7F, 0x7F, 0x7F) : QColor(Qt::white);
    const QRect area = event->rect();
    painter.fillRect(area, background);
    if (m_shading)
        ComputeSegments();
    const bool overview = m_owner != nullptr && m_owner->IsOverviewChecked();
    const int top = 0;
    const int bottom = DrawHeight();
    const auto yOf = [&](double v) { return bottom - v * (bottom - top - 2) / 16384.0 - 1; };
    m_curvesPossible = m_buffersReady && area.width() <= kMonitorMaxColumns;
    const bool curves = m_curvesPossible && m_curves;
    for (auto& buffer : m_points)
        buffer.clear();
    int over = 0;
    if (m_samples != nullptr && m_pixels > 0) {
        for (int column = area.left(); column <= area.right(); ++column) {
            const std::uint32_t x = overview ? static_cast<std::uint32_t>(column)
                                             : static_cast<std::uint32_t>(column + m_scroll);
            const std::uint32_t index = MonitorSampleIndex(m_pixels, x, overview);
            if (index >= m_pixels || (overview && x > static_cast<std::uint32_t>(kMonitorOverviewColumns)))
                break;
            if (static_cast<std::int32_t>(x) == m_marker) {
                painter.setPen(QColor(0x73, 0x73, 0x73));
                painter.drawLine(column, top, column, bottom);
            }
            over += MonitorOverCount(m_samples, index);
            const std::uint16_t* pixel = m_samples + 3 * static_cast<std::size_t>(index);
            const QColor colours[3] = {QColor(0xFF, 0, 0), QColor(0, 0xFF, 0), QColor(0, 0, 0xFF)};
            for (int c = 0; c < 3; ++c) {
                const double y = yOf(pixel[c]);
                if (curves && m_points[static_cast<std::size_t>(c)].size() < kPointsPerBuffer) {
                    m_points[static_cast<std::size_t>(c)].emplace_back(column + 1, y);
                } else if (!curves) {
                    painter.setPen(colours[c]);
                    painter.drawPoint(QPointF(column + 1, y));
                }
            }
            if (m_shading && m_buffersReady && m_points[3].size() < kPointsPerBuffer)
                m_points[3].emplace_back(column + 1, yOf(ShadingPoint(index)));
        }
    }
    if (m_shading && m_points[3].size() > 1) {
        painter.setPen(QPen(palette().color(QPalette::Dark), 2));
        painter.drawPolyline(m_points[3].data(), static_cast<int>(m_points[3].size()));
    }
    if (curves) {
        const QColor colours[3] = {QColor(0xFF, 0, 0), QColor(0, 0xFF, 0), QColor(0, 0, 0xFF)};
        for (int c = 0; c < 3; ++c) {
            painter.setPen(colours[c]);
            const auto& points = m_points[static_cast<std::size_t>(c)];
            if (points.size() > 1)
                painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        }
    }
    if (m_owner != nullptr) {
        if (m_shading)
            m_owner->ShowShadingScale(m_scale);
        if (m_samples != nullptr && m_pixels > 0) {
            // The range of the whole visible line, not only of the columns this paint drew.
            const int lead = 24 / std::max<int>(m_step, 1);
            const int firstShown = overview ? 0 : m_scroll;
            const int lastShown = overview ? static_cast<int>(m_pixels) - 1 : m_scroll + kMonitorOverviewColumns;
            m_owner->ShowSampleRange(firstShown - lead, lastShown - lead);
        }
        m_owner->ShowOverExposureIcon(over >= kMonitorWarningSamples);
    }
    if (noDevice) {
        const QString text = QStringLiteral("No scanner found!");
        const QRect box = painter.fontMetrics().boundingRect(text).adjusted(-4, -2, 4, 2);
        QRect centred = box;
        centred.moveCenter(rect().center());
        painter.fillRect(centred, Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(centred, Qt::AlignCenter, text);
    }
    UpdateReadout();
}

void CMonitorView::UpdateReadout() {
    if (m_owner == nullptr)
        return;
    if (m_samples == nullptr || m_marker < 0 || m_pixels == 0) {
        m_owner->SetColorReadout(-1, -1, -1);
        m_owner->SetReadoutText(QString());
        return;
    }
    const bool overview = m_owner->IsOverviewChecked();
    const std::uint32_t b =
        std::min(MonitorSampleIndex(m_pixels, static_cast<std::uint32_t>(m_marker), overview), m_pixels - 1);
    if (m_shading && !IsKeyHeld(eHeldKeyCtrl) && m_scale > 0) {
        const std::uint32_t r1 = std::min(overview ? (m_pixels - 1) * 90 / kMonitorOverviewColumns
                                                   : static_cast<std::uint32_t>(m_scroll + 90),
                                          m_pixels - 1);
        const std::uint32_t r2 = std::min(overview ? (m_pixels - 1) * 575 / kMonitorOverviewColumns
                                                   : static_cast<std::uint32_t>(m_scroll + 575),
                                          m_pixels - 1);
        const auto percent = [&](std::uint32_t p) {
            return static_cast<int>(MonitorShadingAt(m_segments.data(), m_grid, m_pixels, p) * 100.0 /
                                    (static_cast<double>(m_scale) * 256.0));
        };
        m_owner->SetColorReadout(percent(r1), percent(b), percent(r2));
    } else {
        const std::uint16_t* pixel = m_samples + 3 * static_cast<std::size_t>(b);
        m_owner->SetColorReadout(pixel[0], pixel[1], pixel[2]);
    }
    m_owner->SetReadoutText(QString::number(static_cast<int>(b) - 24 / std::max<int>(m_step, 1)) + QLatin1Char(':'));
}

void CMonitorView::OnMouseMove(int x) {
    if (IsKeyHeld(eHeldKeyAlt) || m_pixels == 0)
        return;
    const std::int32_t marker = std::min<std::int32_t>(x + m_scroll, static_cast<std::int32_t>(m_pixels) - 1);
    if (marker != m_marker) {
        m_marker = marker;
        UpdateReadout();
        update();
    }
}

void CMonitorView::mouseMoveEvent(QMouseEvent* event) {
    OnMouseMove(static_cast<int>(event->position().x()));
    QWidget::mouseMoveEvent(event);
}
