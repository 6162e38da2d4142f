// Judging calibration shots: the flatness (or colourlessness) check of a shot tile by tile,
// the comparison of a double shot, the level-bit warnings, the channel measurements of
// rectangles and the small pass, tile and column helpers.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"
#include "raw/corrections/BayerChannelMeans.h"
#include "raw/corrections/ImageStatistics.h"

namespace {

std::atomic<int> g_dumpCounter{0};

void WriteFirmwareFrame(const char* name, const std::uint16_t* frame, std::size_t samples) {
    if (std::FILE* file = OpenCalibrationTextFile('w', name)) {
        std::fwrite(frame, 2, samples, file);
        std::fclose(file);
    }
}

}  // namespace

int NextCalibrationDumpNumber() {
    int current = g_dumpCounter.load();
    while (!g_dumpCounter.compare_exchange_weak(current, current >= 99 ? 0 : current + 1)) {
    }
    return current;
}

int TrimmedMean5(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, std::uint16_t e) {
    const int sum = a + b + c + d + e;
    const int low = std::min({a, b, c, d, e});
    const int high = std::max({a, b, c, d, e});
    return (sum - low - high + 1) / 3;
}

bool CCameraCalibration::CheckShot(bool black) {
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    const int W = RowLength();
    const int nRows = (bottom - top) / 200;
    const int first = (bottom + top) / 2 - nRows * 100;
    const int nCols = ((right - left) / 200) & ~1;
    const int centre = sensorGeometry.columnMarkA >= 1 ? sensorGeometry.columnMarkA : (left + right) / 2;
    const int colFirst = centre - nCols * 100;
    if (nRows < 1 || nCols < 2) return true;
    std::uint16_t mid[4] = {};
    MeasureBayerChannelMeans(mid, first + (nRows - 1) / 2 * 200, colFirst + (nCols / 2 - 1) * 200,
                             first + (nRows + 2) / 2 * 200, colFirst + (nCols / 2 + 1) * 200, nullptr, workFrame, W);
    double low[4], high[4];
    for (int c = 0; c < 4; ++c) {
        const double m = mid[c];
        low[c] = m < 625 ? 0.0 : 0.8 * m - 500;
        high[c] = m >= 54196 ? 65535.0 : 1.2 * m + 500;
    }
    bool ok = true;
    if (black) {
        const int brightest = *std::max_element(mid, mid + 4), darkest = *std::min_element(mid, mid + 4);
        if (brightest - darkest > 15) {
            Log("CheckShot() black has this color [%d/%d/%d/%d]", mid[0], mid[1], mid[2], mid[3]);
            ok = false;
        }
    }
    const int tiledBottom = first + nRows * 200, tiledRight = colFirst + nCols * 200;
    for (int t = 0; ok && t < nRows; ++t) {
        for (int c = 0; ok && c < nCols; ++c) {
            const int tt = first + t * 200, tl = colFirst + c * 200, tb = tt + 200, tr = tl + 200;
            if (tb >= tiledBottom || tr >= tiledRight) continue;
            std::uint16_t m[4] = {};
            MeasureBayerChannelMeans(m, tt, tl, tb, tr, nullptr, workFrame, W);
            if (*std::max_element(m, m + 4) > 62500) continue;
            for (int k = 0; k < 4; ++k) {
                if (m[k] < low[k] || m[k] > high[k]) {
                    shotStatus = 5;
                    Log("CheckShot() [T:%d L:%d B:%d R:%d] Tile: %d/%d/%d/%d (Center: %d/%d/%d/%d)", tt, tl, tb, tr, m[0],
                        m[1], m[2], m[3], mid[0], mid[1], mid[2], mid[3]);
                    ok = false;
                    break;
                }
            }
        }
    }
    if (!ok) SaveCalibrationFrame("errorshot.raw", workFrame, nullptr, 0);
    return ok;
}

bool CCameraCalibration::CheckDoubleShot(const std::uint16_t* first, const std::uint16_t* second,
                                         std::size_t sampleCount) {
    const bool swap = (shotFlags & 0x400) != 0;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < sampleCount; ++i) {
        std::uint32_t a = first[i], b = second[i];
        if (swap) a = ((a >> 8) | (a << 8)) & 0xFFFF, b = ((b >> 8) | (b << 8)) & 0xFFFF;
        const std::uint32_t difference = a > b ? a - b : b - a;
        if (difference > (a + b) / 64 + 450) ++differing;
    }
    // Identical frames always agree; otherwise fewer than one sample in 5000 may differ.
    const bool agree = differing == 0 || differing < sampleCount / 5000;
    if (!agree) {
        WriteFirmwareFrame("DoubleShotA.raw", first, sampleCount);
        WriteFirmwareFrame("DoubleShotB.raw", second, sampleCount);
    }
    return agree;
}

