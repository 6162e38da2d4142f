#include "pipeline/LiveVideoOverlays.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pipeline/LiveVideoProcessor.h"

namespace {

const LiveVideoSurface* DrawableSurface(const LiveVideoSurfaceSet& set, int surface) {
    if (surface < 0 || surface > 1)
        return nullptr;
    const LiveVideoSurface& s = set[static_cast<std::size_t>(surface)];
    return s.pixels != nullptr ? &s : nullptr;
}

void Put(const LiveVideoSurface& s, std::uint32_t x, std::uint32_t y, std::uint32_t colour) {
    std::memcpy(s.pixels + std::ptrdiff_t(s.stride) * y + 4 * std::size_t(x), &colour, 4);
}

std::uint16_t Little16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

} // namespace

void SetDrawingSurface(LiveVideoSurfaceSet& set, std::uint8_t* pixels, int surface, std::uint32_t width,
                       std::uint32_t height, std::int32_t stride) {
    if (surface < 0 || surface > 1)
        return;
    set[static_cast<std::size_t>(surface)] = {pixels, width, height, stride};
}

void PutDot(std::uint32_t colour, int x, const LiveVideoSurfaceSet& set, int surface, int y) {
    const LiveVideoSurface* s = DrawableSurface(set, surface);
    if (s == nullptr || x < 0 || y < 0 || std::uint32_t(x) >= s->width || std::uint32_t(y) >= s->height)
        return;
    const std::uint32_t ux = std::uint32_t(x), uy = std::uint32_t(y);
    Put(*s, ux, uy, colour);
    if (ux < s->width - 1)
        Put(*s, ux + 1, uy, colour);
    if (uy < s->height - 1) {
        Put(*s, ux, uy + 1, colour);
        if (ux < s->width - 1)
            Put(*s, ux + 1, uy + 1, colour);
    }
}

void DrawCircle(int radius, const LiveVideoSurfaceSet& set, std::uint32_t colour, int surface, int cx, int cy) {
    const std::int64_t r2 = std::int64_t(radius) * radius;
    int j = radius;
    std::int64_t f = r2;
    for (int i = 0; i <= j; ++i) {
        int g = j;
        if (r2 < f + std::int64_t(i) * i) {
            g = j - 1;
            f = std::int64_t(g) * g;
        }
        PutDot(colour, cx + i, set, surface, cy + g);
        PutDot(colour, cx + g, set, surface, cy + i);
        PutDot(colour, cx + i, set, surface, cy - g);
        PutDot(colour, cx - g, set, surface, cy + i);
        if (i > 0 && i < g) {
            PutDot(colour, cx - i, set, surface, cy + g);
            PutDot(colour, cx + g, set, surface, cy - i);
            PutDot(colour, cx - i, set, surface, cy - g);
            PutDot(colour, cx - g, set, surface, cy - i);
        }
        j = g;
    }
}

void DrawLine(std::uint32_t colour, int y0, const LiveVideoSurfaceSet& set, int surface, int x0, int y1, int x1,
              bool thick) {
    const LiveVideoSurface* s = DrawableSurface(set, surface);
    if (s == nullptr)
        return;
    const std::int64_t width = s->width, height = s->height;
    if (x0 == x1) {
        if (x0 < 0 || x0 >= width)
            return;
        const std::int64_t from = std::max<std::int64_t>(0, std::min(y0, y1));
        const std::int64_t to = std::min<std::int64_t>(height - 1, std::max(y0, y1));
        for (std::int64_t y = from; y <= to; ++y) {
            Put(*s, std::uint32_t(x0), std::uint32_t(y), colour);
            if (thick && x0 + 1 < width)
                Put(*s, std::uint32_t(x0 + 1), std::uint32_t(y), colour);
        }
    } else if (y0 == y1) {
        if (y0 < 0 || y0 >= height)
            return;
        const std::int64_t from = std::max<std::int64_t>(0, std::min(x0, x1));
        const std::int64_t to = std::min<std::int64_t>(width - 1, std::max(x0, x1));
        for (std::int64_t x = from; x <= to; ++x) {
            Put(*s, std::uint32_t(x), std::uint32_t(y0), colour);
            if (thick && y0 + 1 < height)
                Put(*s, std::uint32_t(x), std::uint32_t(y0 + 1), colour);
        }
    }
}

bool QueryFocusLevel(double& level, double& second, bool /*flag*/) {
    level = std::min(1.0, std::log10(1.0) / std::log10(100.0));
    second = 0.0;
    return false;
}

void SetDefectiveColumnsFromLine(CLiveVideoProcessor& processor, const std::uint16_t* line, std::uint32_t count) {
    std::vector<std::uint8_t> map((std::size_t(count) + 7) / 8, 0);
    for (std::uint32_t c = 0; line != nullptr && c < count; ++c)
        if (line[c] < 4096)
            map[c / 8] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
    processor.SetDefectiveColumnMap(std::move(map));
}

bool SetDefectiveColumnsFromGainBlock(const LiveVideoCalibration& calibration, CLiveVideoProcessor& processor) {
    const std::uint8_t* block = calibration.gainBlock;
    if (block == nullptr || calibration.gainBlockSize < 60 || std::memcmp(block, "GAIN", 4) != 0 ||
        Little16(block + 32) < 6)
        return false;
    const std::uint32_t columns = Little16(block + 44);
    std::vector<std::uint8_t> map((std::size_t(columns) + 7) / 8, 0);
    for (std::size_t i = 0; calibration.columnEntries != nullptr && i < calibration.columnEntryCount; ++i) {
        const std::uint8_t* entry = calibration.columnEntries + 8 * i;
        const std::uint16_t column = Little16(entry);
        const std::uint16_t type = Little16(entry + 2);
        const bool marks = type == 1 || type == 2 || type == 3 || type == 5 || type == 7;
        if (marks && column < columns)
            map[column / 8] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
    }
    processor.SetDefectiveColumnMap(std::move(map));
    processor.SetMapColumnOffset(int(Little16(block + 58)) - int(Little16(block + 48)) + 12);
    return true;
}
