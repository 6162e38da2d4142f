// The fill of CFilmRepairDust2: small defects take the average of their two brightest clean
// 4-neighbours; longer runs are bridged across their shorter direction by linear
// interpolation, with the grain of the lines above the upper or left anchor added back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "film/FilmRepair.h"
#include "film/FilmRepairDust2.h"

namespace {

constexpr int kTextureLines = 8;
constexpr int kLeftoverSweeps = 4;
constexpr int kFillBlock = 16;

// The first pixel from x on whose code is not clean (width when none): the passes have
// nothing to do at clean pixels, and the fill never changes the codes.
inline int NextCoded(const std::uint8_t* row, int x, int width) {
    for (; x + kFillBlock <= width; x += kFillBlock) {
        const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const int coded = ~_mm_movemask_epi8(_mm_cmpeq_epi8(codes, _mm_setzero_si128())) & 0xFFFF;
        if (coded != 0)
            return x + __builtin_ctz(static_cast<unsigned>(coded));
    }
    while (x < width && row[x] == 0)
        ++x;
    return x;
}

} // namespace

// Fills (x, y) with the average of its two brightest usable 4-neighbours (clean, or with
// `fixedCount` also fixed); false when fewer than two are usable.
bool CFilmRepairDust2::FillFromNeighbours(const std::uint8_t* mask, const std::uint8_t* fixed, int x, int y,
                                          int start, int last, bool fixedCount) {
    static constexpr int kDx[4] = {0, 0, -1, 1};
    static constexpr int kDy[4] = {-1, 1, 0, 0};
    const std::uint16_t* kept[2] = {nullptr, nullptr};
    int keptSum[2] = {0, 0};
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        const int nx = x + kDx[i], ny = y + kDy[i];
        if (ny < start || ny > last || nx < 0 || nx >= fWidth)
            continue;
        const std::size_t index = std::size_t(ny - start) * fWidth + nx;
        if (!(mask[index] == kDefectClean || (fixedCount && fixed[index] != 0)))
            continue;
        const std::uint16_t* p = fRepairLines[std::size_t(ny - start)] + 3 * nx;
        const int sum = p[0] + p[1] + p[2];
        if (count < 2) {
            kept[count] = p;
            keptSum[count] = sum;
            ++count;
        } else {
            const int weaker = keptSum[0] <= keptSum[1] ? 0 : 1;
            if (sum > keptSum[weaker]) {
                kept[weaker] = p;
                keptSum[weaker] = sum;
            }
        }
    }
    if (count < 2)
        return false;
    std::uint16_t* out = fRepairLines[std::size_t(y - start)] + 3 * x;
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint16_t>((kept[0][c] + kept[1][c]) / 2);
    return true;
}

void CFilmRepairDust2::RepairTexture(int x, int line, int count, double texture[][3]) {
    // Lines line, line - 1, ... line - count - 1, stepping down the ring without a division.
    const int rows = fEngine->GetRingLines();
    int row = line % rows;
    auto down = [rows](int r) { return r == 0 ? rows - 1 : r - 1; };
    const std::uint16_t* up = fEngine->GetRingRow(row) + 3 * x;
    row = down(row);
    const std::uint16_t* mid = fEngine->GetRingRow(row) + 3 * x;
    for (int i = 0; i < count; ++i) {
        row = down(row);
        const std::uint16_t* below = fEngine->GetRingRow(row) + 3 * x;
        for (int c = 0; c < 3; ++c)
            texture[i][c] = double(mid[c]) - double((up[c] + mid[c] + below[c]) / 3);
        up = mid;
        mid = below;
    }
}

