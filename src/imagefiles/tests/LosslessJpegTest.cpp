#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/StreamDirectMemory.h"
#include "imagefiles/LosslessJpeg.h"
#include "imagefiles/LosslessReader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encode(const std::vector<std::uint16_t>& samples, int width, int height, int* result = nullptr) {
    Bytes out;
    CLosslessJpeg codec;
    codec.SetCallbacks(nullptr, [&](const std::uint8_t* data, int count) { out.insert(out.end(), data, data + count); });
    const int r = codec.Encode(samples.data(), width, height, 1);
    if (result != nullptr)
        *result = r;
    return out;
}

// Decodes data delivered in chunks of chunkSize bytes into a buffer of capacity samples plus a
// guard area that must stay untouched.
struct DecodeResult {
    int result = 0;
    std::vector<std::uint16_t> samples;
    std::string messages;
    bool guardIntact = true;
};

DecodeResult Decode(const Bytes& data, std::size_t capacity, int chunkSize = 4096) {
    CLosslessJpeg codec;
    std::size_t pos = 0;
    codec.SetCallbacks(
        [&](std::uint8_t* dest, int max) {
            const std::size_t n = std::min({data.size() - pos, static_cast<std::size_t>(max), static_cast<std::size_t>(chunkSize)});
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), n, dest);
            pos += n;
            return static_cast<int>(n);
        },
        nullptr);
    constexpr std::size_t kGuard = 64;
    std::vector<std::uint16_t> buffer(capacity + kGuard, 0xA5A5);
    DecodeResult r;
    testing::internal::CaptureStderr();
    r.result = codec.Decode(buffer.data(), capacity * 2);
    r.messages = testing::internal::GetCapturedStderr();
    r.guardIntact = std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(capacity), buffer.end(),
                                [](std::uint16_t v) { return v == 0xA5A5; });
    buffer.resize(capacity);
    r.samples = std::move(buffer);
    return r;
}

std::vector<std::uint16_t> Generated(int width, int height, unsigned seed) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    unsigned state = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            const std::uint16_t noise = static_cast<std::uint16_t>(state >> 16);
            // Smooth ramps with noise, and a few extremes that give categories 15 and 16.
            std::uint16_t v = static_cast<std::uint16_t>(x * 37 + y * 101 + (noise & 0xFF));
            if ((noise & 0x3F) == 0)
                v = (noise & 0x40) ? 0xFFFF : 0;
            samples[static_cast<std::size_t>(y * width + x)] = v;
        }
    return samples;
}

// Locates the entropy-coded bytes of a stream written by the encoder: after SOS, before EOI.
Bytes EntropyData(const Bytes& stream) {
    for (std::size_t i = 0; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xDA) {
            const std::size_t start = i + 2 + ((stream[i + 2] << 8) | stream[i + 3]);
            return Bytes(stream.begin() + static_cast<std::ptrdiff_t>(start), stream.end() - 2);
        }
    return {};
}

Bytes Header(int width, int height, int restartInterval, int selection) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 0x10,
               static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
               static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 0x01, 0x00, 0x11, 0x00};
    const auto& table = CLosslessJpeg::EncoderTable();
    b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x24, 0x00});
    b.insert(b.end(), table.bits.begin() + 1, table.bits.end());
    b.insert(b.end(), table.huffval.begin(), table.huffval.begin() + 17);
    if (restartInterval != 0)
        b.insert(b.end(), {0xFF, 0xDD, 0x00, 0x04, static_cast<std::uint8_t>(restartInterval >> 8),
                           static_cast<std::uint8_t>(restartInterval)});
    b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x00, 0x00, static_cast<std::uint8_t>(selection), 0x00, 0x00});
    return b;
}

}  // namespace

