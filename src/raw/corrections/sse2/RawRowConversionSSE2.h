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
