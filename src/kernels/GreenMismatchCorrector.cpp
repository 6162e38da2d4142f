#include "kernels/GreenMismatchCorrector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/PathHelpers.h"
#include "platform/StringConversions.h"
#include "kernels/GenImage.h"

namespace {

constexpr std::uint16_t kClipped = 0xFFFF;
constexpr int kBrightColour = 55000;
constexpr float kHighlightFactor = 1.0f / 10535.0f; // 9.4921692e-05
constexpr float kCellLow = 0.8333333f, kCellHigh = 1.2f;
// Largest map accepted from a file: far beyond any sensor at 256 pixels per cell.
constexpr std::int64_t kMaxMapCells = 1 << 20;
constexpr std::size_t kMaxMapText = 64u << 20;

inline bool IsColour(int siteClass) {
    return siteClass == 0 || siteClass == 3;
}

inline std::uint16_t StoreSample(double p) {
    if (p > 65535.0)
        return 65535;
    if (p < 0.0)
        return 0;
    return std::uint16_t(p);
}

// (x - y) / m, or 0 when m is 0 (two black samples have no gradient).
inline float Relative(float x, float y, float m) {
    return m > 0.0f ? (x - y) / m : 0.0f;
}

} // namespace

GreenMismatchCorrector::GreenMismatchCorrector(std::uint16_t* samples, int left, int top, int right, int bottom,
                                               int rowStride)
    : m_mosaic(std::make_unique<CMosaicImage>(samples, right - left, bottom - top, (left & 1) | ((top & 1) << 1))) {
    if (rowStride > m_mosaic->m_Width)
        m_mosaic->m_RowBytes = rowStride * static_cast<std::int32_t>(sizeof(std::uint16_t));
}

GreenMismatchCorrector::GreenMismatchCorrector(std::unique_ptr<CMosaicImage> mosaic)
    : m_mosaic(std::move(mosaic)) {}

GreenMismatchCorrector::~GreenMismatchCorrector() = default;

std::string GreenMismatchCorrector::PathOf(const std::string& name) const {
    char file[512];
    std::snprintf(file, sizeof file, "%s.txt", name.c_str());
    if (m_folder.empty())
        return file;
    return m_folder + "/" + file;
}

int GreenMismatchCorrector::Run(int mode) {
    switch (mode) {
    case 76:
        return 0;
    case 77:
        FixHighlightGreens();
        FilterGreensSpatially();
        return 0;
    case 78:
        BuildGreenMismatchMap();
        if (WriteGreenMismatchMap("GGMap") != 0)
            return -1;
        ApplyGreenMismatchMap();
        return 0;
    case 79:
        if (ReadGreenMismatchMap() != 0)
            return -1;
        ApplyGreenMismatchMap();
        return WriteGreenMismatchMap("GGMapCompare");
    default:
        FixHighlightGreens();
        return 0;
    }
}

void GreenMismatchCorrector::FixHighlightGreens() {
    CMosaicImage& m = *m_mosaic;
    const int w = m.m_Width, h = m.m_Height;
    const std::size_t st = std::size_t(m.m_RowBytes) / sizeof(std::uint16_t);
    if (w < 2 || h < 2)
        return;
    std::uint16_t* s = m.Samples();
    for (int r = 0; r < h; ++r) {
        const int up = r == 0 ? 1 : r - 1;
        const int down = r == h - 1 ? h - 2 : r + 1;
        std::uint16_t* row = s + std::size_t(r) * st;
        const std::uint16_t* above = s + std::size_t(up) * st;
        const std::uint16_t* below = s + std::size_t(down) * st;
        bool flag = false;
        float a = 0.0f;
        for (int c = 0; c < w; ++c) {
            const int k = m.SiteClass(r, c);
            if (IsColour(k)) {
                flag = row[c] > kBrightColour;
                if (flag)
                    a = float(row[c] - kBrightColour) * kHighlightFactor;
                continue;
            }
            const std::uint16_t sample = row[c];
            if (!flag || sample == kClipped)
                continue;
            const int cl = c == 0 ? c + 1 : c - 1;
            const int cr = c == w - 1 ? c - 1 : c + 1;
            const float n[4] = {float(above[cl]), float(above[cr]), float(below[cl]), float(below[cr])};
            const float i = sample;
            const float j = (n[0] + n[1] + n[2] + n[3]) * 0.25f;
            const float kDev = std::fabs(i - j);
            float sum = 0.0f;
            int used = 0;
            for (float v : n)
                if (std::fabs(j - v) < kDev) {
                    sum += v;
                    ++used;
                }
            const float mean = used ? sum / used : i;
            row[c] = StoreSample(i * (1.0f - a) + a * mean);
        }
    }
}

