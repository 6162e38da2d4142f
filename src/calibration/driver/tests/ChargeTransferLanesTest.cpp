// The charge-transfer and level-gain rows against their one-pixel forms, over random frames
// and tables: every sample, the next row's and the saturation reports must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "raw/develop/ChargeTransfer.h"
#include "raw/develop/RawCorrectionContext.h"
#include "raw/develop/SensorCorrectionTables.h"

namespace charge_transfer_lanes_test {

struct Recorder : IRawFrameOwner {
    std::vector<std::pair<int, int>> marked;
    void MarkSaturatedPixel(int row, int column) override { marked.emplace_back(row, column); }
};

struct Frame {
    int width, height;
    std::vector<std::uint16_t> pixels;
    RawCorrectionContext context;
    Frame(int w, int h, const std::vector<std::uint16_t>& values) : width(w), height(h), pixels(values) {
        InitRawCorrection(&context);
        SetRawCorrectionGeometry(&context, h, w, 0, 0, 0, 0);
        SetCorrectionImage(&context, pixels.data());
    }
    ~Frame() { FreeRawCorrection(&context); }
};

// Pixels spread over the whole range, with runs near 0, near saturation and at 65535.
std::vector<std::uint16_t> RandomPixels(std::mt19937& random, std::size_t n) {
    std::vector<std::uint16_t> v(n);
    std::uniform_int_distribution<int> kind(0, 9), any(0, 65535), low(0, 300), high(65000, 65535);
    for (auto& p : v) {
        const int k = kind(random);
        p = static_cast<std::uint16_t>(k == 0 ? low(random) : k == 1 ? high(random) : any(random));
    }
    return v;
}

struct ModelShape {
    const char* name;
    int zones;            // 1: one curve over the row
    bool constantFactor;  // knee 2 = 1: the loss is a fixed share
    int horizontalLoss;
    int knee1, knee2;     // of zone 0 (the others vary around them)
    int fixedSlope = 0;   // when set, the one curve's slope 1 (large ones make losses
                          // beyond a saturated next-row pixel)
};

std::unique_ptr<SensorModel> RandomModel(std::mt19937& random, const ModelShape& shape, int width) {
    auto m = NewDefaultSensorModel();
    std::uniform_int_distribution<int> slope(-3000, 32767), spread(-2000, 2000);
    m->horizontalLoss = shape.horizontalLoss;
    m->oddRowCoupling = spread(random) + 2000;
    m->evenRowCoupling = -spread(random) - 2500;
    m->segmentKnee1 = shape.knee1;
    m->segmentKnee2 = shape.constantFactor ? 1 : shape.knee2;
    m->segmentSlope1 = slope(random);
    m->segmentSlope2 = slope(random);
    m->segmentSlope3 = slope(random);
    if (shape.fixedSlope != 0)
        m->segmentSlope1 = shape.fixedSlope;
    if (shape.zones > 1) {
        const int z = shape.zones;
        m->zoneCount = z;
        for (auto* array : {&m->zoneStart, &m->zoneKnee1, &m->zoneKnee2, &m->zoneSlope1, &m->zoneSlope2, &m->zoneSlope3})
            *array = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(z));
        for (int i = 0; i < z; ++i) {
            // Zone starts rise, with one equal to its neighbour (a zone of no width) and the
            // first one inside the row.
            m->zoneStart[i] = i == 2 ? m->zoneStart[1] : 5 + i * width / z + spread(random) % 7;
            m->zoneKnee1[i] = shape.knee1 + spread(random);
            m->zoneKnee2[i] = shape.knee2 + spread(random);
            m->zoneSlope1[i] = slope(random);
            m->zoneSlope2[i] = slope(random);
            m->zoneSlope3[i] = slope(random);
        }
    }
    return m;
}

