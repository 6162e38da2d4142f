#include "raw/develop/SensorCorrectionTables.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pipeline/LinearFit.h"
#include "raw/develop/RawCorrectionContext.h"

namespace {

constexpr std::size_t kLevelHeaderValues = 16;
constexpr int kLevelShift = 12;
constexpr int kLevelSteps = 1 << (16 - kLevelShift);
constexpr std::int32_t kKneeNone = 2147483647;
// Zone starts of table A when the cast correction is enabled.
constexpr std::int32_t kCastZoneStarts[9] = {141, 538, 935, 1165, 1562, 1959, 2189, 2586, 2983};

// The validated shape of a level table record.
struct LevelRecordShape {
    std::size_t entries = 0, blocks = 0, zones = 0;
    std::size_t zoneBase = 0, entryBase = 0, tailBase = 0, size = 0;
};

bool ShapeOfLevelRecord(const std::int16_t* r, std::size_t available, int version, LevelRecordShape* shape) {
    if (available < kLevelHeaderValues)
        return false;
    if (r[0] < 0 || r[1] < 0 || r[2] < 0 || r[12] < 0 || r[3] < 0 || r[3] > 15)
        return false;
    if (r[0] > 0 && (r[1] == 0 || r[2] == 0))
        return false;
    LevelRecordShape s;
    s.entries = static_cast<std::size_t>(r[0]);
    s.blocks = static_cast<std::size_t>(r[1]) * static_cast<std::size_t>(r[2]);
    s.zones = static_cast<std::size_t>(r[12]);
    const bool zoned = s.zones > 1;
    s.zoneBase = kLevelHeaderValues;
    s.entryBase = s.zoneBase + (zoned ? s.zones * (version == 6 ? 6 : 5) : 0);
    s.tailBase = s.entryBase + s.entries * (s.blocks + 1) * 4;
    s.size = s.tailBase + (zoned && version >= 7 ? s.zones : 0);
    if (s.size > available)
        return false;
    *shape = s;
    return true;
}

std::uint16_t Gain15(double gain) {
    const double v = 32768.0 * gain + 0.5;
    return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
}

std::uint16_t LossFromGain(std::int64_t d) {
    if (d >= 32768)
        return 65535;
    const double loss = static_cast<double>(d) / (1.0 - static_cast<double>(d) / 32768.0);
    return static_cast<std::uint16_t>(std::clamp(loss, 0.0, 65535.0));
}

// Fits the model's single curve from the mean over the zones of a column table's gains.
bool FitSingleCurveFromTable(const ColumnGainTable& table, SensorModel& model) {
    const int count = table.levelCount, zones = std::max(table.zoneCount, 1);
    std::vector<LossSample> samples(static_cast<std::size_t>(count));
    for (int j = 0; j < count; ++j) {
        std::int64_t sum = 0;
        for (int z = 0; z < zones; ++z)
            sum += table.gains[static_cast<std::size_t>(z) * count + j];
        samples[j] = {table.levels[j], LossFromGain(sum / zones)};
    }
    model.zoneCount = 1;
    return FitLossCurve(count, samples.data(), &model.segmentKnee1, &model.segmentKnee2, &model.segmentSlope1,
                        &model.segmentSlope2, &model.segmentSlope3);
}

// Population spread of a zone array relative to its mean.
double RelativeSpread(const std::int32_t* values, int n) {
    double sum = 0, squares = 0;
    for (int i = 0; i < n; ++i) {
        sum += values[i];
        squares += static_cast<double>(values[i]) * values[i];
    }
    const double mean = sum / n;
    if (mean == 0.0)
        return 0.0;
    const double variance = (squares - n * mean * mean) / n;
    return std::sqrt(std::max(variance, 0.0)) / mean;
}

// The first zone's gain at a level, for the cast resampling.
std::int64_t FirstZoneGainAt(const ColumnGainTable& t, const std::vector<std::uint16_t>& gains, std::int64_t level) {
    const int count = t.levelCount;
    if (count == 0 || level < t.threshold)
        return 0;
    int i = 0;
    while (i < count && t.levels[i] < level)
        ++i;
    if (i >= count)
        return gains[count - 1];
    if (i == 0)
        return t.levels[0] ? gains[0] * level / t.levels[0] : gains[0];
    const std::int64_t lo = t.levels[i - 1], hi = t.levels[i];
    return hi > lo ? gains[i - 1] + (static_cast<std::int64_t>(gains[i]) - gains[i - 1]) * (level - lo) / (hi - lo)
                   : gains[i];
}

void ApplyCastZones(ColumnGainTable& t) {
    if (t.zoneCount <= 0)
        return;
    t.zoneStarts = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(t.zoneCount));
    for (int z = 0; z < t.zoneCount; ++z)
        t.zoneStarts[z] = z < 9 ? kCastZoneStarts[z] : t.zoneStarts[z - 1] + t.zoneWidth;
    const std::vector<std::uint16_t> original(t.gains.get(), t.gains.get() + t.levelCount);
    for (int j = 0; j < t.levelCount; ++j) {
        const auto level = static_cast<std::int64_t>(0.9 * t.levels[j]);
        t.gains[j] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(FirstZoneGainAt(t, original, level), 0, 65535));
    }
}

}  // namespace

