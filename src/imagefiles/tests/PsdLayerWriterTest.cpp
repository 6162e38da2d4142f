#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "color/ColorManager.h"
#include "core/FileSpec.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "imagefiles/PsdLayerWriter.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/Progress.h"
#include "testing/RecordingProgress.h"

namespace {

struct TiffSpec {
    bool bigEndian = true;
    std::uint32_t width = 3;
    std::uint32_t length = 2;
    std::uint16_t bits = 8;
    std::uint16_t samples = 3;
    std::uint16_t photometric = 2;
    std::uint16_t compression = 1;
    std::uint32_t stripCount = 1;
    std::int64_t stripOffsetShift = 0;
};

// A single-strip TIFF: header, directory at 8, then the strip.
std::vector<std::uint8_t> MakeTiff(const TiffSpec& s, const std::vector<std::uint8_t>& strip) {
    std::vector<std::uint8_t> b;
    auto p16 = [&](std::uint16_t v) {
        if (s.bigEndian) {
            b.push_back(static_cast<std::uint8_t>(v >> 8));
            b.push_back(static_cast<std::uint8_t>(v));
        } else {
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    };
    auto p32 = [&](std::uint32_t v) {
        if (s.bigEndian) {
            p16(static_cast<std::uint16_t>(v >> 16));
            p16(static_cast<std::uint16_t>(v));
        } else {
            p16(static_cast<std::uint16_t>(v));
            p16(static_cast<std::uint16_t>(v >> 16));
        }
    };
    b.push_back(s.bigEndian ? 'M' : 'I');
    b.push_back(s.bigEndian ? 'M' : 'I');
    p16(42);
    p32(8);
    const std::uint16_t entries = 8;
    const std::uint32_t stripAt = 8 + 2 + entries * 12 + 4;
    p16(entries);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        p16(tag);
        p16(type);
        p32(count);
        if (type == 3 && count == 1) {
            p16(static_cast<std::uint16_t>(value));
            p16(0);
        } else {
            p32(value);
        }
    };
    entry(256, 4, 1, s.width);
    entry(257, 4, 1, s.length);
    entry(258, 3, 1, s.bits);
    entry(259, 3, 1, s.compression);
    entry(262, 3, 1, s.photometric);
    entry(273, 4, s.stripCount, static_cast<std::uint32_t>(stripAt + s.stripOffsetShift));
    entry(277, 3, 1, s.samples);
    entry(279, 4, 1, static_cast<std::uint32_t>(strip.size()));
    p32(0);
    b.insert(b.end(), strip.begin(), strip.end());
    return b;
}

std::uint32_t Get32(const std::uint8_t* b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}
std::uint16_t Get16(const std::uint8_t* b) { return static_cast<std::uint16_t>((b[0] << 8) | b[1]); }

class CTestImageData : public CImageData {
public:
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return destination;
    }
    void Refresh() override {}
};

class PsdLayerWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        description.m_resolution = 300;
        context.SetDescription(&description);
        context.SetCorrection(&correction);
    }
    // Writes the TIFFs as layers; the codes of the calls.
    std::vector<int> Write(const std::vector<std::vector<std::uint8_t>>& tiffs, const std::vector<std::string>& names,
                           CProgress* progress = nullptr) {
        std::vector<CFileSpec> specs;
        for (const auto& name : names)
            specs.emplace_back(name);
        CPsdLayerWriter writer(&output, &context, specs);
        std::vector<int> codes;
        for (auto tiff : tiffs) {
            sources.push_back(tiff);
        }
        for (auto& tiff : sources) {
            streams.push_back(std::make_unique<CStreamDirectMemory>(tiff.data(), static_cast<int>(tiff.size())));
            codes.push_back(writer.AddLayer(streams.back().get(), progress));
        }
        document.assign(output.GetData(), output.GetData() + output.GetPosition());
        return codes;
    }
    CImageDescription description;
    CImageCorrection correction;
    CTestImageData context;
    CStreamDirectMemory output{nullptr, 65536};
    std::vector<std::vector<std::uint8_t>> sources;
    std::vector<std::unique_ptr<CStreamDirectMemory>> streams;
    std::vector<std::uint8_t> document;
};

