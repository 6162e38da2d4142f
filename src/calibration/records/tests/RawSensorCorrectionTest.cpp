// Streaming capture corrections: chunking, delays, frame capacity, the first stage against an
// independent model, defect repair, crosstalk rows, diffusion values and cast factors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawSensorCorrection.h"
#include "raw/corrections/BadColumnPixel.h"
#include "raw/corrections/LensDiffusion.h"
#include "raw/corrections/RowDefectKernels.h"
#include "settings/DebugManager.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace {

constexpr std::uint32_t kAll = 1u << 19;

CalibrationRecord PlainRecord(int width, int height) {
    CalibrationRecord r;
    r.header.tag = kCalibrationTag;
    r.header.version = 13;
    r.header.fixedShift = 14;
    r.header.width = static_cast<std::uint16_t>(width);
    r.header.height = static_cast<std::uint16_t>(height);
    r.header.readoutChannels = 1;
    r.header.channelGainShift = 14;
    r.header.channelGain = {16384, 16384, 16384};
    r.correctionFlags = 0;
    return r;
}

std::vector<std::uint16_t> Noise(std::size_t n, std::uint32_t seed, int lo = 0, int hi = 65535) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<std::uint16_t> v(n);
    for (auto& x : v)
        x = static_cast<std::uint16_t>(d(rng));
    return v;
}

// Streams `input` in chunks of `chunk` samples; returns the results of the calls.
std::vector<int> Stream(CalibrationRecord& r, const std::vector<std::uint16_t>& input, std::size_t chunk,
                        std::vector<std::uint16_t>& frame, int rowLength = 0, std::uint32_t settings = kAll,
                        std::size_t capacity = SIZE_MAX) {
    std::vector<int> results;
    if (capacity == SIZE_MAX)
        capacity = frame.size();
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        const std::size_t n = std::min(chunk, input.size() - at);
        results.push_back(ApplyRawSensorCorrections(input.data() + at, rowLength, &r, n, -1, at == 0, frame.data(),
                                                    capacity, settings));
    }
    return results;
}

TEST(RawSensorCorrection, WithoutCorrectionsEveryChunkingPassesTheCaptureThrough) {
    const int width = 37, height = 40;
    const std::vector<std::uint16_t> input = Noise(std::size_t(width) * height, 1);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{4097}, input.size()}) {
        SCOPED_TRACE(chunk);
        CalibrationRecord r = PlainRecord(width, height);
        std::vector<std::uint16_t> frame(input.size(), 0);
        const std::vector<int> results = Stream(r, input, chunk, frame);
        EXPECT_EQ(frame, input);
        EXPECT_EQ(results.back(), height);
        // Rows come out 28 rows behind the rows delivered, all of them at the end.
        for (std::size_t k = 0; k + 1 < results.size(); ++k) {
            const int delivered = int(std::min(input.size(), (k + 1) * chunk) / width);
            EXPECT_EQ(results[k], delivered == height ? height : std::max(0, delivered - 28)) << k;
        }
        std::uint16_t more = 7;
        EXPECT_EQ(ApplyRawSensorCorrections(&more, 0, &r, 1, -1, false, frame.data(), frame.size(), kAll), height);
        EXPECT_EQ(frame, input);
    }
    CalibrationRecord r = PlainRecord(width, height);
    std::vector<std::uint16_t> frame(input.size(), 0);
    EXPECT_EQ(ApplyRawSensorCorrections(input.data(), 0, &r, std::size_t(30) * width, -1, true, frame.data(),
                                        frame.size(), kAll),
              2);
}

TEST(RawSensorCorrection, RowOutliersAreSubtractedWithTheirSign) {
    const int width = 37, height = 40;
    const std::vector<std::uint16_t> input(std::size_t(width) * height, 1000);
    CalibrationRecord r = PlainRecord(width, height);
    r.rowOutliers.resize(height);
    r.rowOutliers[20] = {{5, 100}, {6, -100}, {7, 2000}, {40, 5}};  // the last lies beyond the row
    std::vector<std::uint16_t> frame(input.size(), 0);
    Stream(r, input, 4097, frame);
    EXPECT_EQ(frame[20 * width + 5], 900);
    EXPECT_EQ(frame[20 * width + 6], 1100);  // a dark outlier is raised, not cleared to 0
    EXPECT_EQ(frame[20 * width + 7], 0);
    EXPECT_EQ(frame[20 * width + 8], 1000);
    EXPECT_EQ(frame[21 * width + 5], 1000);
}

TEST(RawSensorCorrection, StoresNothingBeyondTheFrameOrPastTheLastRow) {
    const int width = 16, height = 32;
    const std::size_t pixels = std::size_t(width) * height;
    // Two rows more than the capture has, in one chunk and in small ones.
    const std::vector<std::uint16_t> input = Noise(pixels + 2 * width, 2);
    for (const std::size_t chunk : {std::size_t{5}, input.size()}) {
        CalibrationRecord r = PlainRecord(width, height);
        std::vector<std::uint16_t> frame(pixels + 64, 0xABCD);
        const std::vector<int> results = Stream(r, input, chunk, frame, 0, kAll, pixels);
        EXPECT_EQ(results.back(), height);
        EXPECT_TRUE(std::equal(input.begin(), input.begin() + long(pixels), frame.begin()));
        for (std::size_t k = pixels; k < frame.size(); ++k)
            ASSERT_EQ(frame[k], 0xABCD) << k;
    }
    // A frame too small for the capture: filled to its end, never complete.
    CalibrationRecord r = PlainRecord(width, height);
    std::vector<std::uint16_t> frame(pixels + 64, 0xABCD);
    const std::vector<int> results = Stream(r, input, 100, frame, 0, kAll, pixels - 3 * width);
    EXPECT_LT(results.back(), height);
    for (std::size_t k = pixels - 3 * width; k < frame.size(); ++k)
        ASSERT_EQ(frame[k], 0xABCD) << k;
}