void GreenMismatchCorrector::FilterGreensSpatially() {
    CMosaicImage& m = *m_mosaic;
    const int w = m.m_Width, h = m.m_Height;
    const std::size_t st = std::size_t(m.m_RowBytes) / sizeof(std::uint16_t);
    if (w < 3 || h < 2)
        return;
    std::uint16_t* s = m.Samples();
    std::vector<std::uint16_t> buffers[2] = {std::vector<std::uint16_t>(w), std::vector<std::uint16_t>(w)};
    // The unchanged row above row 0 is row 1.
    std::vector<std::uint16_t> firstAbove(s + st, s + 2 * st);
    for (int r = 0; r < h; ++r) {
        std::uint16_t* row = s + std::size_t(r) * st;
        std::vector<std::uint16_t>& copy = buffers[r & 1];
        std::copy(row, row + w, copy.begin());
        const std::uint16_t* unchangedAbove = r == 0 ? firstAbove.data() : buffers[(r - 1) & 1].data();
        const std::uint16_t* above = r == 0 ? s + st : s + std::size_t(r - 1) * st;
        const std::uint16_t* below = r == 0 ? s + st : r == h - 1 ? s + std::size_t(r - 1) * st : s + std::size_t(r + 1) * st;
        bool skip = false;
        for (int c = 0; c < w; ++c) {
            if (skip) {
                skip = false;
                continue;
            }
            const int k = m.SiteClass(r, c);
            if (IsColour(k)) {
                skip = row[c] > kBrightColour;
                continue;
            }
            const std::uint16_t sample = row[c];
            if (sample == kClipped)
                continue;
            const int dl = c == 0 ? 1 : -1;
            const int dr = c == w - 1 ? -1 : 1;
            const float i = sample;
            const float u = above[c], d = below[c];
            const float nv = Relative(u, d, std::max(u, d));
            const float l = row[c + dl], rr = row[c + dr];
            const float nh = Relative(l, rr, std::max(l, rr));
            const float ul = unchangedAbove[c + dl], ur = unchangedAbove[c + dr];
            const float dlv = below[c + dl], drv = below[c + dr];
            const float md = (ul + ur + dlv + drv) * 0.25f;
            const float n1 = Relative(ul, drv, std::max(ul, drv));
            const float n2 = Relative(ur, dlv, std::max(ur, dlv));
            const float l2 = c < 2 ? i : float(unchangedAbove[c + 2 * dl]);
            const float r2 = c >= w - 2 ? i : float(unchangedAbove[c + 2 * dr]);
            const float ph = Relative(l2, i, std::max(i, l2));
            const float ph2 = Relative(i, r2, std::max(r2, i));
            float strength = 1.0f;
            if ((nv > 0 && n1 > 0 && n2 > 0) || (nv < 0 && n1 < 0 && n2 < 0))
                strength = std::max(1.0f, std::fabs(n1 + nv + n2));
            if ((nh > 0 && n1 > 0 && n2 < 0) || (nh < 0 && n1 < 0 && n2 > 0))
                strength = std::max(strength, std::fabs(nh + n1 - n2));
            const float t = std::fabs(ph - ph2);
            if (strength < t)
                strength = 1.4f * t;
            const float kMix = std::min(1.0f, strength * 0.2f *
                                                  (std::fabs(n2) + std::fabs(n1) + std::fabs(nv) + std::fabs(nh) + t));
            const float q = i / (md + 1.1920929e-07f);
            float f;
            if (double(q) > 5.0 / 6.0 && double(q) < 1.2)
                f = 1.0f;
            else if (double(q) >= 1.2)
                f = 25.0f - 20.0f * q;
            else
                f = 30.0f * q - 24.0f;
            f = std::clamp(f, 0.0f, 1.0f);
            row[c] = StoreSample((1.0f - kMix) * (f * (0.5f * i + 0.5f * md) + (1.0f - f) * i) + kMix * i);
        }
    }
}