std::size_t ColumnGainBlockSize(const std::int16_t* block, std::size_t available) {
    if (available < 8)
        return 0;
    const std::int64_t rows = block[0], factor = block[1], zones = block[2];
    if (rows < 0 || factor < 1 || zones < 1)
        return 0;
    const auto size = static_cast<std::size_t>(rows * (factor * zones + 1) + 8);
    return size <= available ? size : 0;
}

std::size_t LevelTableSize(const std::int16_t* record, int version) {
    const std::size_t entries = static_cast<std::uint16_t>(record[0]);
    const std::size_t blocks = static_cast<std::size_t>(static_cast<std::uint16_t>(record[1])) *
                               static_cast<std::uint16_t>(record[2]);
    const std::size_t zones = static_cast<std::uint16_t>(record[12]);
    return kLevelHeaderValues + entries * (blocks + 1) * 4 + (zones >= 2 ? zones * (version < 6 ? 5 : 6) : 0);
}

std::unique_ptr<ColumnGainTable> ReadColumnGainBlock(const std::int16_t* block, std::size_t available) {
    if (ColumnGainBlockSize(block, available) == 0)
        return nullptr;
    const int zones = block[2];
    const std::size_t rowValues = static_cast<std::size_t>(block[1]) * zones + 1;
    int rows = block[0];
    while (rows > 0 && block[8 + (rows - 1) * rowValues] == -1)
        --rows;
    auto table = std::make_unique<ColumnGainTable>();
    table->levelCount = rows;
    table->zoneCount = zones;
    table->zoneWidth = block[6];
    table->firstColumn = block[4] + block[6] / 2;
    table->levels = std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(rows) + 1);
    table->gains = std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(rows) * zones + 1);
    for (int j = 0; j < rows; ++j) {
        const std::int16_t* row = block + 8 + j * rowValues;
        table->levels[j] = static_cast<std::uint16_t>(row[0]);
        for (int z = 0; z < zones; ++z)
            table->gains[static_cast<std::size_t>(z) * rows + j] = static_cast<std::uint16_t>(std::max<int>(row[z + 1], 0));
    }
    table->threshold = block[7] != 0 ? block[7] : (rows > 0 ? table->levels[0] : 0);
    table->cachedLevelIndex = rows / 2;
    table->cachedZone = -1;
    table->cachedZoneStart = 999999;
    return table;
}