TEST(LosslessJpeg, EncoderTableAndItsCodes) {
    const auto& table = CLosslessJpeg::EncoderTable();
    const std::vector<int> bits(table.bits.begin() + 1, table.bits.end());
    EXPECT_EQ(bits, (std::vector<int>{0, 2, 1, 4, 2, 3, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(table.huffval.begin(), table.huffval.begin() + table.symbolCount),
              (std::vector<int>{6, 7, 5, 4, 8, 9, 10, 3, 11, 1, 2, 12, 0, 13, 14, 15, 16}));
    // Category: code, length.
    const std::vector<std::pair<int, std::pair<int, int>>> codes = {
        {6, {0b00, 2}}, {7, {0b01, 2}}, {5, {0b100, 3}}, {4, {0b1010, 4}}, {0, {0b1111110, 7}}, {16, {0b11111111110, 11}}};
    for (const auto& [category, code] : codes) {
        EXPECT_EQ(table.ehufco[static_cast<std::size_t>(category)], code.first) << category;
        EXPECT_EQ(table.ehufsi[static_cast<std::size_t>(category)], code.second) << category;
    }
}

TEST(LosslessJpeg, OnePixelOfSampleZeroIsWrittenExactly) {
    const Bytes stream = Encode({0}, 1, 1);
    Bytes expected = Header(1, 1, 0, 6);
    expected.insert(expected.end(), {0xFF, 0x00, 0xDF, 0xFF, 0xD9});
    EXPECT_EQ(stream, expected);
    EXPECT_EQ(Bytes(stream.begin() + 2, stream.begin() + 15),
              (Bytes{0xFF, 0xC3, 0x00, 0x0B, 0x10, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x11, 0x00}));
    EXPECT_EQ(EntropyData(stream), (Bytes{0xFF, 0x00, 0xDF}));
}

TEST(LosslessJpeg, DimensionsAboveTheLimitAreRefused) {
    for (const auto& [width, height] : {std::pair{65536, 1}, std::pair{1, 65536}}) {
        std::vector<std::uint16_t> samples(65536);
        int result = 0;
        testing::internal::CaptureStderr();
        const Bytes stream = Encode(samples, width, height, &result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Maximum image dimension for JFIF is 65535 pixels\n");
        EXPECT_NE(result, 0);
        EXPECT_TRUE(stream.empty());
    }
}

TEST(LosslessJpeg, GeneratedImagesComeBackExactly) {
    struct Case {
        int width, height, chunk;
    };
    for (const Case c : {Case{1, 1, 4096}, Case{7, 5, 1}, Case{33, 17, 3}, Case{1001, 13, 4096}, Case{2, 300, 7}}) {
        const auto samples = Generated(c.width, c.height, static_cast<unsigned>(c.width));
        const Bytes stream = Encode(samples, c.width, c.height);
        const DecodeResult r = Decode(stream, samples.size(), c.chunk);
        EXPECT_EQ(r.result, 0) << c.width << "x" << c.height << " " << r.messages;
        EXPECT_EQ(r.samples, samples) << c.width << "x" << c.height;
        EXPECT_TRUE(r.guardIntact);
    }
}

TEST(LosslessJpeg, GlobalFunctionsOnTwoThreadsKeepTheirOwnState) {
    auto work = [](int width, bool* ok) {
        const auto samples = Generated(width, 40, 7);
        Bytes stream;
        *ok = true;
        for (int i = 0; i < 20 && *ok; ++i) {
            stream.clear();
            SetJpegCallbacks(nullptr, [&](const std::uint8_t* d, int n) { stream.insert(stream.end(), d, d + n); });
            EncodeLosslessJpeg(samples.data(), width, 40, 1);
            std::size_t pos = 0;
            SetJpegCallbacks(
                [&](std::uint8_t* d, int max) {
                    const std::size_t n = std::min(stream.size() - pos, static_cast<std::size_t>(max));
                    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(pos), n, d);
                    pos += n;
                    return static_cast<int>(n);
                },
                nullptr);
            std::vector<std::uint16_t> out(samples.size());
            *ok = DecodeLosslessJpeg(out.data(), out.size() * 2) == 0 && out == samples;
        }
    };
    bool ok1 = false, ok2 = false;
    std::thread a(work, 301, &ok1), b(work, 517, &ok2);
    a.join();
    b.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

// Strips of two rows encoded apart each start from 32768, as the rows after a restart do.
TEST(LosslessJpeg, RestartMarkersEveryTwoRows) {
    const int width = 9, height = 7;
    const auto samples = Generated(width, height, 3);
    auto build = [&](int wrongAt) {
        Bytes stream = Header(width, height, 2 * width, 6);
        for (int strip = 0; strip * 2 < height; ++strip) {
            if (strip > 0) {
                const int number = strip == wrongAt ? (strip + 1) % 8 : (strip - 1) % 8;
                stream.insert(stream.end(), {0xFF, static_cast<std::uint8_t>(0xD0 + number)});
            }
            const int rows = std::min(2, height - strip * 2);
            std::vector<std::uint16_t> part(samples.begin() + strip * 2 * width, samples.begin() + (strip * 2 + rows) * width);
            const Bytes data = EntropyData(Encode(part, width, rows));
            stream.insert(stream.end(), data.begin(), data.end());
        }
        stream.insert(stream.end(), {0xFF, 0xD9});
        return stream;
    };
    const DecodeResult good = Decode(build(-1), samples.size(), 5);
    EXPECT_EQ(good.result, 0) << good.messages;
    EXPECT_EQ(good.samples, samples);

    const DecodeResult bad = Decode(build(2), samples.size());
    EXPECT_NE(bad.result, 0);
    EXPECT_EQ(bad.messages, "Error: Corrupt JPEG data.  Exiting...\n");
    // The rows before the bad marker are delivered.
    EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + 4 * width, bad.samples.begin()));
}

TEST(LosslessJpeg, HeaderCases) {
    const auto samples = Generated(5, 3, 1);
    const Bytes good = Encode(samples, 5, 3);
    auto with = [&](std::size_t at, const Bytes& insert) {
        Bytes b = good;
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), insert.begin(), insert.end());
        return b;
    };
    auto replaced = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    Bytes overfull = good;  // BITS 2, 0, 1, ...: the length-3 code would be 1000
    overfull[15 + 5] = 2;
    overfull[15 + 6] = 0;
    struct Case {
        const char* name;
        Bytes stream;
        bool ok;
        std::string messages;
    };
    const std::vector<Case> cases = {
        {"DQT goes on", with(2, {0xFF, 0xDB, 0x00, 0x43}), true, "Not a lossless JPEG file.\n"},
        {"APP0 skipped", with(2, {0xFF, 0xE0, 0x00, 0x05, 0xFF, 0xD9, 0xFF}), true, ""},
        {"not JPEG", replaced(1, 0xD9), false, "Not a JPEG file\n"},
        {"AC table", replaced(15 + 4, 0x10), false, "Huffman table for lossless JPEG is not defined.\nBogus DHT index 16"},
        {"table 4", replaced(15 + 4, 0x04), false, "Bogus DHT index 4"},
        {"symbol 17", replaced(15 + 5 + 16, 17), false, "Bogus Huffman symbol in DHT\n"},
        {"two codes of length 1 before one of length 3", overfull, false, "Bogus Huffman table definition\n"},
        {"precision 17", replaced(6, 17), false, "Unsupported JPEG data precision"},
        {"width 0", replaced(10, 0), false, "Empty JPEG image (DNL not supported)"},
        {"sampling 2x1", replaced(13, 0x21), false, "Error: Downsampling is not supported.\n"},
        {"SOS unknown component", replaced(15 + 4 + 17 + 17 + 5, 9), false, "Invalid component number in SOS"},
        {"SOF2", replaced(3, 0xC2), false, "Unsupported SOF marker type 0xc2Invalid component number in SOS"},
        {"no scan", Bytes(good.begin(), good.begin() + 15 + 4 + 17 + 17), false, ""},
        {"scan table 1", replaced(15 + 4 + 17 + 17 + 6, 0x10), false, "Error: Use of undefined Huffman table\n"},
    };
    for (const Case& c : cases) {
        const DecodeResult r = Decode(c.stream, samples.size());
        EXPECT_EQ(r.result == 0, c.ok) << c.name;
        EXPECT_EQ(r.messages, c.messages) << c.name;
        if (c.ok) {
            EXPECT_EQ(r.samples, samples) << c.name;
        }
    }
}