int CFilmRepairDust2::Repair(std::uint8_t* mask, int last) {
    const int start = fRepairedLine > 0 ? fRepairedLine + 1 : 0;
    if (last < start)
        return 0;
    const std::size_t pixels = std::size_t(last - start + 1) * fWidth;
    if (pixels > fFixedSize) {
        fFixed.reset();
        fFixedSize = 0;
        fFixed = fEngine->AllocateBytes(pixels);
        if (!fFixed) {
            // The lines go out unrepaired: the engine must not wait on them for ever.
            fRepairedLine = last;
            return CFilmRepair::kOk;
        }
        fFixedSize = pixels;
    } else {
        std::memset(fFixed.get(), 0, pixels);
    }
    std::uint8_t* fixed = fFixed.get();
    auto at = [&](int x, int y) { return std::size_t(y - start) * fWidth + x; };
    fRepairLines.resize(std::size_t(last - start + 1));
    for (int y = start; y <= last; ++y)
        fRepairLines[std::size_t(y - start)] = fEngine->GetRingLine(y);
    auto nextCoded = [&](int x, int y) { return NextCoded(mask + at(0, y), x, fWidth); };

    // Pass 1: spots and weak hairs with two clean neighbours.
    bool waiting = false;
    for (int y = start; y <= last; ++y) {
        for (int x = nextCoded(0, y); x < fWidth; x = nextCoded(x + 1, y)) {
            const std::uint8_t code = mask[at(x, y)];
            if (code == kDefectClean)
                continue;
            if ((code == kDefectWeakHair || code == kDefectSpotCore || code == kDefectSpotGrown) &&
                FillFromNeighbours(mask, fixed, x, y, start, last, false)) {
                fixed[at(x, y)] = 1;
                continue;
            }
            waiting = true;
        }
    }

    // Pass 2: runs bridged across their shorter direction.
    bool leftovers = false;
    if (waiting) {
        constexpr int kUnusable = 1 << 30;
        double texture[kTextureLines][3];
        for (int y = start; y <= last; ++y) {
            for (int x = nextCoded(0, y); x < fWidth; x = nextCoded(x + 1, y)) {
                if (fixed[at(x, y)])
                    continue;
                int left = x - 1, right = x + 1;
                while (left >= 0 && mask[at(left, y)] != kDefectClean)
                    --left;
                while (right < fWidth && mask[at(right, y)] != kDefectClean)
                    ++right;
                const int horizontal = left < 0 || right >= fWidth ? kUnusable : right - left - 1;
                int up = y - 1, down = y + 1;
                while (up >= start && mask[at(x, up)] != kDefectClean)
                    --up;
                while (down <= last && mask[at(x, down)] != kDefectClean)
                    ++down;
                const int vertical = up < start || down >= last ? kUnusable : down - up - 1;
                if (horizontal == kUnusable && vertical == kUnusable) {
                    leftovers = true;
                    continue;
                }
                const bool across = horizontal <= vertical;
                const int ax = across ? left : x, ay = across ? y : up;
                const int bx = across ? right : x, by = across ? y : down;
                const int span = across ? right - left : down - up;
                const int count = ay >= kTextureLines + 1 ? kTextureLines : ay - 1;
                if (count >= 2)
                    RepairTexture(ax, ay, count, texture);
                const std::uint16_t* a = fRepairLines[std::size_t(ay - start)] + 3 * ax;
                const std::uint16_t* b = fRepairLines[std::size_t(by - start)] + 3 * bx;
                double va[3], vb[3];
                for (int c = 0; c < 3; ++c) {
                    va[c] = a[c];
                    vb[c] = b[c];
                }
                for (int d = 1; d < span; ++d) {
                    const int px = across ? ax + d : x;
                    const int py = across ? y : ay + d;
                    if (fixed[at(px, py)])
                        continue;
                    const double t = double(d) / double(span);
                    std::uint16_t* out = fRepairLines[std::size_t(py - start)] + 3 * px;
                    for (int c = 0; c < 3; ++c) {
                        double value = va[c] + t * (vb[c] - va[c]);
                        if (count >= 2)
                            value += texture[d % count][c];
                        out[c] = static_cast<std::uint16_t>(std::clamp(value, 0.0, 65535.0));
                    }
                    fixed[at(px, py)] = 1;
                }
            }
        }
    }

    // Pass 3: what no run reached is filled from clean or fixed neighbours, outside in.
    if (leftovers) {
        for (int sweep = 0; sweep < kLeftoverSweeps; ++sweep) {
            bool stillWaiting = false;
            for (int y = start; y <= last; ++y) {
                for (int x = nextCoded(0, y); x < fWidth; x = nextCoded(x + 1, y)) {
                    if (fixed[at(x, y)])
                        continue;
                    if (FillFromNeighbours(mask, fixed, x, y, start, last, true))
                        fixed[at(x, y)] = 1;
                    else
                        stillWaiting = true;
                }
            }
            if (!stillWaiting)
                break;
        }
    }
    fRepairedLine = last;
    return 0;
}