TEST(ChargeTransferLanes, RowsMatchTheOnePixelForm) {
    const ModelShape shapes[] = {
        {"one curve", 1, false, 3, 8000, 30000},
        {"one curve, high knees", 1, false, 0, 40000, 66000},
        {"fixed share", 1, true, 5, 0, 1},
        {"fixed share above the pixel", 1, true, 2, 0, 1, 90000},
        {"four zones", 4, false, 3, 8000, 30000},
        {"five zones, no horizontal loss", 5, false, 0, 2000, 60000},
        {"three zones, negative horizontal loss", 3, false, -4, 12000, 20000},
        {"four zones, strong horizontal loss", 4, false, 40, 100, 65535},
    };
    const struct {
        int width, firstColumn, columnCount;
    } areas[] = {{61, 0, 61}, {97, 3, 90}, {130, -5, 140}, {64, 7, 1}, {300, 11, 250}};
    std::mt19937 random(11);
    for (const auto& shape : shapes) {
        for (const auto& area : areas) {
            const int height = 9;
            const auto values = RandomPixels(random, static_cast<std::size_t>(area.width) * height);
            Frame lanes(area.width, height, values), plain(area.width, height, values);
            lanes.context.sensorModel = RandomModel(random, shape, area.width);
            plain.context.sensorModel = std::make_unique<SensorModel>();
            SensorModel& p = *plain.context.sensorModel;
            const SensorModel& l = *lanes.context.sensorModel;
            p.horizontalLoss = l.horizontalLoss;
            p.oddRowCoupling = l.oddRowCoupling;
            p.evenRowCoupling = l.evenRowCoupling;
            p.segmentKnee1 = l.segmentKnee1;
            p.segmentKnee2 = l.segmentKnee2;
            p.segmentSlope1 = l.segmentSlope1;
            p.segmentSlope2 = l.segmentSlope2;
            p.segmentSlope3 = l.segmentSlope3;
            p.zoneCount = l.zoneCount;
            if (l.zoneStart) {
                for (auto [to, from] : {std::pair{&p.zoneStart, &l.zoneStart}, {&p.zoneKnee1, &l.zoneKnee1},
                                        {&p.zoneKnee2, &l.zoneKnee2}, {&p.zoneSlope1, &l.zoneSlope1},
                                        {&p.zoneSlope2, &l.zoneSlope2}, {&p.zoneSlope3, &l.zoneSlope3}}) {
                    *to = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(l.zoneCount));
                    std::copy(from->get(), from->get() + l.zoneCount, to->get());
                }
            }
            Recorder lanesMarks, plainMarks;
            // Rows in order, the last one without a next row; row 0 twice.
            for (int row : {0, 0, 1, 2, 3, 4, 5, 6, 7, 8}) {
                CorrectChargeTransferRow(&lanes.context, row, area.firstColumn, area.columnCount, &lanesMarks);
                CorrectChargeTransferRowReference(&plain.context, row, area.firstColumn, area.columnCount, &plainMarks);
                ASSERT_EQ(lanes.pixels, plain.pixels) << shape.name << ", width " << area.width << ", row " << row;
            }
            EXPECT_EQ(lanesMarks.marked, plainMarks.marked) << shape.name << ", width " << area.width;
            if (shape.fixedSlope != 0 && area.columnCount > 1) {
                EXPECT_FALSE(plainMarks.marked.empty()) << shape.name << ", width " << area.width;
            }
        }
    }
}

TEST(LevelGainLanes, RowsMatchTheOnePixelForm) {
    const struct {
        int blocksX, blocksY, blockShift, originX, originY;
    } grids[] = {{4, 3, 4, 0, 0}, {1, 1, 6, 0, 0}, {3, 4, 5, -7, 9}, {9, 2, 3, 13, -4}, {2, 2, 15, 0, 0}, {3, 2, 17, 5, 0}};
    const struct {
        int width, firstColumn, columnCount;
    } areas[] = {{64, 0, 64}, {97, 3, 90}, {130, -5, 140}, {40, 9, 5}};
    std::mt19937 random(5);
    std::uniform_int_distribution<int> gain(0, 65535), near(30000, 36000), pick(0, 3);
    for (const auto& g : grids) {
        for (const auto& area : areas) {
            const int height = 40;
            const auto values = RandomPixels(random, static_cast<std::size_t>(area.width) * height);
            Frame lanes(area.width, height, values), plain(area.width, height, values);
            const std::size_t count = static_cast<std::size_t>(g.blocksX) * g.blocksY * 16 * 4;
            std::vector<std::uint16_t> gains(count);
            for (auto& v : gains)
                v = static_cast<std::uint16_t>(pick(random) == 0 ? gain(random) : near(random));
            for (Frame* f : {&lanes, &plain}) {
                f->context.sensorModel = NewDefaultSensorModel();
                SensorModel& m = *f->context.sensorModel;
                m.levelShift = 12;
                m.levelSteps = 16;
                m.blocksX = g.blocksX;
                m.blocksY = g.blocksY;
                m.blockShift = g.blockShift;
                m.originX = g.originX;
                m.originY = g.originY;
                m.levelGains = std::make_unique<std::uint16_t[]>(count);
                std::copy(gains.begin(), gains.end(), m.levelGains.get());
            }
            for (int row = 0; row < height; ++row) {
                ApplyLevelGainRow(&lanes.context, row, area.firstColumn, area.columnCount);
                ApplyLevelGainRowReference(&plain.context, row, area.firstColumn, area.columnCount);
            }
            ASSERT_EQ(lanes.pixels, plain.pixels) << "blocks " << g.blocksX << " x " << g.blocksY << " shift "
                                                  << g.blockShift << ", width " << area.width;
        }
    }
}

}  // namespace charge_transfer_lanes_test

