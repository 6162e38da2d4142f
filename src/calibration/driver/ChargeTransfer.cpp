#include "calibration/driver/ChargeTransfer.h"

#include <algorithm>
#include <cstdint>

#include "calibration/driver/RawCorrectionContext.h"
#include "calibration/driver/SensorCorrectionTables.h"

namespace {

constexpr std::uint32_t kSaturationLevel = 65280;

// Integer division by a divisor fixed for a row, truncating toward zero like `/`, through a
// multiply by the reciprocal and one correction step (exact for numerators below 2^52).
class CRowDivider {
public:
    CRowDivider() = default;
    explicit CRowDivider(std::int64_t divisor)
        : m_divisor(divisor > 0 ? divisor : 1), m_inverse(1.0 / static_cast<double>(m_divisor)) {}
    // Without branches: the rounding of the multiply makes the correction's direction random.
    std::int64_t Divide(std::int64_t n) const {
        const std::int64_t sign = n >> 63;  // 0 or -1
        const std::int64_t a = (n ^ sign) - sign;
        auto q = static_cast<std::int64_t>(static_cast<double>(a) * m_inverse);
        const std::int64_t r = a - q * m_divisor;
        q += static_cast<std::int64_t>(r >= m_divisor) - static_cast<std::int64_t>(r < 0);
        return (q ^ sign) - sign;
    }

private:
    std::int64_t m_divisor = 1;
    double m_inverse = 1.0;
};

// A charge-loss curve with its slopes already multiplied by the row and scaled by the height.
struct RowCurve {
    std::int64_t knee1 = kKneeUnset, knee2 = kKneeUnset;
    std::int64_t slope1 = 0, slope2 = 0, slope3 = 0;
    CRowDivider byKnee1, byMiddle, byTop;
};

RowCurve MakeRowCurve(std::int64_t row, int heightShift, std::int32_t k1, std::int32_t k2, std::int32_t s1,
                      std::int32_t s2, std::int32_t s3) {
    RowCurve curve;
    curve.knee1 = k1;
    curve.knee2 = k2;
    curve.slope1 = (row * s1) >> heightShift;
    curve.slope2 = (row * s2) >> heightShift;
    curve.slope3 = (row * s3) >> heightShift;
    curve.byKnee1 = CRowDivider(k1);
    curve.byMiddle = CRowDivider(static_cast<std::int64_t>(k2) - k1);
    curve.byTop = CRowDivider(65536 - static_cast<std::int64_t>(k2));
    return curve;
}

// The loss factor (1.15) of a pixel value on a curve. Each divisor is positive wherever its
// branch is reached.
std::int64_t CurveFactor(const RowCurve& curve, std::int64_t t) {
    if (t < curve.knee1)
        return curve.byKnee1.Divide(curve.slope1 * t);
    if (t < curve.knee2)
        return curve.slope1 + curve.byMiddle.Divide((curve.slope2 - curve.slope1) * (t - curve.knee1));
    return 65536 - curve.knee2 > 0 ? curve.slope2 + curve.byTop.Divide((curve.slope3 - curve.slope2) * (t - curve.knee2))
                                   : curve.slope2;
}

std::int64_t ClampLoss(std::int64_t loss) {
    return std::clamp<std::int64_t>(loss, 0, 65535);
}

// Walks the zones of a model along a row in increasing column order, keeping the row
// curves of the current zone and the next one.
class CZoneWalker {
public:
    CZoneWalker(const SensorModel& model, std::int64_t row, int heightShift)
        : m_model(model), m_row(row), m_heightShift(heightShift) {
        if (model.zoneCount <= 1 || !model.zoneStart)
            m_single = MakeRowCurve(row, heightShift, model.segmentKnee1, model.segmentKnee2, model.segmentSlope1,
                                    model.segmentSlope2, model.segmentSlope3);
    }

    std::int64_t Loss(int column, std::int64_t t) {
        const SensorModel& m = m_model;
        if (m.zoneCount <= 1 || !m.zoneStart) {
            if (m.segmentKnee2 == 1)
                return ClampLoss(((((m_row * m.segmentSlope1) >> m_heightShift) * t) >> 15));
            return ClampLoss((t * CurveFactor(m_single, t)) >> 15);
        }
        Seek(column);
        std::int64_t factor = CurveFactor(m_current, t);
        if (m_zone + 1 < m.zoneCount) {
            const std::int64_t offset = column - m.zoneStart[m_zone];
            if (m_span > 0 && offset > 0)
                factor += m_bySpan.Divide((CurveFactor(m_next, t) - factor) * std::min(offset, m_span));
        }
        return ClampLoss((t * factor) >> 15);
    }

private:
    void Seek(int column) {
        const SensorModel& m = m_model;
        int zone = m_zone < 0 || column < m.zoneStart[std::max(m_zone, 0)] ? 0 : m_zone;
        while (zone + 1 < m.zoneCount && m.zoneStart[zone + 1] <= column)
            ++zone;
        if (zone == m_zone)
            return;
        m_zone = zone;
        m_current = ZoneCurve(zone);
        if (zone + 1 < m.zoneCount) {
            m_next = ZoneCurve(zone + 1);
            m_span = static_cast<std::int64_t>(m.zoneStart[zone + 1]) - m.zoneStart[zone];
            m_bySpan = CRowDivider(m_span);
        }
    }