TEST(RawSensorCorrection, FullReadoutDarkRowBlackAndGainMatchAnIndependentModel) {
    if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "numpy is not available";
    const int width = 48, height = 40, top = 3, left = 5, rowLength = 64;
    CalibrationRecord r = PlainRecord(width, height);
    r.header.frameTop = 10;
    r.header.sensorTop = 10 + top;
    r.header.frameLeft = 20;
    r.header.sensorLeft = 20 + left;
    r.correctionFlags = kCorrDarkRow | kCorrBlackFrame | kCorrGainFrame;
    std::vector<std::uint16_t> readout = Noise(std::size_t(top + height) * rowLength, 3, 0, 40000);
    const std::vector<std::uint16_t> saturated = Noise(readout.size(), 4, 65520, 65535);
    for (std::size_t k = 0; k < readout.size(); k += 7)
        readout[k] = saturated[k];
    const std::size_t probe = std::size_t(top + 6) * rowLength + left + 9;
    readout[probe] = 65532;
    r.darkRow.resize(width);
    for (int x = 0; x < width; ++x)
        r.darkRow[std::size_t(x)] = static_cast<std::int16_t>(x * 7 - 50);
    const std::vector<std::uint16_t> black = Noise(std::size_t(width) * height, 5, 0, 400);
    r.blackRows.assign(black.size(), 0);
    for (std::size_t k = 0; k < black.size(); ++k)
        r.blackRows[k] = static_cast<std::int16_t>(black[k] - 200);
    r.gainRows = Noise(std::size_t(width) * height, 6, 16000, 65535);

    const std::filesystem::path dir = testing::TempDir();
    const std::filesystem::path in = dir / "sensor_model_in.bin", out = dir / "sensor_model_out.bin";
    {
        std::ofstream f(in, std::ios::binary);
        const std::int32_t dims[5] = {width, height, top, left, rowLength};
        f.write(reinterpret_cast<const char*>(dims), sizeof dims);
        f.write(reinterpret_cast<const char*>(readout.data()), std::streamsize(readout.size() * 2));
        f.write(reinterpret_cast<const char*>(r.darkRow.data()), std::streamsize(r.darkRow.size() * 2));
        f.write(reinterpret_cast<const char*>(r.blackRows.data()), std::streamsize(r.blackRows.size() * 2));
        f.write(reinterpret_cast<const char*>(r.gainRows.data()), std::streamsize(r.gainRows.size() * 2));
    }
    const std::filesystem::path script = std::filesystem::path(TestPath("VANTREL_TEST_FOLDER")) / "sensor_correction_model.py";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + in.string() + "' '" + out.string() + "'")
                              .c_str()),
              0);
    std::vector<std::uint16_t> expected(std::size_t(width) * height);
    std::ifstream(out, std::ios::binary).read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size() * 2));

    for (const std::size_t chunk : {std::size_t{1}, std::size_t{4097}, readout.size()}) {
        SCOPED_TRACE(chunk);
        CalibrationRecord run = r;
        std::vector<std::uint16_t> frame(readout.size(), 0);
        EXPECT_EQ(Stream(run, readout, chunk, frame, rowLength).back(), height);
        int mismatches = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mismatches += frame[std::size_t(y) * rowLength + x] != expected[std::size_t(y) * width + x];
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(frame[6 * rowLength + 9], 65535);
    }
}

// A flat two-colour image (even and odd columns apart) with one defect.
std::vector<std::uint16_t> FlatWithDefect(int width, int height, int column, int row) {
    std::vector<std::uint16_t> v(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            v[std::size_t(y) * width + x] = static_cast<std::uint16_t>(1000 + 10 * (x & 1) + 100 * (y & 1));
    v[std::size_t(row) * width + column] = 65535;
    return v;
}

void AppendBlemishRow(std::vector<std::uint8_t>& rows, const std::vector<std::uint32_t>& entries) {
    const std::uint16_t counts[2] = {std::uint16_t(entries.size()), std::uint16_t(entries.size())};
    const auto* c = reinterpret_cast<const std::uint8_t*>(counts);
    rows.insert(rows.end(), c, c + 4);
    for (const std::uint32_t e : entries) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&e);
        rows.insert(rows.end(), p, p + 4);
    }
}

TEST(RawSensorCorrection, ListedDefectsAreRepairedAndEdgeEntriesLeftAlone) {
    const int width = 32, height = 40;
    std::vector<std::uint16_t> input = FlatWithDefect(width, height, 10, 20);
    input[5 * width + 1] = 65535;
    CalibrationRecord base = PlainRecord(width, height);
    // Neighbours up, left, right and down are sound.
    const std::uint32_t sides = 0x5Au << 16;
    // Row 20 names its defect more often than the row has pixels (a damaged list).
    for (int y = 0; y < height; ++y)
        AppendBlemishRow(base.blemishRows, y == 20  ? std::vector<std::uint32_t>(3 * width, 10u | sides)
                                           : y == 5 ? std::vector<std::uint32_t>{1u | sides}
                                                    : std::vector<std::uint32_t>{});
    base.correctionFlags = kCorrBlemish;
    for (const std::uint32_t settings : {kAll, 0u}) {
        CalibrationRecord r = base;
        std::vector<std::uint16_t> frame(input.size(), 0);
        EXPECT_EQ(Stream(r, input, 333, frame, 0, settings).back(), height);
        EXPECT_EQ(frame[20 * width + 10], settings ? 1000 : 65535);
        EXPECT_EQ(frame[5 * width + 1], 65535);
        frame[20 * width + 10] = input[20 * width + 10];
        EXPECT_EQ(frame, input);
    }
}