const std::vector<std::uint8_t> kRGB = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

TEST_F(PsdLayerWriterTest, SingleRGBScanGivesTheWholeDocument) {
    ASSERT_EQ(Write({MakeTiff({}, kRGB)}, {"abc"}), std::vector<int>{0});
    const std::uint8_t* d = document.data();
    const std::vector<std::uint8_t> header = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3,
                                              0,   0,   0,   2,   0, 0, 0, 3, 0, 8, 0, 3, 0, 0, 0, 0};
    ASSERT_GE(document.size(), header.size());
    EXPECT_EQ(std::vector<std::uint8_t>(document.begin(), document.begin() + 30), header);
    // Image resources: one ResolutionInfo of 16 bytes.
    std::size_t at = 30;
    EXPECT_EQ(Get32(d + at), 28u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + at + 4), 4), "8BIM");
    EXPECT_EQ(Get16(d + at + 8), 1005);
    EXPECT_EQ(Get32(d + at + 12), 16u);
    EXPECT_EQ(Get32(d + at + 16), 19660800u);
    EXPECT_EQ(Get16(d + at + 20), 1);
    EXPECT_EQ(Get16(d + at + 22), 2);
    EXPECT_EQ(Get32(d + at + 24), 19660800u);
    at += 4 + 28;
    // Layer and mask information.
    const std::size_t section = at;
    const std::uint32_t sectionLength = Get32(d + at);
    const std::uint32_t infoLength = Get32(d + at + 4);
    EXPECT_EQ(Get16(d + at + 8), 1);
    at += 10;
    EXPECT_EQ(Get32(d + at + 8), 2u);   // bottom
    EXPECT_EQ(Get32(d + at + 12), 3u);  // right
    EXPECT_EQ(Get16(d + at + 16), 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Get16(d + at + 18 + c * 6), c);
        EXPECT_EQ(Get32(d + at + 20 + c * 6), 8u);
    }
    at += 36;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + at), 8), "8BIMnorm");
    EXPECT_EQ(d[at + 8], 255);
    EXPECT_EQ(Get32(d + at + 12), 4u + 4 + 40 + 4);
    EXPECT_EQ(Get32(d + at + 20), 40u);
    EXPECT_EQ(d[at + 24 + 2], 255);
    at += 16 + 4 + 4 + 40;
    EXPECT_EQ(std::vector<std::uint8_t>(d + at, d + at + 4), (std::vector<std::uint8_t>{3, 'a', 'b', 'c'}));
    at += 4;
    // Channel data: compression 0 and the six samples of each channel.
    const std::vector<std::vector<std::uint8_t>> planes = {
        {1, 4, 7, 10, 13, 16}, {2, 5, 8, 11, 14, 17}, {3, 6, 9, 12, 15, 18}};
    for (const auto& plane : planes) {
        EXPECT_EQ(Get16(d + at), 0);
        EXPECT_EQ(std::vector<std::uint8_t>(d + at + 2, d + at + 8), plane);
        at += 8;
    }
    // The layer info is padded to even, then the global mask info.
    if ((at - section - 8) % 2 != 0)
        ++at;
    EXPECT_EQ(infoLength, at - section - 8);
    EXPECT_EQ(Get32(d + at), 0u);
    at += 4;
    EXPECT_EQ(sectionLength, at - section - 4);
    // The composite: one compression word and 18 planar samples.
    EXPECT_EQ(Get16(d + at), 0);
    at += 2;
    std::vector<std::uint8_t> composite;
    for (const auto& plane : planes)
        composite.insert(composite.end(), plane.begin(), plane.end());
    EXPECT_EQ(std::vector<std::uint8_t>(d + at, d + document.size()), composite);
    EXPECT_EQ(document.size(), at + 18);
}