    RowCurve ZoneCurve(int z) const {
        const SensorModel& m = m_model;
        return MakeRowCurve(m_row, m_heightShift, m.zoneKnee1[z], m.zoneKnee2[z], m.zoneSlope1[z], m.zoneSlope2[z],
                            m.zoneSlope3[z]);
    }

    const SensorModel& m_model;
    std::int64_t m_row;
    int m_heightShift;
    RowCurve m_single;
    RowCurve m_current, m_next;
    std::int64_t m_span = 0;
    CRowDivider m_bySpan;
    int m_zone = -1;
};

// Takes `loss` from the next-row pixel `u`, never more than it holds.
std::int64_t TakeFromNext(std::int64_t loss, std::uint16_t& u, IRawFrameOwner* owner, int row, int column) {
    if (loss > u) {
        if (u >= kSaturationLevel && owner)
            owner->MarkSaturatedPixel(row, column);
        loss = u;
    }
    u = static_cast<std::uint16_t>(u - loss);
    return loss;
}

std::uint16_t StoreLimited(std::int64_t value) {
    return value >= 65535 ? std::uint16_t{65534} : static_cast<std::uint16_t>(std::max<std::int64_t>(value, 0));
}

// Block index and fraction of a row or column position on the level-gain grid.
void BlockPosition(int position, int origin, int shift, int blocks, int* block, int* fraction) {
    const int d = position - origin - (1 << shift);
    if (d < 0 || blocks <= 0) {
        *block = 0;
        *fraction = 0;
        return;
    }
    *block = d >> shift;
    *fraction = d & ((1 << shift) - 1);
    if (*block >= blocks - 1) {
        *block = std::max(blocks - 1, 0);
        *fraction = 0;
    }
}

// Moves from gain a toward gain b by num / den, in unsigned arithmetic, so that the result
// always lies between the two.
std::uint32_t Toward(std::uint32_t a, std::uint32_t b, std::uint32_t num, std::uint32_t den) {
    return b >= a ? a + (b - a) * num / den : a - (a - b) * num / den;
}
std::uint32_t TowardShift(std::uint32_t a, std::uint32_t b, std::uint32_t num, int shift) {
    return b >= a ? a + (((b - a) * num) >> shift) : a - (((a - b) * num) >> shift);
}

std::int32_t Bilinear(const std::uint16_t* table, const SensorModel& m, int perBlock, int index, int blockX,
                      int blockY, int fractionX, int fractionY, int channel) {
    const int bx1 = std::min(blockX + 1, m.blocksX - 1);
    const int by1 = std::min(blockY + 1, m.blocksY - 1);
    auto at = [&](int by, int bx) -> std::int32_t {
        return table[(static_cast<std::size_t>(by * m.blocksX + bx) * perBlock + index) * 4 + channel];
    };
    const std::int32_t left = at(blockY, blockX) + (((at(by1, blockX) - at(blockY, blockX)) * fractionY) >> m.blockShift);
    const std::int32_t right = at(blockY, bx1) + (((at(by1, bx1) - at(blockY, bx1)) * fractionY) >> m.blockShift);
    return left + (((right - left) * fractionX) >> m.blockShift);
}

// The 1.15 level gain of a pixel value from the gains of its steps (`stepGain(s)`).
template <typename StepGain>
std::uint32_t GainForLevel(const SensorModel& m, std::uint32_t p, int channel, StepGain stepGain) {
    if (m.levelShift != 0) {
        const int shift = m.levelShift;
        const std::uint32_t t = p >> shift;
        if (t == 0)
            return TowardShift(0x8000, stepGain(0), p, shift);
        if (t < static_cast<std::uint32_t>(m.levelSteps))
            return Toward(stepGain(static_cast<int>(t - 1)), stepGain(static_cast<int>(t)), p - (t << shift),
                          (1u << shift) - 1);
        return stepGain(m.levelSteps - 1);
    }
    int i = 0;
    while (i < m.levelSteps && m.levelTable[static_cast<std::size_t>(i) * 4 + channel] < p)
        ++i;
    if (i >= m.levelSteps)
        return stepGain(m.levelSteps - 1);
    const std::uint32_t level = m.levelTable[static_cast<std::size_t>(i) * 4 + channel];
    if (level == p)
        return stepGain(i);
    if (i == 0)
        return level ? Toward(0x8000, stepGain(0), p, level) : stepGain(0);
    const std::uint32_t below = m.levelTable[static_cast<std::size_t>(i - 1) * 4 + channel];
    return level > below ? Toward(stepGain(i - 1), stepGain(i), p - below, level - below) : stepGain(i);
}

bool HasLevelGains(const SensorModel* m) {
    return m && m->levelGains && m->levelSteps > 0 && m->blocksX > 0 && m->blocksY > 0 && m->blockShift >= 0 &&
           m->blockShift < 24 && (m->levelShift != 0 || m->levelTable);
}

// The levelShift 12 loop, with the step width as a constant.
template <int kShift>
void LevelGainPixels(std::uint16_t* pixels, int first, int end, int row, const SensorModel& m, const std::int32_t* rg) {
    const int steps = m.levelSteps;
    const int rowChannel = (row & 1) * 2;
    for (int column = first; column < end; ++column) {
        {
            int bx = 0, fx = 0;
            BlockPosition(column, m.originX, m.blockShift, m.blocksX, &bx, &fx);
            const int bx1 = std::min(bx + 1, m.blocksX - 1);
            const std::int32_t* left = rg + static_cast<std::size_t>(bx) * steps * 4;
            const std::int32_t* right = rg + static_cast<std::size_t>(bx1) * steps * 4;
            const int channel = rowChannel + (column & 1);
            auto stepGain = [&](int s) -> std::uint32_t {
                const std::int32_t a = left[s * 4 + channel];
                return static_cast<std::uint32_t>(a + (((right[s * 4 + channel] - a) * fx) >> m.blockShift));
            };
            const std::uint32_t p = pixels[column];
            std::uint32_t gain;
            if constexpr (kShift != 0) {
                const std::uint32_t t = p >> kShift;
                if (t == 0)
                    gain = TowardShift(0x8000, stepGain(0), p, kShift);
                else if (t < static_cast<std::uint32_t>(steps))
                    gain = Toward(stepGain(static_cast<int>(t - 1)), stepGain(static_cast<int>(t)), p - (t << kShift),
                                  (1u << kShift) - 1);
                else
                    gain = stepGain(steps - 1);
            } else {
                gain = GainForLevel(m, p, channel, stepGain);
            }
            const std::uint64_t product = static_cast<std::uint64_t>(gain) * p;
            pixels[column] = product >= 0x7FFF8000u ? std::uint16_t{65534} : static_cast<std::uint16_t>(product >> 15);
        }
    }
}

}  // namespace

