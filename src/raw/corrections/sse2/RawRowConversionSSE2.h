// The SSE2 form of the single-channel raw row conversion: eight samples a step, exactly the
// values of the plain form.
#pragma once

#include <cstdint>

// What the vector loop needs of one single-channel row. Rows not used are null.
struct RawRowVectorJob {
    std::uint16_t* out;
    const std::uint16_t* in;
    int width;
    unsigned flags;
    int black;
    int darkConstant;
    int referenceScale;
    const std::uint16_t* table;
    const std::int16_t* darkOffset;
    std::uint32_t* defectBits;
    // Dark reference row: std::int8_t codes when compact, else std::int16_t values.
    const void* darkReference;
    // Gain row: std::int8_t codes (compact only); gains are multiplier[column parity] * x + offset.
    const std::int8_t* gain;
    bool compact;
    int multiplier[2];
    int gainOffset;
    // Smear state on entry and on return.
    int previous;
    std::int32_t coefficient;
    int step;
};

// Converts the leading whole groups of eight samples and returns how many were done (0 when
// the row's values lie outside the ranges the vector form computes exactly); the caller
// converts the rest from the returned smear state.
int ConvertRawRowSSE2(RawRowVectorJob& job);

// One read-out channel of a two-channel row.
struct RawChannelVectorState {
    int black;
    int darkConstant;
    const std::uint16_t* table;
    int previous;
    std::int32_t coefficient;
    int step;
};

// What the vector loop needs of one two-channel row (8-bit correction rows only).
struct RawDualRowVectorJob {
    std::uint16_t* out;
    const std::uint16_t* in;
    int width;
    int row;
    unsigned flags;
    bool fused;
    int referenceScale;
    const std::int16_t* darkOffset;
    std::uint32_t* defectBits;
    const std::int8_t* darkReference;
    const std::int8_t* gain;
    bool compact;
    // Per Bayer position.
    int multiplier[3];
    int gainOffset;
    RawChannelVectorState channel[2];
};

// Converts the leading groups of eight sample pairs whose two output positions do not meet and
// returns how many pairs were done (0 when the vector form does not apply); the channel states
// are left as the plain form continues from them.
int ConvertDualChannelRowSSE2(RawDualRowVectorJob& job);
