#include "raw/corrections/DiffusionTileCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "raw/corrections/ImageStatistics.h"

namespace {

constexpr std::uint32_t kDiffusionVersion = 1;
constexpr int kDisplacementPasses = 5;

void PutLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutDouble(std::uint8_t* p, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutLE32(p, static_cast<std::uint32_t>(bits));
    PutLE32(p + 4, static_cast<std::uint32_t>(bits >> 32));
}

double GetDouble(const std::uint8_t* p) {
    const std::uint64_t bits =
        static_cast<std::uint64_t>(GetLE32(p)) | static_cast<std::uint64_t>(GetLE32(p + 4)) << 32;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint16_t TileMedian3(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Tile means corrected with the leak coefficients c[0..3] of the four phases.
void CorrectTileMeans(const std::uint16_t* means, const double* c, double out[4]) {
    for (int i = 0; i < 4; ++i) {
        const double k = c[i ^ 2];
        out[i] = std::clamp((1.0 - k) * means[i] - k * means[i ^ 2], 0.0, 65535.0);
    }
}

} // namespace

void CDiffusionTileCalibration::Init(const SDiffusionGeometry* geometry, bool eightShot) {
    Free();
    m_hasGeometry = geometry != nullptr;
    m_geometry = geometry ? *geometry : SDiffusionGeometry{};
    m_eightShot = eightShot;
    m_tileSize = kTileSize;
    m_hTiles = m_vTiles = m_originX = m_originY = 0;
    if (geometry != nullptr && geometry->width > 0 && geometry->height > 0) {
        const int across = geometry->width / kTileSize;
        m_hTiles = across & ~1;
        m_vTiles = 2 * (geometry->height / (2 * kTileSize));
        m_originX = geometry->width / 2 - (across / 2) * kTileSize + (geometry->activeX - geometry->readoutX);
        m_originY =
            geometry->height / 2 - m_vTiles * (kTileSize / 2) + (geometry->activeY - geometry->readoutY);
    }
    m_roles.fill(-1);
    m_shotCount = 0;
    m_displacement = 0.0;
    m_errorText.clear();
    m_greenMeansDone = false;
    for (auto& means : m_greenMeans)
        means.fill(0);
}

void CDiffusionTileCalibration::Free() {
    m_tiles.clear();
    m_tiles.shrink_to_fit();
    for (auto& tiles : m_shotTiles) {
        tiles.clear();
        tiles.shrink_to_fit();
    }
    m_reference.clear();
    m_reference.shrink_to_fit();
}

bool CDiffusionTileCalibration::AddShot(int shotNumber, std::uint16_t* samples, const std::uint16_t* gainMap,
                                        int rowLength) {
    const int areaWidth = m_hTiles * kTileSize;
    const int areaHeight = m_vTiles * kTileSize;
    if (samples == nullptr || shotNumber < 0 || shotNumber >= kMaxShots || areaWidth <= 0 ||
        areaHeight <= 0 || m_originX < 0 || m_originY < 0 || m_originX + areaWidth > rowLength)
        return false;
    auto at = [&](int y, int x) {
        return static_cast<std::size_t>(m_originY + y) * rowLength + m_originX + x;
    };
    if (shotNumber == 0) {
        m_reference.assign(static_cast<std::size_t>(areaWidth) * areaHeight, 0);
        for (int y = 0; y < areaHeight; ++y)
            std::copy_n(samples + at(y, 0), areaWidth,
                        m_reference.begin() + static_cast<std::ptrdiff_t>(y) * areaWidth);
        return true;
    }
    if (m_reference.empty())
        return false;
    for (int y = 0; y < areaHeight; ++y) {
        std::uint16_t* row = samples + at(y, 0);
        const std::uint16_t* reference = m_reference.data() + static_cast<std::size_t>(y) * areaWidth;
        const std::uint16_t* gain = gainMap ? gainMap + at(y, 0) : nullptr;
        for (int x = 0; x < areaWidth; ++x) {
            const std::int64_t s = row[x], r = reference[x];
            const std::int64_t g = gain ? gain[x] : 32768;
            row[x] =
                s > r ? static_cast<std::uint16_t>(std::min<std::int64_t>(g * (s - r) / 32768, 65535)) : 0;
        }
    }
    std::vector<std::uint16_t>& tiles = m_shotTiles[static_cast<std::size_t>(shotNumber)];
    tiles.assign(static_cast<std::size_t>(TileCount()) * 4, 0);
    for (int ty = 0; ty < m_vTiles; ++ty)
        for (int tx = 0; tx < m_hTiles; ++tx) {
            std::int64_t sums[4] = {};
            std::int64_t counts[4] = {};
            for (int y = ty * kTileSize; y < (ty + 1) * kTileSize; ++y) {
                const std::uint16_t* row = samples + at(y, 0);
                for (int x = tx * kTileSize + 5; x < (tx + 1) * kTileSize; ++x) {
                    const int phase = 2 * ((m_originY + y) & 1) + ((m_originX + x) & 1);
                    sums[phase] += TileMedian3(row[x - 4], row[x - 2], row[x]);
                    ++counts[phase];
                }
            }
            std::uint16_t* means = tiles.data() + (static_cast<std::size_t>(ty) * m_hTiles + tx) * 4;
            for (int p = 0; p < 4; ++p)
                means[p] = counts[p] ? static_cast<std::uint16_t>(sums[p] / counts[p]) : 0;
        }
    const std::uint16_t* first = tiles.data();
    const double red = first[0], g1 = first[1], g2 = first[2], blue = first[3];
    const double m = (g1 + g2) / 2.0, o = 1.33 * m;
    int role = -1;
    if (blue > 60000.0)
        role = eBlueHigh;
    else if (red > o && red > 2.5 * blue)
        role = eRed;
    else if (m_eightShot && 0.95 * g2 < red && red < 1.05 * g2 && red > 1.5 * blue)
        role = eRedMatchingG2;
    else if (blue > 3.0 * red && blue > o)
        role = eBlue;
    else if (m_eightShot && 0.95 * g1 < blue && blue < 1.05 * g1 && blue > 3.0 * red)
        role = eBlueMatchingG1;
    else if (m > 1.33 * red && m > 1.33 * blue)
        role = eGreen;
    else if (o < red && o < blue)
        role = eMagenta;
    if (role >= 0)
        m_roles[static_cast<std::size_t>(role)] = shotNumber - 1;
    ++m_shotCount;
    m_greenMeansDone = false;
    return true;
}

const std::uint16_t* CDiffusionTileCalibration::GetShotTileMeans(int shotNumber, int row, int column) const {
    if (shotNumber < 1 || shotNumber >= kMaxShots || row < 0 || row >= m_vTiles || column < 0 ||
        column >= m_hTiles)
        return nullptr;
    const std::vector<std::uint16_t>& tiles = m_shotTiles[static_cast<std::size_t>(shotNumber)];
    if (tiles.empty())
        return nullptr;
    return tiles.data() + (static_cast<std::size_t>(row) * m_hTiles + column) * 4;
}

const std::uint16_t* CDiffusionTileCalibration::RoleMeans(int role, int tile) const {
    const int shot = m_roles[static_cast<std::size_t>(role)];
    if (shot < 0)
        return nullptr;
    const std::vector<std::uint16_t>& tiles = m_shotTiles[static_cast<std::size_t>(shot + 1)];
    return tiles.empty() ? nullptr : tiles.data() + static_cast<std::size_t>(tile) * 4;
}

bool CDiffusionTileCalibration::SolveShotPair(int tile, const std::uint16_t* a, const std::uint16_t* b,
                                              const double* c, double out[4]) const {
    (void)tile;
    double ma[4], mb[4];
    for (int i = 0; i < 4; ++i) {
        ma[i] = a[i];
        mb[i] = b[i];
    }
    if (c != nullptr) {
        auto correct = [c](double* m) {
            const double m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3];
            m[0] = m0 - c[2] * m2 - c[6] * (m2 - m0) * m2;
            m[1] = m1 - c[3] * m3 - c[7] * (m3 - m1) * m3;
            m[2] = m2 - c[0] * m0 - c[4] * (m0 - m2) * m0;
            m[3] = m3 - c[1] * m1 - c[5] * (m1 - m3) * m1;
        };
        correct(ma);
        correct(mb);
    }
    double x = 0.0, y = 0.0;
    if (!Solve2x2(-ma[0], ma[3], ma[1] - ma[2], mb[0], -mb[3], mb[2] - mb[1], &x, &y))
        return false;
    out[0] = x;
    out[1] = out[2] = (x + y) / 2.0;
    out[3] = y;
    return true;
}

bool CDiffusionTileCalibration::ComputeGreenShotMeans() {
    m_greenMeansDone = false;
    const std::int64_t count = TileCount();
    std::array<std::array<double, 4>, kMaxShots> sums{};
    for (int tile = 0; tile < count; ++tile) {
        const std::uint16_t* blue = RoleMeans(eBlue, tile);
        const std::uint16_t* red = RoleMeans(eRed, tile);
        double c[4];
        if (!blue || !red || !SolveShotPair(tile, blue, red, nullptr, c))
            return false;
        for (int shot = 1; shot < kMaxShots; ++shot) {
            if (m_shotTiles[static_cast<std::size_t>(shot)].empty())
                continue;
            double corrected[4];
            CorrectTileMeans(m_shotTiles[static_cast<std::size_t>(shot)].data() +
                                 static_cast<std::size_t>(tile) * 4,
                             c, corrected);
            for (int p = 0; p < 4; ++p)
                sums[static_cast<std::size_t>(shot)][static_cast<std::size_t>(p)] += corrected[p];
        }
    }
    for (int shot = 1; shot < kMaxShots; ++shot)
        for (int p = 0; p < 4; ++p)
            m_greenMeans[static_cast<std::size_t>(shot)][static_cast<std::size_t>(p)] =
                static_cast<std::uint16_t>(
                    static_cast<std::int64_t>(
                        sums[static_cast<std::size_t>(shot)][static_cast<std::size_t>(p)]) /
                    count);
    m_greenMeansDone = true;
    return true;
}

bool CDiffusionTileCalibration::CalcRGGBDiffusion(int tile) {
    const std::uint16_t* blue = RoleMeans(eBlue, tile);
    const std::uint16_t* red = RoleMeans(eRed, tile);
    double c[4];
    if (!blue || !red || !SolveShotPair(tile, blue, red, nullptr, c))
        return false;
    const bool greens = m_roles[eGreen] >= 0 || m_roles[eMagenta] >= 0;
    if (greens && !m_greenMeansDone)
        ComputeGreenShotMeans();
    if (greens && m_greenMeansDone) {
        double sumR = 0.0, sumB = 0.0;
        int pairs = 0;
        for (int shot = 1; shot < kMaxShots; ++shot) {
            const std::vector<std::uint16_t>& tiles = m_shotTiles[static_cast<std::size_t>(shot)];
            if (tiles.empty())
                continue;
            double m[4];
            CorrectTileMeans(tiles.data() + static_cast<std::size_t>(tile) * 4, c, m);
            const auto& whole = m_greenMeans[static_cast<std::size_t>(shot)];
            const double n = (whole[1] + whole[2]) / 2.0;
            const double q = (m[1] + m[2]) / 2.0;
            if (n == 0.0 || m[2] == 0.0 || m[1] == 0.0)
                continue;
            const double dR = (m[0] - q * whole[0] / n) / m[2];
            const double dB = (m[3] - q * whole[3] / n) / m[1];
            if (dR > -0.01 && dR < 0.01 && dB > -0.01 && dB < 0.01) {
                sumR += dR;
                sumB += dB;
                ++pairs;
            }
        }
        if (pairs > 0) {
            c[2] += sumR / pairs;
            c[1] += sumB / pairs;
        }
    }
    double* t = m_tiles.data() + static_cast<std::size_t>(tile) * 16;
    std::fill_n(t, 16, 0.0);
    std::copy_n(c, 4, t);
    std::copy_n(c, 4, t + 12);
    return true;
}

bool CDiffusionTileCalibration::CalculateDisplacement() {
    const std::int64_t count = TileCount();
    if (m_roles[eRed] < 0 || m_roles[eBlue] < 0 || m_roles[eRedMatchingG2] < 0 ||
        m_roles[eBlueMatchingG1] < 0 || m_roles[eRedMatchingG2] == m_roles[eRed] ||
        m_roles[eRedMatchingG2] == m_roles[eBlue] || m_roles[eBlueMatchingG1] == m_roles[eRed] ||
        m_roles[eBlueMatchingG1] == m_roles[eBlue] || count <= 0)
        return false;
    double total = 0.0;
    for (int tile = 0; tile < count; ++tile) {
        const std::uint16_t* red = RoleMeans(eRed, tile);
        const std::uint16_t* blue = RoleMeans(eBlue, tile);
        const std::uint16_t* redG2 = RoleMeans(eRedMatchingG2, tile);
        const std::uint16_t* blueG1 = RoleMeans(eBlueMatchingG1, tile);
        if (!red || !blue || !redG2 || !blueG1)
            return false;
        const double redStep = static_cast<double>(red[0]) - red[2];
        const double blueStep = static_cast<double>(blue[3]) - blue[1];
        double c[8] = {};
        for (int pass = 0; pass < kDisplacementPasses; ++pass) {
            double a[4], b[4];
            if (!SolveShotPair(tile, red, blue, c, a) || !SolveShotPair(tile, redG2, blue, c, b) ||
                redStep == 0.0)
                return false;
            c[0] += b[0];
            c[4] += (a[0] - b[0]) / redStep;
            c[1] = c[2] = (c[0] + c[3]) / 2.0;
            c[5] = c[6] = (c[4] + c[7]) / 2.0;
            if (!SolveShotPair(tile, red, blue, c, a) || !SolveShotPair(tile, red, blueG1, c, b) ||
                blueStep == 0.0)
                return false;
            c[3] += b[3];
            c[7] += (a[3] - b[3]) / blueStep;
            c[1] = c[2] = (c[0] + c[3]) / 2.0;
            c[5] = c[6] = (c[4] + c[7]) / 2.0;
        }
        if (c[0] == 0.0 || c[3] == 0.0)
            return false;
        double* t = m_tiles.data() + static_cast<std::size_t>(tile) * 16;
        std::fill_n(t, 16, 0.0);
        std::copy_n(c, 4, t);
        std::copy_n(c, 4, t + 12);
        total += c[4] * 65535.0 / c[0];
    }
    m_displacement = total / static_cast<double>(count);
    return true;
}

bool CDiffusionTileCalibration::CheckBlueHigh() {
    if (m_roles[eBlueHigh] < 0)
        return true;
    bool ok = true;
    double lastRatio = 0.0;
    std::string later;
    char text[160];
    for (int ty = 0; ty < m_vTiles; ++ty)
        for (int tx = 0; tx < m_hTiles; ++tx) {
            const int tile = ty * m_hTiles + tx;
            const std::uint16_t* m = RoleMeans(eBlueHigh, tile);
            if (m == nullptr)
                return false;
            const double* c = m_tiles.data() + static_cast<std::size_t>(tile) * 16;
            const double g1 = m[1] - c[3] * m[3];
            const double g2 = m[2] - c[0] * m[0];
            const double r = m[0] - c[2] * m[2];
            const double b = m[3] - c[1] * m[1];
            if (!(g1 > 1.2 * g2))
                continue;
            std::snprintf(text, sizeof text, "rggb(%d,%d)[%.0f %.0f %.0f %.0f] ", tx, ty, r, g1, g2, b);
            if (ok) {
                m_errorText += text;
                lastRatio = g2 != 0.0 ? g1 / g2 : 0.0;
            } else if (g1 > lastRatio * g2) {
                later = text;
                lastRatio = g2 != 0.0 ? g1 / g2 : lastRatio;
            }
            ok = false;
        }
    m_errorText += later;
    return ok;
}

bool CDiffusionTileCalibration::Compute() {
    m_tiles.assign(static_cast<std::size_t>(std::max<std::int64_t>(TileCount(), 0)) * 16, 0.0);
    if (m_eightShot) {
        if (!CalculateDisplacement()) {
            m_errorText += "CalculateDisplacement() failed";
            return false;
        }
    } else {
        for (int tile = 0; tile < TileCount(); ++tile)
            if (!CalcRGGBDiffusion(tile)) {
                m_errorText += "CalcRGGBDiffusion() failed";
                return false;
            }
    }
    if (!CheckBlueHigh()) {
        m_errorText += "CheckBlueHigh() failed";
        return false;
    }
    return true;
}

void CDiffusionTileCalibration::GetTile(int row, int column, double above[4], double left[4], double right[4],
                                        double below[4]) const {
    double* groups[4] = {above, left, right, below};
    const bool inside = !m_tiles.empty() && row >= 0 && row < m_vTiles && column >= 0 && column < m_hTiles;
    for (int g = 0; g < 4; ++g)
        for (int p = 0; p < 4; ++p)
            groups[g][p] = inside ? TileCoefficients(row, column)[g * 4 + p] : 0.0;
}

void CDiffusionTileCalibration::SetTileCoefficients(int row, int column, const double coefficients[16]) {
    if (row < 0 || row >= m_vTiles || column < 0 || column >= m_hTiles)
        return;
    if (m_tiles.size() != static_cast<std::size_t>(TileCount()) * 16)
        m_tiles.assign(static_cast<std::size_t>(TileCount()) * 16, 0.0);
    std::copy_n(coefficients, 16, m_tiles.data() + (static_cast<std::size_t>(row) * m_hTiles + column) * 16);
}

std::size_t CDiffusionTileCalibration::Write(std::uint8_t* buffer, std::size_t capacity) const {
    const std::size_t size = GetWriteSize();
    if (buffer == nullptr || capacity < size)
        return 0;
    PutLE32(buffer, kDiffusionVersion);
    PutLE32(buffer + 4, static_cast<std::uint32_t>(m_tileSize));
    PutLE32(buffer + 8, static_cast<std::uint32_t>(m_hTiles));
    PutLE32(buffer + 12, static_cast<std::uint32_t>(m_vTiles));
    PutLE32(buffer + 16, static_cast<std::uint32_t>(m_originX));
    PutLE32(buffer + 20, static_cast<std::uint32_t>(m_originY));
    const std::size_t values = static_cast<std::size_t>(TileCount()) * 16;
    for (std::size_t i = 0; i < values; ++i)
        PutDouble(buffer + kHeaderBytes + 8 * i, i < m_tiles.size() ? m_tiles[i] : 0.0);
    return size;
}

bool CDiffusionTileCalibration::Read(const std::uint8_t* buffer, std::size_t length) {
    if (buffer == nullptr || length < kHeaderBytes || GetLE32(buffer) != kDiffusionVersion)
        return false;
    const auto tileSize = static_cast<std::int32_t>(GetLE32(buffer + 4));
    const auto across = static_cast<std::int32_t>(GetLE32(buffer + 8));
    const auto down = static_cast<std::int32_t>(GetLE32(buffer + 12));
    m_tileSize = tileSize;
    m_hTiles = across;
    m_vTiles = down;
    m_originX = static_cast<std::int32_t>(GetLE32(buffer + 16));
    m_originY = static_cast<std::int32_t>(GetLE32(buffer + 20));
    m_tiles.clear();
    if (across < 0 || down < 0) {
        m_hTiles = m_vTiles = 0;
        return false;
    }
    const std::uint64_t tiles = static_cast<std::uint64_t>(across) * static_cast<std::uint64_t>(down);
    if (tiles > (length - kHeaderBytes) / kTileBytes) {
        m_hTiles = m_vTiles = 0;
        return false;
    }
    m_tiles.resize(static_cast<std::size_t>(tiles) * 16);
    for (std::size_t i = 0; i < m_tiles.size(); ++i)
        m_tiles[i] = GetDouble(buffer + kHeaderBytes + 8 * i);
    return true;
}

void ApplyDiffusionCorrection(const CDiffusionTileCalibration& calibration, std::uint16_t* samples,
                              int rowLength, const std::uint16_t* gainMap) {
    const SDiffusionGeometry& g = calibration.GetGeometry();
    const int across = calibration.GetTilesAcross();
    const int down = calibration.GetTilesDown();
    const int tileSize = calibration.GetTileSize();
    if (samples == nullptr || !calibration.HasTiles() || across <= 0 || down <= 0 || tileSize <= 0 ||
        g.width < 3 || g.height < 3)
        return;
    const int top = g.activeY - g.readoutY;
    const int left = g.activeX - g.readoutX;
    if (top < 0 || left < 0 || left + g.width > rowLength)
        return;
    // Origins and tile size come from a file: the positions are worked out in 64 bits.
    const std::int64_t originX = calibration.GetOriginX();
    const std::int64_t originY = calibration.GetOriginY();
    const std::int64_t size = tileSize;
    const std::int64_t half = size / 2;
    std::vector<double> rowTiles(static_cast<std::size_t>(across) * 16);
    std::vector<double> coefficients(16);
    std::vector<std::uint16_t> previous(static_cast<std::size_t>(g.width)), current(previous.size());
    auto gained = [&](std::size_t at) {
        const double v = samples[at];
        return gainMap ? v * gainMap[at] / 32768.0 : v;
    };
    int pendingRow = -1;
    for (int i = 1; i + 1 < g.height; ++i) {
        const int y = top + i;
        // The tile row's coefficients, towards the tile row below between their centres.
        const std::int64_t fromCentre = y - half - originY;
        const int m = static_cast<int>(std::clamp<std::int64_t>(fromCentre / size, 0, down - 1));
        double weight = 0.0;
        if (fromCentre > 0 && m < down - 1)
            weight = static_cast<double>(fromCentre - m * size) / static_cast<double>(size);
        for (int t = 0; t < across; ++t) {
            const double* a = calibration.TileCoefficients(m, t);
            const double* b = calibration.TileCoefficients(std::min(m + 1, down - 1), t);
            for (int k = 0; k < 16; ++k)
                rowTiles[static_cast<std::size_t>(t) * 16 + k] = a[k] + (b[k] - a[k]) * weight;
        }
        const std::size_t rowStart = static_cast<std::size_t>(y) * rowLength;
        current[0] = samples[rowStart + left];
        current[static_cast<std::size_t>(g.width) - 1] = samples[rowStart + left + g.width - 1];
        for (int j = 1; j + 1 < g.width; ++j) {
            const int x = left + j;
            const std::int64_t along = x - half - originX;
            const double* c = nullptr;
            if (along <= 0)
                c = rowTiles.data();
            else if (along >= (across - 1) * size)
                c = rowTiles.data() + static_cast<std::size_t>(across - 1) * 16;
            else {
                const std::int64_t t = along / size;
                const double f = static_cast<double>(along - t * size) / static_cast<double>(size);
                const double* a = rowTiles.data() + static_cast<std::size_t>(t) * 16;
                for (int k = 0; k < 16; ++k)
                    coefficients[static_cast<std::size_t>(k)] = a[k] + (a[16 + k] - a[k]) * f;
                c = coefficients.data();
            }
            const std::size_t at = rowStart + static_cast<std::size_t>(x);
            const int abovePhase = 2 * ((y - 1) & 1) + (x & 1);
            const int sidePhase = 2 * (y & 1) + ((x + 1) & 1);
            const double cU = c[abovePhase], cL = c[4 + sidePhase], cR = c[8 + sidePhase],
                         cD = c[12 + abovePhase];
            const double value = -cU * gained(at - static_cast<std::size_t>(rowLength)) -
                                 cL * gained(at - 1) - cR * gained(at + 1) -
                                 cD * gained(at + static_cast<std::size_t>(rowLength)) +
                                 (1.0 + cU + cL + cR + cD) * samples[at];
            current[static_cast<std::size_t>(j)] = !(value > 0.0)     ? 0
                                                   : value >= 65536.0 ? 65535
                                                                      : static_cast<std::uint16_t>(value);
        }
        if (pendingRow >= 0)
            std::copy(previous.begin(), previous.end(),
                      samples + static_cast<std::size_t>(pendingRow) * rowLength + left);
        std::swap(previous, current);
        pendingRow = y;
    }
    if (pendingRow >= 0)
        std::copy(previous.begin(), previous.end(),
                  samples + static_cast<std::size_t>(pendingRow) * rowLength + left);
}