bool HasTransferTables(const RawCorrectionContext* context) {
    return context->image && (context->sensorModel || context->columnGainTableA || context->columnGainTableB);
}

std::uint16_t EvaluateChargeLoss(int row, const RawCorrectionContext* context, int column, int level) {
    if (!context->sensorModel)
        return 0;
    CZoneWalker walker(*context->sensorModel, row, context->heightShift);
    return static_cast<std::uint16_t>(walker.Loss(column, std::clamp(level, 0, 65535)));
}

void CorrectChargeTransferRow(RawCorrectionContext* context, int row, int firstColumn, int columnCount,
                              IRawFrameOwner* frameOwner) {
    RawCorrectionContext& c = *context;
    if (!HasTransferTables(context) || row < 0 || row >= c.height)
        return;
    const int first = std::max(firstColumn, 0);
    const int end = std::min(firstColumn + columnCount, c.width);
    std::uint16_t* pixels = c.image + static_cast<std::int64_t>(row) * c.width;
    std::uint16_t* next = row + 1 < c.height ? pixels + c.width : nullptr;
    if (c.sensorModel) {
        const SensorModel& m = *c.sensorModel;
        CZoneWalker walker(m, row, c.heightShift);
        const std::int64_t coupling = (row & 1) ? m.oddRowCoupling : m.evenRowCoupling;
        for (int a = first; a < end; ++a) {
            const std::int64_t t = pixels[a];
            std::int64_t v = walker.Loss(a, t);
            std::int64_t w = t;
            if (next) {
                if (((row + a) & 1) != 0)
                    w = std::max<std::int64_t>(t - ((coupling * next[a]) >> 16), 0);
                v = TakeFromNext(v, next[a], frameOwner, row + 1, a);
            }
            const std::int64_t h = static_cast<std::int64_t>(a - firstColumn) * m.horizontalLoss;
            if (h * t > 0xFFFFF && a + 1 < end) {
                const std::int64_t lost = (h * t) >> 20;
                pixels[a + 1] = static_cast<std::uint16_t>(std::max<std::int64_t>(pixels[a + 1] - lost, 0));
                v += lost;
            }
            pixels[a] = StoreLimited(w + v);
        }
        return;
    }
    ColumnGainTable* tableA = c.columnGainTableA.get();
    ColumnGainTable* tableB = c.columnGainTableB.get();
    const std::int64_t r = row;
    for (int a = first; a < end; ++a) {
        const std::int64_t t = pixels[a];
        std::int64_t e = 0, f = 0;
        if (tableA && t >= tableA->threshold)
            e = (t * ((r * EvaluateColumnGain(static_cast<int>(t), tableA, a)) >> c.heightShift)) >> 15;
        if (tableB && t >= tableB->threshold)
            f = (t * ((r * EvaluateColumnGain(static_cast<int>(t), tableB, a)) >> c.heightShift)) >> 15;
        if (next && e != 0)
            e = TakeFromNext(e, next[a], frameOwner, row + 1, a);
        pixels[a] = StoreLimited(t + e + f);
    }
}

