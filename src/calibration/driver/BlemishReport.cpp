// The blemish status report of a calibration: the defects the shots left in the bad-pixel map,
// the column kinds and the blemish status record are grouped, counted against the limits of
// the sensor kind, logged, and turned into the verdict.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "raw/corrections/ImageStatistics.h"

namespace {

struct ReportLimits {
    int columns, clusters, pixelsReport, pixelsVerdict;
};

// Kinds 4, 6 and 7 (and 8, 9 without the station detector, which take kind 4's limits). Kind 7
// judges single pixels by its report limit: a sensor reported with too many defect pixels fails.
ReportLimits LimitsOfKind(int kind) {
    switch (kind) {
    case 6: return {20, 50, 4000, 4000};
    case 7: return {10, 30, 2500, 2500};
    default: return {15, 40, 3000, 3000};
    }
}

void ReportAppendFailure(BlemishState& state, const char* text) {
    const std::size_t used = std::strlen(state.failureText.data());
    std::snprintf(state.failureText.data() + used, state.failureText.size() - used, "%s", text);
}

void ReportSetFailure(BlemishState& state, const char* text) {
    std::snprintf(state.failureText.data(), state.failureText.size(), "%s", text);
}

const char* ColumnKindLabel(int kind) {
    switch (kind) {
    case 2: return " - Bright/Dark Column (1)";
    case 3: return " - Bright/Dark Column (2)";
    case 4: return " - Saturated (a)";
    case 5: return " - Saturated (b)";
    case 6: return " - Dead";
    case 7: return " - Hilite";
    case 8: return " - Lolite";
    case 10: return " - Extra";
    default: return "";
    }
}

}  // namespace

bool CCameraCalibration::EvaluateBlemishLimits(int* single, int* columns, int* clusters, int* spots) {
    BlemishState& s = blemishState;
    const auto& n = s.counters;
    int a = 0, b = 0, c = 0, d = 0;
    const int kind = s.sensorKind;
    if ((kind == 8 || kind == 9) && s.detector) {
        const bool verdict = SumStationBlemishCounts(&a, &b, &c, &d);
        *single = a, *columns = b, *clusters = c, *spots = d;
        return verdict;
    }
    switch (kind) {
    case 1:
    case 2:
        a = n[4], c = n[3], b = n[1], d = n[2] + s.badSpots;
        break;
    case 3:
        a = n[9] + n[8] + n[4], c = n[10], b = n[11] + n[7] + n[6] + n[5] + n[2] + n[1] + n[0], d = s.badSpots;
        break;
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
        a = n[13] + n[8] + n[7] + n[2], c = n[9] + n[3];
        b = n[12] + n[11] + n[10] + n[6] + n[5] + n[4] + n[1] + n[0], d = s.badSpots;
        break;
    default:
        break;
    }
    *single = a, *columns = b, *clusters = c, *spots = d;
    if (kind == 3 || kind == 4 || kind == 6 || kind == 7 || kind == 8 || kind == 9) {
        const ReportLimits l = kind == 3 ? ReportLimits{15, 40, 3000, 3000} : LimitsOfKind(kind);
        if (a > l.pixelsVerdict || c > l.clusters || b > l.columns || d > 0) {
            s.verdict = 0;
            return false;
        }
    }
    return s.verdict != 0;
}

void CCameraCalibration::CollectBadGroup(int column, int row, BadGroup* group) const {
    if (group->count >= group->columns.size()) return;
    for (int i = 0; i < group->count; ++i)
        if (group->columns[i] == column && group->rows[i] == row) return;
    group->columns[group->count] = static_cast<std::uint16_t>(column);
    group->rows[group->count] = static_cast<std::uint16_t>(row);
    ++group->count;
    if (column > 0 && IsBadPixel(column - 1, row) && !IsBadColumnAt(column - 1, row))
        CollectBadGroup(column - 1, row, group);
    if (row > 2 && IsBadPixel(column, row - 1)) CollectBadGroup(column, row - 1, group);
    if (column < RowLength() - 1 && IsBadPixel(column + 1, row) && !IsBadColumnAt(column + 1, row))
        CollectBadGroup(column + 1, row, group);
    if (row < RowCount() - 1 && IsBadPixel(column, row + 1)) CollectBadGroup(column, row + 1, group);
}