void GreenMismatchCorrector::BuildGreenMismatchMap() {
    CMosaicImage& m = *m_mosaic;
    const int w = m.m_Width, h = m.m_Height;
    const std::size_t st = std::size_t(m.m_RowBytes) / sizeof(std::uint16_t);
    const int p = m.Phase();
    const int rw = w / 2, rh = h / 2;
    const std::uint16_t* s = m.Samples();
    CGenImage ratio(2, CGenImage::kAllocateZeroed, nullptr, rw, rh);
    CGenImage filtered(2, CGenImage::kAllocateZeroed, nullptr, rw, rh);
    auto* rv = static_cast<std::int16_t*>(ratio.m_pData);
    auto* fv = static_cast<std::int16_t*>(filtered.m_pData);
    const int g1Row = (p == 2 || p == 3), g1Col = (p == 0 || p == 2);
    const int g2Row = (p == 0 || p == 1), g2Col = (p == 1 || p == 3);
    for (int i = 0; i < rh; ++i)
        for (int j = 0; j < rw; ++j) {
            const double g1 = s[std::size_t(2 * i + g1Row) * st + 2 * j + g1Col];
            const double g2 = s[std::size_t(2 * i + g2Row) * st + 2 * j + g2Col];
            const double value = (g2 >= 1 ? g1 / g2 : g1) * 16383.0 + 0.5;
            rv[std::size_t(i) * rw + j] = std::int16_t(std::min(value, 32767.0));
        }
    std::copy(rv, rv + std::size_t(rw) * rh, fv);
    std::int16_t window[25];
    for (int i = 2; i <= rh - 3; ++i)
        for (int j = 2; j <= rw - 3; ++j) {
            int n = 0;
            for (int di = -2; di <= 2; ++di)
                for (int dj = -2; dj <= 2; ++dj)
                    window[n++] = rv[std::size_t(i + di) * rw + j + dj];
            std::nth_element(window, window + 12, window + 25);
            fv[std::size_t(i) * rw + j] = window[12];
        }

    auto map = std::make_unique<GreenMismatchMap>();
    map->fX = (w + 255) / 256;
    map->fY = (h + 255) / 256;
    const std::size_t cells = std::size_t(map->fX) * map->fY;
    std::vector<double> sums(cells, 0.0);
    std::vector<std::int64_t> counts(cells, 0);
    for (int i = 0; i < rh; ++i)
        for (int j = 0; j < rw; ++j) {
            const std::size_t cell = std::size_t(i / 128) * map->fX + j / 128;
            sums[cell] += fv[std::size_t(i) * rw + j];
            ++counts[cell];
        }
    map->values.resize(cells);
    float minimum = 65535.0f, maximum = 0.0f;
    double total = 0.0, squares = 0.0;
    for (std::size_t c = 0; c < cells; ++c) {
        // A cell without ratios (a size of 256 n + 1) holds the neutral ratio.
        float v = counts[c] ? float(sums[c] / (double(counts[c]) * 16383.0)) : 1.0f;
        v = std::clamp(v, kCellLow, kCellHigh);
        map->values[c] = v;
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
        total += v;
        squares += double(v) * v;
    }
    const double mean = total / double(cells);
    map->Minimum = {minimum};
    map->Maximum = {maximum};
    map->Mean = {float(mean)};
    map->StdDev = {float(std::sqrt(std::max(0.0, squares / double(cells) - mean * mean)))};
    m_map = std::move(map);
}

