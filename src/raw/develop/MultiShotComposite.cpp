#include "raw/develop/MultiShotComposite.h"

#include <algorithm>
#include <cstring>

#include "camera/storage/CalibrationRecord.h"
#include "core/Stream.h"
#include "pipeline/LabConverter.h"
#include "pipeline/Matrix3x3.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotAssembly.h"
#include "raw/develop/MultiShotCalibration.h"
#include "settings/CameraPreferences.h"

namespace {

constexpr std::int8_t kFourNormal[2][4] = {{0, 0, 1, 1}, {0, -1, 0, -1}};
constexpr std::int8_t kFourAlternate[2][4] = {{1, 0, 1, 0}, {0, 0, -1, -1}};
constexpr std::int8_t kSixteenNormal[2][16] = {{0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 3, 3, 1, 1, 3, 3},
                                               {1, -1, 1, -1, 0, -2, 0, -2, 1, -1, 1, -1, 0, -2, 0, -2}};
constexpr std::int8_t kSixteenAlternate[2][16] = {{3, 1, 3, 1, 2, 0, 2, 0, 3, 1, 3, 1, 2, 0, 2, 0},
                                                  {1, 1, -1, -1, 1, 1, -1, -1, 0, 0, -2, -2, 0, 0, -2, -2}};
constexpr std::int64_t kAlternateArea = 18000000;
constexpr int kHistogramBins = 65536;
constexpr int kLowLimit = 40960;
constexpr std::int32_t kMeanLimit = 32000;

std::uint8_t MultiShotFlags() {
    const CCameraPreferences* p = GetCameraPreferences();
    return p ? p->fRunTimeCount : 31;
}

// Bins counted from level 0 until the running sum reaches `count`.
std::int32_t LevelOfCount(const std::uint32_t* histogram, std::int64_t count) {
    std::int64_t sum = 0;
    std::int32_t bins = 0;
    while (bins < kHistogramBins && sum < count)
        sum += histogram[bins++];
    return bins;
}

// Fills the four channel histograms of the shot's active area (even rows and columns).
// False when the shot has no raw frame or no sample.
bool MeasureHistograms(const CRawShotImage& shot, std::uint32_t* histograms, std::int64_t& perChannel) {
    const int rows = shot.GetActiveHeight() & ~1;
    const int columns = shot.GetActiveWidth() & ~1;
    const std::uint16_t* frame = shot.GetRawPlane();
    perChannel = static_cast<std::int64_t>(rows / 2) * (columns / 2);
    if (frame == nullptr || perChannel <= 0)
        return false;
    std::memset(histograms, 0, sizeof(std::uint32_t) * 4 * kHistogramBins);
    const int top = shot.GetTopMargin();
    const int left = shot.GetLeftMargin();
    for (int r = top; r < top + rows; ++r) {
        const std::uint16_t* row = frame + static_cast<std::size_t>(r) * shot.GetWidth();
        std::uint32_t* even = histograms + static_cast<std::size_t>((left & 1) + 2 * (r & 1)) * kHistogramBins;
        std::uint32_t* odd = histograms + static_cast<std::size_t>(((left + 1) & 1) + 2 * (r & 1)) * kHistogramBins;
        for (int c = left; c < left + columns; c += 2) {
            ++even[row[c]];
            ++odd[row[c + 1]];
        }
    }
    return true;
}

} // namespace

CMultiShotComposite::CMultiShotComposite(int kind, bool alternativeFill, bool sharpeningVariant)
    : m_shotCount(static_cast<std::int16_t>(kind == 2 ? 16 : 4)), m_kind(kind), m_step(kind == 2 ? 2 : 1),
      m_alternativeFill(alternativeFill), m_sharpeningVariant(sharpeningVariant) {
    SetDefaultSequence();
}

CMultiShotComposite::~CMultiShotComposite() {
    m_conversion.reset();
    m_ownedScratch.reset();
    m_levelStatistics.reset();
    m_badColumns.reset();
    m_stream.reset();
}

