#include "ui/kit/ColorInfoView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include "ui/kit/MemDC.h"

namespace {

// The row's pens (RGB).
const QColor kInfoPens[16] = {
    QColor(75, 75, 75),  QColor(150, 150, 150), QColor(196, 0, 0),  QColor(0, 196, 0),
    QColor(0, 0, 196),   QColor(0, 196, 196),   QColor(196, 0, 196), QColor(196, 196, 0),
    QColor(98, 0, 0),    QColor(0, 98, 0),      QColor(0, 0, 98),   QColor(0, 98, 98),
    QColor(98, 0, 98),   QColor(98, 98, 0),     QColor(0, 0, 0),    QColor(50, 50, 50),
};
enum EInfoPen { eInfoDarkGrey = 0, eInfoLightGrey, eInfoRed, eInfoGreen, eInfoBlue, eInfoCyan, eInfoMagenta,
                eInfoYellow, eInfoDarkRed, eInfoDarkGreen, eInfoDarkBlue, eInfoDarkCyan, eInfoDarkMagenta,
                eInfoDarkYellow, eInfoBlack, eInfoVeryDarkGrey };

// A box as the system keeps rectangles: right and bottom exclusive.
struct SInfoBox {
    int l, t, r, b;
};

bool InfoIsRgbMode(int mode) {
    return mode == 0 || mode == 1;
}
bool InfoIsGreyMode(int mode) {
    return mode == 2 || mode == 3 || mode == 5;
}

// A polyline drawn the system's way: the last point of the line is not drawn.
void InfoPolyline(QPainter& painter, std::initializer_list<QPoint> points) {
    const QPoint* previous = nullptr;
    for (const QPoint& point : points) {
        if (previous) {
            const int dx = point.x() - previous->x();
            const int dy = point.y() - previous->y();
            const int steps = std::max(std::abs(dx), std::abs(dy));
            for (int i = 0; i < steps; ++i)
                painter.drawPoint(previous->x() + dx * i / steps, previous->y() + dy * i / steps);
        }
        previous = &point;
    }
}

void InfoBrackets(QPainter& painter, const SInfoBox& box, const QColor& bracket, const QColor& shade, int arm) {
    const int l = box.l, t = box.t, r = box.r, b = box.b, a = arm;
    painter.setPen(bracket);
    InfoPolyline(painter, {{l + a + 1, t + 1}, {l, t + 1}, {l, b - 1}, {l + a + 2, b - 1}});
    InfoPolyline(painter, {{r - a, t + 1}, {r, t + 1}, {r, b - 1}, {r - a - 1, b - 1}});
    painter.setPen(shade);
    InfoPolyline(painter, {{l + a + 1, t + 1}, {l + a + 1, t + 2}, {l + 1, t + 2}, {l + 1, b - 1}});
    InfoPolyline(painter, {{l, b}, {l + a + 1, b}, {l + a + 1, b - 1}});
    InfoPolyline(painter, {{r - a, t + 2}, {r, t + 2}});
    InfoPolyline(painter, {{r + 1, t + 1}, {r + 1, b}, {r - a - 1, b}});
}

void InfoText(QPainter& painter, const SInfoBox& box, const QString& text, Qt::Alignment align) {
    painter.setPen(Qt::black);
    painter.drawText(QRect(QPoint(box.l, box.t), QPoint(box.r - 1, box.b - 1)), align | Qt::TextSingleLine, text);
}

} // namespace

CColorInfoView::CColorInfoView(int pointNumber, QWidget* parent)
    : QWidget(parent), m_nPointNumber(static_cast<std::int16_t>(pointNumber)) {}

CColorInfoView::~CColorInfoView() {
    if (m_pOwner)
        m_pOwner->ForgetView(this);
}

bool CColorInfoView::SetValues(const CColorReading& reading, int colorMode) {
    m_Previous[0] = m_fValue;
    for (std::size_t c = 0; c < 4; ++c)
        m_Previous[c + 1] = m_Channels[c];
    m_fValue = reading.value;
    bool changed = static_cast<int>(std::fabs(m_fValue - m_Previous[0]) * 100.0f) >= 1;
    for (std::size_t c = 0; c < 4; ++c) {
        const float v = std::trunc(reading.channels[c]);
        const float limited = std::clamp(v, -32768.0f, 32767.0f);
        m_Channels[c] = static_cast<std::int16_t>(limited);
        if (static_cast<float>(m_Channels[c]) != m_Previous[c + 1])
            changed = true;
    }
    if (colorMode != m_nColorMode)
        changed = true;
    m_nColorMode = colorMode;
    return changed;
}

void CColorInfoView::GetValues(CColorReading& reading) const {
    reading.value = m_fValue;
    for (std::size_t c = 0; c < 4; ++c)
        reading.channels[c] = static_cast<float>(m_Channels[c]);
}

void CColorInfoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CMemDC memory(&painter, rect(), false);
    Draw(*memory.GetPainter(), rect());
}