bool ReadLevelTable(const std::int16_t* record, std::size_t available, SensorModel* model, int version) {
    LevelRecordShape shape;
    if (!ShapeOfLevelRecord(record, available, version, &shape))
        return false;
    const std::int16_t* r = record;
    SensorModel& m = *model;
    m.levelGains.reset();
    m.blockGains.reset();
    m.levelTable.reset();
    m.rowGains.reset();
    m.zoneStart.reset();
    m.zoneKnee1.reset();
    m.zoneKnee2.reset();
    m.zoneSlope1.reset();
    m.zoneSlope2.reset();
    m.zoneSlope3.reset();
    m.blocksX = r[1];
    m.blocksY = r[2];
    m.blockShift = r[3];
    m.originY = r[4];
    m.originX = r[5];
    m.oddRowCoupling = r[6];
    m.evenRowCoupling = r[7];
    m.levelShift = kLevelShift;
    m.horizontalLoss = r[9] / 1000;
    m.zoneCount = r[12] == 0 ? 1 : r[12];

    const int zones = m.zoneCount;
    if (zones > 1) {
        auto make = [&] { return std::make_unique<std::int32_t[]>(static_cast<std::size_t>(zones)); };
        m.zoneKnee1 = make();
        m.zoneKnee2 = make();
        m.zoneSlope1 = make();
        m.zoneSlope2 = make();
        m.zoneSlope3 = make();
        m.zoneStart = make();
        std::int64_t sums[5] = {};
        for (int z = 0; z < zones; ++z) {
            const std::int16_t* v = r + shape.zoneBase + static_cast<std::size_t>(z) * 5;
            m.zoneKnee1[z] = v[0];
            m.zoneKnee2[z] = v[1];
            m.zoneSlope1[z] = v[2];
            m.zoneSlope2[z] = v[3];
            m.zoneStart[z] = v[4];
            m.zoneSlope3[z] = version == 6 ? r[shape.zoneBase + static_cast<std::size_t>(zones) * 5 + z] : v[3];
            sums[0] += m.zoneKnee1[z];
            sums[1] += m.zoneKnee2[z];
            sums[2] += m.zoneSlope1[z];
            sums[3] += m.zoneSlope2[z];
            sums[4] += m.zoneSlope3[z];
        }
        m.segmentKnee1 = static_cast<std::int32_t>(sums[0] / zones);
        m.segmentKnee2 = static_cast<std::int32_t>(sums[1] / zones);
        m.segmentSlope1 = static_cast<std::int32_t>(sums[2] / zones);
        m.segmentSlope2 = static_cast<std::int32_t>(sums[3] / zones);
        m.segmentSlope3 = static_cast<std::int32_t>(sums[4] / zones);
    }

    m.levelSteps = kLevelSteps;
    const std::size_t entries = shape.entries;
    const std::size_t blocks = shape.blocks;
    m.levelCount = 0;
    if (entries > 0) {
        const std::size_t entryValues = (blocks + 1) * 4;
        auto value = [&](std::size_t entry, std::size_t index) -> std::uint32_t {
            return static_cast<std::uint16_t>(r[shape.entryBase + entry * entryValues + index]);
        };
        // Room for every stored entry, even beyond the steps of the level gains.
        m.levelTableEntries = std::max<std::size_t>(entries, static_cast<std::size_t>(kLevelSteps));
        m.levelTable = std::make_unique<std::uint16_t[]>(m.levelTableEntries * 4);
        std::size_t copied = 0;
        for (; copied < entries; ++copied) {
            bool decreasing = false;
            for (int c = 0; c < 4 && copied > 0; ++c)
                decreasing = decreasing || value(copied, c) < value(copied - 1, c);
            if (decreasing)
                break;
            for (int c = 0; c < 4; ++c)
                m.levelTable[copied * 4 + c] = static_cast<std::uint16_t>(value(copied, c));
        }
        std::size_t last = 0;
        for (std::size_t e = 0; e < copied; ++e) {
            bool usable = true;
            for (int c = 0; c < 4 && usable; ++c) {
                const std::uint32_t level = value(e, c);
                const std::uint32_t lo = level * 85 / 100, hi = std::min<std::uint32_t>(level * 115 / 100, 63000);
                usable = level <= 63000;
                for (std::size_t b = 0; b < blocks && usable; ++b) {
                    const std::uint32_t v = value(e, 4 + b * 4 + c);
                    usable = v >= lo && v <= hi;
                }
            }
            if (usable)
                last = e;
        }
        const std::size_t used = last + 1;
        m.levelCount = static_cast<std::int32_t>(used);

        std::vector<double> gains(blocks * used * 4);
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t at = 4 + b * 4;
            const double w0 = value(0, at) + value(0, at + 1) + value(0, at + 2) + value(0, at + 3);
            for (std::size_t e = 0; e < used; ++e) {
                const double total = value(e, at) + value(e, at + 1) + value(e, at + 2) + value(e, at + 3);
                for (int c = 0; c < 4; ++c) {
                    const double denominator = static_cast<double>(value(e, at + c)) * w0;
                    gains[(b * used + e) * 4 + c] = denominator > 0.0 ? value(0, at + c) * total / denominator : 1.0;
                }
            }
        }
        m.blockGains = std::make_unique<std::uint16_t[]>(gains.size());
        for (std::size_t k = 0; k < gains.size(); ++k)
            m.blockGains[k] = Gain15(gains[k]);

        m.levelGains = std::make_unique<std::uint16_t[]>(blocks * kLevelSteps * 4);
        for (std::size_t b = 0; b < blocks; ++b) {
            for (int s = 0; s < kLevelSteps; ++s) {
                const std::uint32_t level = static_cast<std::uint32_t>(s + 1) << kLevelShift;
                for (int c = 0; c < 4; ++c) {
                    auto gainOf = [&](std::size_t e) { return gains[(b * used + e) * 4 + c]; };
                    double gain;
                    if (value(0, c) >= level) {
                        gain = gainOf(0);
                    } else if (value(used - 1, c) < level) {
                        gain = gainOf(used - 1);
                    } else {
                        std::size_t e = 0;
                        while (e + 1 < used && value(e + 1, c) < level)
                            ++e;
                        const double lo = value(e, c), hi = value(e + 1, c);
                        gain = gainOf(e) + (gainOf(e + 1) - gainOf(e)) * (level - lo) / (hi - lo);
                    }
                    m.levelGains[(b * kLevelSteps + s) * 4 + c] = Gain15(gain);
                }
            }
        }
        m.rowGains = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(m.blocksX) * kLevelSteps * 4);
    }

    if (version >= 7 && zones > 1) {
        std::int64_t sum = 0;
        for (int z = 0; z < zones; ++z) {
            m.zoneSlope3[z] = r[shape.tailBase + z];
            sum += m.zoneSlope3[z];
        }
        m.segmentSlope3 = static_cast<std::int32_t>(sum / zones);
    }
    return true;
}

