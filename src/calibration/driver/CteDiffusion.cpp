// Charge transfer, cross talk and diffusion measured from lit shots.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/records/DarkData.h"
#include "calibration/records/FilterFit.h"
#include "calibration/records/SensorCalibration3884.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "raw/corrections/BayerChannelMeans.h"
#include "raw/corrections/ImageStatistics.h"

namespace {

// The geometry's frame with the rectangle [rowStart, rowEnd) x [columnStart, columnEnd) as its
// measured area.
SensorGeometry CteRect(const SensorGeometry& g, int rowStart, int columnStart, int rowEnd, int columnEnd) {
    SensorGeometry area = g;
    area.top = rowStart;
    area.left = columnStart;
    area.bottom = g.height - rowEnd;
    area.right = g.width - columnEnd;
    return area;
}

enum ECteChannel { kCteR = 0, kCteGb = 1, kCteGr = 2, kCteB = 3 };

// The rectangle of a numbered area (end row and column exclusive), the active area when the
// geometry has no such area.
void CteAreaOrActive(const CCameraCalibration& cal, int area, int* r0, int* c0, int* r1, int* c1) {
    if ((cal.sensorGeometry.areaFlags & (1u << area)) != 0)
        GetSensorAreaRect(cal.sensorGeometry, area, r0, c0, r1, c1, true);
    else
        cal.GetActiveArea(r0, c0, r1, c1);
}

// Red and blue diffusion from the means of two lit steps (R, G(b), G(r), B): the charge that
// leaks into the greens beside red in one step and beside blue in the other. False when the
// system has no single solution.
bool SolveCteDiffusion(const double s0[4], const double s2[4], double* a, double* b) {
    const double det = s2[kCteR] * s0[kCteB] - s2[kCteB] * s0[kCteR];
    if (det >= -1e-15 && det <= 1e-15) return false;
    const double g2 = s2[kCteGb] - s2[kCteGr], g0 = s0[kCteGr] - s0[kCteGb];
    *a = (-s0[kCteB] * g2 - g0 * s2[kCteB]) / det;
    *b = (-g0 * s2[kCteR] - s0[kCteR] * g2) / det;
    return true;
}

float CteLargestLevel(const LightRecord& levels) { return *std::max_element(levels.begin(), levels.end()); }

// The tiles of the later body: a grid of square tiles centred on the image, with each tile's
// channel means of the three light steps, the zero level removed and corrected for the
// measured charge transfer and cross talk.
class CteTileGrid {
public:
    CteTileGrid() = default;
    CteTileGrid(int top, int left, int bottom, int right, int size, bool centred = true)
        : across(std::max(0, (right - left) / size)), down(std::max(0, (bottom - top) / size)), m_size(size),
          m_left(centred ? left + (right - left - across * size) / 2 : left),
          m_top(centred ? top + (bottom - top - down * size) / 2 : top),
          m_means(static_cast<std::size_t>(across) * static_cast<std::size_t>(down) * 12, 0.0) {}