// Camera mode: 32-bit words with reversed bytes, no stuffing, two predictors per row.
TEST(LosslessJpeg, CameraModeReadsReversedWordsWithoutStuffing) {
    const int width = 4, height = 2;
    const std::vector<int> differences = {-16383, 5, 300, -2, 0, 7, 32768, -1};
    const auto& table = CLosslessJpeg::EncoderTable();
    std::vector<bool> bits;
    auto put = [&](unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits.push_back(((value >> i) & 1) != 0);
    };
    for (int d : differences) {
        const int magnitude = d < 0 ? -d : d;
        int category = 0;
        while ((1 << category) <= magnitude)
            ++category;
        category = std::min(category, 16);
        put(table.ehufco[static_cast<std::size_t>(category)], table.ehufsi[static_cast<std::size_t>(category)]);
        if (category != 0 && category < 16)
            put(static_cast<unsigned>(d < 0 ? d - 1 : d), category);
    }
    while (bits.size() % 32 != 0)
        bits.push_back(true);
    Bytes data(bits.size() / 8);
    for (std::size_t i = 0; i < bits.size(); ++i)
        data[i / 8] = static_cast<std::uint8_t>(data[i / 8] | (bits[i] ? 0x80 >> (i % 8) : 0));
    // The first difference's code and bits begin FF 00: data, not a stuffed byte.
    ASSERT_EQ(data[0], 0xFF);
    ASSERT_EQ(data[1], 0x00);
    for (std::size_t i = 0; i < data.size(); i += 4)
        std::reverse(data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + 4));

    Bytes stream = Header(width, height, 0, 8);
    stream.insert(stream.end(), data.begin(), data.end());
    std::vector<std::uint16_t> expected;
    for (int y = 0; y < height; ++y) {
        int predictor[2] = {32768, 32768};
        for (int x = 0; x < width; ++x) {
            int& p = predictor[x & 1];
            p = (p + differences[static_cast<std::size_t>(y * width + x)]) & 0xFFFF;
            expected.push_back(static_cast<std::uint16_t>(p));
        }
    }
    for (int chunk : {4096, 3, 1}) {
        const DecodeResult r = Decode(stream, expected.size(), chunk);
        EXPECT_EQ(r.result, 0) << r.messages;
        EXPECT_EQ(r.samples, expected) << "chunk " << chunk;
    }
}