// The column and spike kernels of the stream, on an image whose rows alternate between 1000
// and 2000: a pixel far above or below its same-colour neighbours is brought back into their
// range; a listed weak column (type 4) a few levels off takes its diagonal median where it lies
// within the strength of the preamble's noise of it, while one 40 levels off, within the
// preamble's level but not its noise, stays; a listed column whose even and odd rows carry
// opposite offsets (type 9) loses them on the rows the column kernels reach. With the
// corrections switched off the image passes unchanged.
TEST(RawSensorCorrection, ColumnAndSpikeKernelsRepairTheirPixels) {
    const int width = 48, height = 60, preambleRows = 8;
    auto level = [](int y) { return y & 1 ? 2000 : 1000; };
    std::vector<std::uint16_t> expected(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            expected[std::size_t(y) * width + x] = std::uint16_t(level(y));
    std::vector<std::uint16_t> image = expected;
    auto at = [&](std::vector<std::uint16_t>& v, int y, int x) -> std::uint16_t& {
        return v[std::size_t(y) * width + x];
    };
    at(image, 30, 40) = 5000;
    at(image, 31, 41) = 10;
    for (int y = 0; y < height; ++y) {
        at(image, y, 10) = std::uint16_t(level(y) + 5);
        at(image, y, 20) = std::uint16_t(level(y) + (y & 1 ? -100 : 100));
        at(image, y, 30) = std::uint16_t(level(y) + 40);
        at(expected, y, 30) = at(image, y, 30);
    }
    // Rows the weak-column step leaves (two at either end) and rows the type-9 step leaves
    // (twelve at either end).
    for (int y = 0; y < height; ++y) {
        if (y < 2 || y >= height - 2)
            at(expected, y, 10) = at(image, y, 10);
        if (y < 12 || y >= height - 12)
            at(expected, y, 20) = at(image, y, 20);
    }
    // A preamble at level 500 with a sigma of 2: the strength 3 sigma^2 = 12 is the threshold.
    std::vector<std::uint16_t> input(std::size_t(preambleRows) * width);
    for (std::size_t k = 0; k < input.size(); ++k)
        input[k] = k & 1 ? 502 : 498;
    input.insert(input.end(), image.begin(), image.end());

    CalibrationRecord base = PlainRecord(width, height);
    base.preambleRows = preambleRows;
    base.preambleColumns = width;
    base.badColumns = {10, 4, 0, 0, 20, 9, 0, 0, 30, 6, 0, 0};
    base.badColumnCount = 3;
    base.correctionFlags = kCorrBadColumns | 0x800;  // 0x800: the spike limit
    for (const std::uint32_t settings : {kAll, 0u}) {
        SCOPED_TRACE(settings);
        CalibrationRecord r = base;
        std::vector<std::uint16_t> frame(image.size(), 0);
        EXPECT_EQ(Stream(r, input, 700, frame, 0, settings).back(), height);
        EXPECT_EQ(r.preambleDark, 12);
        const std::vector<std::uint16_t>& want = settings ? expected : image;
        int mismatches = 0;
        for (std::size_t k = 0; k < frame.size(); ++k)
            if (frame[k] != want[k] && ++mismatches <= 5)
                ADD_FAILURE() << "row " << k / width << " column " << k % width << ": " << frame[k] << " not "
                              << want[k];
        EXPECT_EQ(mismatches, 0);
    }
}

// The dark row filter of the stream runs with the strength its capture's preamble gives, the
// integer part of its noise: a preamble of 18 and 22 alternating has a sigma of 2, so strength
// 2 (its 3 sigma^2 = 12 is the shadow-column threshold, and filters these rows otherwise); the
// dark image rows with four rows on either side come out as the filter makes them, the rest
// unchanged.
TEST(RawSensorCorrection, DarkRowsAreFilteredWithThePreamblesStrength) {
    const int width = 48, height = 40, preambleRows = 8;
    const std::vector<std::uint16_t> image = Noise(std::size_t(width) * height, 21, 10, 40);
    std::vector<std::uint16_t> input(std::size_t(preambleRows) * width);
    for (std::size_t k = 0; k < input.size(); ++k)
        input[k] = k & 1 ? 22 : 18;
    input.insert(input.end(), image.begin(), image.end());
    auto filtered = [&](int strength) {
        std::vector<std::uint16_t> out = image;
        for (int y = 4; y < height - 4; ++y)
            SmoothDarkArea(out.data() + std::size_t(y) * width, image.data() + std::size_t(y) * width, width, width,
                           strength);
        return out;
    };
    const std::vector<std::uint16_t> expected = filtered(2);
    ASSERT_NE(expected, image);
    ASSERT_NE(expected, filtered(12));

    CalibrationRecord base = PlainRecord(width, height);
    base.preambleRows = preambleRows;
    base.preambleColumns = width;
    base.correctionFlags = 0x1000;  // the dark row filter
    for (const std::uint32_t settings : {kAll, 0u}) {
        SCOPED_TRACE(settings);
        CalibrationRecord r = base;
        std::vector<std::uint16_t> frame(image.size(), 0);
        EXPECT_EQ(Stream(r, input, 500, frame, 0, settings).back(), height);
        EXPECT_EQ(r.preambleFilterStrength, 2);
        EXPECT_EQ(r.preambleDark, 12);
        EXPECT_TRUE(frame == (settings ? expected : image));
    }
}

// A listed defective column (type 1) in a noisy gradient: the stream limits spikes on every
// row, then rebuilds the column pair by pair from row 12 to 12 rows before the end and, with
// the spike limit on, pulls each rebuilt pixel to its colour's local mean; the same kernels run
// by hand over the image in that order give the same frame.
TEST(RawSensorCorrection, DefectiveColumnsAreRebuiltAndSmoothedInTheStreamsOrder) {
    const int width = 48, height = 60, column = 24;
    std::vector<std::uint16_t> image = Noise(std::size_t(width) * height, 5, 0, 6);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image[std::size_t(y) * width + x] =
                std::uint16_t(image[std::size_t(y) * width + x] + 1000 + 300 * (x & 1) + 200 * (y & 1) + 3 * y + 2 * x);
    for (const std::uint32_t spike : {0x800u, 0u}) {
        SCOPED_TRACE(spike);
        std::vector<std::uint16_t> expected = image;
        auto row = [&](int y) { return expected.data() + std::size_t(y) * width; };
        if (spike)
            for (int y = 2; y < height - 2; ++y)
                ClampToNeighbourRange(width, row(y), row(y), nullptr, width);
        for (int y = 12; y < height - 12; ++y) {
            CorrectBadColumnPixel(column, 0, y, row(y), width, 0, 0);
            if (spike)
                SmoothDefectColumnPixel(row(y) + column, width);
        }
        CalibrationRecord r = PlainRecord(width, height);
        r.badColumns = {std::uint16_t(column), 1, 0, 0};
        r.badColumnCount = 1;
        r.correctionFlags = kCorrBadColumns | spike;
        std::vector<std::uint16_t> frame(image.size(), 0);
        EXPECT_EQ(Stream(r, image, 600, frame).back(), height);
        EXPECT_TRUE(frame == expected);
        EXPECT_NE(frame, image);
    }
}

// A one-channel full readout measures the noise of its leading rows against the black levels
// of their dark reference columns: window samples 3 above and below those levels (sigma 3.02)
// give the dark row filter the strength trunc(sigma) = 3 instead of its default 30, and the
// shadow-column repair the threshold trunc(3 sigma^2) = 27.
TEST(RawSensorCorrection, FullReadoutLeadingRowsSetTheDarkFilterStrength) {
    const int width = 48, height = 20, top = 10, left = 5, rowLength = 64, darkRefColumn = 56;
    CalibrationRecord r = PlainRecord(width, height);
    r.header.frameTop = 10;
    r.header.sensorTop = 10 + top;
    r.header.frameLeft = 20;
    r.header.sensorLeft = 20 + left;
    r.correctionFlags = kCorrDarkRow;
    r.darkRow.assign(width, 0);
    std::vector<std::uint16_t> readout(std::size_t(top + height) * rowLength, 1000);
    for (int y = 0; y < top; ++y)
        for (int x = 0; x < rowLength; ++x) {
            const int level = (x & 1) ? 120 : 100;
            const int swing = ((x >> 1) + y) & 1 ? 3 : -3;
            readout[std::size_t(y) * rowLength + x] = std::uint16_t(x >= darkRefColumn ? level : level + swing);
        }
    std::vector<std::uint16_t> frame(readout.size(), 0);
    EXPECT_EQ(ApplyRawSensorCorrections(readout.data(), rowLength, &r, readout.size(), darkRefColumn, true,
                                        frame.data(), frame.size(), kAll),
              height);
    EXPECT_EQ(r.preambleFilterStrength, 3);
    EXPECT_EQ(r.preambleDark, 27);
}

TEST(RawSensorCorrection, CrosstalkRowsComeFromTheirOwnFilterRow) {
    const int width = 24, height = 40;
    const std::vector<std::uint16_t> input = Noise(std::size_t(width) * height, 8, 1000, 30000);
    CalibrationRecord r = PlainRecord(width, height);
    r.header.version = 20;
    r.filterValuesPerRow = 10;
    r.filterRows.assign(std::size_t(10) * height, 0);
    r.correctionFlags = kCorrFilter;
    {
        // Identity rows change nothing.
        CalibrationRecord run = r;
        std::vector<std::uint16_t> frame(input.size(), 0);
        EXPECT_EQ(Stream(run, input, 500, frame).back(), height);
        EXPECT_EQ(frame, input);
    }
    r.filterRows[17 * 10 + 6] = -2000;  // side weight of even columns of row 17
    r.filterRows[17 * 10 + 7] = -2000;
    std::vector<std::uint16_t> frame(input.size(), 0);
    EXPECT_EQ(Stream(r, input, 500, frame).back(), height);
    for (int y = 0; y < height; ++y) {
        const bool same = std::equal(input.begin() + y * width, input.begin() + (y + 1) * width, frame.begin() + y * width);
        EXPECT_EQ(same, y != 17) << y;
    }
}

// The lens diffusion levels (top, middle, bottom; their halves; zeros) lower the below weights
// of every crosstalk row by the parabola through them, rebuilt for each row: with identity
// filter rows the stream gives what the row kernel gives with the levels applied to the row's
// weights, on the rows that have a row above and below. Non-zero diffusion values (odd rows
// take the first two as odd and even boosts, even rows the last two) select the boosted kernel.
TEST(RawSensorCorrection, DiffusionLevelsShapeEachCrosstalkRow) {
    const int width = 24, height = 40;
    const std::vector<std::uint16_t> input = Noise(std::size_t(width) * height, 9, 1000, 30000);
    for (const std::int16_t boost : {0, 3000}) {
        SCOPED_TRACE(boost);
        CalibrationRecord r = PlainRecord(width, height);
        r.header.version = 20;
        r.header.diffusionDefaults = {boost, std::int16_t(boost / 2), std::int16_t(boost / 3), std::int16_t(boost / 4)};
        r.filterValuesPerRow = 10;
        r.filterRows.assign(std::size_t(10) * height, 0);
        r.correctionFlags = kCorrFilter;
        r.diffusionLevels = {800, 400, -200, 400, 200, -100, 0, 0, 0};
        std::vector<std::uint16_t> expected = input;
        for (int m = 1; m + 1 < height; ++m) {
            DiffusionWeights w;
            w.centreEven = w.centreOdd = 1 << 14;
            const auto& v = r.header.diffusionDefaults;
            w.boostOdd = m & 1 ? v[0] : v[2];
            w.boostEven = m & 1 ? v[1] : v[3];
            ApplyDiffusionLevels(m, height, w, r.diffusionLevels.data());
            const std::uint16_t* row = input.data() + std::size_t(m) * width;
            std::uint16_t* out = expected.data() + std::size_t(m) * width;
            ASSERT_TRUE(boost ? CorrectLensDiffusionRowBoosted(w, row, out, row - width, row + width, width, 14, nullptr)
                              : CorrectLensDiffusionRow(w, row, out, row - width, row + width, width, 14, nullptr));
        }
        std::vector<std::uint16_t> frame(input.size(), 0);
        EXPECT_EQ(Stream(r, input, 500, frame).back(), height);
        EXPECT_NE(frame, input);
        EXPECT_TRUE(frame == expected);
    }
}

// The whole-frame lens diffusion correction of a processing shot: the rows inside the area equal
// the streaming correction's, the two rows above the area are filled from the same-colour rows
// two below them, and so the area's first row is corrected too.
TEST(RawSensorCorrection, FrameLensDiffusionMatchesTheStreamAndCorrectsTheTopRow) {
    const int width = 24, height = 40, stride = 32, top = 5, left = 3, rows = top + height + 2;
    const std::vector<std::uint16_t> area = Noise(std::size_t(width) * height, 9, 1000, 30000);
    // Without diffusion values the plain row kernel runs, with them the boosted one.
    for (const std::int16_t boost : {0, 3000}) {
        SCOPED_TRACE(boost);
        CalibrationRecord r = PlainRecord(width, height);
        r.header.version = 20;
        r.header.diffusionDefaults = {boost, std::int16_t(boost / 2), std::int16_t(boost / 3), std::int16_t(boost / 4)};
        r.header.frameTop = 10;
        r.header.sensorTop = 10 + top;
        r.header.frameLeft = 20;
        r.header.sensorLeft = 20 + left;
        r.filterValuesPerRow = 10;
        r.filterRows.assign(std::size_t(10) * height, 0);
        for (int y = 0; y < height; ++y) {
            std::int16_t* f = r.filterRows.data() + std::size_t(y) * 10;
            f[0] = f[1] = -600, f[2] = f[3] = -400;  // above and below weights of both planes
            f[6] = f[7] = -300;                      // side weights
        }
        r.correctionFlags = kCorrFilter;
        std::vector<std::uint16_t> streamed(area.size(), 0);
        CalibrationRecord stream = r;
        ASSERT_EQ(Stream(stream, area, 700, streamed).back(), height);

        std::vector<std::uint16_t> readout = Noise(std::size_t(stride) * rows, 10, 0, 500);
        for (int y = 0; y < height; ++y)
            std::copy_n(area.data() + std::size_t(y) * width, width, readout.data() + std::size_t(top + y) * stride + left);
        std::vector<int> reported;
        ASSERT_TRUE(CorrectFrameLensDiffusion(&r, readout.data(), stride, rows, [&](int n) { reported.push_back(n); }));
        EXPECT_TRUE(reported.empty());  // fewer than 200 rows
        auto at = [&](int y, int x) { return readout[std::size_t(top + y) * stride + left + x]; };
        for (int x = 0; x < width; ++x) {
            EXPECT_EQ(at(-1, x), area[std::size_t(width) + x]) << x;
            EXPECT_EQ(at(-2, x), area[std::size_t(x)]) << x;
        }
        int topChanged = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (y >= 1 && y < height - 1) {
                    ASSERT_EQ(at(y, x), streamed[std::size_t(y) * width + x]) << y << "," << x;
                }
                topChanged += y == 0 && at(y, x) != area[std::size_t(x)];
            }
        EXPECT_GT(topChanged, width / 2);
        // Without a table for every row nothing is touched.
        r.filterRows.resize(std::size_t(10) * (height - 1));
        const std::vector<std::uint16_t> before = readout;
        EXPECT_FALSE(CorrectFrameLensDiffusion(&r, readout.data(), stride, rows, nullptr));
        EXPECT_EQ(readout, before);
    }
}