bool CCameraCalibration::SetLevelBitsMessage(std::string* text) {
    const int generation = backHW != nullptr ? backHW->GetCalibrationGeneration() : 0;
    const std::uint16_t mask = generation == 3 || generation == 4 ? 0xFFFC : 0xFFFF;
    const std::uint16_t H = levelBitsHigh | levelBitsWarning;
    const std::uint16_t L = levelBitsLow;
    if (L != H && (L & H & mask) != mask) {
        if (text != nullptr) {
            std::string out;
            auto group = [&](std::uint16_t bits, const char* word) {
                bool firstRun = true;
                for (int b = 0; b < 16; ++b) {
                    if (((bits >> b) & 1u) == 0) continue;
                    int e = b;
                    while (e + 1 < 16 && ((bits >> (e + 1)) & 1u) != 0) ++e;
                    char run[32];
                    std::snprintf(run, sizeof run, "%s %d", firstRun ? "Bit" : ",", b);
                    out += run;
                    if (e > b) {
                        std::snprintf(run, sizeof run, "-%d", e);
                        out += run;
                    }
                    firstRun = false;
                    b = e;
                }
                if (!firstRun) out += std::string(" always ") + word + ". ";
            };
            group(static_cast<std::uint16_t>(mask & ~H), "low");
            group(static_cast<std::uint16_t>(mask & ~L), "high");
            *text = out;
        }
        return true;
    }
    if ((levelBitsHigh & 0x8000) != 0 || (levelBitsWarning & 0x8000) == 0 || (levelBitsWarning & 0x1000) != 0)
        return false;
    const char* bits = nullptr;
    if ((levelBitsHigh & 0x6000) == 0 && (levelBitsWarning & 0x6000) == 0x6000)
        bits = "Bit 13, 14 and 15";
    else if ((levelBitsHigh & 0x4000) != 0 || (levelBitsWarning & 0x4000) == 0)
        bits = "Bit 15";
    else
        bits = "Bit 14 and 15";
    if (text != nullptr) *text = std::string(bits) + " was low in this light (not fatal)";
    return true;
}

void CCameraCalibration::MeasureActiveAreaMeans(const SensorGeometry* area, std::uint16_t out[4],
                                                bool subtractDark) const {
    const SensorGeometry& g = area != nullptr ? *area : sensorGeometry;
    MeasureBayerChannelMeans(out, g.top, g.left, g.height - g.bottom, g.width - g.right,
                             subtractDark ? darkFrame : nullptr, workFrame, RowLength());
}

std::uint16_t CCameraCalibration::MeasureChannelMeans(const SensorGeometry& area, const std::uint16_t* frame,
                                                      std::uint16_t out[4]) const {
    const int W = RowLength();
    const int top = area.top, bottom = area.height - area.bottom, left = area.left, right = area.width - area.right;
    if (out != nullptr) {
        const int cells = (right - left) / 2;
        const int cellRows = (bottom - top) / 2;
        std::uint64_t sums[4] = {};
        for (int cr = 0; cr < cellRows && cells > 0; ++cr) {
            std::uint64_t rowSums[4] = {};
            for (int dy = 0; dy < 2; ++dy) {
                const int r = top + 2 * cr + dy;
                const std::uint16_t* row = frame + static_cast<std::size_t>(r) * W;
                for (int c = left; c < left + 2 * cells; ++c) rowSums[BayerChannelIndex(c, r)] += row[c];
            }
            for (int k = 0; k < 4; ++k) sums[k] += (rowSums[k] + cells / 2) / cells;
        }
        int total = 0;
        for (int k = 0; k < 4; ++k) {
            out[k] = cellRows > 0 ? static_cast<std::uint16_t>((sums[k] + cellRows / 2) / cellRows) : 0;
            total += out[k];
        }
        return static_cast<std::uint16_t>((total + 2) / 4);
    }
    std::uint64_t sum = 0;
    int rows = 0;
    for (int r = top; r < bottom; ++r) {
        std::uint64_t rowSum = 0;
        int n = 0;
        for (int c = left; c < right; ++c)
            if (!IsBadPixel(c, r)) rowSum += frame[static_cast<std::size_t>(r) * W + c], ++n;
        if (n == 0) continue;  // a row without a good pixel has no mean and is left out
        sum += (rowSum + n / 2) / n;
        ++rows;
    }
    return rows > 0 ? static_cast<std::uint16_t>((sum + rows / 2) / rows) : 0;
}