void GreenMismatchCorrector::ApplyGreenMismatchMap() {
    if (!m_map || m_map->fX <= 0 || m_map->fY <= 0 || m_map->fResX <= 0 || m_map->fResY <= 0)
        return;
    const GreenMismatchMap& map = *m_map;
    CMosaicImage& m = *m_mosaic;
    const int w = m.m_Width, h = m.m_Height;
    const std::size_t st = std::size_t(m.m_RowBytes) / sizeof(std::uint16_t);
    std::uint16_t* s = m.Samples();
    // Cell indices and weights along one axis; indices stay inside the map even when it
    // was made for another image size.
    auto axis = [](int pos, int res, int cells, int& i0, int& i1, double& weight) {
        const int y = pos - res / 2;
        i0 = std::max(0, y / res);
        i1 = std::max(0, (y + res) / res);
        if (i1 >= cells)
            i1 = i0;
        i0 = std::min(i0, cells - 1);
        i1 = std::min(i1, cells - 1);
        weight = std::min(1.0, 1.0 - double(y % res) / res);
    };
    for (int r = 0; r < h; ++r) {
        int iy0, iy1;
        double wy;
        axis(r, map.fResY, map.fY, iy0, iy1, wy);
        std::uint16_t* row = s + std::size_t(r) * st;
        bool skip = false;
        for (int c = 0; c < w; ++c) {
            if (skip) {
                skip = false;
                continue;
            }
            const int k = m.SiteClass(r, c);
            const std::uint16_t v = row[c];
            if (IsColour(k)) {
                skip = v > kBrightColour;
                continue;
            }
            if (v == kClipped)
                continue;
            int ix0, ix1;
            double wx;
            axis(c, map.fResX, map.fX, ix0, ix1, wx);
            const double ratio = wx * wy * map.At(iy0, ix0) + (1 - wx) * wy * map.At(iy0, ix1) +
                                 wx * (1 - wy) * map.At(iy1, ix0) + (1 - wx) * (1 - wy) * map.At(iy1, ix1);
            row[c] = StoreSample(k == 1 ? v * (0.5 / ratio + 0.5) : v * (0.5 * ratio + 0.5));
        }
    }
}

std::string FormatGreenMismatchMap(const GreenMismatchMap& map) {
    std::string text;
    char line[256];
    auto add = [&](const char* format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        text += line;
    };
    add("fX=%d,fY=%d\n", map.fX, map.fY);
    add("fResX=%d,fResY=%d\n", map.fResX, map.fResY);
    add("fabsOfsX=%d,fabsOfsY=%d\n", map.fabsOfsX, map.fabsOfsY);
    add("Red=%d,Green1=%d,Green2=%d,Blue=%d\n", map.channels[0], map.channels[1], map.channels[2], map.channels[3]);
    add("ElementType=%d\n", map.ElementType);
    auto first = [](const std::vector<float>& v) { return v.empty() ? 0.0 : double(v[0]); };
    add("Minimum=%12.10f, Maximum=%12.10f, Mean=%12.10f, StdDev=%12.10f\n", first(map.Minimum), first(map.Maximum),
        first(map.Mean), first(map.StdDev));
    for (int y = 0; y < map.fY; ++y) {
        for (int x = 0; x < map.fX; ++x)
            add("%12.10f ", double(map.At(y, x)));
        text += '\n';
    }
    return text;
}

namespace {

// Reads one line (without its line feed) from text; false at the end or without a line feed.
bool NextLine(const char*& p, const char* end, std::string& line) {
    const char* feed = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
    if (!feed)
        return false;
    line.assign(p, feed);
    p = feed + 1;
    return true;
}

// sscanf that must convert `fields` values and consume the whole line.
template <typename... T>
bool ScanLine(const std::string& line, const char* format, int fields, T*... out) {
    int consumed = -1;
    const std::string withEnd = std::string(format) + "%n";
    if (std::sscanf(line.c_str(), withEnd.c_str(), out..., &consumed) != fields || consumed < 0)
        return false;
    return line.find_first_not_of(" \r\t", std::size_t(consumed)) == std::string::npos;
}

} // namespace

