#include "raw/corrections/CteDiffusionCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernels/Median4.h"
#include "raw/corrections/BayerChannelMeans.h"
#include "raw/corrections/ImageStatistics.h"

namespace {

void CtePut32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t CteGet32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void CtePutDouble(std::uint8_t* p, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    CtePut32(p, static_cast<std::uint32_t>(bits));
    CtePut32(p + 4, static_cast<std::uint32_t>(bits >> 32));
}

double CteGetDouble(const std::uint8_t* p) {
    const std::uint64_t bits =
        static_cast<std::uint64_t>(CteGet32(p)) | static_cast<std::uint64_t>(CteGet32(p + 4)) << 32;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A model value limited to 0 .. 65535 and truncated; not-a-number gives 0.
double CteLimit(double value) {
    if (!(value > 0.0))
        return 0.0;
    return value >= 65535.0 ? 65535.0 : std::trunc(value);
}

// Offsets of the stored record.
constexpr std::size_t kShotsAddedAt = 192;
constexpr std::size_t kTileSizeAt = 196;
constexpr std::size_t kTilesAcrossAt = 200;
constexpr std::size_t kTilesDownAt = 204;
constexpr std::size_t kOriginXAt = 208;
constexpr std::size_t kOriginYAt = 212;
constexpr std::size_t kEdgeShotAt = 216;
constexpr std::size_t kTransferShotAt = 220;
constexpr std::size_t kRecordValuesAt = 256;
constexpr std::size_t kResultsAt = 288;

constexpr std::uint32_t kReadoutCrosstalkFlag = 0x20;
constexpr std::uint32_t kHorizontalTransferFlag = 0x40;
constexpr std::uint32_t kVerticalTransferFlag = 0x80;

} // namespace

void CCteDiffusionCalibration::Free() {
    for (auto& means : m_tileMeans)
        std::vector<std::uint16_t>().swap(means);
    for (auto& means : m_seamMeans)
        std::vector<std::uint16_t>().swap(means);
    std::vector<std::uint16_t>().swap(m_seamReference);
    for (auto& shot : m_edgeMeans)
        for (auto& side : shot)
            std::vector<std::uint16_t>().swap(side);
    std::vector<double>().swap(m_rowIntercepts);
    std::vector<double>().swap(m_rowSlopes);
}

void CCteDiffusionCalibration::Init(const SCteGeometry* geometry) {
    Free();
    m_geometry = geometry ? *geometry : SCteGeometry{};
    m_shotsAdded = 0;
    m_tileSize = kTileSize;
    m_hTiles = m_vTiles = m_originX = m_originY = 0;
    crosstalkLeft = crosstalkRight = transferLeft = transferRight = transferVertical = 0.0;
    recordValues.fill(0.0);
    m_edgeShot = kEdgeShot;
    m_transferShot = HasTwoHalves() ? 2 : kEdgeShot;
    if (geometry == nullptr)
        return;
    const int width = geometry->activeRight - geometry->activeLeft;
    const int height = geometry->activeBottom - geometry->activeTop;
    if (width <= 0 || height <= 0)
        return;
    m_hTiles = (width / kTileSize) & ~1;
    m_vTiles = (height / kTileSize) & ~1;
    const int centreColumn =
        HasTwoHalves() ? geometry->splitColumn : (geometry->activeLeft + geometry->activeRight) / 2;
    m_originX = centreColumn - m_hTiles * (kTileSize / 2);
    m_originY = (geometry->activeTop + geometry->activeBottom) / 2 - m_vTiles * (kTileSize / 2);
}

void CCteDiffusionCalibration::AddShot(const std::uint16_t* samples, int rowLength, int shotIndex) {
    if (samples == nullptr || shotIndex < 0 || shotIndex >= kMaxShots || TileCount() <= 0 || m_originX < 2 ||
        m_originY < 0 || m_originX + m_hTiles * m_tileSize + 3 > rowLength)
        return;
    std::vector<std::uint16_t>& tiles = m_tileMeans[static_cast<std::size_t>(shotIndex)];
    tiles.assign(static_cast<std::size_t>(TileCount()) * 4, 0);
    const std::vector<std::uint16_t>& base = m_tileMeans[0];
    for (int r = 0; r < m_vTiles; ++r)
        for (int c = 0; c < m_hTiles; ++c) {
            std::uint16_t* out = tiles.data() + (static_cast<std::size_t>(r) * m_hTiles + c) * 4;
            const int x = m_originX + c * m_tileSize, y = m_originY + r * m_tileSize;
            // The channel means read two columns beyond the tile on each side.
            MeasureBayerChannelMeans(out, y, x - 2, y + m_tileSize, x + m_tileSize + 3, nullptr, samples,
                                     rowLength);
            if (shotIndex > 0 && !base.empty())
                for (int p = 0; p < 4; ++p)
                    out[p] = static_cast<std::uint16_t>(
                        std::max(0, out[p] - base[static_cast<std::size_t>(&out[p] - tiles.data())]));
        }
    const int split = m_geometry.splitColumn;
    if (HasTwoHalves() && split >= kSeamSamples / 2 && split + kSeamSamples / 2 <= rowLength) {
        const int rows = m_originY + m_vTiles * m_tileSize;
        if (shotIndex == 0) {
            m_seamReference.assign(static_cast<std::size_t>(rows) * kSeamSamples, 0);
            for (int y = 0; y < rows; ++y)
                std::copy_n(samples + static_cast<std::size_t>(y) * rowLength + split - kSeamSamples / 2,
                            kSeamSamples,
                            m_seamReference.begin() + static_cast<std::ptrdiff_t>(y) * kSeamSamples);
        } else if (!m_seamReference.empty()) {
            std::vector<std::uint16_t>& seam = m_seamMeans[static_cast<std::size_t>(shotIndex)];
            seam.assign(static_cast<std::size_t>(m_vTiles) * 8, 0);
            for (int r = 0; r < m_vTiles; ++r) {
                std::int64_t sums[8] = {};
                std::int64_t counts[8] = {};
                for (int y = m_originY + r * m_tileSize; y < m_originY + (r + 1) * m_tileSize; ++y) {
                    const std::uint16_t* row =
                        samples + static_cast<std::size_t>(y) * rowLength + split - kSeamSamples / 2;
                    const std::uint16_t* reference =
                        m_seamReference.data() + static_cast<std::size_t>(y) * kSeamSamples;
                    for (int side = 0; side < 2; ++side)
                        for (int parity = 0; parity < 2; ++parity) {
                            const int k = side * 6 + parity;
                            const int column = split - kSeamSamples / 2 + k;
                            const int phase = 2 * (y & 1) + (column & 1);
                            auto d = [&](int i) { return static_cast<int>(row[i]) - reference[i]; };
                            sums[side * 4 + phase] += MedianOfThree(d(k), d(k + 2), d(k + 4));
                            ++counts[side * 4 + phase];
                        }
                }
                for (int i = 0; i < 8; ++i)
                    seam[static_cast<std::size_t>(r) * 8 + i] = static_cast<std::uint16_t>(
                        std::clamp<std::int64_t>(counts[i] ? sums[i] / counts[i] : 0, 0, 65535));
            }
        }
    }
    if (m_geometry.edgeStrips && (shotIndex == 0 || shotIndex == m_edgeShot))
        MeasureEdgeStrips(samples, rowLength, shotIndex);
    if (shotIndex == m_edgeShot) {
        recordValues.fill(0.0);
        if ((m_geometry.flags & kReadoutCrosstalkFlag) != 0)
            MeasureReadoutCrosstalk(samples, rowLength);
        else if (m_geometry.edgeStrips)
            MeasureEdgeCrosstalk(samples, rowLength);
        if ((m_geometry.flags & kVerticalTransferFlag) != 0)
            MeasureVerticalTransfer(samples, rowLength);
    }
    if (shotIndex == m_transferShot && !HasTwoHalves() && (m_geometry.flags & kHorizontalTransferFlag) != 0)
        MeasureHorizontalTransfer(samples, rowLength);
    ++m_shotsAdded;
}

void CCteDiffusionCalibration::MeasureEdgeStrips(const std::uint16_t* samples, int rowLength, int shotIndex) {
    const SCteGeometry& g = m_geometry;
    if (g.rows <= 0 || g.activeLeft < 1 || g.activeRight + 1 > rowLength)
        return;
    auto& means = m_edgeMeans[shotIndex == 0 ? 0 : 1];
    auto median = [&](int y, int x) {
        const std::uint16_t* p = samples + static_cast<std::size_t>(y) * rowLength + x;
        return MedianOfThree(p[-1], p[0], p[1]);
    };
    // Strip rows above and below, per tile column.
    const int rowRanges[2][2] = {{0, g.activeTop}, {g.activeBottom, g.rows}};
    for (int side = 0; side < 2; ++side) {
        means[static_cast<std::size_t>(side)].assign(static_cast<std::size_t>(m_hTiles), 0);
        for (int c = 0; c < m_hTiles; ++c) {
            std::int64_t sum = 0, count = 0;
            for (int y = rowRanges[side][0]; y < rowRanges[side][1]; ++y)
                for (int x = m_originX + c * m_tileSize; x < m_originX + (c + 1) * m_tileSize; ++x) {
                    sum += median(y, x);
                    ++count;
                }
            means[static_cast<std::size_t>(side)][static_cast<std::size_t>(c)] =
                static_cast<std::uint16_t>(count ? sum / count : 0);
        }
    }
    // Strip columns left and right, per tile row (one column kept from each end for the median).
    const int columnRanges[2][2] = {{1, g.activeLeft}, {g.activeRight, rowLength - 1}};
    for (int side = 0; side < 2; ++side) {
        means[static_cast<std::size_t>(2 + side)].assign(static_cast<std::size_t>(m_vTiles), 0);
        for (int r = 0; r < m_vTiles; ++r) {
            std::int64_t sum = 0, count = 0;
            for (int y = m_originY + r * m_tileSize; y < m_originY + (r + 1) * m_tileSize && y < g.rows; ++y)
                for (int x = columnRanges[side][0]; x < columnRanges[side][1]; ++x) {
                    sum += median(y, x);
                    ++count;
                }
            means[static_cast<std::size_t>(2 + side)][static_cast<std::size_t>(r)] =
                static_cast<std::uint16_t>(count ? sum / count : 0);
        }
    }
    if (shotIndex != 0)
        for (int side = 0; side < 4; ++side) {
            std::vector<std::uint16_t>& edge = means[static_cast<std::size_t>(side)];
            const std::vector<std::uint16_t>& base = m_edgeMeans[0][static_cast<std::size_t>(side)];
            for (std::size_t i = 0; i < edge.size(); ++i)
                edge[i] = static_cast<std::uint16_t>(std::max(0, edge[i] - (i < base.size() ? base[i] : 0)));
        }
}

void CCteDiffusionCalibration::MeasureEdgeCrosstalk(const std::uint16_t* samples, int rowLength) {
    const SCteGeometry& g = m_geometry;
    // Down the rows of one colour, each column value the median of the last three such rows.
    auto ratio = [&](int firstRow, int numeratorA, int numeratorB, int denominatorA, int denominatorB) {
        double numerator = 0.0, denominator = 0.0;
        auto value = [&](int y, int x) {
            auto at = [&](int row) {
                return static_cast<int>(samples[static_cast<std::size_t>(row) * rowLength + x]);
            };
            return MedianOfThree(at(y - 4), at(y - 2), at(y));
        };
        for (int y = firstRow + 4; y < g.activeBottom; y += 2) {
            numerator += value(y, numeratorA) - value(y, numeratorB);
            denominator += value(y, denominatorA) - value(y, denominatorB);
        }
        return denominator != 0.0 ? numerator / denominator : 0.0;
    };
    const int c = g.activeLeft;
    if (c < 1 || c + 2 >= rowLength || g.activeBottom > g.rows)
        return;
    crosstalkLeft = ratio(g.activeTop, c, c + 2, c - 1, c + 1);
    crosstalkRight = crosstalkLeft;
    const int e = g.rightEdgeColumn;
    if (HasTwoHalves() && e >= 3 && e < rowLength)
        crosstalkRight = ratio(g.activeTop + 2, e - 1, e - 3, e, e - 2);
}

void CCteDiffusionCalibration::MeasureReadoutCrosstalk(const std::uint16_t* samples, int rowLength) {
    const SCteGeometry& g = m_geometry;
    const int rows = g.activeBottom - g.activeTop;
    auto column = [&](int x) { return samples + static_cast<std::size_t>(g.activeTop) * rowLength + x; };
    auto inside = [&](int x) { return x >= 0 && x < rowLength; };
    if (rows <= 0 || g.activeBottom > g.rows)
        return;
    // ColumnRatio (P, Q, R) is the ratio of the median sums of P - R and Q - P.
    const int p = g.activeLeft - 1, q = g.activeLeft, r = g.referenceColumn;
    if (inside(p) && inside(q) && inside(r))
        crosstalkLeft = ProfileSumRatio(column(p), column(r), column(q), column(p), rowLength, rows);
    const int rp = g.rightEdgeColumn + 1, rq = g.rightEdgeColumn, rr = g.rightReferenceColumn;
    if (HasTwoHalves() && inside(rp) && inside(rq) && inside(rr))
        crosstalkRight = ProfileSumRatio(column(rp), column(rr), column(rq), column(rp), rowLength, rows);
}

void CCteDiffusionCalibration::MeasureVerticalTransfer(const std::uint16_t* samples, int rowLength) {
    const SCteGeometry& g = m_geometry;
    const int first = g.activeTop;
    if (first < 1 || g.readoutRow < 0 || g.readoutRow + 1 >= g.rows || g.activeRight > rowLength)
        return;
    auto row = [&](int y) { return samples + static_cast<std::size_t>(y) * rowLength + g.activeLeft; };
    // The trailing ratio: the read-out trail over the first active row against the row above it.
    const double ratio = ProfileRatio(row(first), row(first - 1), row(g.readoutRow), row(g.readoutRow + 1),
                                      0.0, 1, g.activeRight - g.activeLeft);
    transferVertical = ratio / first;
    transferLeft = transferRight = 9.0 * transferVertical;
}

void CCteDiffusionCalibration::MeasureHorizontalTransfer(const std::uint16_t* samples, int rowLength) {
    const SCteGeometry& g = m_geometry;
    const int first = g.activeLeft;
    if (first < 1 || g.readoutColumn < 0 || g.readoutColumn + 1 >= rowLength || g.activeBottom > g.rows)
        return;
    auto column = [&](int x) { return samples + static_cast<std::size_t>(g.activeTop) * rowLength + x; };
    const double ratio =
        ProfileRatio(column(first), column(first - 1), column(g.readoutColumn), column(g.readoutColumn + 1),
                     crosstalkLeft, rowLength, g.activeBottom - g.activeTop);
    transferLeft = transferRight = ratio / first;
}

const std::uint16_t* CCteDiffusionCalibration::GetTileMeans(int shotIndex, int column, int row) const {
    if (shotIndex < 0 || shotIndex >= kMaxShots || column < 0 || column >= m_hTiles || row < 0 ||
        row >= m_vTiles)
        return nullptr;
    const std::vector<std::uint16_t>& tiles = m_tileMeans[static_cast<std::size_t>(shotIndex)];
    return tiles.empty() ? nullptr : tiles.data() + (static_cast<std::size_t>(row) * m_hTiles + column) * 4;
}

const std::uint16_t* CCteDiffusionCalibration::GetSeamMeans(int shotIndex, int tileRow) const {
    if (shotIndex < 0 || shotIndex >= kMaxShots || tileRow < 0 || tileRow >= m_vTiles)
        return nullptr;
    const std::vector<std::uint16_t>& seam = m_seamMeans[static_cast<std::size_t>(shotIndex)];
    return seam.empty() ? nullptr : seam.data() + static_cast<std::size_t>(tileRow) * 8;
}

void CCteDiffusionCalibration::CorrectMeans(const std::uint16_t* means, int column, int row,
                                            double out[4]) const {
    // The halves divide at the tile column of the split column; tiles count from their
    // half's outer edge.
    const std::int64_t splitTile =
        HasTwoHalves() && m_tileSize > 0
            ? (static_cast<std::int64_t>(m_geometry.splitColumn) - m_originX) / m_tileSize
            : m_hTiles;
    const bool right = column >= splitTile;
    const int n = right ? m_hTiles - 1 - column : column;
    // Sizes and origins may come from a section: worked out in doubles.
    const double size = m_tileSize;
    const double d = static_cast<double>(n) * size + static_cast<double>(m_tileSize / 2) + m_originX;
    const double h = -((right ? crosstalkRight : crosstalkLeft) + d * (right ? transferRight : transferLeft));
    const double v = (-static_cast<double>(m_tileSize / 2) - row * size - m_originY) * transferVertical;
    for (int i = 0; i < 4; ++i) {
        const double value = h * means[i ^ 1] + v * means[i ^ 2] + (1.0 - h - v) * means[i];
        out[i] = CteLimit(value);
    }
}

void CCteDiffusionCalibration::CorrectedTileMeans(int shotIndex, int column, int row, double out[4]) const {
    const std::uint16_t* means = GetTileMeans(shotIndex, column, row);
    if (means == nullptr) {
        std::fill_n(out, 4, 0.0);
        return;
    }
    CorrectMeans(means, column, row, out);
}

bool CCteDiffusionCalibration::GetTileCoefficients(int column, int row, double out[16]) const {
    if (column < 0 || column >= m_hTiles || row < 0 || row >= m_vTiles || !GetTileMeans(1, column, row) ||
        !GetTileMeans(3, column, row))
        return false;
    double s1[4], s3[4];
    CorrectedTileMeans(1, column, row, s1);
    CorrectedTileMeans(3, column, row, s3);
    double x = 0.0, y = 0.0;
    if (!Solve2x2(-s3[0], s3[3], s3[1] - s3[2], s1[0], -s1[3], s1[2] - s1[1], &x, &y))
        return false;
    std::fill_n(out, 16, 0.0);
    const double group[4] = {x, (x + y) / 2.0, (x + y) / 2.0, y};
    std::copy_n(group, 4, out);
    std::copy_n(group, 4, out + 12);
    return true;
}

bool CCteDiffusionCalibration::FitRows() {
    m_rowIntercepts.assign(static_cast<std::size_t>(std::max(m_vTiles, 0)) * 8, 0.0);
    m_rowSlopes.assign(m_rowIntercepts.size(), 0.0);
    for (int r = 0; r < m_vTiles; ++r) {
        double sx = 0.0, sxx = 0.0, sy[4] = {}, sxy[4] = {}, sides[4] = {};
        for (int c = 0; c < m_hTiles; ++c) {
            double t[16];
            if (!GetTileCoefficients(c, r, t))
                return false;
            sx += c;
            sxx += static_cast<double>(c) * c;
            for (int p = 0; p < 4; ++p) {
                const double y = (t[p] + t[12 + p]) / 2.0;
                sy[p] += y;
                sxy[p] += c * y;
                sides[p] += (t[4 + p] + t[8 + p]) / 2.0;
            }
        }
        const double n = m_hTiles;
        for (int p = 0; p < 4; ++p) {
            const double denominator = sxx - sx * sx / n;
            const double slope =
                m_hTiles >= 2 && denominator != 0.0 ? (sxy[p] - sx * sy[p] / n) / denominator : 0.0;
            m_rowSlopes[static_cast<std::size_t>(r) * 8 + p] = slope;
            m_rowIntercepts[static_cast<std::size_t>(r) * 8 + p] = (sy[p] - slope * sx) / n;
            m_rowIntercepts[static_cast<std::size_t>(r) * 8 + 4 + p] = sides[p] / n;
        }
    }
    return true;
}

double CCteDiffusionCalibration::FitCrosstalkDifference() const {
    if (!HasTwoHalves() || m_vTiles <= 0)
        return 0.0;
    const double x = m_geometry.splitColumn;
    const double hL = -(transferLeft * x + crosstalkLeft);
    const double hR = -(transferRight * x + crosstalkRight);
    auto correct = [&](const std::uint16_t* m, double h, double v, double out[4]) {
        for (int i = 0; i < 4; ++i)
            out[i] = CteLimit(h * m[i ^ 1] + v * m[i ^ 2] + (1.0 - h - v) * m[i]);
    };
    double total = 0.0;
    int used = 0;
    for (int shot = 1; shot < std::min(m_shotsAdded, kMaxShots); ++shot) {
        const std::uint16_t* middle = GetSeamMeans(shot, m_vTiles / 2);
        if (middle == nullptr)
            continue;
        const double e0 = middle[0], green = (middle[1] + middle[2]) / 2.0, e3 = middle[3];
        const bool red = green < e0 && e3 < e0;
        const bool blue = !red && green < e3 && e0 < e3;
        if (!red && !blue)
            continue;
        double sum = 0.0;
        for (int j = 0; j < m_vTiles; ++j) {
            const std::uint16_t* seam = GetSeamMeans(shot, j);
            const double v = -(static_cast<double>(m_originY) + static_cast<double>(m_tileSize / 2) +
                               static_cast<double>(j) * m_tileSize) *
                             transferVertical;
            double l[4], r[4];
            correct(seam, hL, v, l);
            correct(seam + 4, hR, v, r);
            const double denominator = red ? r[0] : r[3];
            if (denominator != 0.0)
                sum += red ? (r[1] - l[1]) / denominator : (r[2] - l[2]) / denominator;
        }
        total += sum / m_vTiles;
        ++used;
    }
    return used > 0 ? -(total / used) : 0.0;
}

std::vector<std::uint8_t> CCteDiffusionCalibration::Write() const {
    std::vector<std::uint8_t> out(GetSectionSize(), 0);
    CtePut32(out.data(), kVersion);
    CtePut32(out.data() + 4, static_cast<std::uint32_t>(out.size()));
    // The record field by field; its pointer slots stay zero.
    std::uint8_t* record = out.data() + 8;
    CtePut32(record + kShotsAddedAt, static_cast<std::uint32_t>(m_shotsAdded));
    CtePut32(record + kTileSizeAt, static_cast<std::uint32_t>(m_tileSize));
    CtePut32(record + kTilesAcrossAt, static_cast<std::uint32_t>(m_hTiles));
    CtePut32(record + kTilesDownAt, static_cast<std::uint32_t>(m_vTiles));
    CtePut32(record + kOriginXAt, static_cast<std::uint32_t>(m_originX));
    CtePut32(record + kOriginYAt, static_cast<std::uint32_t>(m_originY));
    CtePut32(record + kEdgeShotAt, static_cast<std::uint32_t>(m_edgeShot));
    CtePut32(record + kTransferShotAt, static_cast<std::uint32_t>(m_transferShot));
    for (int i = 0; i < 4; ++i)
        CtePutDouble(record + kRecordValuesAt + 8 * i, recordValues[static_cast<std::size_t>(i)]);
    const double results[5] = {crosstalkLeft, crosstalkRight, transferLeft, transferRight, transferVertical};
    for (int i = 0; i < 5; ++i)
        CtePutDouble(record + kResultsAt + 8 * i, results[i]);
    const std::size_t tableBytes = static_cast<std::size_t>(TileCount()) * 8;
    std::uint8_t* tables = record + kRecordBytes;
    for (int shot : {1, 3}) {
        const std::vector<std::uint16_t>& means = m_tileMeans[static_cast<std::size_t>(shot)];
        for (std::size_t i = 0; i < means.size() && 2 * i < tableBytes; ++i) {
            tables[2 * i] = static_cast<std::uint8_t>(means[i]);
            tables[2 * i + 1] = static_cast<std::uint8_t>(means[i] >> 8);
        }
        tables += tableBytes;
    }
    return out;
}

bool CCteDiffusionCalibration::Read(const std::uint8_t* buffer, std::size_t length) {
    if (buffer == nullptr || length < 8 + kRecordBytes || CteGet32(buffer) != kVersion)
        return false;
    const std::uint8_t* record = buffer + 8;
    const auto across = static_cast<std::int32_t>(CteGet32(record + kTilesAcrossAt));
    const auto down = static_cast<std::int32_t>(CteGet32(record + kTilesDownAt));
    // A grid with tiles one way but none the other is damaged (nothing in the section bounds
    // the other count).
    if (across < 0 || down < 0 || (across == 0) != (down == 0))
        return false;
    const std::uint64_t size =
        static_cast<std::uint64_t>(across) * static_cast<std::uint64_t>(down) * 16 + 8 + kRecordBytes;
    if (CteGet32(buffer + 4) != size || length < size)
        return false;
    m_shotsAdded = static_cast<std::int32_t>(CteGet32(record + kShotsAddedAt));
    m_tileSize = static_cast<std::int32_t>(CteGet32(record + kTileSizeAt));
    m_hTiles = across;
    m_vTiles = down;
    m_originX = static_cast<std::int32_t>(CteGet32(record + kOriginXAt));
    m_originY = static_cast<std::int32_t>(CteGet32(record + kOriginYAt));
    m_edgeShot = static_cast<std::int32_t>(CteGet32(record + kEdgeShotAt));
    m_transferShot = static_cast<std::int32_t>(CteGet32(record + kTransferShotAt));
    for (int i = 0; i < 4; ++i)
        recordValues[static_cast<std::size_t>(i)] = CteGetDouble(record + kRecordValuesAt + 8 * i);
    double* results[5] = {&crosstalkLeft, &crosstalkRight, &transferLeft, &transferRight, &transferVertical};
    for (int i = 0; i < 5; ++i)
        *results[i] = CteGetDouble(record + kResultsAt + 8 * i);
    const std::size_t values = static_cast<std::size_t>(TileCount()) * 4;
    const std::uint8_t* tables = record + kRecordBytes;
    for (int shot : {1, 3}) {
        std::vector<std::uint16_t>& means = m_tileMeans[static_cast<std::size_t>(shot)];
        means.resize(values);
        for (std::size_t i = 0; i < values; ++i)
            means[i] = static_cast<std::uint16_t>(tables[2 * i] | tables[2 * i + 1] << 8);
        tables += values * 2;
    }
    return true;
}