namespace charge_transfer_lanes_test {

TEST(LevelGainLanes, EveryPixelValueBetweenTheWidestGainSteps) {
    // Gains alternate between 0 and 65535 from step to step, so every level step moves the
    // gain across the whole range; the row holds every pixel value once.
    const int width = 65536 / 64, height = 64;
    std::vector<std::uint16_t> values(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>(i);
    Frame lanes(width, height, values), plain(width, height, values);
    for (Frame* f : {&lanes, &plain}) {
        f->context.sensorModel = NewDefaultSensorModel();
        SensorModel& m = *f->context.sensorModel;
        m.levelShift = 12;
        m.levelSteps = 16;
        m.blocksX = m.blocksY = 1;
        m.blockShift = 8;
        m.levelGains = std::make_unique<std::uint16_t[]>(16 * 4);
        for (int s = 0; s < 16; ++s)
            for (int c = 0; c < 4; ++c)
                m.levelGains[s * 4 + c] = static_cast<std::uint16_t>(((s + c) & 1) ? 65535 : 0);
    }
    for (int row = 0; row < height; ++row) {
        ApplyLevelGainRow(&lanes.context, row, 0, width);
        ApplyLevelGainRowReference(&plain.context, row, 0, width);
    }
    ASSERT_EQ(lanes.pixels, plain.pixels);
}

}  // namespace charge_transfer_lanes_test

namespace charge_transfer_lanes_test {

TEST(ChargeTransferLanes, BandOnThreadsMatchesTheRowsOneAfterAnother) {
    // Wide enough for several stretches; a strong horizontal loss carries each row's chain
    // across the stretch borders, and bright pixels over a dim next row report saturation.
    const int width = 4700, height = 23;
    std::mt19937 random(23);
    const ModelShape shapes[] = {{"four zones", 4, false, 1, 8000, 30000}, {"fixed share", 1, true, 2, 0, 1, 60000}};
    for (int pass = 0; pass < 2; ++pass) {
        const ModelShape& shape = shapes[pass];
        auto values = RandomPixels(random, static_cast<std::size_t>(width) * height);
        Frame band(width, height, values), rows(width, height, values);
        band.context.sensorModel = RandomModel(random, shape, width);
        rows.context.sensorModel = std::make_unique<SensorModel>();
        SensorModel& p = *rows.context.sensorModel;
        const SensorModel& l = *band.context.sensorModel;
        p.horizontalLoss = l.horizontalLoss;
        p.oddRowCoupling = l.oddRowCoupling;
        p.evenRowCoupling = l.evenRowCoupling;
        p.segmentKnee1 = l.segmentKnee1;
        p.segmentKnee2 = l.segmentKnee2;
        p.segmentSlope1 = l.segmentSlope1;
        p.segmentSlope2 = l.segmentSlope2;
        p.segmentSlope3 = l.segmentSlope3;
        p.zoneCount = l.zoneCount;
        for (auto [to, from] : {std::pair{&p.zoneStart, &l.zoneStart}, {&p.zoneKnee1, &l.zoneKnee1},
                                {&p.zoneKnee2, &l.zoneKnee2}, {&p.zoneSlope1, &l.zoneSlope1},
                                {&p.zoneSlope2, &l.zoneSlope2}, {&p.zoneSlope3, &l.zoneSlope3}}) {
            if (!*from)
                continue;
            *to = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(l.zoneCount));
            std::copy(from->get(), from->get() + l.zoneCount, to->get());
        }
        // Level gains over 40 x 2 blocks of 128 pixels.
        const std::size_t count = 40 * 2 * 16 * 4;
        std::uniform_int_distribution<int> gain(28000, 40000);
        std::vector<std::uint16_t> gains(count);
        for (auto& v : gains)
            v = static_cast<std::uint16_t>(gain(random));
        for (Frame* f : {&band, &rows}) {
            SensorModel& m = *f->context.sensorModel;
            m.levelShift = 12;
            m.levelSteps = 16;
            m.blocksX = 40;
            m.blocksY = 2;
            m.blockShift = 7;
            m.levelGains = std::make_unique<std::uint16_t[]>(count);
            std::copy(gains.begin(), gains.end(), m.levelGains.get());
        }
        const int firstColumn = pass == 0 ? 3 : -2, columns = pass == 0 ? width - 10 : width + 2;
        Recorder bandMarks, rowMarks;
        CorrectChargeTransferRows(&band.context, 1, height, firstColumn, columns, &bandMarks, true);
        for (int row = 1; row < height; ++row) {
            CorrectChargeTransferRowReference(&rows.context, row, firstColumn, columns, &rowMarks);
            ApplyLevelGainRowReference(&rows.context, row, firstColumn, columns);
        }
        ASSERT_EQ(band.pixels, rows.pixels) << "pass " << pass;
        if (pass == 1) {
            EXPECT_FALSE(rowMarks.marked.empty());
        }
        EXPECT_EQ(bandMarks.marked, rowMarks.marked) << "pass " << pass;
    }
}

}  // namespace charge_transfer_lanes_test