TEST(LosslessJpeg, CameraModeWordOrder) {
    // One row of two samples; the table has codes 0 (symbol 0) and 10 (symbol 8).
    Bytes stream = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 0x10, 0x00, 0x01, 0x00, 0x02, 0x01, 0x00, 0x11, 0x00,
                    0xFF, 0xC4, 0x00, 0x15, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x08,
                    0xFF, 0xDA, 0x00, 0x08, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00};
    // Entropy data read as 11 22 33 44: 0001 0001 ... first symbol 0 (code 00), then code 01 → symbol 8,
    // bits 0001 0010 → 0x12 → difference 18 - 255 = -237.
    stream.insert(stream.end(), {0x44, 0x33, 0x22, 0x11});
    const DecodeResult r = Decode(stream, 2);
    EXPECT_EQ(r.result, 0) << r.messages;
    EXPECT_EQ(r.samples, (std::vector<std::uint16_t>{32768, 32768 - 237}));
}

TEST(LosslessJpeg, NeverReadsOrWritesPastItsBounds) {
    const auto samples = Generated(21, 11, 9);
    const Bytes good = Encode(samples, 21, 11);
    // A frame larger than the caller's buffer is refused before anything is written.
    const DecodeResult small = Decode(good, samples.size() - 1);
    EXPECT_NE(small.result, 0);
    EXPECT_TRUE(small.guardIntact);
    EXPECT_TRUE(std::all_of(small.samples.begin(), small.samples.end(), [](std::uint16_t v) { return v == 0xA5A5; }));
    // Every truncation and a few corruptions end without touching memory beyond the buffer.
    for (std::size_t length = 0; length < good.size(); ++length) {
        const DecodeResult r = Decode(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)), samples.size());
        EXPECT_TRUE(r.guardIntact) << length;
    }
    for (std::size_t at = 60; at < good.size(); at += 3) {
        Bytes bad = good;
        bad[at] = static_cast<std::uint8_t>(bad[at] ^ 0xFF);
        EXPECT_TRUE(Decode(bad, samples.size()).guardIntact) << at;
    }
}