// A colour manager that knows one profile of 11 bytes for the grey output mode.
class CProfileColorManager : public CColorManager {
public:
    int GetInputProfileForMode(int mode, CFileSpec& spec, int& kind) override {
        askedMode = mode;
        spec = CFileSpec(std::string("grey.icc"));
        kind = 3;
        return 0;
    }
    int SelectInputProfile(const CFileSpec& spec, int kind) override {
        return spec.GetName() == "grey.icc" && kind == 3 ? 11 : 0;
    }
    int SelectInputProfileFor(CStream* stream, const CFileSpec& spec, int kind) override {
        if (SelectInputProfile(spec, kind) == 0)
            return 0;
        stream->Write("ICCPROFILE!", 11);
        return 11;
    }
    int askedMode = -1;
};

TEST_F(PsdLayerWriterTest, EmbeddedProfileOfTheOutputModeFollowsTheResolution) {
    CProfileColorManager colors;
    context.SetColorManager(&colors);
    correction.m_mode = eColorModeGray;
    for (const int embed : {0, 1}) {
        SCOPED_TRACE(embed);
        correction.m_embedProfile = static_cast<std::uint8_t>(embed);
        output.Seek(0);
        sources.clear();
        streams.clear();
        ASSERT_EQ(Write({MakeTiff({}, kRGB)}, {"abc"}), std::vector<int>{0});
        const std::uint8_t* d = document.data() + 30;
        // ResolutionInfo takes 28 bytes; the profile resource: signature, id, empty name,
        // size 12 (the data and their pad byte), the data and one zero byte.
        const std::vector<std::uint8_t> profile = {'8', 'B', 'I', 'M', 0x04, 0x0F, 0, 0, 0, 0, 0, 12,
                                                   'I', 'C', 'C', 'P', 'R', 'O', 'F', 'I', 'L', 'E', '!', 0};
        if (embed) {
            EXPECT_EQ(Get32(d), 28u + 24u);
            EXPECT_EQ(std::vector<std::uint8_t>(d + 4 + 28, d + 4 + 28 + 24), profile);
            EXPECT_EQ(colors.askedMode, eColorModeGray);
            // The layer section follows the resources.
            EXPECT_EQ(Get16(d + 4 + 52 + 8), 1);
        } else {
            EXPECT_EQ(Get32(d), 28u);
        }
    }
    context.SetColorManager(nullptr);
}

TEST_F(PsdLayerWriterTest, LaterLayersGetATransparencyChannel) {
    ASSERT_EQ(Write({MakeTiff({}, kRGB), MakeTiff({}, kRGB)}, {"abcd", "b"}), (std::vector<int>{0, 0}));
    const std::uint8_t* d = document.data();
    std::size_t at = 30 + 32 + 10;
    // Layer 0: name of four characters takes 8 bytes.
    at += 18 + 3 * 6 + 12;
    EXPECT_EQ(Get32(d + at), 4u + 4 + 40 + 8);
    at += 4 + 4 + 4 + 40 + 8;
    EXPECT_EQ(Get16(d + at + 16), 4);
    EXPECT_EQ(Get16(d + at + 18), 0xFFFF);
    EXPECT_EQ(Get32(d + at + 20), 8u);
    at += 18 + 4 * 6 + 12 + 4 + 4 + 4 + 40 + 4;
    at += 3 * 8;  // layer 0's channels
    EXPECT_EQ(Get16(d + at), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(d + at + 2, d + at + 8), std::vector<std::uint8_t>(6, 255));
    EXPECT_EQ(std::vector<std::uint8_t>(d + at + 10, d + at + 16), (std::vector<std::uint8_t>{1, 4, 7, 10, 13, 16}));
}