    void Measure(int step, const std::uint16_t* frame, int rowLength, int zero, double verticalCte,
                 double verticalLoss, double horizontalCte, double horizontalLoss, double crossTalk) {
        for (int t = 0; t < across * down; ++t) {
            const int x = m_left + (t % across) * m_size, y = m_top + (t / across) * m_size;
            std::uint16_t quad[4] = {};
            MeasureBayerChannelMeans(quad, y, x, y + m_size, x + m_size, nullptr, frame, rowLength);
            for (std::uint16_t& v : quad) v = static_cast<std::uint16_t>(std::max(0, v - zero));
            LinearModelToCodes(quad, x, y, verticalCte, verticalLoss, horizontalCte, horizontalLoss, crossTalk);
            for (int k = 0; k < 4; ++k) Mean(t, step)[k] = quad[k];
        }
    }
    // The single-output sensor's form: each tile minus the zero level (not clamped), corrected to
    // first order for the cross talk c and the vertical transfer k of the tile's centre row.
    void MeasureFirstOrder(int step, const std::uint16_t* frame, int rowLength, double zero, double verticalCte,
                           double crossTalk) {
        const double c = crossTalk;
        for (int t = 0; t < across * down; ++t) {
            const int x = m_left + (t % across) * m_size, y = m_top + (t / across) * m_size;
            std::uint16_t quad[4] = {};
            MeasureBayerChannelMeans(quad, y, x, y + m_size, x + m_size, nullptr, frame, rowLength);
            const double r = quad[kCteR] - zero, gb = quad[kCteGb] - zero, gr = quad[kCteGr] - zero,
                         b = quad[kCteB] - zero;
            const double k = (y + m_size / 2) * verticalCte;
            double* m = Mean(t, step);
            m[kCteR] = r + (gb * c - gr * k);
            m[kCteGb] = gb + (r * c - k * b);
            m[kCteGr] = c * b - r * k + gr;
            m[kCteB] = c * gr - gb * k + b;
        }
    }
    // The red and blue diffusion of one tile from its steps 0 and 2.
    bool Solve(int tile, double* a, double* b) const { return SolveCteDiffusion(Mean(tile, 0), Mean(tile, 2), a, b); }
    // The same from the sums over all tiles.
    bool SolveSums(double* a, double* b) const {
        double s0[4] = {}, s2[4] = {};
        for (int t = 0; t < across * down; ++t)
            for (int k = 0; k < 4; ++k) s0[k] += Mean(t, 0)[k], s2[k] += Mean(t, 2)[k];
        return across * down > 0 && SolveCteDiffusion(s0, s2, a, b);
    }

    int across = 0, down = 0;

private:
    double* Mean(int tile, int step) { return m_means.data() + (static_cast<std::size_t>(tile) * 3 + step) * 4; }
    const double* Mean(int tile, int step) const {
        return m_means.data() + (static_cast<std::size_t>(tile) * 3 + step) * 4;
    }
    int m_size = 0, m_left = 0, m_top = 0;
    std::vector<double> m_means;
};

} // namespace

double CCameraCalibration::ChargeTransferEfficiency(const std::uint16_t* shot) {
    LogText("ChargeTransferEfficiency:", 0);
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    const int strip = (right - left) / 15;
    const int band = (bottom - top) / 20;
    const int upper = top + band, lower = bottom - 2 * band;
    std::uint16_t all[4] = {};
    MeasureChannelMeans(CteRect(sensorGeometry, top, left, bottom, right), shot, all);
    const bool red = all[kCteR] > all[kCteB];
    char text[64];
    std::snprintf(text, sizeof text, " %ud [", static_cast<unsigned>(red ? all[kCteR] : all[kCteB]));
    LogText(text, 0);
    double smallest = 1.0;
    for (int i = 0; i < 15; ++i) {
        const int c0 = left + i * strip, c1 = c0 + strip;
        std::uint16_t u[4] = {}, l[4] = {}, m[4] = {};
        MeasureChannelMeans(CteRect(sensorGeometry, upper, c0, upper + band, c1), shot, u);
        MeasureChannelMeans(CteRect(sensorGeometry, lower, c0, lower + band, c1), shot, l);
        MeasureChannelMeans(CteRect(sensorGeometry, upper, c0, lower + band, c1), shot, m);
        double d = 0.0, level = 0.0;
        if (red) {
            d = (static_cast<double>(u[kCteGb]) - u[kCteGr]) - (static_cast<double>(l[kCteGb]) - l[kCteGr]);
            level = static_cast<double>(m[kCteR]) - m[kCteGr];
        } else {
            d = (static_cast<double>(u[kCteGr]) - u[kCteGb]) - (static_cast<double>(l[kCteGr]) - l[kCteGb]);
            level = static_cast<double>(m[kCteB]) - m[kCteGb];
        }
        // A strip without a colour excess has nothing to measure against.
        const double cte = d > 0.0 && level != 0.0 ? 1.0 - d / level / (lower - upper) : 1.0;
        std::snprintf(text, sizeof text, " %.0f", (1.0 - cte) * 1000000.0);
        LogText(text, 0);
        if (i >= 1 && i <= 13) smallest = std::min(smallest, cte);
    }
    LogText("]", 1);
    return smallest;
}

