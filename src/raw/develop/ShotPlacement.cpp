#include "raw/develop/ShotPlacement.h"

#include <algorithm>
#include <cstdlib>

#include "raw/corrections/ColorRepair.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotAssembly.h"
#include "raw/develop/MultiShotCalibration.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/ShotStream.h"
#include "settings/CameraPreferences.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint16_t kMissing = 0xFFFF;
constexpr std::uint16_t kLargest = 0xFFFE;

struct PlacementSettings {
    std::uint8_t flags = 31;
    int darkLevel = 1200;
    bool columnCorrection = true;
    bool pixelCorrection = true;
};

PlacementSettings ReadPlacementSettings() {
    PlacementSettings s;
    if (const CCameraPreferences* p = GetCameraPreferences()) {
        s.flags = p->fRunTimeCount;
        s.darkLevel = static_cast<std::uint16_t>(p->fRunTimeLimit);
        s.columnCorrection = p->fMultiShotColumnCorrection != 0;
        s.pixelCorrection = p->fMultiShotPixelCorrection != 0;
    }
    return s;
}

// The level matching of one colour site: (v + o) x m / d, limited to 0 .. 0xFFFE.
struct SiteGain {
    std::int64_t o = 0, m = 1, d = 1;
    int component = 0; // 0 red, 1 green, 2 blue
    bool identity = true;
    std::uint16_t Apply(std::uint32_t v) const {
        if (identity)
            return static_cast<std::uint16_t>(std::min<std::uint32_t>(v, kLargest));
        const std::int64_t r = (static_cast<std::int64_t>(v) + o) * m / d;
        return static_cast<std::uint16_t>(std::clamp<std::int64_t>(r, 0, kLargest));
    }
};

struct PlacedRange {
    int firstRow, endRow, firstColumn, endColumn;
};

PlacedRange PlacedRangeOf(const CMultiShotComposite& c, const CRawShotImage& shot, int k) {
    const int s = c.m_step;
    const int x = c.m_positions[k].column;
    const int y = c.m_positions[k].row;
    PlacedRange p{shot.GetTopMargin(), shot.GetHeight() - shot.GetBottomMargin(), shot.GetLeftMargin(),
                  shot.GetWidth() - shot.GetRightMargin()};
    if (y < 0)
        p.firstRow -= (y - s / 2) / s;
    if (y > 0)
        p.endRow -= (y + s / 2) / s;
    if (x < 0)
        p.firstColumn -= (x - s / 2) / s;
    if (x > 0)
        p.endColumn -= (x + s / 2) / s;
    return p;
}

bool Inside(const CMultiShotComposite& c, int column, int row) {
    return column >= 0 && row >= 0 && column < c.m_width && row < c.m_height;
}

// One sensor row of the shot into the composite. Returns the moved greens counted.
template <bool Repeat, bool CheckColumns>
std::int32_t PlaceRowOf(const CMultiShotComposite& c, const std::uint16_t* row, int firstColumn, int endColumn,
                        std::uint16_t* destination, std::ptrdiff_t step, const SiteGain (&gains)[2],
                        std::int64_t threshold) {
    std::int32_t moved = 0;
    for (int j = firstColumn; j < endColumn; ++j, destination += step) {
        const SiteGain& g = gains[j & 1];
        const std::uint16_t v = row[j];
        if (g.component != 1) {
            destination[g.component] = v == kMissing ? kMissing : g.Apply(v);
            continue;
        }
        const bool bad = CheckColumns && c.IsBadColumn(j);
        if (!Repeat) {
            destination[1] = bad ? kMissing : g.Apply(v);
            continue;
        }
        const std::uint16_t e = destination[1];
        if (bad) {
            destination[1] = std::min(e, kLargest);
            continue;
        }
        const std::uint16_t n = g.Apply(v);
        if (e == kMissing) {
            destination[1] = n;
            continue;
        }
        if (e > 500 && n > 500 && std::abs(static_cast<std::int64_t>(e) - n) * 100 > threshold * e)
            ++moved;
        destination[1] = static_cast<std::uint16_t>(std::min<std::uint32_t>((e + n + 1u) >> 1, kLargest));
    }
    return moved;
}