bool ParseGreenMismatchMap(const char* text, std::size_t size, GreenMismatchMap& out) {
    const char* p = text;
    const char* end = text + size;
    std::string line;
    GreenMismatchMap map;
    int flags[4];
    float stats[4];
    if (!NextLine(p, end, line) || !ScanLine(line, "fX=%d,fY=%d", 2, &map.fX, &map.fY))
        return false;
    if (map.fX <= 0 || map.fY <= 0 || std::int64_t(map.fX) * map.fY > kMaxMapCells)
        return false;
    if (!NextLine(p, end, line) || !ScanLine(line, "fResX=%d,fResY=%d", 2, &map.fResX, &map.fResY) ||
        map.fResX <= 0 || map.fResY <= 0)
        return false;
    if (!NextLine(p, end, line) || !ScanLine(line, "fabsOfsX=%d,fabsOfsY=%d", 2, &map.fabsOfsX, &map.fabsOfsY))
        return false;
    if (!NextLine(p, end, line) ||
        !ScanLine(line, "Red=%d,Green1=%d,Green2=%d,Blue=%d", 4, &flags[0], &flags[1], &flags[2], &flags[3]))
        return false;
    int present = 0;
    for (int k = 0; k < 4; ++k) {
        if (flags[k] != 0 && flags[k] != 1)
            return false;
        map.channels[k] = std::uint8_t(flags[k]);
        present += flags[k];
    }
    if (present == 0)
        return false;
    if (!NextLine(p, end, line) || !ScanLine(line, "ElementType=%d", 1, &map.ElementType))
        return false;
    if (map.ElementType != 1 && map.ElementType != 3 && map.ElementType != 4 && map.ElementType != 5)
        return false;
    if (!NextLine(p, end, line) || !ScanLine(line, "Minimum=%f, Maximum=%f, Mean=%f, StdDev=%f", 4, &stats[0],
                                             &stats[1], &stats[2], &stats[3]))
        return false;
    map.Minimum.assign(present, 0.0f);
    map.Maximum.assign(present, 0.0f);
    map.Mean.assign(present, 0.0f);
    map.StdDev.assign(present, 0.0f);
    map.Minimum[0] = stats[0];
    map.Maximum[0] = stats[1];
    map.Mean[0] = stats[2];
    map.StdDev[0] = stats[3];
    map.values.reserve(std::size_t(map.fX) * map.fY);
    for (int y = 0; y < map.fY; ++y) {
        if (!NextLine(p, end, line))
            return false;
        const char* q = line.c_str();
        for (int x = 0; x < map.fX; ++x) {
            char* after = nullptr;
            const float v = std::strtof(q, &after);
            if (after == q || !std::isfinite(v) || v <= 0.0f)
                return false;
            map.values.push_back(v);
            q = after;
        }
        while (*q == ' ' || *q == '\r' || *q == '\t')
            ++q;
        if (*q != '\0')
            return false;
    }
    out = std::move(map);
    return true;
}

int GreenMismatchCorrector::WriteGreenMismatchMap(const std::string& name) {
    if (!m_map)
        return -1;
    if (!m_folder.empty())
        CreateFolderPath(Utf8StringToWide(m_folder));
    std::FILE* file = std::fopen(PathOf(name).c_str(), "wb");
    if (!file)
        return -1;
    const std::string text = FormatGreenMismatchMap(*m_map);
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return (std::fclose(file) == 0 && ok) ? 0 : -1;
}

int GreenMismatchCorrector::ReadGreenMismatchMap() {
    m_map.reset();
    std::ifstream in(PathOf("GGMap"), std::ios::binary);
    if (!in)
        return -1;
    std::string text;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, std::size_t(in.gcount()));
        if (text.size() > kMaxMapText)
            return -1;
    }
    auto map = std::make_unique<GreenMismatchMap>();
    if (!ParseGreenMismatchMap(text.data(), text.size(), *map))
        return -1;
    m_map = std::move(map);
    return 0;
}