TEST_F(PsdLayerWriterTest, SixteenBitCMYKIsInvertedAndReadInItsByteOrder) {
    TiffSpec spec;
    spec.bigEndian = false;
    spec.bits = 16;
    spec.samples = 4;
    spec.photometric = 5;
    spec.width = 1;
    spec.length = 1;
    // C 0x0102, M 0x0304, Y 0xFFFF, K 0 (little-endian).
    const std::vector<std::uint8_t> strip = {0x02, 0x01, 0x04, 0x03, 0xFF, 0xFF, 0x00, 0x00};
    ASSERT_EQ(Write({MakeTiff(spec, strip)}, {"c"}), std::vector<int>{0});
    const std::vector<std::uint8_t> tail(document.end() - 10, document.end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0, 0, 0xFE, 0xFD, 0xFC, 0xFB, 0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(Get16(document.data() + 22), 16);
    EXPECT_EQ(Get16(document.data() + 24), 4);

    // 8 bits: 255 - v.
    spec.bits = 8;
    output.Seek(0);
    sources.clear();
    streams.clear();
    ASSERT_EQ(Write({MakeTiff(spec, {0, 1, 254, 255})}, {"c"}), std::vector<int>{0});
    EXPECT_EQ(std::vector<std::uint8_t>(document.end() - 6, document.end()),
              (std::vector<std::uint8_t>{0, 0, 255, 254, 1, 0}));
}

TEST_F(PsdLayerWriterTest, RefusedSourcesAndLimits) {
    auto with = [](auto change) {
        TiffSpec spec;
        change(spec);
        return MakeTiff(spec, kRGB);
    };
    struct Case {
        std::vector<std::uint8_t> tiff;
        int code;
    };
    const std::vector<Case> cases = {
        {with([](TiffSpec& s) { s.compression = 5; }), -1},
        {with([](TiffSpec& s) { s.stripCount = 2; }), -1},
        {with([](TiffSpec& s) { s.photometric = 3; }), -1},
        {with([](TiffSpec& s) { s.stripOffsetShift = 1; }), -1},  // strip runs past the stream
        {with([](TiffSpec& s) { s.bits = 12; }), -1},
        {std::vector<std::uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF, 0xFF}, -1},
        {std::vector<std::uint8_t>{'I', 'I'}, -1},
    };
    for (const Case& c : cases) {
        output.Seek(0);
        sources.clear();
        streams.clear();
        EXPECT_EQ(Write({c.tiff}, {"x"}), std::vector<int>{c.code});
        EXPECT_TRUE(document.empty());
    }
    sources.clear();
    streams.clear();
    output.Seek(0);
    EXPECT_EQ(Write({MakeTiff({}, kRGB), with([](TiffSpec& s) { s.width = 2; })}, {"a", "b", "c"}),
              (std::vector<int>{0, -2}));
    // A later layer of another length or depth is refused too.
    TiffSpec deeper;
    deeper.bits = 16;
    for (const auto& later : {with([](TiffSpec& s) { s.length = 1; }), MakeTiff(deeper, std::vector<std::uint8_t>(36, 7))}) {
        sources.clear();
        streams.clear();
        output.Seek(0);
        EXPECT_EQ(Write({MakeTiff({}, kRGB), later}, {"a", "b", "c"}), (std::vector<int>{0, -2}));
    }

    CPsdLayerWriter noOutput(nullptr, &context, {CFileSpec("a")});
    std::vector<std::uint8_t> tiff = MakeTiff({}, kRGB);
    CStreamDirectMemory stream(tiff.data(), static_cast<int>(tiff.size()));
    EXPECT_EQ(noOutput.AddLayer(&stream, nullptr), -3);
    CPsdLayerWriter noLayers(&output, &context, {});
    stream.Seek(0);
    EXPECT_EQ(noLayers.AddLayer(&stream, nullptr), -4);
}