std::uint16_t EvaluateColumnGain(int level, ColumnGainTable* table, int column) {
    ColumnGainTable& t = *table;
    const int count = t.levelCount;
    if (count <= 0 || t.zoneCount <= 0 || !t.levels || !t.gains)
        return 0;
    int i = t.cachedLevelIndex;
    if (i < 0 || i > count || (i > 0 && t.levels[i - 1] >= level))
        i = 0;
    while (i < count && t.levels[i] < level)
        ++i;
    t.cachedLevelIndex = i;

    // The zone and the fraction (num / den) toward the next zone.
    int zone = 0;
    std::int64_t num = 0, den = 1;
    if (t.zoneStarts) {
        zone = (t.cachedZone >= 0 && t.cachedZone < t.zoneCount && t.zoneStarts[t.cachedZone] <= column) ? t.cachedZone
                                                                                                           : 0;
        while (zone + 1 < t.zoneCount && t.zoneStarts[zone + 1] <= column)
            ++zone;
        t.cachedZone = zone;
        t.cachedZoneStart = t.zoneStarts[zone];
        if (zone + 1 < t.zoneCount) {
            den = std::max<std::int64_t>(t.zoneStarts[zone + 1] - t.zoneStarts[zone], 1);
            num = std::clamp<std::int64_t>(column - t.zoneStarts[zone], 0, den);
        }
    } else if (t.zoneWidth > 0) {
        const int offset = column - t.firstColumn;
        zone = std::clamp(offset / t.zoneWidth, 0, t.zoneCount - 1);
        if (zone + 1 < t.zoneCount) {
            den = t.zoneWidth;
            num = std::clamp<std::int64_t>(offset - static_cast<std::int64_t>(zone) * t.zoneWidth, 0, den);
        }
    }
    auto gainAt = [&](int z) -> std::int64_t {
        const std::uint16_t* g = t.gains.get() + static_cast<std::size_t>(z) * count;
        if (i == 0)
            return g[0];
        if (i >= count)
            return g[count - 1];
        const std::int64_t lo = t.levels[i - 1], hi = t.levels[i];
        if (hi <= lo)
            return g[i];
        return g[i - 1] + (static_cast<std::int64_t>(g[i]) - g[i - 1]) * (level - lo) / (hi - lo);
    };
    std::int64_t gain = gainAt(zone);
    if (num > 0)
        gain += (gainAt(zone + 1) - gain) * num / den;
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(gain, 0, 65535));
}

std::uint16_t LevelGainAt(int blockX, int step, const SensorModel* model, int blockY, int fractionX, int fractionY,
                          int channel) {
    return static_cast<std::uint16_t>(std::clamp(
        Bilinear(model->levelGains.get(), *model, model->levelSteps, step, blockX, blockY, fractionX, fractionY, channel),
        0, 65535));
}

std::uint16_t BlockGainAt(int blockX, int entry, const SensorModel* model, int blockY, int fractionX, int fractionY,
                          int channel) {
    return static_cast<std::uint16_t>(std::clamp(
        Bilinear(model->blockGains.get(), *model, model->levelCount, entry, blockX, blockY, fractionX, fractionY, channel),
        0, 65535));
}