TEST(RawSensorCorrection, FirstChunkSetsTheDisplacement) {
    CDebugManager debug;
    SetDebugManager(&debug);
    struct Case {
        int ccdType;
        std::int16_t stored;
        double key;  // < 0: no key
        std::int16_t expected;
    } cases[] = {{8, 0, -1, 2457}, {8, 0, 0.1, 1638}, {8, 300, -1, 300}, {9, 0, -1, 0}};
    for (const Case& c : cases) {
        if (c.key >= 0)
            debug.SetKey(u"displacement", c.key, false);
        else
            debug.RemoveKey(u"displacement", false);
        CalibrationRecord r = PlainRecord(8, 4);
        r.header.ccdType = static_cast<std::uint16_t>(c.ccdType);
        r.header.diffusionDefaults[0] = c.stored;
        std::vector<std::uint16_t> frame(32, 0), input(32, 5);
        ApplyRawSensorCorrections(input.data(), 0, &r, input.size(), -1, true, frame.data(), frame.size(), kAll);
        EXPECT_EQ(r.diffusionValues[0], c.expected) << c.ccdType << " " << c.key;
    }
    debug.SetKey(u"lensdiffusion_middle", 0.25, false);
    CalibrationRecord r = PlainRecord(8, 4);
    std::vector<std::uint16_t> frame(32, 0), input(32, 5);
    ApplyRawSensorCorrections(input.data(), 0, &r, input.size(), -1, true, frame.data(), frame.size(), kAll);
    EXPECT_EQ(r.diffusionLevels[1], 4096);
    EXPECT_EQ(r.diffusionLevels[4], 2048);
    SetDebugManager(nullptr);
}