void CMultiShotComposite::SetDefaultSequence() {
    if (m_kind == 2) {
        const auto& table = m_alternateSequence ? kSixteenAlternate : kSixteenNormal;
        SetShotPositions(table[0], table[1], 16);
    } else {
        const auto& table = m_alternateSequence ? kFourAlternate : kFourNormal;
        SetShotPositions(table[0], table[1], 4);
    }
}

void CMultiShotComposite::SetShotPositions(const std::int8_t* columns, const std::int8_t* rows, int count) {
    if (columns == nullptr || rows == nullptr || count <= 0)
        return;
    const int cmin = *std::min_element(columns, columns + count);
    const int cmax = *std::max_element(columns, columns + count);
    const int rmin = *std::min_element(rows, rows + count);
    const int rmax = *std::max_element(rows, rows + count);
    const int n = std::min<int>(count, m_shotCount);
    for (int i = 0; i < n; ++i) {
        int column = columns[i];
        int row = rows[i];
        if (m_kind == 2) {
            const int dc = (cmax - cmin) / 3;
            const int dr = (rmax - rmin) / 3;
            column = dc != 0 ? (columns[i] - cmin) / dc : 0;
            row = (dr != 0 ? (rows[i] - rmin) / dr : 0) - 2;
        } else if (count > 4) {
            const int dc = (cmax - cmin) / 3 * 2;
            const int dr = (rmax - rmin) / 3 * 2;
            column = dc != 0 ? (columns[i] - cmin) / dc : 0;
            row = (dr != 0 ? (rows[i] - rmin) / dr : 0) - 1;
        }
        m_positions[i].column = static_cast<std::int8_t>(column);
        m_positions[i].row = static_cast<std::int8_t>(row);
    }
    for (int i = 0; i < m_shotCount; ++i) {
        m_positions[i].repeatGreen = false;
        for (int j = 0; j < i; ++j) {
            const int dc = m_positions[i].column - m_positions[j].column;
            const int dr = m_positions[i].row - m_positions[j].row;
            if ((dc == m_step || dc == -m_step) && (dr == m_step || dr == -m_step)) {
                m_positions[i].repeatGreen = true;
                break;
            }
        }
    }
}

void CMultiShotComposite::AttachImage(std::uint16_t* samples, int width, int rowStride, int height) {
    m_samples = samples;
    m_width = width;
    m_rowStride = rowStride;
    m_height = height;
    m_streamMode = false;
    std::int64_t w = width;
    std::int64_t h = height;
    if (width > 6000) {
        w /= 2;
        h /= 2;
    }
    const bool alternate = w * h > kAlternateArea;
    if (alternate != m_alternateSequence) {
        m_alternateSequence = alternate;
        SetDefaultSequence();
    }
}

bool CMultiShotComposite::PrepareDevelopment(const double* gains, CRawColorCorrection* colorCorrection,
                                             std::uint16_t* scratch) {
    if (gains != nullptr)
        std::copy(gains, gains + 3, m_gains);
    m_colorCorrection = colorCorrection;
    const CCameraPreferences* p = GetCameraPreferences();
    const bool lab = p == nullptr || p->fMultiShotLab;
    if (lab) {
        m_conversion = std::make_unique<CLabConverter>();
        if (colorCorrection != nullptr && p != nullptr) {
            double first[9];
            double second[9];
            std::copy(p->fMultiShotMatrices[0], p->fMultiShotMatrices[0] + 9, first);
            std::copy(p->fMultiShotMatrices[1], p->fMultiShotMatrices[1] + 9, second);
            double product[9];
            // first x second (the helper multiplies its second operand by its first).
            MultiplyMatrix3x3(second, first, product);
            SetLabMatrix(product, m_conversion.get());
        }
    } else if (scratch == nullptr) {
        m_conversion.reset();
    }
    if (scratch != nullptr) {
        m_ownedScratch.reset();
        m_scratchOwned = false;
        m_scratch = scratch;
    } else if (m_scratch == nullptr) {
        const std::size_t count = static_cast<std::size_t>(std::max(m_width, 0)) * 42 + 50;
        m_ownedScratch = std::make_unique<std::uint16_t[]>(count);
        m_scratch = m_ownedScratch.get();
        m_scratchOwned = true;
    }
    return m_scratch != nullptr;
}