bool FitLossCurve(int count, const LossSample* samples, std::int32_t* knee1Out, std::int32_t* knee2Out,
                  std::int32_t* slope1Out, std::int32_t* slope2Out, std::int32_t* slope3Out) {
    *knee1Out = *knee2Out = kKneeNone;
    *slope1Out = *slope2Out = *slope3Out = 0;
    if (count <= 0)
        return false;
    int b = 0, c = -1;
    std::uint32_t highest = samples[0].loss;
    for (int k = 0; k < count; ++k) {
        const std::uint32_t loss = samples[k].loss;
        if (loss > samples[b].loss)
            b = k;
        if (loss <= highest && loss * 2 > highest)
            c = k;
        highest = std::max(highest, loss);
    }
    if (b == 0) {
        const std::int64_t d = samples[0].loss;
        const std::int64_t lo = d * 9 / 10, hi = d * 11 / 10;
        std::int64_t sum = d, n = 1;
        for (int k = 1; k < count; ++k) {
            if (samples[k].loss > lo && samples[k].loss < hi) {
                sum += samples[k].loss;
                ++n;
            }
        }
        if (n > 1) {
            *slope2Out = *slope3Out = static_cast<std::int32_t>(sum / n);
            *knee1Out = 0;
            *knee2Out = 1;
        }
        return false;
    }
    const std::int64_t e = samples[0].loss, d = samples[b].loss;
    const std::int64_t reach = e + (d - e) / 10;
    int i = 0;
    for (int k = 1; k < count; ++k) {
        if (samples[k].loss >= reach) {
            i = k - 1;
            break;
        }
    }
    const std::int64_t above = d - (d - e) / 5;
    int j = b;
    while (j - 1 >= 0 && samples[j - 1].loss > above)
        --j;
    SLinearFit fit;
    for (int k = i; k <= j && k < count; ++k)
        fit.Add(samples[k].level, samples[k].loss);
    const double slope = LeastSquaresSlope(fit);
    const double intercept = fit.count > 0 ? (fit.sumY - fit.sumX * slope) / fit.count : 0.0;
    auto knee = [&](double loss) -> std::int32_t {
        const double x = 0.9 * (loss - intercept) / slope;
        return std::isfinite(x) ? static_cast<std::int32_t>(std::clamp(x, -2147483647.0, 2147483647.0)) : kKneeNone;
    };
    *slope1Out = samples[i].loss;
    *knee1Out = knee(samples[i].loss);
    *slope2Out = samples[b].loss;
    *knee2Out = knee(samples[b].loss);
    *slope3Out = (c > 0) ? samples[c].loss : samples[b].loss;
    return true;
}

std::unique_ptr<SensorModel> NewDefaultSensorModel() {
    auto model = std::make_unique<SensorModel>();
    model->oddRowCoupling = 793;
    model->evenRowCoupling = 472;
    model->horizontalLoss = 3;
    model->segmentKnee1 = model->segmentKnee2 = kKneeUnset;
    model->levelShift = 0;
    model->zoneCount = 1;
    return model;
}