// ---- The reader class ----

namespace {

// A reader over a byte vector, delivering at most chunk bytes a call.
class CVectorReader : public CLosslessReader {
public:
    CVectorReader(Bytes data, int chunk) : m_data(std::move(data)), m_chunk(chunk) {}
    int ReadData(std::uint8_t* destination, int count) override {
        const std::size_t n = std::min({m_data.size() - m_pos, static_cast<std::size_t>(count), static_cast<std::size_t>(m_chunk)});
        std::copy_n(m_data.begin() + static_cast<std::ptrdiff_t>(m_pos), n, destination);
        m_pos += n;
        return static_cast<int>(n);
    }

private:
    Bytes m_data;
    std::size_t m_pos = 0;
    int m_chunk;
};

// Bits of hand-coded camera-mode differences (encoder table), padded with 1 bits to whole
// 32-bit words and stored with reversed bytes.
Bytes CameraModeData(const std::vector<int>& differences, const std::vector<bool>& trailing = {}) {
    const auto& table = CLosslessJpeg::EncoderTable();
    std::vector<bool> bits;
    auto put = [&](unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits.push_back(((value >> i) & 1) != 0);
    };
    for (int d : differences) {
        const int magnitude = d < 0 ? -d : d;
        int category = 0;
        while ((1 << category) <= magnitude)
            ++category;
        category = std::min(category, 16);
        put(table.ehufco[static_cast<std::size_t>(category)], table.ehufsi[static_cast<std::size_t>(category)]);
        if (category != 0 && category < 16)
            put(static_cast<unsigned>(d < 0 ? d - 1 : d), category);
    }
    bits.insert(bits.end(), trailing.begin(), trailing.end());
    while (bits.size() % 32 != 0)
        bits.push_back(true);
    Bytes data(bits.size() / 8);
    for (std::size_t i = 0; i < bits.size(); ++i)
        data[i / 8] = static_cast<std::uint8_t>(data[i / 8] | (bits[i] ? 0x80 >> (i % 8) : 0));
    for (std::size_t i = 0; i < data.size(); i += 4)
        std::reverse(data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + 4));
    return data;
}

}  // namespace

TEST(LosslessReader, PiecesOfTheCallersSizeCarryTheRestOfARowOver) {
    const int width = 4000, height = 10;
    const auto samples = Generated(width, height, 11);
    CVectorReader reader(Encode(samples, width, height), 1000);
    std::vector<std::uint16_t> all;
    std::vector<std::uint16_t> buffer(10000);
    for (int call = 0; call < 4; ++call) {
        std::fill(buffer.begin(), buffer.end(), 0xA5A5);
        ASSERT_EQ(reader.Decode(buffer.data(), buffer.size(), buffer.size()), 0) << call;
        EXPECT_EQ(reader.GetSamplesWritten(), 10000u) << call;
        all.insert(all.end(), buffer.begin(), buffer.end());
        if (call == 1 || call == 3) {
            // Begins with the last 2000 samples of row 2 (row 7) carried over.
            const std::size_t rowStart = (call == 1 ? 2u : 7u) * width;
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 2000, samples.begin() + static_cast<std::ptrdiff_t>(rowStart + 2000)));
        }
    }
    EXPECT_EQ(reader.GetRowsDecoded(), height);
    EXPECT_EQ(all, samples);
    // After the end a call delivers nothing and does not fail.
    EXPECT_EQ(reader.Decode(buffer.data(), buffer.size(), buffer.size()), 0);
    EXPECT_EQ(reader.GetSamplesWritten(), 0u);
}