void CColorInfoView::Draw(QPainter& painter, const QRect& client) {
    // 1. and 2.
    int left = client.left();
    int top = client.top() - 1;
    int right = client.left() + client.width();
    int bottom = client.top() + client.height() - 1;
    const QColor face = palette().color(QPalette::Button);
    painter.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), face);
    bottom -= 1;
    // 3.
    QFont numbers(QStringLiteral("Arial"));
    numbers.setPointSize(8);
    painter.setFont(numbers);
    const QFontMetrics metrics(numbers);
    QFont symbol(QStringLiteral("Symbol"));
    symbol.setPixelSize(16);
    symbol.setWeight(QFont::DemiBold);
    // 4.
    if (m_nPointNumber != 0) {
        const int w = metrics.horizontalAdvance(QStringLiteral("5"));
        const SInfoBox box{left, top + 4, left + w, bottom - 2};
        InfoText(painter, box, QString::number(m_nPointNumber - 1), Qt::AlignLeft | Qt::AlignVCenter);
        left = box.r + 4;
    }
    // 5.
    if (m_bShowSign) {
        painter.setFont(symbol);
        const QString sign(QChar(0x0192));
        const int measured = QFontMetrics(symbol).horizontalAdvance(sign);
        const int s = measured > 5 ? measured : 6;
        const SInfoBox box{left, top - 3, left + s + 4, bottom + 1};
        InfoText(painter, box, sign, Qt::AlignCenter);
        left += s + 4;
        painter.setFont(numbers);
    }
    // 6.
    std::array<int, 4> g{m_Gaps[0], m_Gaps[1], m_Gaps[2], m_Gaps[3]};
    const int L = left;
    const int W = right;
    const int m = metrics.horizontalAdvance(QStringLiteral("255")) + 2;
    const bool rgb = InfoIsRgbMode(m_nColorMode);
    int n = 0;
    int bw = 0;
    int G = 0;
    if (m_bShowValueBox) {
        n = 5;
        bw = (W - g[3] - g[2] - g[1] - g[0] - L - 4) / 5;
        G = g[0] + g[1] + g[2] + g[3];
        if (rgb) {
            n = 4;
            G = g[0] + g[1] + g[2];
        }
    } else {
        const int E = W - g[2] - g[1] - g[0] - L;
        n = 4;
        bw = (E - 4) / 4;
        G = g[0] + 2 * g[1];
        if (rgb) {
            n = 3;
            bw = (E - 20) / 4;
            G = g[0] + g[1];
        }
    }
    bw = static_cast<std::int16_t>(bw);
    if (bw < m)
        bw += 2;
    if (W - L < bw * n + G)
        g.fill((W - 5 * bw - L - 4) / 4);
    // 7.
    SInfoBox valueBox{};
    if (m_bShowValueBox)
        valueBox = {L, top, L + std::max(bw, metrics.horizontalAdvance(QStringLiteral("-16.9"))), bottom};
    else
        valueBox = {L - g[0], top, L - g[0], bottom};
    // 8.
    if (rgb)
        bw += 2;
    // 9.
    std::array<SInfoBox, 4> boxes{};
    int previousRight = valueBox.r;
    for (std::size_t k = 0; k < 4; ++k) {
        boxes[k] = {previousRight + g[k], top, previousRight + g[k] + bw, bottom};
        previousRight = boxes[k].r;
    }
    // 10. and 11.
    const bool cmyk = m_nColorMode == 4;
    const int arm = cmyk && m_bSoftProof ? 3 : 5;
    auto drawBox = [&](const SInfoBox& box, int channel, EInfoPen bracket, EInfoPen shade) {
        InfoBrackets(painter, box, kInfoPens[bracket], kInfoPens[shade], arm);
        if (channel >= 0 && m_Channels[static_cast<std::size_t>(channel)] < 0)
            return;
        const QString text = channel < 0 ? QString::asprintf("%.1f", static_cast<double>(m_fValue))
                                         : QString::number(m_Channels[static_cast<std::size_t>(channel)]);
        InfoText(painter, {box.l + 4, box.t + 3, box.r, box.b - 1}, text, Qt::AlignCenter);
    };
    if (m_bShowValueBox)
        drawBox(valueBox, -1, eInfoLightGrey, eInfoDarkGrey);
    SInfoBox last = valueBox;
    if (rgb) {
        drawBox(boxes[0], 0, eInfoRed, eInfoDarkRed);
        drawBox(boxes[1], 1, eInfoGreen, eInfoDarkGreen);
        drawBox(boxes[2], 2, eInfoBlue, eInfoDarkBlue);
        const SInfoBox& fourth = boxes[3];
        painter.fillRect(QRect(QPoint(fourth.l - 1, fourth.t - 1), QPoint(fourth.r, fourth.b)), face);
        last = boxes[2];
    } else if (cmyk) {
        drawBox(boxes[0], 0, eInfoCyan, eInfoDarkCyan);
        drawBox(boxes[1], 1, eInfoMagenta, eInfoDarkMagenta);
        drawBox(boxes[2], 2, eInfoYellow, eInfoDarkYellow);
        drawBox(boxes[3], 3, eInfoVeryDarkGrey, eInfoBlack);
        last = boxes[3];
    } else if (InfoIsGreyMode(m_nColorMode)) {
        SInfoBox fourth = boxes[3];
        if (m_bSoftProof) {
            fourth.l -= 3;
            fourth.r -= 3;
        }
        drawBox(fourth, 3, eInfoLightGrey, eInfoBlack);
        last = fourth;
    }
    // 12.
    if (m_bSoftProof) {
        const int d = cmyk ? 15 : 20;
        SInfoBox mark{last.l + d + 3 + 3, last.t + 3 - 1, last.r + d - 1 + 3, last.b - 1 - 1};
        QFont markFont(QStringLiteral("Arial"));
        markFont.setPixelSize(16);
        markFont.setWeight(QFont::DemiBold);
        painter.setFont(markFont);
        InfoText(painter, mark, QStringLiteral("s"), Qt::AlignCenter);
        painter.setFont(numbers);
    }
}