namespace {

// One tile's diffusion of a colour: red, the two greens (the mean of red and blue), blue; the
// three-colour table leaves out the second green.
double CteTileColour(double a, double b, int colour, int colours) {
    const double values[4] = {a, (a + b) / 2.0, (a + b) / 2.0, b};
    return values[colours == 4 || colour < 2 ? colour : 3];
}

// The diffusion of every tile, one table per colour with a line per tile row; with a
// calibration record, colour 0's pass also stores each solved tile's four values (halved, as
// logged) in a fit grid of the tiles' size made for them.
void LogCteTileTable(CCameraCalibration& cal, const CteTileGrid& grid, int colours, CalibrationRecord* record,
                     int tileSize) {
    if (record != nullptr && !CreateFilterFit(record, grid.across, grid.down, tileSize, nullptr)) record = nullptr;
    for (int c = 0; c < colours; ++c) {
        cal.Log(" hTiles: %d   vTiles: %d   clr: %d", grid.across, grid.down, c);
        bool singular = false;
        for (int r = 0; r < grid.down && !singular; ++r) {
            std::string line;
            for (int column = 0; column < grid.across; ++column) {
                double a = 0.0, b = 0.0;
                if (!grid.Solve(r * grid.across + column, &a, &b)) {
                    // A tile without a solution ends the colour's table.
                    line += " Not OK";
                    singular = true;
                    break;
                }
                if (c == 0 && record != nullptr) {
                    const double values[4] = {a / 2.0, (a + b) / 4.0, (a + b) / 4.0, b / 2.0};
                    AddFilterFitSample(record, column, r, values, 4);
                }
                char text[32];
                std::snprintf(text, sizeof text, "\t%.4f", CteTileColour(a, b, c, colours) / 2.0);
                for (char* p = text; *p != 0; ++p)
                    if (*p == '.') *p = ',';
                line += text;
            }
            cal.LogText(line.c_str(), 1);
        }
    }
}

struct CteTransfer {
    double verticalCte, horizontalLoss, horizontalCte, verticalLoss, crossTalk;
};

// The single-output sensor's diffusion table in its back record: the transfer results, a
// per-row table of the four diffusion values (red, the two greens, blue) averaged over the
// row's tiles, and their averages over all tiles as the base values. The row filters are
// computed while the per-row table exists, which is then freed. False when a tile's system
// has no solution (the rows after it are not measured).
bool StoreRowDiffusion(CCameraCalibration& cal, const CteTileGrid& grid, const CteTransfer& t) {
    SensorCalibration3884* record = cal.backRecord528;
    if (record == nullptr) return true;
    RowFilterModel3884& m = record->filterModel;
    m.slope = t.verticalCte;
    m.spread = t.horizontalLoss;
    m.horizontalCte = t.horizontalCte;
    m.verticalLoss = t.verticalLoss;
    m.crossTalk = -t.crossTalk;
    for (int parity = 0; parity < 2; ++parity)
        for (int k = 0; k < 2; ++k) m.spreadS[parity][k] = m.spreadR[parity][k] = 0.0;
    m.tableRows = grid.down;
    m.displacementTable.assign(static_cast<std::size_t>(grid.down) * 4, 0.0);
    double totals[4] = {};
    bool ok = true;
    for (int r = 0; r < grid.down && ok; ++r) {
        double* e = m.displacementTable.data() + static_cast<std::size_t>(r) * 4;
        for (int column = 0; column < grid.across; ++column) {
            double a = 0.0, b = 0.0;
            if (!grid.Solve(r * grid.across + column, &a, &b)) {
                ok = false;
                break;
            }
            const double add[4] = {a / 2.0, (a + b) / 4.0, (a + b) / 4.0, b / 2.0};
            for (int k = 0; k < 4; ++k) e[k] += add[k], totals[k] += add[k];
        }
        if (!ok) break;
        for (int k = 0; k < 4; ++k) e[k] /= grid.across;
        cal.Log(" RGB Diffusion: %3d %g %g %g", r, e[0], e[1], e[3]);
    }
    if (ok) {
        const double tiles = static_cast<double>(grid.across) * grid.down;
        for (int k = 0; k < 4; ++k) m.baseDisplacement[k / 2][k % 2] = tiles > 0 ? totals[k] / tiles : 0.0;
        ComputeRowFilters3884(record);
    } else {
        cal.Log(" RGB Diffusion: Not OK");
    }
    m.displacementTable.clear();
    m.displacementTable.shrink_to_fit();
    return ok;
}

}  // namespace

