// The delta code of calibration data: the bit writer and reader, the current and the older
// decoder of a record's compressible tail (dark row, black rows, gain rows), the older encoder
// and the two statistics of code lengths.
#pragma once

#include <cstddef>
#include <cstdint>

// State of a bit writer: a 32-bit accumulator and the number of bits not yet emitted.
struct DeltaBitWriter {
    std::uint32_t bitAccumulator = 0;
    std::uint32_t bitCount = 0;
};

// Appends the low `length` bits (at most 16) of `value`, most significant bit first, and
// emits a byte for every complete eight bits. Returns the number of bytes emitted.
int PutBits(int length, DeltaBitWriter* writer, std::uint8_t* out, std::uint32_t value);
// Reads `length` bits (at most 16) from `bitPosition` of `bytes`, bit 7 of each byte first.
// The caller keeps bitPosition + length within the bytes.
std::uint32_t ReadBits(int length, std::size_t bitPosition, const std::uint8_t* bytes);

// Current decoder: `count` samples from `byteLength` bytes of 16-bit little-endian words, each
// consumed from its most significant bit. Returns false, with the samples decoded so far
// written, when the input ends before the last sample.
bool DecodeDelta(std::uint16_t* out, const std::uint8_t* bytes, std::size_t byteLength,
                 std::size_t count);
// Current encoder in the same word layout; the number of bytes written (always even). `out`
// must hold EncodedDeltaBound(count) bytes.
std::size_t EncodeTail(const std::uint16_t* samples, std::size_t count, std::uint8_t* out);
std::size_t EncodedDeltaBound(std::size_t count);

// Older encoder: big-endian source samples, bytes in PutBits order, the last pending bits
// flushed as one byte padded with zeros. Advances *source past the coded samples and returns
// the bytes written; `out` must hold 4 bytes per sample plus one.
std::size_t EncodeDeltaOld(const std::uint8_t** source, DeltaBitWriter* writer, std::uint8_t* out,
                           std::size_t count);
// Older decoder; returns the number of samples decoded, fewer than `count` when the input
// ends first.
std::size_t DecodeDeltaOld(const std::uint8_t* bytes, std::size_t byteLength, std::uint16_t* out,
                           std::size_t count);

// counts[j] for the difference B[i] - A[i] of big-endian samples at positions whose index has
// bit 1 clear (see the code length rule in DeltaCode.cpp).
void CountCodeLengths(const std::uint8_t* samplesA, const std::uint8_t* samplesB,
                      std::uint32_t counts[16], std::size_t count);
// The same for each big-endian sample against the one four places before it.
void CountDeltaCodeLengths(std::uint32_t counts[16], const std::uint8_t* samples, std::size_t count,
                           bool evenPairsOnly);
