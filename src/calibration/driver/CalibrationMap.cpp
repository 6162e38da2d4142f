#include "calibration/driver/CalibrationMap.h"

#include <algorithm>
#include <limits>

CalibrationMap::CalibrationMap(int width, int height)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)) {
    const std::size_t cells = static_cast<std::size_t>(m_width) * m_height;
    m_grey.assign(cells, 0);
    m_bits.assign(cells, 0);
    m_values.assign(cells * 4, 0);
    for (auto& image : m_colour)
        image.assign(cells * 3, 0);
}

double CalibrationMap::KindValue(int x, int y, int kind) const {
    switch (kind) {
    case 1: return Value(x, y, 0);
    case 2: return (static_cast<double>(Value(x, y, 1)) + Value(x, y, 2)) / 2.0;
    case 3: return Value(x, y, 3);
    case 4: return Value(x, y, 1);
    case 5: return Value(x, y, 2);
    default: return 0.0;
    }
}

void RenderMap(CalibrationMap& map, int kind) {
    if (kind < 1 || kind > 5)
        return;
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
    for (int y = 1; y + 1 < map.m_height; ++y)
        for (int x = 1; x + 1 < map.m_width; ++x) {
            lo = std::min(lo, map.KindValue(x, y, kind));
            hi = std::max(hi, map.KindValue(x, y, kind));
        }
    for (int y = 0; y < map.m_height; ++y)
        for (int x = 0; x < map.m_width; ++x) {
            double grey = 128.0;
            if (hi > lo)
                grey = std::clamp((map.KindValue(x, y, kind) - lo) * 255.0 / (hi - lo), 0.0, 255.0);
            map.m_grey[map.Index(x, y)] = static_cast<std::uint8_t>(grey);
        }
}

void GetMapSize(const CalibrationMap& map, int* widthOut, int* heightOut) {
    *widthOut = map.Width();
    *heightOut = map.Height();
}

bool MarkCell(CalibrationMap& map, int image, int x, int y, std::uint8_t red, std::uint8_t green,
              std::uint8_t blue) {
    if (image < 0 || image >= CalibrationMap::kColourImages || x < 0 || y < 0 || x >= map.m_width ||
        y >= map.m_height)
        return false;
    std::uint8_t* cell = map.m_colour[static_cast<std::size_t>(image)].data() + map.Index(x, y) * 3;
    cell[0] = red;
    cell[1] = green;
    cell[2] = blue;
    return true;
}

double MapScore(const CalibrationMap& map, int kind) {
    double hi = 0.0;
    for (int y = 0; y < map.Height(); ++y)
        for (int x = 0; x < map.Width(); ++x)
            hi = std::max(hi, map.KindValue(x, y, kind));
    if (hi <= 0.0)
        return 0.0;
    double score = 0.0;
    for (int y = 0; y < map.Height(); ++y)
        for (int x = 0; x < map.Width(); ++x) {
            if (!map.Bit(x, y))
                continue;
            const int distance = std::min({x, y, map.Width() - 1 - x, map.Height() - 1 - y});
            const double weight = std::min(0.2 * distance, 1.0);
            score += weight * (hi - map.KindValue(x, y, kind)) / hi;
        }
    return score;
}