bool CCameraCalibration::IsCorrectableSpot(const BadGroup& group) const {
    for (int i = 0; i < group.count; ++i) {
        const int c = group.columns[i], r = group.rows[i];
        // IsBadPixel answers false outside the frame.
        const int bad = IsBadPixel(c - 2, r) + IsBadPixel(c + 2, r) + IsBadPixel(c, r - 2) + IsBadPixel(c, r + 2);
        if (bad >= 3) return false;
    }
    return true;
}

namespace {

class ReportWriter {
public:
    explicit ReportWriter(CCameraCalibration& cal) : m_cal(cal) {}
    void Line(const char* format, ...) {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        m_cal.LogText(text, 1);
    }

private:
    CCameraCalibration& m_cal;
};

bool ReportKind3(CCameraCalibration& cal) {
    BlemishState& s = cal.blemishState;
    ReportWriter out(cal);
    const int W = cal.RowLength(), H = cal.RowCount();
    const std::uint8_t* kinds = cal.columnStates.get();
    const std::uint16_t* counts = cal.columnBadCounts.get();
    s.tooClose = 0;
    s.counters[10] = 0;
    for (int j = 0; j < W && s.tooClose == 0; ++j) {
        if (counts[j] <= 100) continue;
        for (int k = std::max(j - 4, 0); k <= std::min(j + 4, W - 1) && s.tooClose == 0; ++k) {
            if (k == j) continue;
            if (kinds != nullptr && kinds[j] != 0) {
                if (kinds[k] != 0 && (std::abs(k - j) <= 2 || (kinds[j] != 10 && kinds[k] != 10))) s.tooClose = 1;
            } else if (counts[k] > 100) {
                s.tooClose = 1;
            }
        }
    }
    // Groups: marks carry a group found in one row to its pixels in the next.
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(W), 0), nextMarks(static_cast<std::size_t>(W), 0);
    CCameraCalibration::BadGroup group;
    int clustersLogged = 0;
    const auto markGroup = [&](int row, int column) {
        for (int i = 0; i < group.count; ++i) {
            if (group.rows[i] == row + 1) nextMarks[group.columns[i]] = 1;
            if (group.rows[i] == row && group.columns[i] > column) marks[group.columns[i]] = 1;
        }
    };
    for (int y = 2; y < H; ++y) {
        for (int c = 0; c < W; ++c) {
            if (!cal.IsBadPixel(c, y)) {
                marks[c] = 0;
                continue;
            }
            if (kinds[c] != 0 || marks[c] != 0) {
                if (marks[c] != 0) {
                    group.count = 0;
                    cal.CollectBadGroup(c, y, &group);
                    markGroup(y, c);
                }
                continue;
            }
            group.count = 0;
            cal.CollectBadGroup(c, y, &group);
            const int size = group.count;
            if (size >= 2 && size <= 10) {
                ++s.counters[10];
                if (clustersLogged++ < 149) out.Line(" Bad Cluster(%ld, %ld) %ld", long(c), long(y), long(size));
            } else if (size >= 11) {
                ++s.badSpots;
                const bool correctable = size > 40 && cal.IsCorrectableSpot(group);
                out.Line(" Bad Spot(%ld, %ld) %ld%s", long(c), long(y), long(size), correctable ? " - correctable" : "");
            }
            markGroup(y, c);
        }
        std::swap(marks, nextMarks);
        std::fill(nextMarks.begin(), nextMarks.end(), std::uint8_t{0});
    }
    s.failureText.fill(0);
    int single = 0, columns = 0, clusters = 0, spots = 0;
    bool verdict = cal.EvaluateBlemishLimits(&single, &columns, &clusters, &spots);
    s.verdict = verdict ? 1 : 0;
    if (single > 3000) ReportAppendFailure(s, "Too many defect pixels ");
    if (clusters > 40) ReportAppendFailure(s, "Too many defect clusters ");
    if (columns > 15) ReportAppendFailure(s, "Too many defect columns ");
    if (spots > 0) ReportAppendFailure(s, "Too many defect spots ");
    const auto& n = s.counters;
    out.Line("Blemish status:");
    out.Line(" Bright Columns (1)            %ld (Max = 15)", long(n[0]));
    out.Line(" Bright Columns (2)            %ld (Max = 15)", long(n[1]));
    out.Line(" Bright Columns (3)            %ld (Max = 0)", long(n[2]));
    out.Line(" Bright Points (1)             %ld (Max = 100000)", long(n[3]));
    out.Line(" Bright Points (2)             %ld (Max = 3000)", long(n[4]));
    out.Line(" Bright/Dark Rows              %ld (Max = 0)", long(s.badRows));
    out.Line(" Dark Columns                  %ld (Max = 15)", long(n[5]));
    out.Line(" Bright/Dark Columns (1)       %ld (Max = 15)", long(n[6]));
    out.Line(" Bright/Dark Columns (2)       %ld (Max = 15)", long(n[7]));
    out.Line(" Bright Points (3)             %ld (Max = 3000)", long(n[8]));
    out.Line(" Dark Points                   %ld (Max = 3000)", long(n[9]));
    out.Line(" Bright/Dark Clusters          %ld (Max = 40)", long(n[10]));
    out.Line(" Low Light Bright/Dark Columns %ld (Max = 15)", long(n[11]));
    out.Line(" Bad Spots                     %ld", long(s.badSpots));
    out.Line(" Extra Columns                 %ld", long(n[12]));
    if (s.tooClose != 0) {
        out.Line(" Too little defect separation!");
        ReportAppendFailure(s, "Too many defect spots ");
        s.verdict = 0;
    }
    if (columns + n[12] > 0) {
        if (columns < 101) {
            out.Line(" Bad Columns:");
            for (int c = 0; c < W; ++c)
                if (counts[c] > 100) out.Line(" %ld%s", long(c), ColumnKindLabel(kinds[c]));
        } else {
            out.Line(" Bad Columns: Too many to report");
        }
    }
    return s.verdict != 0;
}