bool CCameraCalibration::MeasureMeansMarkSaturated(std::uint16_t out[4], const std::uint16_t* frame,
                                                   const SensorGeometry& area) {
    const int W = RowLength();
    const int top = area.top, bottom = area.height - area.bottom, left = area.left, right = area.width - area.right;
    std::uint64_t sums[4] = {};
    std::uint32_t counts[4] = {};
    std::vector<std::pair<int, int>> marked;
    bool overflow = false;
    for (int r = top; r + 1 < bottom; r += 2)
        for (int c = left; c + 1 < right; c += 2)
            for (int k = 0; k < 4; ++k) {
                const int x = c + (k & 1), y = r + (k >> 1);
                if (IsBadPixel(x, y)) continue;
                const std::uint16_t v = frame[static_cast<std::size_t>(y) * W + x];
                const int channel = BayerChannelIndex(x, y);
                if (v != 0xFFFF) {
                    sums[channel] += v;
                    ++counts[channel];
                } else if (marked.size() < 50) {
                    if (!IsBadPixel(c, r)) {
                        SetBad(c, r, false);
                        marked.emplace_back(c, r);
                    }
                } else {
                    overflow = true;
                }
            }
    if (overflow) {
        for (const auto& [x, y] : marked) {
            badPixelMap[static_cast<std::size_t>(y) * bitmapWords + x / 32] &= ~(1u << (31 - x % 32));
            --columnBadCounts[x];
        }
    }
    for (int k = 0; k < 4; ++k) out[k] = counts[k] > 0 ? static_cast<std::uint16_t>(sums[k] / counts[k]) : 0;
    return !overflow;
}

bool CCameraCalibration::GetOverscanRange(std::uint16_t* minOut, std::uint16_t* maxOut,
                                          const std::uint16_t* frame) const {
    if ((sensorGeometry.areaFlags & (1u << 14)) == 0) return false;
    int rs = 0, cs = 0, re = 0, ce = 0;
    GetSensorAreaRect(sensorGeometry, 14, &rs, &cs, &re, &ce, true);
    if (ce - cs < 2 || re - rs <= 100) return false;
    const int W = RowLength();
    *minOut = 0xFFFF;
    *maxOut = 0;
    auto update = [&](double mean) {
        const auto v = static_cast<std::uint16_t>(std::clamp(mean, 0.0, 65535.0));
        *minOut = std::min(*minOut, v);
        *maxOut = std::max(*maxOut, v);
    };
    for (int r = std::max(rs, 4); r < re - 10; ++r) {
        const std::uint16_t* row = frame + static_cast<std::size_t>(r) * W;
        if (IsTwoHalf()) {
            update(TrimmedLineMean((ce - cs + 1) / 2, 0, row + cs, 2, false));
            update(TrimmedLineMean((ce - cs) / 2, 0, row + cs + 1, 2, false));
        } else {
            update(TrimmedLineMean(ce, cs, row, 1, false));
        }
    }
    return true;
}

bool CCameraCalibration::HasDefectColumnFlag(int column) const {
    return columnFlags && column >= 0 && column < RowLength() && columnFlags[column] > 0;
}

bool CCameraCalibration::HasExcludedColumnFlag(int column) const {
    return columnFlags && column >= 0 && column < RowLength() && columnFlags[column] < 0;
}

std::int16_t CCameraCalibration::GetColumnFlag(int column) const {
    return columnFlags && column >= 0 && column < RowLength() ? columnFlags[column] : 0;
}

int CCameraCalibration::FindKnownColumn(int column) const {
    for (int i = knownColumnCount - 1; i >= 0; --i)
        if (knownColumns && knownColumns[static_cast<std::size_t>(i) * 3] == column) return i;
    return -1;
}

void CCameraCalibration::AverageSelectedPasses(std::uint16_t* out, const std::uint32_t* passMasks,
                                               const std::uint16_t* passValues, int tileCount, int passCount,
                                               int stride) const {
    for (int t = 0; t < tileCount; ++t) {
        if (passCount == 1) {
            out[t] = passValues[t];
            continue;
        }
        std::uint64_t sum = 0;
        int n = 0;
        for (int p = 0; p < passCount && p < 32; ++p)
            if ((passMasks[t] >> (31 - p)) & 1u) sum += passValues[static_cast<std::size_t>(p) * stride + t], ++n;
        out[t] = n > 0 ? static_cast<std::uint16_t>(sum / n) : 0;
    }
}