std::int32_t PlaceRow(const CMultiShotComposite& c, const std::uint16_t* row, int firstColumn, int endColumn,
                      std::uint16_t* destination, std::ptrdiff_t step, const SiteGain (&gains)[2], bool repeat,
                      bool checkColumns, std::int64_t threshold) {
    if (repeat)
        return checkColumns ? PlaceRowOf<true, true>(c, row, firstColumn, endColumn, destination, step, gains, threshold)
                            : PlaceRowOf<true, false>(c, row, firstColumn, endColumn, destination, step, gains, threshold);
    return checkColumns ? PlaceRowOf<false, true>(c, row, firstColumn, endColumn, destination, step, gains, threshold)
                        : PlaceRowOf<false, false>(c, row, firstColumn, endColumn, destination, step, gains, threshold);
}

bool AnyBadColumn(const CMultiShotComposite& c) {
    for (int i = 0; i < c.GetBadColumnWords(); ++i)
        if (c.m_badColumns[static_cast<std::size_t>(i)] != 0)
            return true;
    return false;
}

bool WindowInside(const CMultiShotComposite& c, int row, int column, int a, int b, int alongLow, int alongHigh,
                  int acrossLow, int acrossHigh) {
    // a and b are steps of 3 samples (a column) or a row stride (a row).
    auto delta = [&](int stepSamples, int& dc, int& dr) {
        dc = dr = 0;
        if (stepSamples == 3 || stepSamples == -3)
            dc = stepSamples / 3;
        else
            dr = stepSamples > 0 ? 1 : -1;
    };
    int ac = 0, ar = 0, bc = 0, br = 0;
    delta(a, ac, ar);
    delta(b, bc, br);
    for (int u : {alongLow, alongHigh})
        for (int v : {acrossLow, acrossHigh})
            if (!Inside(c, column + u * ac + v * bc, row + u * ar + v * br))
                return false;
    return true;
}

// The pixel defect pass after the last shot.
bool RepairPixels(CMultiShotComposite& c, CRawShotImage& shot, const PlacedRange& p, int rotation, int first,
                  int along, int across, const CalibrationRecord* record, bool useTable, CProgress* progress) {
    const int border = c.m_kind == 2 ? 12 : 6;
    const int left = shot.GetLeftMargin();
    const int top = shot.GetTopMargin();
    bool cancelled = false;
    auto repair = [&](int column, int r) {
        const int channel = ((column + r) & 1) ? 1 : ((column & 1) ? 2 : 0);
        RepairCompositeBlock(c, c.CompositeRow(first, rotation, column - left, r - top),
                             c.CompositeColumn(first, rotation, column - left, r - top), channel, along, across);
    };
    CPixelDefectTable table(useTable ? record : nullptr);
    int tableRow = 0;
    bool tableRows = table.Valid();
    const int lowColumn = p.firstColumn + border;
    const int highColumn = p.endColumn - border;
    for (int r = p.firstRow + border; r < p.endRow - border; ++r) {
        if (progress != nullptr && r % 100 == 0) {
            progress->SetFraction(p.endRow > 0 ? static_cast<double>(r) / p.endRow : 0.0);
            cancelled = progress->IsCancelled() || cancelled;
        }
        if (table.Valid()) {
            while (tableRows && tableRow <= r) {
                tableRows = table.NextRow();
                if (tableRows && tableRow == r)
                    for (int e = 0; e < table.EntryCount(); ++e) {
                        const int column = table.EntryColumn(e);
                        if (column >= lowColumn && column < highColumn && !c.IsBadColumn(column))
                            repair(column, r);
                    }
                ++tableRow;
            }
            continue;
        }
        for (int column = lowColumn; column < highColumn; ++column)
            if (!c.IsBadColumn(column) && IsSampleUnreliable(shot.GetCaptureLevel(), shot, column, r))
                repair(column, r);
    }
    return !cancelled;
}

} // namespace