TEST(LosslessReader, CapacityZeroDecodesTheWholeImageIntoABufferThatHoldsIt) {
    const auto samples = Generated(33, 17, 5);
    const Bytes stream = Encode(samples, 33, 17);
    {
        CVectorReader reader(stream, 7);
        std::vector<std::uint16_t> out(samples.size());
        EXPECT_EQ(reader.Decode(out.data(), 0, out.size()), 0);
        EXPECT_EQ(out, samples);
    }
    {
        CVectorReader reader(stream, 4096);
        std::vector<std::uint16_t> out(samples.size() - 1, 0xA5A5);
        testing::internal::CaptureStderr();
        EXPECT_NE(reader.Decode(out.data(), 0, out.size()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Image is larger than the output buffer.\n");
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint16_t v) { return v == 0xA5A5; }));
    }
    {
        // A capacity above the buffer is cut to the buffer.
        CVectorReader reader(stream, 4096);
        std::vector<std::uint16_t> out(100 + 8, 0xA5A5);
        EXPECT_EQ(reader.Decode(out.data(), 1000, 100), 0);
        EXPECT_EQ(reader.GetSamplesWritten(), 100u);
        EXPECT_TRUE(std::all_of(out.begin() + 100, out.end(), [](std::uint16_t v) { return v == 0xA5A5; }));
    }
}

TEST(LosslessReader, StreamFormReadsUpToTheEndOfTheStream) {
    const auto samples = Generated(1001, 13, 2);
    Bytes stream = Encode(samples, 1001, 13);
    ASSERT_NE(stream.size() % 4096, 0u);
    CStreamDirectMemory memory(stream.data(), static_cast<int>(stream.size()));
    CLosslessReaderStream reader(&memory);
    std::vector<std::uint16_t> out(samples.size());
    EXPECT_EQ(reader.Decode(out.data(), 0, out.size()), 0);
    EXPECT_EQ(out, samples);
    CLosslessReaderStream none(nullptr);
    std::uint8_t byte = 0;
    EXPECT_EQ(none.ReadData(&byte, 1), 0);
}

TEST(LosslessReader, HeaderRulesOfTheReader) {
    const auto samples = Generated(5, 3, 1);
    const Bytes good = Encode(samples, 5, 3);
    auto replaced = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    Bytes twoComponents = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0E, 0x10, 0x00, 0x03, 0x00, 0x05, 0x02,
                           0x00, 0x11, 0x00, 0x01, 0x11, 0x00};
    twoComponents.insert(twoComponents.end(), good.begin() + 15, good.begin() + 15 + 4 + 17 + 17);
    twoComponents.insert(twoComponents.end(), {0xFF, 0xDA, 0x00, 0x0A, 0x02, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00});
    Bytes garbageFirst = {0x00, 0x00};
    garbageFirst.insert(garbageFirst.end(), good.begin(), good.end());
    struct Case {
        const char* name;
        Bytes stream;
        bool ok;
        std::string messages;
    };
    const std::vector<Case> cases = {
        {"two scan components", twoComponents, false, "Too many components for interleaved scan"},
        {"table 1", replaced(15 + 4, 0x01), false, "Bogus DHT index 1"},
        {"AC table", replaced(15 + 4, 0x10), false, "Huffman table for lossless JPEG is not defined.\nBogus DHT index 16"},
        // Two further bytes are passed over and the parse goes on.
        {"no SOI", garbageFirst, true, "Not a JPEG file\n"},
        // Component identifiers are not matched against the frame.
        {"SOS unknown component", replaced(15 + 4 + 17 + 17 + 5, 9), true, ""},
        {"no scan", Bytes(good.begin(), good.begin() + 15 + 4 + 17 + 17), false, ""},
    };
    for (const Case& c : cases) {
        CVectorReader reader(c.stream, 4096);
        std::vector<std::uint16_t> out(samples.size());
        testing::internal::CaptureStderr();
        const int first = reader.Decode(out.data(), 0, out.size());
        const int second = reader.Decode(out.data(), 0, out.size());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages) << c.name;
        EXPECT_EQ(first == 0, c.ok) << c.name;
        EXPECT_EQ(second == 0, c.ok) << c.name << ": a failed parse fails every later call";
        if (c.ok) {
            EXPECT_EQ(out, samples) << c.name;
        }
    }
}