void CCameraCalibration::BuildCleanBlockBits(bool dilate) {
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    const int across = blockMap.across, down = blockMap.down;
    if (!blockMap.bits || across <= 0 || down <= 0) return;
    std::fill(blockMap.bits.get(), blockMap.bits.get() + static_cast<std::size_t>(across) * down, std::uint8_t{0});
    for (int r = top; r < bottom; ++r)
        for (int c = left; c < right; ++c)
            if (IsBadPixel(c, r)) blockMap.bits[static_cast<std::size_t>((r - top) / blockSize) * across + (c - left) / blockSize] = 1;
    std::copy(blockMap.bits.get(), blockMap.bits.get() + static_cast<std::size_t>(across) * down, blockMap.dilated.get());
    if (!dilate) return;
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
            if (blockMap.bits[static_cast<std::size_t>(y) * across + x] == 0) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < across && ny < down) blockMap.dilated[static_cast<std::size_t>(ny) * across + nx] = 1;
                }
        }
    std::copy(blockMap.dilated.get(), blockMap.dilated.get() + static_cast<std::size_t>(across) * down, blockMap.bits.get());
}

void CCameraCalibration::QuantiseGainFrame(int bits) {
    if (gainFrame == nullptr || bits <= 0 || bits >= 16) return;
    const std::uint32_t step = 1u << (16 - bits);
    const std::uint32_t mask = (0xFFFFu << (16 - bits)) & 0xFFFF;
    for (std::size_t i = 0; i < FrameSamples(); ++i) {
        const std::uint32_t v = gainFrame[i];
        if (v == 0) continue;
        std::uint32_t q = (v + step / 2) & mask;
        if (q > 0xFFFF || q == 0) q = v & mask;
        gainFrame[i] = static_cast<std::uint16_t>(q);
    }
}

void CCameraCalibration::MarkExtraBlemishNeighbours(const std::uint16_t* frame) { MarkDeviatingNeighbours(frame, 2); }

void CCameraCalibration::ProcessBadPixelNeighbours(const std::uint16_t* frame) { MarkDeviatingNeighbours(frame, 1); }

void CCameraCalibration::MarkDeviatingNeighbours(const std::uint16_t* frame, int border) {
    const int W = RowLength(), H = RowCount();
    const SensorGeometry& g = sensorGeometry;
    // Only the image area is judged, each pixel against its same-colour neighbours inside it: a
    // neighbourhood reaching into the dark rows and columns around the image would make every
    // pixel of its edge deviate.
    const int top = std::max(g.top, 0), left = std::max(g.left, 0);
    const int bottom = std::min(H - g.bottom, H), right = std::min(W - g.right, W);
    std::vector<std::pair<int, int>> extra;
    auto deviates = [&](int x, int y) {
        if (x < left || y < top || x >= right || y >= bottom || IsBadPixel(x, y)) return false;
        const std::size_t at = static_cast<std::size_t>(y) * W + x;
        const std::size_t rowStep = 2 * static_cast<std::size_t>(W);
        int sum = 0, n = 0;
        if (x - 2 >= left) sum += frame[at - 2], ++n;
        if (x + 2 < right) sum += frame[at + 2], ++n;
        if (y - 2 >= top) sum += frame[at - rowStep], ++n;
        if (y + 2 < bottom) sum += frame[at + rowStep], ++n;
        if (n == 0) return false;
        const int mean = sum / n;
        return std::abs(static_cast<int>(frame[at]) - mean) > std::max(64, mean / 8);
    };
    for (int y = border; y < H - border; ++y) {
        const std::uint32_t* bits = badPixelMap.get() + static_cast<std::size_t>(y) * bitmapWords;
        for (int x = border; x < W - border; ++x) {
            if (bits[x / 32] == 0) {
                x |= 31;
                continue;
            }
            if (((bits[x / 32] >> (31 - x % 32)) & 1u) == 0) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx != 0 || dy != 0) && deviates(x + dx, y + dy)) extra.emplace_back(x + dx, y + dy);
        }
    }
    for (const auto& [x, y] : extra) SetBad(x, y, false);
}

int CCameraCalibration::CountBadNeighbours() const {
    int count = 0;
    for (int y = 0; y < RowCount(); ++y)
        for (int x = 0; x < RowLength(); ++x)
            if (IsBadPixel(x, y) && (IsBadPixel(x - 1, y) || IsBadPixel(x + 1, y))) ++count;
    return count;
}