bool CCameraCalibration::CteWithinLimits(double crossTalk, double horizontalCte, double verticalCte) {
    return !(std::fabs(crossTalk) > 0.05 || 1000000.0 * std::fabs(horizontalCte) > 15.0 ||
             1000000.0 * std::fabs(verticalCte) > 15.0);
}

bool CCameraCalibration::CalibrateCteAndDiffusion(int kind, int progressStart, int progressSpan) {
    const int type = BackType();
    const char* title = type != kBackLater ? "CCDCalibration"
                        : kind == 8 || kind == 9 ? "CTE Calibration"
                                                 : "Diffusion Calibration";
    Log("%s", title);
    bool ok = !(progressCallback && progressCallback(progressContext, -2, title));
    if (kind == 8 || kind == 9) return ok && CalibrateCteStation(title, progressStart, progressSpan);
    if (kind != 4 && kind != 6 && kind != 7) return ok;
    // The single-output sensor measures only tiles from the image's corner; the later body a
    // grid of tiles around a block at the centre of the image.
    const bool rowTiles = kind == 7;
    const bool tiled = !rowTiles && type == kBackLater;

    shotFlags = 1;
    if (type == kBackCalvex || type == kBackCalvexOld || type == 6) shotFlags |= 1024;
    // Every type-7 back, whatever its sensor kind.
    if (type == kBackLater) shotFlags |= 0x6200;
    lightRecords[kLightLevels] = lightRecords[2];
    integrationTime = static_cast<std::uint32_t>(
        std::max({CteLargestLevel(lightRecords[0]), CteLargestLevel(lightRecords[1]), CteLargestLevel(lightRecords[2])}) +
        cteBaseIntegration);
    const int span = progressSpan / 3;
    const int W = RowLength();
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);

    double crossTalk = 0.0, horizontalCte = 0.0, horizontalLoss = 0.0, verticalCte = 0.0, verticalLoss = 0.0;
    double steps[3][4] = {};
    // The measured block: 100 x 100 at the top-left corner inside the image, or 200 x 200 at
    // its centre with the tiles.
    const int blockSize = tiled ? 200 : 100;
    const int blockTop = tiled ? top + (bottom - top - blockSize) / 2 : top + 1;
    const int blockLeft = tiled ? left + (right - left - blockSize) / 2 : left + 1;
    CteTileGrid grid;
    if (tiled) grid = CteTileGrid(top, left, bottom, right, 200);
    if (rowTiles) grid = CteTileGrid(top, left, bottom, right, 100, false);
    int done = 0;
    // Transfer outside its limits fails the calibration but the diffusion is still measured.
    bool withinLimits = true;
    for (int s = 2; s >= 0 && ok; --s) {
        if (!Shoot(-7, progressStart, span, false, false, nullptr)) {
            ok = false;
            break;
        }
        progressStart += span;
        const std::uint16_t* f = workFrame;
        if (s == 2) {
            // Profiles run along one colour: every second row of a column, every second column
            // of a row; the compared lines have the same colour.
            auto at = [&](int r, int c) { return f + static_cast<std::size_t>(r) * W + c; };
            // Cross talk: the charge in the dark column beside each edge of the lit area against
            // the edge column, each over the dark column of its own colour two further out.
            int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
            CteAreaOrActive(*this, 5, &r0, &c0, &r1, &c1);
            int n = (r1 - r0) / 2;
            if (c0 >= 3 && c1 + 2 < W) {
                const double l = ProfileSumRatio(at(r0, c0 - 1), at(r0, c0 - 3), at(r0, c0), at(r0, c0 - 2), 2 * W, n);
                const double r = ProfileSumRatio(at(r0, c1), at(r0, c1 + 2), at(r0, c1 - 1), at(r0, c1 + 1), 2 * W, n);
                crossTalk = (l + r) / 2.0;
            }
            // Horizontal transfer: the last lit column of the first one's colour against the
            // first, each over a dark column of its colour; the efficiency per transfer step up
            // to the first column. The loss is the relative slope of the first lit column over
            // its dark column along the rows, per row (the profile steps over two).
            CteAreaOrActive(*this, 6, &r0, &c0, &r1, &c1);
            n = (r1 - r0) / 2;
            int last = ((c1 - 1 - c0) & 1) == 0 ? c1 - 1 : c1 - 2;
            if (c0 >= 2 && last + 2 < W && last > c0) {
                const double excess =
                    ProfileRatio(at(r0, c0), at(r0, c0 - 2), at(r0, last), at(r0, last + 2), -1.0, 2 * W, n);
                if (excess > -1.0) horizontalCte = -excess / c0;
                horizontalLoss = ProfileRelativeSlope(at(r0, c0), at(r0, c0 - 2), 2 * W, n) / 2.0;
            }
            // Vertical transfer: the same with the first and last lit rows of one colour, the
            // loss along the first lit row per column.
            CteAreaOrActive(*this, 7, &r0, &c0, &r1, &c1);
            n = (c1 - c0) / 2;
            last = ((r1 - 1 - r0) & 1) == 0 ? r1 - 1 : r1 - 2;
            if (r0 >= 2 && last + 2 < RowCount() && last > r0) {
                const double excess = ProfileRatio(at(r0, c0), at(r0 - 2, c0), at(last, c0), at(last + 2, c0), -1.0, 2, n);
                if (excess > -1.0) verticalCte = -excess / r0;
                verticalLoss = ProfileRelativeSlope(at(r0, c0), at(r0 - 2, c0), 2, n) / 2.0;
            }
            if (!CteWithinLimits(crossTalk, horizontalCte, verticalCte)) {
                if (acceptanceStatus == 0) acceptanceStatus = 2;
                withinLimits = false;
            }
        }
        if (rowTiles) {
            // The zero level: the mean of the four channel means of the dark area 2.
            double zero = 0.0;
            if ((sensorGeometry.areaFlags & (1u << 2)) != 0) {
                int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
                GetSensorAreaRect(sensorGeometry, 2, &r0, &c0, &r1, &c1, true);
                std::uint16_t dark[4] = {};
                MeasureChannelMeans(CteRect(sensorGeometry, r0, c0, r1, c1), f, dark);
                zero = (dark[0] + dark[1] + dark[2] + dark[3]) / 4.0;
            }
            grid.MeasureFirstOrder(s, f, W, zero, verticalCte, crossTalk);
            ++done;
            if (s > 0) {
                lightRecords[kLightLevels] = lightRecords[static_cast<std::size_t>(s - 1)];
                if (type != kBackLater)
                    integrationTime = static_cast<std::uint32_t>(CteLargestLevel(lightRecords[kLightLevels]));
            }
            continue;
        }
        // The zero level of the rows above the image, none where the back removes it itself.
        int z = 0;
        if ((shotFlags & 0xA000) == 0) {
            std::uint16_t dark[4] = {};
            if (tiled && (sensorGeometry.areaFlags & 1u) != 0) {
                int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
                GetSensorAreaRect(sensorGeometry, 0, &r0, &c0, &r1, &c1, true);
                z = MeasureChannelMeans(CteRect(sensorGeometry, r0 + 1, c0, r1, c1), f, dark);
            } else if (!tiled && top >= 20) {
                z = MeasureChannelMeans(CteRect(sensorGeometry, top - 20, left, top - 12, right), f, dark);
            }
        }
        std::uint16_t m[4] = {};
        MeasureChannelMeans(CteRect(sensorGeometry, blockTop, blockLeft, blockTop + blockSize, blockLeft + blockSize), f,
                            m);
        for (int k = 0; k < 4; ++k) {
            steps[s][k] = std::max(0, m[k] - z);
        }
        Log(" %d: %d / %d / %d / %d  z=%d", s, static_cast<int>(steps[s][0]), static_cast<int>(steps[s][1]),
            static_cast<int>(steps[s][2]), static_cast<int>(steps[s][3]), z);
        if (tiled) grid.Measure(s, f, W, z, verticalCte, verticalLoss, horizontalCte, horizontalLoss, crossTalk);
        ++done;
        if (s > 0) {
            lightRecords[kLightLevels] = lightRecords[static_cast<std::size_t>(s - 1)];
            if (!tiled) integrationTime = static_cast<std::uint32_t>(CteLargestLevel(lightRecords[kLightLevels]));
        }
    }

    if (done == 3 && rowTiles) {
        ok = StoreRowDiffusion(*this, grid, {verticalCte, horizontalLoss, horizontalCte, verticalLoss, crossTalk});
    } else if (done == 3) {
        if (calibrationRecord != nullptr) {
            for (int s = 2; s >= 0; --s) {
                std::uint16_t quad[4];
                for (int k = 0; k < 4; ++k) quad[k] = static_cast<std::uint16_t>(steps[s][k]);
                LinearModelToCodes(quad, blockLeft, blockTop, verticalCte, verticalLoss, horizontalCte, horizontalLoss,
                                   crossTalk);
                for (int k = 0; k < 4; ++k) steps[s][k] = quad[k];
                Log(" %d: %d / %d / %d / %d", s, quad[0], quad[1], quad[2], quad[3]);
            }
        }
        double a = 0.0, b = 0.0;
        if (!SolveCteDiffusion(steps[0], steps[2], &a, &b)) {
            Log(" RGB Diffusion: Not OK");
            ok = false;
        } else {
            Log(" RGB Diffusion: %g%% %g%% %g%%", a / 2.0 * 100.0, (a + b) / 4.0 * 100.0, b / 2.0 * 100.0);
        }
        if (ok) {
            // What is stored is the diffusion of the measurement block.
            const double red = a / 2.0, blue = b / 2.0, green = (red + blue) / 2.0;
            if (colourRecord != nullptr) {
                SetColourRecordCteDiffusion(colourRecord->stored, {verticalCte, horizontalLoss, horizontalCte, verticalLoss,
                                                                   red, 0.0, green, 0.0, green, 0.0, blue, 0.0, crossTalk});
                UpdateColourRecordCorrections(*colourRecord);
            } else if (calibrationRecord != nullptr) {
                const double values[13] = {verticalCte, horizontalLoss, horizontalCte, verticalLoss, red,  0.0,
                                           green,       0.0,            green,         0.0,          blue, 0.0,
                                           -crossTalk};
                SetFilterModel(values, calibrationRecord);
            }
            // With tiles the system is solved once more from the sums over all tiles before the
            // tile table; a singular one fails the calibration.
            double sumA = 0.0, sumB = 0.0;
            if (tiled && !grid.SolveSums(&sumA, &sumB)) {
                Log(" RGB Diffusion: Not OK");
                ok = false;
            }
            if (ok && tiled) LogCteTileTable(*this, grid, calibrationRecord != nullptr ? 4 : 3, calibrationRecord, 200);
        }
    }
    Log(" Charge Transfer Ineffeciency %gppm %gppm", horizontalCte * 1000000.0, verticalCte * 1000000.0);
    Log(" Charge Transfer Loss %gppm %gppm", verticalLoss * 1000000.0, horizontalLoss * 1000000.0);
    Log(" Cross talk %g%%", crossTalk * 100.0);
    return ok && withinLimits;
}