TEST(LosslessReader, WrongRestartMarkerFailsTheCall) {
    const int width = 6, height = 4;
    const auto samples = Generated(width, height, 4);
    Bytes stream = Header(width, height, 2 * width, 6);
    for (int strip = 0; strip < 2; ++strip) {
        if (strip > 0)
            stream.insert(stream.end(), {0xFF, 0xD3});  // RST3 where RST0 belongs
        std::vector<std::uint16_t> part(samples.begin() + strip * 2 * width, samples.begin() + (strip * 2 + 2) * width);
        const Bytes data = EntropyData(Encode(part, width, 2));
        stream.insert(stream.end(), data.begin(), data.end());
    }
    CVectorReader reader(stream, 4096);
    std::vector<std::uint16_t> out(2 * width);
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.Decode(out.data(), out.size(), out.size()), 0);
    EXPECT_NE(reader.Decode(out.data(), out.size(), out.size()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Corrupt JPEG data.  Exiting...\n");
}

TEST(LosslessReader, CameraModeCorruptCodeDeliversTheRestWithoutError) {
    const int width = 4, height = 3;
    // Row 0 decodes; in row 1 a run of 17 one bits follows the second difference.
    const std::vector<int> differences = {10, -20, 30, -40, 1, 2};
    Bytes stream = Header(width, height, 0, 8);
    const Bytes data = CameraModeData(differences, std::vector<bool>(17, true));
    stream.insert(stream.end(), data.begin(), data.end());
    CVectorReader reader(stream, 4096);
    std::vector<std::uint16_t> out(width);
    std::vector<std::uint16_t> all;
    testing::internal::CaptureStderr();
    for (int call = 0; call < height; ++call) {
        EXPECT_EQ(reader.Decode(out.data(), out.size(), out.size()), 0) << call;
        all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupt JPEG data: bad Huffman code\n");
    EXPECT_EQ(reader.GetRowsDecoded(), height);
    EXPECT_EQ(std::vector<std::uint16_t>(all.begin(), all.begin() + 6),
              (std::vector<std::uint16_t>{32778, 32748, 32808, 32708, 32769, 32770}));
}

// The marker writer: exact header bytes, the restart-interval limit and the output blocks.
namespace {

struct MarkerSink {
    Bytes bytes;
    std::vector<int> blocks;
    CLosslessJpeg codec;
    MarkerSink() {
        codec.SetCallbacks(nullptr, [this](const std::uint8_t* d, int n) {
            bytes.insert(bytes.end(), d, d + n);
            blocks.push_back(n);
        });
    }
    Bytes Take() {
        codec.FlushOutput();
        Bytes out;
        out.swap(bytes);
        blocks.clear();
        return out;
    }
};

JpegFrameInfo ThreeComponentFrame() {
    JpegFrameInfo frame;
    frame.width = 5000;
    frame.height = 10;
    frame.precision = 16;
    frame.componentCount = 3;
    for (int i = 0; i < 3; ++i)
        frame.components[static_cast<std::size_t>(i)] = {i + 1, 1, 1, 0};
    return frame;
}

}  // namespace

TEST(LosslessJpegMarkers, FrameHeaderAndRestartIntervalBytes) {
    MarkerSink sink;
    JpegFrameInfo frame = ThreeComponentFrame();
    ASSERT_TRUE(sink.codec.WriteJpegSOF3(frame));
    EXPECT_EQ(sink.Take(), (Bytes{0xFF, 0xC3, 0x00, 0x11, 0x10, 0x00, 0x0A, 0x13, 0x88, 0x03, 0x01, 0x11, 0x00, 0x02,
                                  0x11, 0x00, 0x03, 0x11, 0x00}));
    frame.components[1].hSampling = 2;  // sampling factors are written as h x 16 + v
    ASSERT_TRUE(sink.codec.WriteJpegSOF3(frame));
    EXPECT_EQ(sink.Take()[14], 0x21);

    frame.restartRows = 13;
    ASSERT_TRUE(sink.codec.WriteJpegDRI(frame));
    EXPECT_EQ(sink.Take(), (Bytes{0xFF, 0xDD, 0x00, 0x04, 0xFD, 0xE8}));
    frame.restartRows = 14;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sink.codec.WriteJpegDRI(frame));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Restart interval is too big.\nIt should be less than 13 rows.\n");
    EXPECT_TRUE(sink.Take().empty());
}

TEST(LosslessJpegMarkers, ScanHeaderSendsEachTableOnce) {
    MarkerSink sink;
    JpegFrameInfo frame;
    frame.width = 8;
    frame.height = 2;
    frame.componentCount = 1;
    frame.components[0] = {1, 1, 1, 0};
    frame.scanCount = 1;
    frame.selection = 6;
    frame.pointTransform = 0x12;  // only the low four bits are Al
    sink.codec.SetTable(0, CLosslessJpeg::EncoderTable());
    sink.codec.GetTable(0)->sentTable = false;
    ASSERT_TRUE(sink.codec.WriteJpegScanHeaders(frame));
    const Bytes first = sink.Take();
    const int dhtLength = 19 + CLosslessJpeg::EncoderTable().symbolCount;
    ASSERT_EQ(first.size(), static_cast<std::size_t>(2 + dhtLength + 2 + 8));
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 5), (Bytes{0xFF, 0xC4, 0x00, static_cast<std::uint8_t>(dhtLength), 0x00}));
    EXPECT_EQ(Bytes(first.end() - 10, first.end()), (Bytes{0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x06, 0x00, 0x02}));
    EXPECT_TRUE(sink.codec.GetTable(0)->sentTable);
    ASSERT_TRUE(sink.codec.WriteJpegScanHeaders(frame));
    EXPECT_EQ(sink.Take().size(), 10u);  // SOS only, no DRI with restart rows 0
}