bool ReportKind467(CCameraCalibration& cal) {
    BlemishState& s = cal.blemishState;
    ReportWriter out(cal);
    const int W = cal.RowLength(), H = cal.RowCount();
    std::uint8_t* kinds = cal.columnStates.get();
    // Runs of bad pixels down a column turn the column bad; other groups are clusters or spots.
    std::unordered_set<std::uint32_t> grouped;
    std::vector<std::uint8_t> window;
    std::int32_t xs[31], ys[31];
    int collected = 0, scanSpots = 0;
    for (int c = 0; c < W; ++c) {
        for (int y = 1; y < H && kinds[c] == 0; ++y) {
            if (!cal.IsBadPixel(c, y)) continue;
            int run = 1;
            for (int k = std::max(y - 19, 0); k < y; ++k) run += cal.IsBadPixel(c, k) ? 1 : 0;
            if (run > 8) {
                if (cal.IsBadColumnAt(c, y) || (cal.dynamicColumnSteps && cal.dynamicColumnSteps[c] != 0)) break;
                if (cal.IsPositiveColumn(c, true)) {
                    out.Line(" Column     %ld could be changed to bad column. Ignorred", long(c));
                    break;
                }
                if (cal.SetBadColumn(c, 1, 0) > 0) {
                    out.Line(" Column     %ld changed to bad column", long(c));
                    ++s.counters[12];
                    s.columnChanged = 1;
                }
                break;
            }
            if (collected > 988) continue;
            int left = c, right = c;
            while (left > 0 && c - (left - 1) <= 14 && !cal.IsBadColumnAt(left - 1, y)) --left;
            while (right < W - 1 && (right + 1) - c <= 14 && !cal.IsBadColumnAt(right + 1, y)) ++right;
            const int ww = right - left + 1, wh = std::min(31, H - y);
            window.assign(static_cast<std::size_t>(ww) * wh, 0);
            for (int r = 0; r < wh; ++r)
                for (int x = 0; x < ww; ++x) window[static_cast<std::size_t>(r) * ww + x] = cal.IsBadPixel(left + x, y + r);
            const int n = CollectClusterInBitmap(window.data(), ww, wh, c - left, 0, xs, ys, 31);
            bool shared = false;
            for (int i = 0; i < n && !shared; ++i)
                shared = grouped.count(static_cast<std::uint32_t>((y + ys[i]) * 65536 + left + xs[i])) != 0;
            if (shared) continue;
            for (int i = 0; i < n; ++i) grouped.insert(static_cast<std::uint32_t>((y + ys[i]) * 65536 + left + xs[i]));
            if (n >= 3 && n <= 9) {
                out.Line(" Cluster      (%ld,%ld) %ld", long(c), long(y), long(n));
                collected += n;
            } else if (n >= 10) {
                out.Line(" Bad spot     (%ld,%ld) %ld", long(c), long(y), long(n));
                ++scanSpots;
                collected += n;
            }
        }
    }
    out.Line("Bad columns:");
    std::string line;
    char text[32];
    for (int c = 0; c < W; ++c) {
        if (kinds[c] == 0) continue;
        if (kinds[c] == 9) {
            std::snprintf(text, sizeof text, " (%ld)", long(c));
            line += text;
            continue;
        }
        std::snprintf(text, sizeof text, " %ld", long(c));
        line += text;
        for (int k = std::max(c - 4, 0); k <= std::min(c + 4, W - 1); ++k) {
            if (k == c || kinds[k] == 0) continue;
            if (kinds[k] == 9) {
                line += "(!)";
            } else {
                line += "!";
                s.tooClose = 1;
            }
        }
    }
    cal.LogText(line.c_str(), 0);
    cal.LogText("", 1);

    const ReportLimits l = LimitsOfKind(s.sensorKind);
    s.failureText.fill(0);
    int single = 0, columns = 0, clusters = 0, spots = 0;
    s.verdict = cal.EvaluateBlemishLimits(&single, &columns, &clusters, &spots) ? 1 : 0;
    spots += scanSpots;
    if (single > l.pixelsReport) ReportAppendFailure(s, "Too many defect pixels ");
    if (clusters > l.clusters) ReportAppendFailure(s, "Too many defect clusters ");
    if (columns > l.columns) ReportAppendFailure(s, "Too many defect columns ");
    // Spots found by the scan above fail the sensor as the record's spots do, so that the
    // verdict agrees with the failure text.
    if (spots > 0) {
        ReportAppendFailure(s, "Too many defect spots ");
        s.verdict = 0;
    }
    out.Line("Blemish status:");
    if (s.tooClose != 0) {
        out.Line(" Too little defect separation!");
        if (s.failureText[0] == 0) ReportAppendFailure(s, "Too little defect separation!");
        s.verdict = 0;
    }
    const auto& n = s.counters;
    out.Line(" Dark field bright columns     %ld (Max = %d)", long(n[0]), l.columns);
    out.Line(" Dark field saturated columns  %ld (Max = %d)", long(n[1]), l.columns);
    out.Line(" Dark field bright pixels      %ld (Max = %d)", long(n[2]), l.pixelsReport);
    out.Line(" Long dark field bright pixels %ld (Max = %d)", long(n[13]), l.pixelsReport);
    out.Line(" Dark field bright clusters    %ld (Max = %d)", long(n[3]), l.clusters);
    out.Line(" Bright field dead columns     %ld (Max = %d)", long(n[4]), l.columns);
    out.Line(" Bright field bright columns   %ld (Max = %d)", long(n[5]), l.columns);
    out.Line(" Bright field dark columns     %ld (Max = %d)", long(n[6]), l.columns);
    out.Line(" Bright field bright pixels    %ld (Max = %d)", long(n[7]), l.pixelsReport);
    out.Line(" Bright field dark pixels      %ld (Max = %d)", long(n[8]), l.pixelsReport);
    out.Line(" Bright field clusters         %ld (Max = %d)", long(n[9]), l.clusters);
    out.Line(" Lolite bright columns         %ld (Max = %d)", long(n[10]), l.columns);
    out.Line(" Lolite dark columns           %ld (Max = %d)", long(n[11]), l.columns);
    out.Line(" Other columns                 %ld (Max = %d)", long(n[12]), l.columns);
    out.Line(" Total                         %ld single  %ld clusters  %ld spots  %ld columns", long(single),
             long(clusters), long(spots), long(columns));
    return s.verdict != 0;
}

