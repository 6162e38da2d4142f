// The inner loops of the shot frame correction over a run of samples of one active row: dark
// subtraction, gain map and white balance into 16-bit output, and the row means' sums. Each
// has a plain form, which says what it computes, and a vector form that gives the same bits.
#pragma once

#include <cstdint>

// out[k] = the sample (line[k] - dark[k], at least 0) times gain[k] / 32768 (rounded, at most
// 65535), times evenGain for even k and oddGain for odd k, rounded and at most 65535. A null
// dark row subtracts nothing; a null gain row is 32768. Returns true when a sample of the run
// is above 65279 or a scaled value is above the knee: the caller then redoes the run sample
// by sample.
bool CorrectShotSamples(const std::uint16_t* line, const std::uint16_t* dark, const std::uint16_t* gain, int count,
                        double evenGain, double oddGain, double knee, std::uint16_t* out);
bool CorrectShotSamplesPlain(const std::uint16_t* line, const std::uint16_t* dark, const std::uint16_t* gain,
                             int count, double evenGain, double oddGain, double knee, std::uint16_t* out);

// Adds the samples at even k to sum[0] and at odd k to sum[1], and the non-zero ones of each
// to nonZero[0] and nonZero[1].
void SumShotSamples(const std::uint16_t* samples, int count, std::uint64_t* sum, std::uint32_t* nonZero);
void SumShotSamplesPlain(const std::uint16_t* samples, int count, std::uint64_t* sum, std::uint32_t* nonZero);