void CMultiShotComposite::FindCornerShots(int& first, int& last) const {
    int cmin = m_positions[0].column, cmax = cmin, rmin = m_positions[0].row, rmax = rmin;
    for (int i = 1; i < m_shotCount; ++i) {
        cmin = std::min<int>(cmin, m_positions[i].column);
        cmax = std::max<int>(cmax, m_positions[i].column);
        rmin = std::min<int>(rmin, m_positions[i].row);
        rmax = std::max<int>(rmax, m_positions[i].row);
    }
    first = last = 0;
    for (int i = 0; i < m_shotCount; ++i) {
        if (m_positions[i].column == cmin && m_positions[i].row == rmin)
            first = i;
        if (m_positions[i].column == cmax && m_positions[i].row == rmax)
            last = i;
    }
}

int CMultiShotComposite::CompositeColumn(int shot, int rotation, int sensorColumn, int sensorRow) const {
    const int x = m_positions[shot & 15].column;
    const int y = m_positions[shot & 15].row;
    switch (rotation) {
    case 90:
        return m_width - y - m_step * sensorRow - 1;
    case 180:
        return m_width - x - m_step * sensorColumn - 1;
    case 270:
        return y + m_step * sensorRow;
    default:
        return x + m_step * sensorColumn;
    }
}

int CMultiShotComposite::CompositeRow(int shot, int rotation, int sensorColumn, int sensorRow) const {
    const int x = m_positions[shot & 15].column;
    const int y = m_positions[shot & 15].row;
    switch (rotation) {
    case 90:
        return x + m_step * sensorColumn;
    case 180:
        return m_height - y - m_step * sensorRow - 1;
    case 270:
        return m_height - x - m_step * sensorColumn - 1;
    default:
        return y + m_step * sensorRow;
    }
}

int CMultiShotComposite::NormalizeRotation(int degrees) {
    int r = degrees;
    if (r < 0)
        r += 360 * ((-1 - r) / 360 + 1);
    return ((r % 360) + 45) / 90 * 90 % 360;
}

int CMultiShotComposite::NormalizeRotation(const CRawShotImage& shot) {
    return NormalizeRotation(shot.GetRotation());
}

void CMultiShotComposite::BuildBadColumnMap(CCamera* camera, const CRawShotImage& shot, int mode,
                                            bool relativeToMargin) {
    BuildBadColumnMapFrom(camera ? GetBackCalibrationRecord(camera) : nullptr, shot, mode, relativeToMargin);
}

void CMultiShotComposite::BuildBadColumnMapFrom(const CalibrationRecord* record, const CRawShotImage& shot, int mode,
                                                bool relativeToMargin) {
    const int width = std::max(shot.GetWidth(), 0);
    m_badColumnBits = width;
    m_badColumns = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>((width + 31) / 32) + 1);
    const CCameraPreferences* p = GetCameraPreferences();
    const bool special = p == nullptr || p->fMultiShotColumnCorrection != 0;
    const bool markTest = p != nullptr && p->fMarkBadColumns != 0;
    const CalibrationHeader* gain = record ? GetCalibrationGainSection(*record) : nullptr;
    const int left = shot.GetLeftMargin();
    auto mark = [&](int column) {
        const int bit = relativeToMargin ? column - left : column;
        if (bit >= 0 && bit < m_badColumnBits)
            m_badColumns[static_cast<std::size_t>(bit) >> 5] |= 0x80000000u >> (bit & 31);
    };
    for (int i = left; i < width - shot.GetRightMargin(); ++i) {
        if (gain != nullptr && IsListedBadColumn(*record, i)) {
            mark(i);
            continue;
        }
        if (!special)
            continue;
        const bool good = mode != 2 || !IsColumnDeadInGainMap(shot, i);
        if (!good || (markTest && (i - 50) % 101 == 0))
            mark(i);
    }
}