TEST_F(PsdLayerWriterTest, TwentySixthLayerIsRefused) {
    std::vector<std::vector<std::uint8_t>> tiffs(26, MakeTiff({}, kRGB));
    std::vector<std::string> names(26, "n");
    tiffs[25][0] = 'X';
    std::vector<int> codes = Write(tiffs, names);
    EXPECT_EQ(codes[24], 0);
    EXPECT_EQ(codes[25], -1);  // an unreadable source answers as such
    sources.clear();
    streams.clear();
    output.Seek(0);
    codes = Write(std::vector<std::vector<std::uint8_t>>(26, MakeTiff({}, kRGB)), names);
    EXPECT_EQ(codes[25], -5);
}

TEST_F(PsdLayerWriterTest, ExiftoolReadsTheHeader) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    ASSERT_EQ(Write({MakeTiff({}, kRGB)}, {"abc"}), std::vector<int>{0});
    const std::string path = (std::filesystem::temp_directory_path() / "psd-writer-test.psd").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(document.data()), static_cast<std::streamsize>(document.size()));
    const std::string command = "exiftool -s3 -ImageWidth -ImageHeight -NumChannels -BitDepth -ColorMode '" + path +
                                "' > '" + path + ".txt'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(path + ".txt");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "3\n2\n3\n8\nRGB\n");
}

}  // namespace

// Records the positions and answers "cancelled" from its n-th question on (0: never).
class CCancellingProgress : public CRecordingProgress {
public:
    explicit CCancellingProgress(int from) : m_from(from) {}
    bool IsCancelled() override { return m_from > 0 && ++m_asked >= m_from; }

private:
    int m_from;
    int m_asked = 0;
};

TEST_F(PsdLayerWriterTest, ProgressIsSharedOutAndACancelBetweenChannelsStopsTheLayer) {
    // Two layers over the whole range. The first call: a quarter for the document start (after
    // the resources and after each of the two records), three quarters for its three channels.
    // The last call: half for the transparency and three channels, half for the composite.
    CCancellingProgress progress(0);
    ASSERT_EQ(Write({MakeTiff({}, kRGB), MakeTiff({}, kRGB)}, {"a", "b"}, &progress), (std::vector<int>{0, 0}));
    const std::vector<std::uint32_t> expected = {83, 166, 250, 500, 750, 1000, 125, 250, 375, 500, 666, 833, 1000};
    ASSERT_EQ(progress.positions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(static_cast<double>(progress.positions[i]), static_cast<double>(expected[i]), 1.0) << i;

    // Questions: two before the records, one after the start, three before the first layer's
    // channels, then one before the second layer's transparency and one before each channel.
    // Cancelled from the eighth on: the second layer stops before its first colour channel.
    sources.clear();
    streams.clear();
    output.Seek(0);
    CCancellingProgress cancelling(8);
    EXPECT_EQ(Write({MakeTiff({}, kRGB), MakeTiff({}, kRGB)}, {"a", "b"}, &cancelling), (std::vector<int>{0, -6}));
}

TEST_F(PsdLayerWriterTest, ProgressOfEachLayerStaysInsideItsRange) {
    // Each call shares out the progress's range among the document start, its layer and, for
    // the last layer, the composite: the positions never pass the range's end, and the call
    // that completes the document ends there (up to the truncation of the steps).
    for (const std::size_t layers : {std::size_t(1), std::size_t(2), std::size_t(3)}) {
        SCOPED_TRACE(layers);
        sources.clear();
        streams.clear();
        output.Seek(0);
        CRecordingProgress progress;
        ASSERT_EQ(Write(std::vector<std::vector<std::uint8_t>>(layers, MakeTiff({}, kRGB)),
                        std::vector<std::string>(layers, "n"), &progress),
                  std::vector<int>(layers, 0));
        ASSERT_FALSE(progress.positions.empty());
        EXPECT_LE(*std::max_element(progress.positions.begin(), progress.positions.end()), 1000u);
        EXPECT_GE(progress.positions.back(), 999u);
    }
}