void GetRepairSteps(const CMultiShotComposite& c, int rotation, int& along, int& across) {
    int first = 0, last = 0;
    c.FindCornerShots(first, last);
    along = c.CompositeColumn(first, rotation, 200, 200) < c.CompositeColumn(last, rotation, 200, 200) ? 3 : -3;
    across = c.CompositeRow(first, rotation, 200, 200) < c.CompositeRow(last, rotation, 200, 200) ? c.m_rowStride
                                                                                                  : -c.m_rowStride;
}

void RepairCompositeBand(CMultiShotComposite& c, int row, int column, bool swap, int a, int b) {
    const int q = c.m_kind == 2 ? 4 : 2;
    const bool inside = q == 4 ? WindowInside(c, row, column, a, b, -6, 9, -3, 3)
                               : WindowInside(c, row, column, a, b, -4, 5, -2, 2);
    if (inside)
        RepairBandSegment(c.m_samples + static_cast<std::ptrdiff_t>(row) * c.m_rowStride + 3 * column, swap, a, b, q);
}

void RepairCompositeBlock(CMultiShotComposite& c, int row, int column, int channel, int a, int b) {
    const int q = c.m_kind == 2 ? 4 : 2;
    const bool inside = q == 4 ? WindowInside(c, row, column, a, b, -4, 7, -4, 7)
                               : WindowInside(c, row, column, a, b, -2, 3, -2, 3);
    if (inside)
        RepairBlock(c.m_samples + static_cast<std::ptrdiff_t>(row) * c.m_rowStride + 3 * column, channel, a, b, q);
}

void RemoveRedBlocks(CMultiShotComposite& c, int rotation, int left, int top, int firstRow, int endRow, int threshold,
                     CProgress* progress) {
    const PlacementSettings settings = ReadPlacementSettings();
    const int q = c.m_kind == 2 ? 4 : 2;
    int columnPhase = 1 << 30, rowPhase = 1 << 30;
    for (int k = 0; k < c.m_shotCount; ++k) {
        columnPhase = std::min(columnPhase, c.CompositeColumn(k, rotation, 100 - left, 100 - top));
        rowPhase = std::min(rowPhase, c.CompositeRow(k, rotation, 100 - left, 100 - top));
    }
    columnPhase = ((columnPhase % q) + q) % q;
    rowPhase = ((rowPhase % q) + q) % q;
    RemoveRedBlocksIn(c.m_samples, c.m_rowStride, c.m_width, c.m_height, q, rowPhase, columnPhase,
                      settings.darkLevel, threshold >= 0 ? threshold : settings.darkLevel * q * q * 3 / 2, firstRow,
                      endRow, progress);
}

void FillBorderRings(CMultiShotComposite& c) {
    const int w = c.m_width;
    const int h = c.m_height;
    auto px = [&](int row, int column) { return c.m_samples + static_cast<std::ptrdiff_t>(row) * c.m_rowStride + 3 * column; };
    auto copy = [&](int toRow, int toColumn, int fromRow, int fromColumn) {
        std::copy_n(px(fromRow, fromColumn), 3, px(toRow, toColumn));
    };
    for (int k = c.m_step; k >= 1; --k) {
        if (w <= 2 * k || h <= 2 * k)
            continue;
        for (int column = k; column <= w - k - 1; ++column) {
            copy(k - 1, column, k, column);
            copy(h - k, column, h - k - 1, column);
        }
        for (int row = k; row <= h - k - 1; ++row) {
            copy(row, k - 1, row, k);
            copy(row, w - k, row, w - k - 1);
        }
        copy(k - 1, k - 1, k, k);
        copy(k - 1, w - k, k, w - k - 1);
        copy(h - k, k - 1, h - k - 1, k);
        copy(h - k, w - k, h - k - 1, w - k - 1);
    }
}