int CMultiShotComposite::MatchShotLevels(const CRawShotImage& shot, int mode, std::int32_t* currentMeans,
                                         std::int32_t* offsets, std::int32_t* targets) {
    for (int c = 0; c < 4; ++c) {
        offsets[c] = 0;
        currentMeans[c] = 1;
        targets[c] = 1;
    }
    if ((MultiShotFlags() & 0x10) == 0)
        return 0;
    if (m_shotsPlaced == 0 && mode > 1) {
        auto statistics = std::make_unique<LevelStatistics>();
        statistics->histograms = std::make_unique<std::uint32_t[]>(4 * static_cast<std::size_t>(kHistogramBins));
        std::int64_t perChannel = 0;
        if (!MeasureHistograms(shot, statistics->histograms.get(), perChannel)) {
            m_levelStatistics.reset();
            return 0;
        }
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t* h = statistics->histograms.get() + static_cast<std::size_t>(c) * kHistogramBins;
            statistics->fivePercentCount[c] = static_cast<std::int32_t>(perChannel / 20);
            statistics->fivePercentLevel[c] = LevelOfCount(h, statistics->fivePercentCount[c]);
            if (statistics->fivePercentLevel[c] > 1000)
                statistics->fivePercentCount[c] = 0;
            std::int64_t n = 0;
            double sum = 0.0;
            for (int v = 0; v < kLowLimit; ++v) {
                n += h[v];
                sum += static_cast<double>(h[v]) * v;
            }
            statistics->lowCount[c] = static_cast<std::int32_t>(n);
            statistics->lowMean[c] = n > 0 ? sum / static_cast<double>(n) : 0.0;
        }
        m_levelStatistics = std::move(statistics);
        return 1;
    }
    if (!m_levelStatistics)
        return 0;
    LevelStatistics& first = *m_levelStatistics;
    std::int64_t perChannel = 0;
    if (!MeasureHistograms(shot, first.histograms.get(), perChannel)) {
        m_levelStatistics.reset();
        return 0;
    }
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t* h = first.histograms.get() + static_cast<std::size_t>(c) * kHistogramBins;
        const std::int32_t offset =
            first.fivePercentCount[c] == 0 ? 0 : first.fivePercentLevel[c] - LevelOfCount(h, first.fivePercentCount[c]);
        // The sum of (level + offset) over this shot's lowest n samples.
        const std::int64_t n = first.lowCount[c];
        std::int64_t taken = 0;
        std::int64_t sum = 0;
        for (int v = 0; v < kHistogramBins && taken < n; ++v) {
            const std::int64_t k = std::min<std::int64_t>(h[v], n - taken);
            taken += k;
            sum += k * (v + offset);
        }
        std::int32_t target = static_cast<std::int32_t>(first.lowMean[c]);
        std::int32_t current = n > 0 ? static_cast<std::int32_t>(sum / n) : 0;
        if (current <= 0 || target <= 0) {
            m_levelStatistics.reset();
            for (int k = 0; k < 4; ++k) {
                offsets[k] = 0;
                currentMeans[k] = 1;
                targets[k] = 1;
            }
            return 0;
        }
        if (target > kMeanLimit || current > kMeanLimit) {
            target /= 2;
            current /= 2;
        }
        offsets[c] = offset;
        targets[c] = target;
        currentMeans[c] = current;
    }
    const int k = std::clamp<int>(m_shotsPlaced, 0, 15);
    m_shotMeans[k][0] = currentMeans[0];
    m_shotMeans[k][1] = (currentMeans[1] + currentMeans[2]) >> 1;
    m_shotMeans[k][2] = currentMeans[3];
    if (m_shotsPlaced == 1) {
        m_shotMeans[0][0] = targets[0];
        m_shotMeans[0][1] = (targets[1] + targets[2]) >> 1;
        m_shotMeans[0][2] = targets[3];
    }
    return 1;
}
