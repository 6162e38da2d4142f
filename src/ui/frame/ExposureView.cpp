#include "ui/frame/ExposureView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPen>

#include "ui/frame/PreviewLinks.h"
#include "ui/kit/MemDC.h"

namespace {

// Colours as 0x00BBGGRR.
constexpr unsigned kExposureGrey = 0x646464;
constexpr unsigned kExposureLightGreen = 0x9CFA9C;
constexpr unsigned kExposureGreen = 0x00C300;
constexpr unsigned kExposureRed = 0x0000C3;
constexpr unsigned kExposureYellow = 0x05E1FA;
constexpr unsigned kExposureWhite = 0xFFFFFF;

QColor ExposureColor(unsigned colorRef) {
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

// One vertical line per pixel, each channel A + (B - A) * i / n in integers.
void ExposureGradient(QPainter& painter, int left, int right, int top, int bottom, unsigned from, unsigned to) {
    const int n = right - left;
    for (int i = 0; i < n; ++i) {
        int channels[3];
        for (int c = 0; c < 3; ++c) {
            const int a = static_cast<int>((from >> (8 * c)) & 0xFF);
            const int b = static_cast<int>((to >> (8 * c)) & 0xFF);
            channels[c] = a + (b - a) * i / n;
        }
        painter.fillRect(left + i, top, 1, bottom - top, QColor(channels[0], channels[1], channels[2]));
    }
}

} // namespace

int ComputeExposureLevel(double clipped, int highlight) {
    if (clipped > 0.0) {
        const int level = static_cast<int>(std::lround(20.0 * std::pow(clipped, 1.0 / 7.0))) + 80;
        if (level > 90)
            return level;
    }
    const int h = std::clamp(highlight, 0, 255);
    return ((h * 100) / 255) * 90 / 100;
}

const char* ExposureHintEnglish(int level) {
    if (level < 75)
        return "Increase exposure level";
    if (level > 90)
        return "Decrease exposure level";
    return "";
}

unsigned ExposureHintString(int level) {
    return level < 75 ? 41657u : level > 90 ? 41658u : 0u;
}

CExposureView::CExposureView(QWidget* parent) : QWidget(parent) {}

void CExposureView::SetLevel(int level) {
    const auto value = static_cast<std::uint16_t>(std::clamp(level, 0, 0xFFFF));
    if (value == m_nLevel)
        return;
    m_nLevel = value;
    update();
}

void CExposureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CMemDC memory(&painter, rect(), false);
    DrawItem(*memory.GetPainter(), rect());
}

void CExposureView::DrawItem(QPainter& painter, const QRect& client) {
    // R: the client rectangle shrunk by 2 (right and bottom exclusive, as the system's).
    const int left = client.left() + 2;
    const int top = client.top() + 2;
    const int right = client.left() + client.width() - 2;
    const int bottom = client.top() + client.height() - 2;
    const float u = static_cast<float>(right - left) / 100.0f;
    const int x10 = left + static_cast<int>(10.0f * u);
    const int x60 = left + static_cast<int>(60.0f * u);
    const int x80 = left + static_cast<int>(80.0f * u);
    const int x90 = left + static_cast<int>(90.0f * u);
    painter.fillRect(left, top, x10 - left, bottom - top, ExposureColor(kExposureGrey));
    ExposureGradient(painter, x10, x60, top, bottom, kExposureGrey, kExposureLightGreen);
    ExposureGradient(painter, x60, x80, top, bottom, kExposureLightGreen, kExposureGreen);
    painter.fillRect(x80, top, x90 - x80, bottom - top, ExposureColor(kExposureGreen));
    painter.fillRect(x90, top, right - x90, bottom - top, ExposureColor(kExposureRed));

    DrawTicks(painter, client);

    if (m_nLevel == 0)
        return;
    const int level = m_nLevel;
    const unsigned color = (level < 75 || level > 90) ? kExposureYellow : kExposureWhite;
    int x = left + static_cast<int>(static_cast<float>(level) * u);
    x = std::min(std::max(x, left + 1), right - 2);
    painter.fillRect(x, top, 2, bottom - top, ExposureColor(color));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(x - 1, top + 1, x - 1, bottom - 2);
    painter.drawLine(x + 2, top + 1, x + 2, bottom - 2);
}

void CExposureView::DrawTicks(QPainter& painter, const QRect& client) {
    IPreviewWindowLink* preview = m_pView ? m_pView->GetPreviewWindow() : nullptr;
    if (!preview || !preview->HasCurrentDevice() || preview->GetCurrentDeviceType() != 1 || !preview->HasStopsCamera())
        return;
    // R1: the client rectangle shrunk by 1.
    const int left = client.left() + 1;
    const int top = client.top() + 1;
    const int right = client.left() + client.width() - 1;
    const int bottom = client.top() + client.height() - 1;
    painter.setPen(QPen(Qt::black, 1));
    for (int k = -7; k <= 0; ++k) {
        const double v = preview->StopsToLevel(static_cast<double>(k));
        const int p = static_cast<int>(v * 90.0);
        const int x = (right - left) * p / 100 + left - 1;
        // Lines end before their end point, as the system draws them.
        painter.drawLine(x, top + 1, x, top + 2);
        painter.drawLine(x, bottom - 3, x, bottom - 2);
    }
}
