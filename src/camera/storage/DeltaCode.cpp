#include "camera/storage/DeltaCode.h"

namespace {

// Code lengths by position within a group of four samples, current and older generation.
constexpr int kCurrentLength[4] = {8, 8, 10, 10};
constexpr int kOldLength[4] = {6, 6, 10, 10};

inline std::uint16_t LoadBigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Reads 16-bit little-endian words most significant bit first, with a 64-bit buffer so that
// a sample takes at most one refill.
class CTailBitReader {
public:
    CTailBitReader(const std::uint8_t* bytes, std::size_t byteLength)
        : m_bytes(bytes), m_words(byteLength / 2) {}

    // Makes at least `bits` (at most 32) bits available; false when the input cannot.
    bool Need(int bits) {
        while (m_bitCount < bits) {
            if (m_next >= m_words)
                return false;
            const std::uint64_t word = m_bytes[2 * m_next] | (m_bytes[2 * m_next + 1] << 8);
            ++m_next;
            m_buffer |= word << (48 - m_bitCount);
            m_bitCount += 16;
        }
        return true;
    }
    std::uint32_t Take(int bits) {
        const auto value = static_cast<std::uint32_t>(m_buffer >> (64 - bits));
        m_buffer <<= bits;
        m_bitCount -= bits;
        return value;
    }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_words;
    std::size_t m_next = 0;
    std::uint64_t m_buffer = 0;
    int m_bitCount = 0;
};

// Writes bits into 16-bit little-endian words, each filled from its most significant bit.
class CTailBitWriter {
public:
    explicit CTailBitWriter(std::uint8_t* out) : m_out(out) {}
    void Put(int bits, std::uint32_t value) {
        m_buffer = (m_buffer << bits) | (value & ((1u << bits) - 1));
        m_bitCount += bits;
        while (m_bitCount >= 16) {
            m_bitCount -= 16;
            Emit(static_cast<std::uint16_t>(m_buffer >> m_bitCount));
        }
    }
    std::size_t Finish() {
        if (m_bitCount > 0)
            Emit(static_cast<std::uint16_t>(m_buffer << (16 - m_bitCount)));
        m_bitCount = 0;
        return m_written;
    }

private:
    void Emit(std::uint16_t word) {
        m_out[m_written++] = static_cast<std::uint8_t>(word & 0xFF);
        m_out[m_written++] = static_cast<std::uint8_t>(word >> 8);
    }
    std::uint8_t* m_out;
    std::uint64_t m_buffer = 0;
    int m_bitCount = 0;
    std::size_t m_written = 0;
};

// Smallest j in 1..15 with 2^j >= (2^(j-1) + d) mod 65536, else 15.
int CodeLengthIndex(std::uint16_t difference) {
    for (int j = 1; j < 16; ++j) {
        const std::uint32_t biased = ((1u << (j - 1)) + difference) & 0xFFFF;
        if ((1u << j) >= biased)
            return j;
    }
    return 15;
}

}  // namespace

int PutBits(int length, DeltaBitWriter* writer, std::uint8_t* out, std::uint32_t value) {
    int emitted = 0;
    writer->bitAccumulator = (writer->bitAccumulator << length) | (value & ((1u << length) - 1));
    writer->bitCount += static_cast<std::uint32_t>(length);
    while (writer->bitCount >= 8) {
        writer->bitCount -= 8;
        out[emitted++] = static_cast<std::uint8_t>(writer->bitAccumulator >> writer->bitCount);
    }
    return emitted;
}

std::uint32_t ReadBits(int length, std::size_t bitPosition, const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < length; ++i, ++bitPosition)
        value = (value << 1) | ((bytes[bitPosition >> 3] >> (7 - (bitPosition & 7))) & 1u);
    return value;
}

