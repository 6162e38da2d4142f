// The input side of a detail view: the colour under a point, sampled from the region the
// view rendered.
#include <algorithm>
#include <vector>

#include "core/Stream.h"
#include "pipeline/ImageDescription.h"
#include "ui/preview/DetailView.h"

std::array<std::uint16_t, 3> TDetailView::SampleColor(QPoint point, bool convert) {
    (void)convert;
    std::array<std::uint16_t, 3> colour{0, 0, 0};
    if (m_pImage == nullptr || m_pScaledBuffer == nullptr || IsClosing() || m_nRenderWidth < 1 ||
        m_nRenderHeight < 1)
        return colour;
    // A negative picker size samples one pixel.
    const int radius = std::max(GetHost()->GetPickerSize(), 0);
    const int zoom = std::max(GetZoom(), 1);
    CImageDescription* description = GetImageDescription();
    const int rotation = description != nullptr ? description->m_rotation : 0;
    const bool quarter = rotation == 90 || rotation == 270;
    const int width = quarter ? m_nRenderHeight : m_nRenderWidth;
    const int height = quarter ? m_nRenderWidth : m_nRenderHeight;
    const CRect inner = GetInnerRect();
    int x = ((inner.Width() * zoom / 100 - width) / 2 + point.x() - 2) * 100 / zoom;
    int y = ((inner.Height() * zoom / 100 - height) / 2 + point.y() - 2) * 100 / zoom;
    // The nearest full square inside the render; a render smaller than the square is used
    // whole (the square is clipped to it below).
    const auto keepInside = [radius](int value, int size) {
        const int low = radius;
        const int high = size - radius - 1;
        return low <= high ? std::clamp(value, low, high) : size / 2;
    };
    x = keepInside(x, width);
    y = keepInside(y, height);
    int bx = x, by = y;
    switch (rotation) {
    case 90: bx = y, by = width - x; break;
    case 180: bx = width - x, by = height - y; break;
    case 270: bx = height - y, by = x; break;
    default: break;
    }
    if (description != nullptr && description->m_mirror)
        bx = (quarter ? height : width) - bx;
    bx = std::clamp(bx, 0, m_nRenderWidth - 1);
    by = std::clamp(by, 0, m_nRenderHeight - 1);
    const int left = std::max(bx - radius, 0);
    const int right = std::min(bx + radius, m_nRenderWidth - 1);
    const int top = std::max(by - radius, 0);
    const int bottom = std::min(by + radius, m_nRenderHeight - 1);
    const int span = right - left + 1;
    std::vector<std::uint16_t> row(static_cast<std::size_t>(span) * 3);
    std::uint64_t sums[3] = {0, 0, 0};
    for (int line = top; line <= bottom; ++line) {
        m_pScaledBuffer->Seek((line * m_nRenderWidth + left) * 6);
        ReadShortArray(m_pScaledBuffer, reinterpret_cast<std::int16_t*>(row.data()), static_cast<unsigned>(row.size()));
        for (int i = 0; i < span; ++i)
            for (int c = 0; c < 3; ++c)
                sums[c] += row[static_cast<std::size_t>(i) * 3 + c];
    }
    const std::uint64_t count = static_cast<std::uint64_t>(span) * static_cast<std::uint64_t>(bottom - top + 1);
    for (int c = 0; c < 3; ++c)
        colour[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(sums[c] / count);
    return colour;
}