int CCameraCalibration::CopyBadPixelRows() {
    const std::size_t words = static_cast<std::size_t>(RowCount()) * bitmapWords;
    if (!darkBitmapA) darkBitmapA.reset(new std::uint32_t[words]());
    std::fill(darkBitmapA.get(), darkBitmapA.get() + words, 0u);
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (IsBadPixel(x, y)) {
                darkBitmapA[static_cast<std::size_t>(y) * bitmapWords + x / 32] |= 1u << (31 - x % 32);
                ++count;
            }
    return count;
}

void CCameraCalibration::SelectCleanPasses(std::uint32_t* masks, const std::uint16_t* passValues, int passCount,
                                           int stride, int borderFlags) const {
    const int w = tileWidth, h = tileHeight;
    if (w <= 0 || h <= 0) return;
    passCount = std::min(passCount, 32);
    int keep = IsCcdType8or9() ? passCount / 4 : passCount / 2;
    if (passCount > 2) keep = std::max(keep, 1);
    const std::uint32_t all = passCount >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> passCount);
    const bool restricted = keep > 0 && keep < passCount;
    std::uint64_t sums[32];
    for (int y = 0; y < h; ++y) {
        const bool edgeRow = ((borderFlags & 4) && y == 0) || ((borderFlags & 8) && y == h - 1);
        const int y0 = std::max(0, y - 1), y1 = std::min(h - 1, y + 1);
        for (int x = 0; x < w; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * w + x;
            const bool edge = edgeRow || ((borderFlags & 1) && x == 0) || ((borderFlags & 2) && x == w - 1);
            if (edge || !restricted) {
                masks[at] = all;
                continue;
            }
            const int x0 = std::max(0, x - 1), x1 = std::min(w - 1, x + 1);
            for (int p = 0; p < passCount; ++p) {
                const std::uint16_t* pass = passValues + static_cast<std::size_t>(p) * stride;
                std::uint64_t sum = 0;
                for (int ny = y0; ny <= y1; ++ny)
                    for (int nx = x0; nx <= x1; ++nx) sum += pass[static_cast<std::size_t>(ny) * w + nx];
                sums[p] = sum;
            }
            // The `keep` smallest sums, the earlier pass first among equal sums.
            std::uint32_t mask = 0;
            for (int k = 0; k < keep; ++k) {
                int best = -1;
                for (int p = 0; p < passCount; ++p)
                    if ((mask & (1u << (31 - p))) == 0 && (best < 0 || sums[p] < sums[best])) best = p;
                mask |= 1u << (31 - best);
            }
            masks[at] = mask;
        }
    }
}

void CCameraCalibration::ClearFlaggedGainColumns() {
    if (BackType() != kBackCalvex || gainFrame == nullptr || !columnFlags) return;
    for (int x = 0; x < RowLength(); ++x) {
        if (columnFlags[x] <= 0) continue;
        for (int y = 0; y < RowCount(); ++y) gainFrame[static_cast<std::size_t>(y) * RowLength() + x] = 0;
    }
}

void CCameraCalibration::ApplyGeometryMargins() {
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    for (int y = 0; y < RowCount(); ++y)
        for (int x = 0; x < RowLength(); ++x) {
            if (y >= top && y < bottom && x >= left && x < right) continue;
            if (gainFrame != nullptr) gainFrame[static_cast<std::size_t>(y) * RowLength() + x] = 0;
            SetBad(x, y, false);
        }
}

std::vector<std::uint8_t> CCameraCalibration::DrawGainMapImage(int reference) const {
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    const int across = blockMap.across, down = blockMap.down;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(std::max(0, across)) * std::max(0, down), 128);
    if (gainFrame == nullptr) return image;
    for (int by = 0; by < down; ++by)
        for (int bx = 0; bx < across; ++bx) {
            std::uint64_t sum = 0;
            int n = 0;
            for (int y = top + by * blockSize; y < std::min(bottom, top + (by + 1) * blockSize); ++y)
                for (int x = left + bx * blockSize; x < std::min(right, left + (bx + 1) * blockSize); ++x)
                    sum += gainFrame[static_cast<std::size_t>(y) * RowLength() + x], ++n;
            const int level = n > 0 ? static_cast<int>(sum / n) : reference;
            image[static_cast<std::size_t>(by) * across + bx] =
                static_cast<std::uint8_t>(std::clamp((level - reference) / 10 + 128, 0, 255));
        }
    return image;
}