CalibrationRecord CastRecord(int width, int height, int columns, int rows, int cell) {
    CalibrationRecord r = PlainRecord(width, height);
    CastGainGridHeader header;
    header.gridType = 1;
    header.cellWidth = header.cellHeight = static_cast<std::uint16_t>(cell);
    header.gridColumns = static_cast<std::uint16_t>(columns);
    header.gridRows = static_cast<std::uint16_t>(rows);
    EXPECT_TRUE(AllocCastGainGrid(header, &r));
    return r;
}

TEST(CastGainFactors, ColumnsEndEntryAndNeutralFactors) {
    CalibrationRecord r = CastRecord(4000, 3000, 80, 60, 50);
    // Every cell in the centre's proportions, at different brightness.
    for (std::size_t k = 0; k < r.castGain->cells.size(); k += 4) {
        const std::size_t cell = k / 4, y = cell / 80, x = cell % 80;
        const bool centre = y >= 29 && y <= 31 && x >= 39 && x <= 41;
        const std::uint16_t scale = static_cast<std::uint16_t>(centre ? 1 : 1 + cell % 7);
        const std::uint16_t m[4] = {100, 200, 300, 400};
        for (int c = 0; c < 4; ++c)
            r.castGain->cells[k + std::size_t(c)] = static_cast<std::uint16_t>(m[c] * scale);
    }
    ComputeCastGainCentre(&r);
    std::vector<std::uint32_t> f(std::size_t(2 * CastFactorEntries(r)));
    ASSERT_EQ(f.size(), 162u);
    for (const double strength : {0.0, 1.0, 2.5}) {
        for (const int row : {0, 1, 1499, 2999}) {
            ASSERT_TRUE(GetCastGainFactors(r, f.data(), row, strength));
            for (std::size_t k = 0; k < f.size(); ++k)
                ASSERT_EQ(f[k] >> 16, 16384u) << strength << " " << row << " " << k;
        }
    }
    EXPECT_EQ(f[0] & 0xFFFF, 0u);
    EXPECT_EQ(f[1] & 0xFFFF, 0u);
    EXPECT_EQ(f[2] & 0xFFFF, 75u);
    EXPECT_EQ(f[4] & 0xFFFF, 125u);
    EXPECT_EQ(f[158] & 0xFFFF, 3975u);
    EXPECT_EQ(f[160] & 0xFFFF, 32767u);
    EXPECT_EQ(f[161] & 0xFFFF, 32767u);

    // A tinted corner: strength 0 is neutral, strength 1 follows the ratio, and the end
    // entry repeats the last factor.
    const std::uint16_t tinted[4] = {100, 200, 300, 800};  // the bottom-right cell
    std::copy(tinted, tinted + 4, r.castGain->cells.begin() + (59 * 80 + 79) * 4);
    ASSERT_TRUE(GetCastGainFactors(r, f.data(), 2999, 0.0));
    EXPECT_EQ(f[159] >> 16, 16384u);
    ASSERT_TRUE(GetCastGainFactors(r, f.data(), 2999, 1.0));
    // Odd rows use channels 2 and 3: ratios (1400 x 300) / (1000 x 300) and (1400 x 400) / (1000 x 800).
    EXPECT_EQ(f[158] >> 16, 22937u);
    EXPECT_EQ(f[159] >> 16, 11468u);
    EXPECT_EQ(f[160] >> 16, 22937u);
    EXPECT_EQ(f[161] >> 16, 11468u);

    CalibrationRecord none = PlainRecord(100, 100);
    EXPECT_FALSE(GetCastGainFactors(none, f.data(), 0, 1.0));
}

}  // namespace