bool PlaceShot(CMultiShotComposite& c, CRawShotImage& shot, const std::int32_t* referenceLevels, CProgress* progress,
               int mode, CCamera* camera, const CalibrationRecord* record) {
    std::int32_t current[4], offsets[4], targets[4];
    c.MatchShotLevels(shot, mode, current, offsets, targets);
    if (!c.m_badColumns)
        c.BuildBadColumnMapFrom(nullptr, shot, mode, false);
    const int k = c.m_shotsPlaced;
    const std::uint16_t* frame = shot.GetRawPlane();
    if (c.m_samples == nullptr || k >= c.m_shotCount || frame == nullptr)
        return false;
    if (record == nullptr && camera != nullptr)
        record = GetBackCalibrationRecord(camera);

    const int rotation = CMultiShotComposite::NormalizeRotation(shot);
    const PlacedRange p = PlacedRangeOf(c, shot, k);
    const int left = shot.GetLeftMargin();
    const int top = shot.GetTopMargin();
    const int s = c.m_step;
    std::ptrdiff_t step = 3 * s;
    if (rotation == 90)
        step = static_cast<std::ptrdiff_t>(s) * c.m_rowStride;
    else if (rotation == 180)
        step = -3 * s;
    else if (rotation == 270)
        step = -static_cast<std::ptrdiff_t>(s) * c.m_rowStride;

    // Gains: level statistics from the second shot on, else the reference levels.
    const bool statistics = c.m_levelStatistics && k >= 1;
    std::int64_t colourM[3] = {1, 1, 1}, colourD[3] = {1, 1, 1};
    if (!statistics && referenceLevels != nullptr) {
        if (k == 0) {
            std::copy(referenceLevels, referenceLevels + 3, c.m_referenceLevels);
            c.m_motionCount = 0;
        }
        for (int colour = 0; colour < 3; ++colour) {
            std::int64_t m = c.m_referenceLevels[colour];
            std::int64_t d = referenceLevels[colour];
            if (m > 32000 || d > 32000) {
                m /= 2;
                d /= 2;
            }
            colourM[colour] = m;
            colourD[colour] = d > 0 ? d : 0;
        }
    }
    auto gainsOf = [&](int rowParity, SiteGain (&gains)[2]) {
        for (int parity = 0; parity < 2; ++parity) {
            SiteGain& g = gains[parity];
            const int component = ((parity + rowParity) & 1) ? 1 : (rowParity ? 2 : 0);
            g = SiteGain{};
            g.component = component;
            if (statistics) {
                const int channel = parity + 2 * rowParity;
                g.o = offsets[channel];
                g.m = targets[channel];
                g.d = current[channel] > 0 ? current[channel] : 1;
            } else {
                g.m = colourM[component];
                g.d = colourD[component] > 0 ? colourD[component] : 1;
                if (colourD[component] <= 0)
                    g.m = g.d;
            }
            g.identity = g.o == 0 && g.m == g.d;
        }
    };
    SiteGain evenGains[2], oddGains[2];
    gainsOf(0, evenGains);
    gainsOf(1, oddGains);

    const bool last = k == c.m_shotCount - 1;
    const double lo = progress ? progress->GetSubRangeStart() : 0.0;
    const double hi = progress ? progress->GetSubRangeEnd() : 1.0;
    if (progress != nullptr && last)
        progress->SetSubRange(lo, lo + 0.4 * (hi - lo));

    const bool repeat = c.m_positions[k].repeatGreen;
    const bool checkColumns = AnyBadColumn(c);
    std::int32_t moved = 0;
    bool cancelled = false;
    const int width = shot.GetWidth();
    for (int r = p.firstRow; r < p.endRow; ++r) {
        if (progress != nullptr && r % 100 == 0) {
            progress->SetFraction(static_cast<double>(r - p.firstRow) / std::max(1, p.endRow - p.firstRow));
            if (progress->IsCancelled()) {
                cancelled = true;
                break;
            }
        }
        if (p.firstColumn >= p.endColumn)
            continue;
        const int column0 = c.CompositeColumn(k, rotation, p.firstColumn - left, r - top);
        const int row0 = c.CompositeRow(k, rotation, p.firstColumn - left, r - top);
        const int column1 = c.CompositeColumn(k, rotation, p.endColumn - 1 - left, r - top);
        const int row1 = c.CompositeRow(k, rotation, p.endColumn - 1 - left, r - top);
        // A composite attached smaller than the shot needs: the row is left out.
        if (!Inside(c, column0, row0) || !Inside(c, column1, row1))
            continue;
        std::uint16_t* destination = c.m_samples + static_cast<std::ptrdiff_t>(row0) * c.m_rowStride + 3 * column0;
        moved += PlaceRow(c, frame + static_cast<std::size_t>(r) * width, p.firstColumn, p.endColumn, destination,
                          step, (r & 1) ? oddGains : evenGains, repeat, checkColumns, c.m_motionThreshold);
    }
    c.m_motionCount = std::max(c.m_motionCount, moved);
    ++c.m_shotsPlaced;
    if (c.m_shotsPlaced != c.m_shotCount) {
        if (progress != nullptr && last)
            progress->SetSubRange(lo, hi);
        return !cancelled;
    }

    const PlacementSettings settings = ReadPlacementSettings();
    if (progress != nullptr)
        progress->SetSubRange(lo + 0.4 * (hi - lo), lo + 0.7 * (hi - lo));
    if (settings.flags & 0x10)
        RemoveRedBlocks(c, rotation, left, top, 0, c.m_height, -1, progress);
    int first = 0, lastCorner = 0;
    c.FindCornerShots(first, lastCorner);
    int along = 3, across = c.m_rowStride;
    GetRepairSteps(c, rotation, along, across);
    if (settings.columnCorrection) {
        const int border = c.m_kind == 2 ? 12 : 6;
        for (int j = p.firstColumn; j < p.endColumn; ++j) {
            if (!c.IsBadColumn(j))
                continue;
            const bool flag = (j & 1) == 0;
            if (rotation == 0 || rotation == 180) {
                const int column = c.CompositeColumn(first, rotation, j - left, 0);
                for (int row = border; row <= c.m_height - border - 1; ++row)
                    RepairCompositeBand(c, row, column, flag, along, across);
            } else {
                const int row = c.CompositeRow(first, rotation, j - left, 0);
                for (int column = border; column <= c.m_width - border - 1; ++column)
                    RepairCompositeBand(c, row, column, flag, across, along);
            }
        }
    }
    if (progress != nullptr)
        progress->SetSubRange(lo + 0.7 * (hi - lo), hi);
    if (settings.pixelCorrection) {
        const bool useTable = mode == 4 && CPixelDefectTable(record).Valid();
        if (useTable || mode == 1 || mode == 2)
            cancelled = !RepairPixels(c, shot, p, rotation, first, along, across, record, useTable, progress) ||
                        cancelled;
    }
    FillBorderRings(c);
    if (progress != nullptr)
        progress->SetSubRange(lo, hi);
    return !cancelled;
}

bool ProcessShotOf(CMultiShotComposite& c, CRawShotImage& shot, const CalibrationRecord* record, CProgress* progress,
                   int mode) {
    if (!c.m_badColumns && mode == 4)
        c.BuildBadColumnMapFrom(record, shot, mode, c.m_streamMode);
    if (c.m_streamMode) {
        // The shot takes its place in the series whether or not it could be written, so that
        // the next shot keeps its own position (and a stream that could not be created at the
        // first shot is not created later under the first shot's position).
        const bool written = WriteShotToStream(c, shot, progress, mode);
        ++c.m_shotsPlaced;
        return written;
    }
    return PlaceShot(c, shot, nullptr, progress, mode, nullptr, record);
}