void ApplyLevelGainRow(RawCorrectionContext* context, int row, int firstColumn, int columnCount) {
    RawCorrectionContext& c = *context;
    SensorModel* model = c.sensorModel.get();
    if (!c.image || !HasLevelGains(model) || row < 0 || row >= c.height)
        return;
    SensorModel& m = *model;
    const int first = std::max(firstColumn, 0);
    const int end = std::min(firstColumn + columnCount, c.width);
    if (first >= end)
        return;
    int by = 0, fy = 0;
    BlockPosition(row, m.originY, m.blockShift, m.blocksY, &by, &fy);
    const std::size_t perRow = static_cast<std::size_t>(m.blocksX) * m.levelSteps * 4;
    if (!m.rowGains)
        m.rowGains = std::make_unique<std::int32_t[]>(perRow);
    // The gains of every block column at this row, interpolated between the block rows once.
    const int by1 = std::min(by + 1, m.blocksY - 1);
    const std::uint16_t* top = m.levelGains.get() + static_cast<std::size_t>(by) * perRow;
    const std::uint16_t* bottom = m.levelGains.get() + static_cast<std::size_t>(by1) * perRow;
    for (std::size_t k = 0; k < perRow; ++k)
        m.rowGains[k] = top[k] + (((static_cast<std::int32_t>(bottom[k]) - top[k]) * fy) >> m.blockShift);
    std::uint16_t* pixels = c.image + static_cast<std::int64_t>(row) * c.width;
    if (m.levelShift == 12)
        LevelGainPixels<12>(pixels, first, end, row, m, m.rowGains.get());
    else
        LevelGainPixels<0>(pixels, first, end, row, m, m.rowGains.get());
}

void ShiftColumnGains(ColumnGainTable* table, double dB) {
    if (!table || table->state != kColumnTableLoaded)
        return;
    const double add = (dB + 150.0) * 22.5;
    const std::size_t n = static_cast<std::size_t>(table->zoneCount) * table->levelCount;
    for (std::size_t k = 0; k < n; ++k)
        table->gains[k] = static_cast<std::uint16_t>(std::clamp(table->gains[k] + add, 0.0, 65535.0));
    table->state = kColumnTableShifted;
}

double LevelGainFactorAt(int row, int column, const SensorModel* model, int level, int channel) {
    const SensorModel& m = *model;
    const std::uint32_t p = level > 900 ? static_cast<std::uint32_t>(level - 900) : 0;
    int by = 0, fy = 0, bx = 0, fx = 0;
    BlockPosition(row, m.originY, m.blockShift, m.blocksY, &by, &fy);
    BlockPosition(column, m.originX, m.blockShift, m.blocksX, &bx, &fx);
    auto stepGain = [&](int s) -> std::uint32_t { return LevelGainAt(bx, s, model, by, fx, fy, channel); };
    return GainForLevel(m, std::min<std::uint32_t>(p, 65535), channel, stepGain) / 32768.0;
}

void LocateColumnZone(int column, const ColumnGainTable* table, int* zoneStartOut, int* nextZoneStartOut,
                      const std::uint16_t** zoneGainsOut, const std::uint16_t** nextZoneGainsOut) {
    const ColumnGainTable& t = *table;
    const int z = t.zoneWidth != 0 ? (column - t.firstColumn) / t.zoneWidth : 0;
    *zoneStartOut = z * t.zoneWidth + t.firstColumn;
    *nextZoneStartOut = (z + 1) * t.zoneWidth + t.firstColumn;
    const std::uint16_t* gains = t.gains.get();
    *zoneGainsOut = (z >= 0 && z < t.zoneCount && gains) ? gains + static_cast<std::size_t>(z) * t.levelCount : nullptr;
    *nextZoneGainsOut = (z + 1 >= 0 && z + 1 < t.zoneCount && gains)
                            ? gains + static_cast<std::size_t>(z + 1) * t.levelCount
                            : nullptr;
}

int GetZoneCount(const SensorModel* model) {
    return model->zoneCount;
}

void GetZoneCurves(const SensorModel* model, const std::int32_t** knee1Out, const std::int32_t** knee2Out,
                   const std::int32_t** slope1Out, const std::int32_t** slope2Out, const std::int32_t** slope3Out,
                   const std::int32_t** zoneStartOut) {
    *knee1Out = model->zoneKnee1.get();
    *knee2Out = model->zoneKnee2.get();
    *slope1Out = model->zoneSlope1.get();
    *slope2Out = model->zoneSlope2.get();
    *slope3Out = model->zoneSlope3.get();
    *zoneStartOut = model->zoneStart.get();
}