namespace raw_sensor_correction_threads {

// A two-channel full readout record with every section, shrunk to width x height.
CalibrationRecord FullRecord(int width, int height) {
    CalibrationRecord r;
    InitCalibrationRecord(&r, 9);
    CalibrationHeader& h = r.header;
    h.width = static_cast<std::uint16_t>(width);
    h.height = static_cast<std::uint16_t>(height);
    h.transferFit = {40, 38, -3, -2};
    const std::size_t pixels = std::size_t(width) * height;
    std::mt19937 rng(41);
    const auto next = [&rng](int n) { return int(rng() % std::uint32_t(n)); };
    r.packedBlack.resize(pixels);
    r.packedGain.resize(pixels);
    for (std::size_t k = 0; k < pixels; ++k) {
        r.packedBlack[k] = static_cast<std::int8_t>(next(9) - 4);
        r.packedGain[k] = static_cast<std::int8_t>(next(60) - 30);
    }
    r.darkRow.resize(std::size_t(width));
    for (auto& d : r.darkRow)
        d = static_cast<std::int16_t>(next(20));
    for (auto& lut : r.luts) {
        lut.resize(65536);
        for (std::size_t v = 0; v < 65536; ++v)
            lut[v] = static_cast<std::uint16_t>(v - v / 64);
    }
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint32_t> entries;
        for (int e = 0; e < 3; ++e)
            entries.push_back(static_cast<std::uint32_t>(10 + next(width - 20)) | (e == 2 ? 0x1100u << 16 : 0x5Au << 16));
        AppendBlemishRow(r.blemishRows, entries);
    }
    r.filterValuesPerRow = 10;
    r.filterRows.assign(std::size_t(height) * 10, 0);
    for (int y = 0; y < height; ++y) {
        std::int16_t* f = r.filterRows.data() + std::size_t(y) * 10;
        f[0] = f[2] = -300;
        f[1] = f[3] = -250;
        f[6] = f[7] = -400;
        f[8] = 3;
    }
    const std::uint16_t columns[] = {50, 4, 0, 0, 150, 6, 0, 0, 200, 1, 0, 0, 300, 9, 10, 0};
    SetBadColumns(&r, columns, 4);
    CastGainGridHeader grid;
    grid.gridType = 1;
    grid.cellWidth = grid.cellHeight = 50;
    grid.gridColumns = static_cast<std::uint16_t>(2 * (width / 100));
    grid.gridRows = static_cast<std::uint16_t>(2 * (height / 100));
    EXPECT_TRUE(AllocCastGainGrid(grid, &r));
    for (auto& cell : r.castGain->cells)
        cell = static_cast<std::uint16_t>(2000 + next(400));
    ComputeCastGainCentre(&r);
    r.correctionFlags = 0xFDFE;
    return r;
}