bool ReportGeneric(CCameraCalibration& cal) {
    ReportWriter out(cal);
    const bool ccd3 = cal.CcdType() == 3;
    const int columnLimit = ccd3 ? 15 : 12, clusterLimit = ccd3 ? 40 : 200;
    const int window = ccd3 ? 5 : 4, threshold = ccd3 ? 5 : 12;
    int top = 0, left = 0, bottom = 0, right = 0;
    cal.GetActiveArea(&top, &left, &bottom, &right);
    const int W = cal.RowLength();
    std::vector<int> columnCount(static_cast<std::size_t>(std::max(W, 0)), 0);
    long pixelDefects = 0, rowDefects = 0;
    for (int y = top; y < bottom; ++y) {
        int inRow = 0;
        for (int c = left; c < right; ++c)
            if (cal.IsBadPixel(c, y)) ++columnCount[c], ++inRow, ++pixelDefects;
        if (inRow > threshold) ++rowDefects;
    }
    // Defect columns, single or in pairs; each is filled from where it starts going bad.
    std::vector<std::uint8_t> defectColumn(columnCount.size(), 0);
    std::vector<std::pair<int, int>> columnStarts;  // (column, start row or -1)
    long singleColumns = 0, doubleColumns = 0;
    bool separation = false;
    const auto isDefect = [&](int c) { return c >= left && c < right && columnCount[c] > threshold; };
    for (int c = left; c < right; ++c) {
        if (!isDefect(c)) continue;
        int filled = c;
        int after = c + 1;
        if (isDefect(c + 1)) {
            ++doubleColumns;
            defectColumn[c] = 1;
            filled = c + 1;
            after = c + 2;
        } else {
            ++singleColumns;
        }
        defectColumn[filled] = 1;
        for (int k = after; k < after + window - 1; ++k) separation = separation || isDefect(k);
        int start = -1;
        for (int y = top; y + 4 < bottom && start < 0; ++y)
            if (cal.IsBadPixel(filled, y) && cal.IsBadPixel(filled, y + 2) && cal.IsBadPixel(filled, y + 4)) start = y;
        for (int y = start >= 0 ? start : std::max(bottom - 4, top); y < bottom; ++y) {
            if (!cal.IsBadPixel(filled, y)) {
                cal.SetBad(filled, y, false);
                ++columnCount[filled];
            }
        }
        columnStarts.emplace_back(filled, start);
        c = after - 1;
    }
    // Pixels outside defect columns, by their bad neighbours.
    long badSpots = 0, spotDefects = 0, clusterDefects = 0, singlePixels = 0;
    std::vector<std::uint8_t> marks(columnCount.size(), 0), nextMarks(columnCount.size(), 0);
    const auto inArea = [&](int c, int y) { return c >= left && c < right && y >= top && y < bottom; };
    for (int y = top; y < bottom; ++y) {
        for (int c = left; c < right; ++c) {
            if (marks[c] != 0 || defectColumn[c] != 0 || !cal.IsBadPixel(c, y)) continue;
            int neighbours = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || !inArea(c + dx, y + dy) || !cal.IsBadPixel(c + dx, y + dy)) continue;
                    ++neighbours;
                    if (dy == 1) nextMarks[c + dx] = 1;
                }
            if (neighbours == 8) ++badSpots;
            else if (neighbours >= 5) ++spotDefects;
            else if (neighbours >= 1) ++clusterDefects;
            else ++singlePixels;
            if (singlePixels > 0 && c + 1 < right && cal.IsBadPixel(c + 1, y)) ++c;
        }
        std::swap(marks, nextMarks);
        std::fill(nextMarks.begin(), nextMarks.end(), std::uint8_t{0});
    }
    BlemishState& s = cal.blemishState;
    InitBlemishState(&s, 2, &cal);
    bool verdict = true;
    const auto fail = [&](bool failed, const char* text) {
        if (!failed) return;
        ReportSetFailure(s, text);
        verdict = false;
    };
    fail(singlePixels > 3000, "Too many defect pixels");
    fail(clusterDefects > clusterLimit, "Too many cluster defects");
    fail(spotDefects > 0, "Too many spot defects");
    fail(badSpots > 0, "Too many bad spots");
    fail(singleColumns > columnLimit, "Too many column defects");
    fail(doubleColumns > 0, "Too many double column defects");
    fail(rowDefects > 0, "Too many row defects");
    fail(separation, "Too little column defect separation");
    out.Line("Blemish status:");
    out.Line(" Pixel defects          %ld", pixelDefects);
    out.Line(" Single pixel defects   %ld (Max = %ld)", singlePixels, 3000L);
    out.Line(" Cluster defects        %ld (Max = %ld)", clusterDefects, long(clusterLimit));
    out.Line(" Spot defects           %ld (Max = %ld)", spotDefects, 0L);
    out.Line(" Bad spot defects       %ld (Max = %ld)", badSpots, 0L);
    out.Line(" Row defects            %ld (Max = %ld)", rowDefects, 0L);
    out.Line(" Single column defects  %ld (Max = %ld)", singleColumns, long(columnLimit));
    out.Line(" Double column defects  %ld (Max = %ld)", doubleColumns, 0L);
    if (separation) out.Line(" Too little column defect separation!");
    s.counters[0] = static_cast<std::int32_t>(pixelDefects);
    s.counters[1] = static_cast<std::int32_t>(singleColumns);
    s.counters[2] = static_cast<std::int32_t>(spotDefects);
    s.counters[3] = static_cast<std::int32_t>(clusterDefects);
    s.counters[4] = static_cast<std::int32_t>(singlePixels);
    s.counters[5] = static_cast<std::int32_t>(doubleColumns);
    s.badRows = static_cast<std::int32_t>(rowDefects);
    s.badSpots = static_cast<std::int32_t>(badSpots);
    s.tooClose = separation ? 1 : 0;
    s.verdict = verdict ? 1 : 0;
    if (rowDefects == 0) {
        for (const auto& [column, start] : columnStarts) {
            if (start >= 0) out.Line(" Bad column %ld starting from row %ld", long(column), long(start));
            else out.Line(" Bad column %ld with %ld bad pixels", long(column), long(columnCount[column]));
        }
        if (clusterDefects + spotDefects + badSpots > 0) {
            for (int y = top; y < bottom; ++y)
                for (int c = left; c < right; ++c) {
                    if (defectColumn[c] != 0 || !cal.IsBadPixel(c, y)) continue;
                    int neighbours = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            if ((dx != 0 || dy != 0) && inArea(c + dx, y + dy) && cal.IsBadPixel(c + dx, y + dy))
                                ++neighbours;
                    if (neighbours > 0) out.Line(" Bad spot %ld %ld %ld", long(c), long(y), long(1 + neighbours));
                }
        }
    }
    out.Line("");
    return verdict;
}

}  // namespace

bool CCameraCalibration::ReportBlemishStatus() {
    switch (blemishState.sensorKind) {
    case 3:
        return ReportKind3(*this);
    case 8:
    case 9:
        if (blemishState.detector) return ReportStationBlemishStatus();
        return ReportKind467(*this);
    case 4:
    case 6:
    case 7:
        return ReportKind467(*this);
    default:
        return ReportGeneric(*this);
    }
}