bool DecodeDelta(std::uint16_t* out, const std::uint8_t* bytes, std::size_t byteLength,
                 std::size_t count) {
    CTailBitReader reader(bytes, byteLength);
    for (std::size_t i = 0; i < count; ++i) {
        const int length = kCurrentLength[i & 3];
        // L bits, or L one-bits and 16 more: 26 bits at most.
        if (!reader.Need(length))
            return false;
        std::uint32_t code = reader.Take(length);
        if (code == (1u << length) - 1) {
            if (!reader.Need(16))
                return false;
            code = reader.Take(16);
        }
        const std::uint32_t previous = i >= 4 ? out[i - 4] : 0;
        out[i] = static_cast<std::uint16_t>(code - (1u << (length - 1)) + previous);
    }
    return true;
}

std::size_t EncodedDeltaBound(std::size_t count) { return (count * 26 + 15) / 16 * 2; }

std::size_t EncodeTail(const std::uint16_t* samples, std::size_t count, std::uint8_t* out) {
    CTailBitWriter writer(out);
    for (std::size_t i = 0; i < count; ++i) {
        const int length = kCurrentLength[i & 3];
        const std::uint32_t previous = i >= 4 ? samples[i - 4] : 0;
        const std::uint32_t code = (samples[i] - previous + (1u << (length - 1))) & 0xFFFF;
        if (code < (1u << length) - 1) {
            writer.Put(length, code);
        } else {
            writer.Put(length, (1u << length) - 1);
            writer.Put(16, code);
        }
    }
    return writer.Finish();
}

std::size_t EncodeDeltaOld(const std::uint8_t** source, DeltaBitWriter* writer, std::uint8_t* out,
                           std::size_t count) {
    std::size_t written = 0;
    const std::uint8_t* in = *source;
    for (std::size_t i = 0; i < count; ++i) {
        const int length = kOldLength[i & 3];
        const std::uint32_t previous = i >= 4 ? LoadBigEndian16(in + 2 * (i - 4)) : 0;
        const std::uint32_t code =
            (LoadBigEndian16(in + 2 * i) - previous + (1u << (length - 1))) & 0xFFFF;
        if (code < (1u << length) - 1) {
            written += PutBits(length, writer, out + written, code);
        } else {
            written += PutBits(length, writer, out + written, (1u << length) - 1);
            written += PutBits(16, writer, out + written, code);
        }
    }
    if (writer->bitCount > 0) {
        out[written++] =
            static_cast<std::uint8_t>(writer->bitAccumulator << (8 - writer->bitCount));
        writer->bitCount = 0;
    }
    *source = in + 2 * count;
    return written;
}

std::size_t DecodeDeltaOld(const std::uint8_t* bytes, std::size_t byteLength, std::uint16_t* out,
                           std::size_t count) {
    const std::size_t bitLength = byteLength * 8;
    std::size_t position = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int length = kOldLength[i & 3];
        if (position + length > bitLength)
            return i;
        std::uint32_t code = ReadBits(length, position, bytes);
        position += length;
        if (code == (1u << length) - 1) {
            if (position + 16 > bitLength)
                return i;
            code = ReadBits(16, position, bytes);
            position += 16;
        }
        const std::uint32_t previous = i >= 4 ? out[i - 4] : 0;
        out[i] = static_cast<std::uint16_t>(code - (1u << (length - 1)) + previous);
    }
    return count;
}

void CountCodeLengths(const std::uint8_t* samplesA, const std::uint8_t* samplesB,
                      std::uint32_t counts[16], std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i & 2)
            continue;
        const auto d = static_cast<std::uint16_t>(LoadBigEndian16(samplesB + 2 * i) -
                                                  LoadBigEndian16(samplesA + 2 * i));
        ++counts[CodeLengthIndex(d)];
    }
}

void CountDeltaCodeLengths(std::uint32_t counts[16], const std::uint8_t* samples, std::size_t count,
                           bool evenPairsOnly) {
    for (std::size_t i = 0; i < count; ++i) {
        if (evenPairsOnly && (i & 2))
            continue;
        const std::uint16_t previous = i >= 4 ? LoadBigEndian16(samples + 2 * (i - 4)) : 0;
        const auto d = static_cast<std::uint16_t>(LoadBigEndian16(samples + 2 * i) - previous);
        ++counts[CodeLengthIndex(d)];
    }
}