// Large chunks run the stages of a chunk on threads of their own; one row per call runs them
// one after another. Every correction on, a lit scene with dark and saturated patches, spikes
// and defect codes: the frames agree sample for sample.
TEST(RawSensorCorrection, ThreadedStagesMatchOneRowAtATime) {
    const int width = 400, height = 300, rowLength = 480, darkRef = 445;
    const CalibrationRecord base = FullRecord(width, height);
    const int rows = height + base.header.sensorTop - base.header.frameTop;
    std::mt19937 rng(7);
    std::vector<std::uint16_t> input(std::size_t(rowLength) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < rowLength; ++x) {
            int v = y < 18 || x < 42 || x >= 442 ? 2000 : 3000 + 60 * ((x + y) % 400);
            if (y > 100 && y < 160 && x > 100 && x < 220)
                v = 2100;  // a dark patch the dark row filter works on
            v += int(rng() % 41) - 20;
            if (rng() % 997 == 0)
                v = 65000;
            if (rng() % 3001 == 0)
                v = 65533;
            input[std::size_t(y) * rowLength + std::size_t(x)] = static_cast<std::uint16_t>(v);
        }
    std::vector<std::vector<std::uint16_t>> frames;
    for (const std::size_t chunk : {std::size_t(rowLength), std::size_t(4097), std::size_t(rowLength) * 70 + 3, input.size()}) {
        CalibrationRecord r = base;
        std::vector<std::uint16_t> frame(input.size(), 0);
        std::vector<int> results;
        for (std::size_t at = 0; at < input.size(); at += chunk)
            results.push_back(ApplyRawSensorCorrections(input.data() + at, rowLength, &r,
                                                        std::min(chunk, input.size() - at), darkRef, at == 0,
                                                        frame.data(), frame.size(), kAll));
        EXPECT_EQ(results.back(), height) << chunk;
        frames.push_back(frame);
    }
    EXPECT_NE(std::vector<std::uint16_t>(frames[0].begin(), frames[0].begin() + width),
              std::vector<std::uint16_t>(input.begin(), input.begin() + width));
    for (std::size_t k = 1; k < frames.size(); ++k)
        for (int y = 0; y < height; ++y)
            ASSERT_TRUE(std::equal(frames[0].begin() + std::ptrdiff_t(y) * rowLength,
                                   frames[0].begin() + std::ptrdiff_t(y) * rowLength + width,
                                   frames[k].begin() + std::ptrdiff_t(y) * rowLength))
                << "chunking " << k << ", row " << y;
}

}  // namespace raw_sensor_correction_threads

namespace raw_sensor_correction_leading_rows {
namespace {

// A two-channel full readout: 4 samples before the calibrated columns, 200 calibrated samples
// (left channel on even, right channel on odd readout columns), a gap of 4 and 40 dark
// reference samples; 20 leading rows above 40 image rows. Black levels 100 (left) and 120
// (right) everywhere; the calibrated samples carry the channel's dark level, a row-alternating
// pattern and, below the leading rows, the picture s(x) = 200 + 3x in image order.
struct TwoChannelReadout {
    static constexpr int kWidth = 200, kHeight = 40, kLeading = 20, kLeft = 4, kDarkRef = 208, kRowLength = 248;
    int levels[2] = {50, 70};
    int pattern = 4;
    // Image columns whose samples stand this much higher in every row.
    std::vector<std::pair<int, int>> brightColumns;

    static int Picture(int x) { return 200 + 3 * x; }