TEST(LosslessJpegMarkers, The4099thByteSendsTheFirst4098) {
    MarkerSink sink;
    for (int i = 0; i < 2049; ++i)  // 4098 bytes are held
        sink.codec.WriteJpegMarker(0xD8);
    EXPECT_TRUE(sink.blocks.empty());
    sink.codec.WriteJpegMarker(0xD8);  // bytes 4099 and 4100
    ASSERT_EQ(sink.blocks, std::vector<int>{4098});
    EXPECT_EQ(sink.Take().size(), 4100u);
}

TEST(LosslessJpegMarkers, EncodingWithoutAReceiverIsRefused) {
    CLosslessJpeg codec;
    const std::vector<std::uint16_t> samples(64 * 64, 123);
    EXPECT_NE(codec.Encode(samples.data(), 64, 64, 1), 0);
}

// A data source that cannot deliver (a shot whose header never came) fails the image, and
// every later call, instead of escaping the reader.
TEST(LosslessReader, SourceErrorFailsTheImage) {
    class CThrowingReader : public CLosslessReader {
    public:
        int ReadData(std::uint8_t*, int) override {
            ++calls;
            throw std::runtime_error("CCaptureData: Need header before writing image data!");
        }
        int calls = 0;
    };
    CThrowingReader reader;
    std::vector<std::uint16_t> out(16, 0xABCD);
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.Decode(out.data(), 0, out.size()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: CCaptureData: Need header before writing image data!\n");
    EXPECT_EQ(reader.Decode(out.data(), 0, out.size()), -1);
    EXPECT_EQ(reader.calls, 1);
    EXPECT_EQ(out, std::vector<std::uint16_t>(16, 0xABCD));
}
