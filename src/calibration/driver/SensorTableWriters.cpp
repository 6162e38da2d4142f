#include "calibration/driver/SensorTableWriters.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "raw/develop/RawCorrectionContext.h"
#include "raw/develop/SensorCorrectionTables.h"

namespace {

constexpr std::size_t kLevelRecordHeader = 16;
constexpr int kMergeBelowBlockSize = 64;
constexpr int kMaxColumnLevels = 20;
constexpr std::size_t kColumnBlockBytes = 20000, kPerZoneLevelBytes = 2000;

std::int16_t Stored(std::uint32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::int16_t StoredInt(std::int32_t value) {
    return static_cast<std::int16_t>(value);
}

int Log2AtLeast1(int size) {
    int shift = 1;
    while ((2 << shift) <= size)
        ++shift;
    return shift;
}

// The block grid a level table record is written with: merged 2 x 2 below 64 pixels.
struct WrittenGrid {
    int blocksX = 0, blocksY = 0, blockSize = 0;
    bool merged = false;
};

WrittenGrid GridOf(const BlockMeasurement& m) {
    WrittenGrid g{m.blocksX, m.blocksY, m.blockSize, false};
    if (m.blockSize < kMergeBelowBlockSize && m.blocksX >= 2 && m.blocksY >= 2) {
        g = {m.blocksX / 2, m.blocksY / 2, m.blockSize * 2, true};
    }
    return g;
}

const std::uint16_t* LevelValues(const BlockMeasurement& m, int level) {
    return m.values.data() + static_cast<std::size_t>(level) * m.ValuesPerLevel();
}

// Channel c of block (bx, by) of the written grid at a level.
std::uint32_t GridValue(const BlockMeasurement& m, const WrittenGrid& g, const std::uint16_t* level, int bx, int by,
                        int c) {
    auto at = [&](int x, int y) -> std::uint32_t {
        return level[(static_cast<std::size_t>(y) * m.blocksX + x) * 4 + c];
    };
    if (!g.merged)
        return at(bx, by);
    return (at(2 * bx, 2 * by) + at(2 * bx + 1, 2 * by) + at(2 * bx, 2 * by + 1) + at(2 * bx + 1, 2 * by + 1)) / 4;
}

// Writes one level entry (four channel means, then the blocks) of the grid; returns the values.
std::size_t WriteLevelEntry(const BlockMeasurement& m, const WrittenGrid& g, int level, double exposure,
                            double offset2, std::int16_t* out) {
    const std::uint16_t* values = LevelValues(m, level);
    const std::size_t blocks = static_cast<std::size_t>(g.blocksX) * g.blocksY;
    for (int c = 0; c < 4; ++c) {
        std::uint64_t sum = 0;
        for (int by = 0; by < g.blocksY; ++by)
            for (int bx = 0; bx < g.blocksX; ++bx)
                sum += GridValue(m, g, values, bx, by, c);
        out[c] = Stored(ConvertMeasuredLevel(m, static_cast<double>(sum / blocks), exposure, offset2));
    }
    std::size_t at = 4;
    for (int by = 0; by < g.blocksY; ++by)
        for (int bx = 0; bx < g.blocksX; ++bx)
            for (int c = 0; c < 4; ++c)
                out[at++] = Stored(ConvertMeasuredLevel(m, GridValue(m, g, values, bx, by, c), exposure, offset2));
    return at;
}

// The mean of the four channels of every block in block column z at a level.
double ZoneLevel(const BlockMeasurement& m, int level, int z) {
    const std::uint16_t* values = LevelValues(m, level);
    std::uint64_t sum = 0;
    for (int by = 0; by < m.blocksY; ++by)
        for (int c = 0; c < 4; ++c)
            sum += values[(static_cast<std::size_t>(by) * m.blocksX + z) * 4 + c];
    return static_cast<double>(sum) / (4.0 * m.blocksY);
}

double ExposureOf(const BlockMeasurement& m, int level) {
    return LevelValues(m, level)[m.Blocks() * 4];
}

}  // namespace

bool BlockMeasurement::IsComplete() const {
    return levelCount > 0 && blocksX > 0 && blocksY > 0 && blockSize > 0 && exposureFactor != 0.0 &&
           values.size() >= static_cast<std::size_t>(levelCount) * ValuesPerLevel();
}

std::uint16_t ConvertMeasuredLevel(const BlockMeasurement& m, double v, double exposure, double offset2) {
    const double out = ((v / 22.5 - m.offset) / m.exposureFactor * exposure + offset2) * 22.5;
    return static_cast<std::uint16_t>(std::clamp(std::round(out), 0.0, 65535.0));
}

std::size_t WriteLevelTable(double exposure, double offset, const BlockMeasurement& measurement, int skippedLevels,
                            const RawCorrectionContext* context, std::int16_t* record, std::size_t capacity) {
    const BlockMeasurement& m = measurement;
    if (!m.IsComplete() || skippedLevels < 0 || skippedLevels > m.levelCount)
        return 0;
    const WrittenGrid g = GridOf(m);
    const SensorModel* model = context ? context->sensorModel.get() : nullptr;
    const int zones = model && model->zoneCount > 1 && model->zoneKnee1 ? model->zoneCount : 1;
    const int entries = m.levelCount - skippedLevels;
    const std::size_t blocks = static_cast<std::size_t>(g.blocksX) * g.blocksY;
    const std::size_t size = kLevelRecordHeader + static_cast<std::size_t>(entries) * (blocks + 1) * 4 +
                             (zones > 1 ? static_cast<std::size_t>(zones) * 6 : 0);
    if (size > capacity || entries > 32767 || g.blocksX > 32767 || g.blocksY > 32767)
        return 0;

    const std::int16_t header[kLevelRecordHeader] = {
        StoredInt(entries), StoredInt(g.blocksX), StoredInt(g.blocksY), StoredInt(Log2AtLeast1(g.blockSize)),
        StoredInt(m.originY), StoredInt(m.originX), 793, 472, 0, 3000, -1, 3000, StoredInt(zones), 0, 0, 0};
    std::copy(header, header + kLevelRecordHeader, record);
    std::size_t at = kLevelRecordHeader;
    if (zones > 1) {
        for (int z = 0; z < zones; ++z) {
            record[at++] = StoredInt(model->zoneKnee1[z]);
            record[at++] = StoredInt(model->zoneKnee2[z]);
            record[at++] = StoredInt(model->zoneSlope1[z]);
            record[at++] = StoredInt(model->zoneSlope2[z]);
            record[at++] = StoredInt(model->zoneStart ? model->zoneStart[z] : 0);
        }
    }
    for (int level = skippedLevels; level < m.levelCount; ++level)
        at += WriteLevelEntry(m, g, level, exposure, offset, record + at);
    if (zones > 1)
        for (int z = 0; z < zones; ++z)
            record[at++] = StoredInt(model->zoneSlope3[z]);
    return at;
}

std::size_t WriteShortLevelTable(std::int16_t* record, std::size_t capacity, const BlockMeasurement& measurement,
                                 double exposure, double offset2) {
    const BlockMeasurement& m = measurement;
    if (!m.IsComplete())
        return 0;
    const std::size_t size = 6 + static_cast<std::size_t>(m.levelCount) * (m.Blocks() + 1) * 4;
    if (size > capacity || m.blocksX > 32767 || m.blocksY > 32767)
        return 0;
    const WrittenGrid g{m.blocksX, m.blocksY, m.blockSize, false};
    record[0] = StoredInt(m.levelCount);
    record[1] = StoredInt(m.blocksX);
    record[2] = StoredInt(m.blocksY);
    record[3] = StoredInt(Log2AtLeast1(m.blockSize));
    record[4] = StoredInt(m.originY);
    record[5] = StoredInt(m.originX);
    std::size_t at = 6;
    for (int level = 0; level < m.levelCount; ++level)
        at += WriteLevelEntry(m, g, level, exposure, offset2, record + at);
    return at;
}

std::size_t BuildColumnGainBlock(const BlockMeasurement& measurement, double exposure, double offset,
                                 std::int16_t* block, std::size_t capacity, std::uint16_t* perZoneLevels,
                                 std::size_t perZoneCapacity) {
    const BlockMeasurement& m = measurement;
    if (!m.IsComplete() || m.blocksX > 32767 || m.blockSize > 32767)
        return 0;
    const int levels = std::min(m.levelCount, kMaxColumnLevels);
    const int zones = m.blocksX;
    const std::size_t size = static_cast<std::size_t>(levels) * (static_cast<std::size_t>(zones) + 1) + 8;
    if (size > capacity || (perZoneLevels && static_cast<std::size_t>(levels) * zones > perZoneCapacity))
        return 0;
    const std::int16_t header[8] = {StoredInt(levels), 1, StoredInt(zones), 0, StoredInt(m.originX), 0,
                                    StoredInt(m.blockSize), 0};
    std::copy(header, header + 8, block);
    const double firstExposure = ExposureOf(m, 0);
    for (int j = 0; j < levels; ++j) {
        std::int16_t* row = block + 8 + static_cast<std::size_t>(j) * (zones + 1);
        double frameLevel = 0.0;
        for (int z = 0; z < zones; ++z)
            frameLevel += ZoneLevel(m, j, z) / zones;
        // 65535 would read as the end marker of the rows.
        row[0] = Stored(std::min<std::uint16_t>(ConvertMeasuredLevel(m, frameLevel, exposure, offset), 65534));
        const double exposureRatio = firstExposure > 0.0 ? ExposureOf(m, j) / firstExposure : 0.0;
        for (int z = 0; z < zones; ++z) {
            const double first = ZoneLevel(m, 0, z), here = ZoneLevel(m, j, z);
            double loss = 0.0;
            if (first > 0.0 && exposureRatio > 0.0)
                loss = (1.0 - here / first / exposureRatio) * 32768.0;
            row[z + 1] = StoredInt(static_cast<std::int32_t>(std::clamp(loss, 0.0, 32767.0)));
            if (perZoneLevels)
                perZoneLevels[static_cast<std::size_t>(j) * zones + z] = ConvertMeasuredLevel(m, here, exposure, offset);
        }
    }
    return size;
}

bool BuildModelFromMeasurement(RawCorrectionContext* context, double exposure, double offset2,
                               const BlockMeasurement& measurement) {
    std::vector<std::int16_t> block(kColumnBlockBytes / sizeof(std::int16_t));
    std::vector<std::uint16_t> perZone(kPerZoneLevelBytes / sizeof(std::uint16_t));
    const std::size_t size =
        BuildColumnGainBlock(measurement, exposure, offset2, block.data(), block.size(), perZone.data(), perZone.size());
    if (size == 0)
        return false;
    auto table = ReadColumnGainBlock(block.data(), size);
    if (!table)
        return false;
    table->zoneStarts = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(table->zoneCount));
    for (int z = 0; z < table->zoneCount; ++z)
        table->zoneStarts[z] = table->firstColumn + z * table->zoneWidth;
    context->columnGainTableA = std::move(table);
    BuildModelFromColumnTable(context, perZone.data());
    return true;
}