    std::vector<std::uint16_t> Samples() const {
        std::vector<std::uint16_t> v(std::size_t(kLeading + kHeight) * kRowLength, 7);
        for (int y = 0; y < kLeading + kHeight; ++y) {
            std::uint16_t* row = v.data() + std::size_t(y) * kRowLength;
            const int sign = (y & 1) ? 1 : -1;
            for (int k = 0; k < kWidth / 2; ++k)
                for (int ch = 0; ch < 2; ++ch) {
                    const int x = ch == 0 ? k : kWidth - 1 - k;
                    int s = (ch ? 120 : 100) + levels[ch];
                    s += y < kLeading ? sign * pattern : Picture(x);
                    for (const auto& [column, excess] : brightColumns)
                        s += column == x ? excess : 0;
                    row[kLeft + 2 * k + ch] = std::uint16_t(s);
                }
            for (int c = kDarkRef; c < kRowLength; ++c)
                row[c] = std::uint16_t((c & 1) ? 120 : 100);
        }
        return v;
    }

    static CalibrationRecord Record(std::uint32_t flags) {
        CalibrationRecord r = PlainRecord(kWidth, kHeight);
        r.header.readoutChannels = 2;
        r.header.frameTop = 0;
        r.header.sensorTop = kLeading;
        r.header.frameLeft = 0;
        r.header.sensorLeft = kLeft;
        r.correctionFlags = flags;
        return r;
    }

    static std::vector<std::uint16_t> Run(CalibrationRecord& r, const std::vector<std::uint16_t>& samples) {
        std::vector<std::uint16_t> frame(samples.size(), 0);
        int finished = 0;
        for (std::size_t at = 0; at < samples.size(); at += 1000)
            finished = ApplyRawSensorCorrections(samples.data() + at, kRowLength, &r,
                                                 std::min<std::size_t>(1000, samples.size() - at), kDarkRef, at == 0,
                                                 frame.data(), frame.size(), kAll);
        EXPECT_EQ(finished, kHeight);
        return frame;
    }
};

constexpr std::uint32_t kBlackLevel = 0x2;

// The leading rows tell each channel's dark level and the columns that stand out in them; every
// image row then loses its black level, its channel's dark level and its column's offset, which
// leaves the picture exactly. A bright left column lands at its pair, a bright right one mirrored.
TEST(RawSensorCorrection, TwoChannelLeadingRowsSetTheDarkConstantsAndTheColumnOffsets) {
    TwoChannelReadout readout;
    readout.brightColumns = {{40, 24}, {169, 28}};
    CalibrationRecord r = TwoChannelReadout::Record(kBlackLevel | kCorrBlackTop | kCorrDarkRow);
    r.darkRow.assign(TwoChannelReadout::kWidth, 0);
    r.darkRow[40] = 5;  // the offsets found add to the calibrated dark row
    const std::vector<std::uint16_t> frame = TwoChannelReadout::Run(r, readout.Samples());
    for (const int y : {0, 17, TwoChannelReadout::kHeight - 1})
        for (int x = 0; x < TwoChannelReadout::kWidth; ++x)
            ASSERT_EQ(frame[std::size_t(y) * TwoChannelReadout::kRowLength + x],
                      TwoChannelReadout::Picture(x) - (x == 40 ? 5 : 0))
                << "row " << y << " column " << x;
    // The threshold of the shadow-column repair is the analysis' detect level: three times the
    // spread of the 200 column excesses, (24^2 + 28^2 - 52^2 / 198) / 197, truncates to 6, and
    // 768 * 6 >> 8 = 18. The dark row filter's strength is the integer part of the noise.
    EXPECT_EQ(r.preambleDark, 18);
    EXPECT_EQ(r.preambleFilterStrength, 10);
}

// The dark reference (black frame) is subtracted at the scale that the leading rows measure:
// the active dark noise beyond the masked noise (sqrt(10^2 - 2.5^2)) over the noise of the
// black top rows (5), in Q12. Without black top rows nothing of the black frame is subtracted.
TEST(RawSensorCorrection, TwoChannelBlackFrameIsScaledByTheLeadingRowsNoise) {
    TwoChannelReadout readout;
    readout.levels[1] = 50;
    readout.pattern = 10;
    const int pixels = TwoChannelReadout::kWidth * TwoChannelReadout::kHeight;
    for (const bool topRows : {true, false}) {
        SCOPED_TRACE(topRows);
        CalibrationRecord r = TwoChannelReadout::Record(kBlackLevel | kCorrBlackTop | kCorrBlackFrame);
        r.header.blackTopRowCount = topRows ? TwoChannelReadout::kLeading : 0;
        r.header.blackTopFirstRow = 0;
        for (int y = 0; topRows && y < TwoChannelReadout::kLeading; ++y)
            r.blackRows.insert(r.blackRows.end(), TwoChannelReadout::kWidth, std::int16_t(2048 + ((y & 1) ? 5 : -5)));
        r.blackRows.insert(r.blackRows.end(), std::size_t(pixels), std::int16_t(800));
        const std::vector<std::uint16_t> frame = TwoChannelReadout::Run(r, readout.Samples());
        const int scale = r.darkStartCount;
        if (topRows)
            EXPECT_NEAR(scale, std::sqrt(100.0 - 6.25) / 5.0 * 4096.0, 120);
        else
            EXPECT_EQ(scale, 0);
        for (int x = 0; x < TwoChannelReadout::kWidth; ++x)
            ASSERT_EQ(frame[std::size_t(20) * TwoChannelReadout::kRowLength + x],
                      TwoChannelReadout::Picture(x) - ((800 * scale) >> 16))
                << x;
    }
}

}  // namespace
}  // namespace raw_sensor_correction_leading_rows