void BuildModelFromColumnTable(RawCorrectionContext* context, const std::uint16_t* perZoneLevels) {
    context->sensorModel.reset();
    if (!context->columnGainTableA)
        return;
    const ColumnGainTable& table = *context->columnGainTableA;
    auto model = NewDefaultSensorModel();
    const bool curved = FitSingleCurveFromTable(table, *model);
    const int zones = table.zoneCount, count = table.levelCount;
    if (curved && zones > 1) {
        auto make = [&] { return std::make_unique<std::int32_t[]>(static_cast<std::size_t>(zones)); };
        model->zoneKnee1 = make();
        model->zoneKnee2 = make();
        model->zoneSlope1 = make();
        model->zoneSlope2 = make();
        model->zoneSlope3 = make();
        std::vector<LossSample> samples(static_cast<std::size_t>(count));
        for (int z = 0; z < zones; ++z) {
            for (int j = 0; j < count; ++j) {
                const std::uint16_t level =
                    perZoneLevels ? perZoneLevels[static_cast<std::size_t>(j) * zones + z] : table.levels[j];
                samples[j] = {level, LossFromGain(table.gains[static_cast<std::size_t>(z) * count + j])};
            }
            FitLossCurve(count, samples.data(), &model->zoneKnee1[z], &model->zoneKnee2[z], &model->zoneSlope1[z],
                         &model->zoneSlope2[z], &model->zoneSlope3[z]);
        }
        const bool differ = RelativeSpread(model->zoneKnee1.get(), zones) >= 0.1 ||
                            RelativeSpread(model->zoneKnee2.get(), zones) >= 0.1 ||
                            RelativeSpread(model->zoneSlope1.get(), zones) >= 0.25 ||
                            RelativeSpread(model->zoneSlope2.get(), zones) >= 0.25 ||
                            RelativeSpread(model->zoneSlope3.get(), zones) >= 0.25;
        if (differ) {
            model->zoneCount = zones;
            model->zoneStart = make();
            for (int z = 0; z < zones; ++z)
                model->zoneStart[z] = table.zoneStarts ? table.zoneStarts[z] : table.firstColumn + z * table.zoneWidth;
            const std::vector<std::int32_t> knees(model->zoneKnee2.get(), model->zoneKnee2.get() + zones);
            for (int z = 1; z + 1 < zones; ++z) {
                const std::int32_t lo = std::min(knees[z - 1], knees[z]), hi = std::max(knees[z - 1], knees[z]);
                model->zoneKnee2[z] = std::clamp(knees[z + 1], lo, hi);
            }
        } else {
            model->zoneKnee1.reset();
            model->zoneKnee2.reset();
            model->zoneSlope1.reset();
            model->zoneSlope2.reset();
            model->zoneSlope3.reset();
        }
    }
    context->sensorModel = std::move(model);
    context->columnGainTableA.reset();
}

bool LoadCorrectionTables(RawCorrectionContext* context, const CorrectionSection& section, bool enableCast) {
    const std::int16_t* data = section.data;
    const std::size_t length = data ? section.valueCount : 0;
    std::size_t at = 0;
    std::unique_ptr<ColumnGainTable> tableA, tableB;
    std::unique_ptr<SensorModel> model;
    const bool withModel = section.blockCount >= 3 && section.version >= 4;
    if (section.blockCount >= 1) {
        const std::size_t size = ColumnGainBlockSize(data + at, length - at);
        if (size == 0)
            return false;
        if (!withModel)
            tableB = ReadColumnGainBlock(data + at, length - at);
        at += size;
    }
    if (section.blockCount > 1) {
        const std::size_t size = ColumnGainBlockSize(data + at, length - at);
        if (size == 0)
            return false;
        tableA = ReadColumnGainBlock(data + at, length - at);
        if (enableCast)
            ApplyCastZones(*tableA);
        at += size;
    }
    if (withModel) {
        LevelRecordShape shape;
        if (!ShapeOfLevelRecord(data + at, length - at, section.version, &shape))
            return false;
        model = NewDefaultSensorModel();
        if (data[at + 12] <= 1 && tableA && tableA->levelCount > 0)
            FitSingleCurveFromTable(*tableA, *model);
        ReadLevelTable(data + at, length - at, model.get(), section.version);
    }
    context->columnGainTableA = std::move(tableA);
    context->columnGainTableB = std::move(tableB);
    context->sensorModel = std::move(model);
    return true;
}
