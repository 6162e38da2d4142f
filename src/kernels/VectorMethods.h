// CVectorMethods: the process-wide toolbox of per-pixel and per-row kernels for 16-bit
// camera data: dark-frame and gain corrections of raw rows, a cross-shaped filter on Bayer
// rows, conversions between RGB and a luminance/chroma form (YCC16: one unsigned luminance
// word and two signed chroma words per pixel), small statistics routines, a
// two-dimensional real FFT with its work area, and the colour-correction step of the raw
// development. Every kernel is virtual so that CVectorMethodsSSE2 can supply faster code.
//
// Pixel formats: RGB16 and YCC16 are three 16-bit words per pixel; a Matrix9f is nine
// floats, row k producing output component k; a statistics cell is three signed 16-bit
// words {count, sum1, sum2}. The kernels touch only their arguments; FFT2D serialises use
// of the object's work area, so several threads may call it.
#pragma once

#include <cstdint>
#include <mutex>

#include "kernels/ShotRowCorrection.h"

class CColorCorrection;
class CBitMap32Buffer;

// The work area of the vector methods' two-dimensional FFT.
struct SFFTWorkspace {
    std::int32_t* bitReversal = nullptr;
    double* trigTable = nullptr;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    double* scratch = nullptr;
};

// Frees both arrays when present, then the record.
void DeleteFFTWorkspace(SFFTWorkspace* workspace);

// The dark frames of ApplyDarkCorrection: an optional split row giving per column the
// first sensor row that uses dark row A (rows before it use B).
struct SDarkFrames {
    const std::uint16_t* split = nullptr;
    const std::uint16_t* darkA = nullptr;
    const std::uint16_t* darkB = nullptr;
};

struct SDarkCorrectionParameters {
    CBitMap32Buffer* clipMap = nullptr;
    const SDarkFrames* darkFrames = nullptr;
    std::int32_t coefficientScale = 0;
    std::int32_t gainShift = 0;
    std::int32_t rowOffset = 0;
    std::int32_t darkIndex = 0;
};

// The row set-up that ApplyDarkCorrection runs with: every correction on; the dark frames
// (the column offsets: split row, rows before it B, from it on A) addressed from darkIndex
// for `count` pixels.
SShotRowSetup DarkCorrectionRowSetup(const SDarkCorrectionParameters& parameters, int count);

// A statistics cell: count and two sums.
struct SStatsCell {
    std::int16_t count, sum1, sum2;
};

using ClippedSampleCallback = void (*)(void* context, int index);

// One cell of MedianSmoothStatsCells: the estimate for centre[0] from the cells -1, 0 and +1
// of the three rows (the median of the row medians of sum / count, scaled by the count and
// by count / mean of the eight neighbours' counts when that mean is larger), limited to
// [-32767, 32767]. Callers without a vector-methods object use it directly.
void MedianSmoothStatsCell(std::int16_t& outA, std::int16_t& outB, const SStatsCell* rowAbove,
                           const SStatsCell* rowCentre, const SStatsCell* rowBelow);

class CVectorMethods {
public:
    CVectorMethods() = default;
    CVectorMethods(const CVectorMethods&) = delete;
    CVectorMethods& operator=(const CVectorMethods&) = delete;
    // Frees the FFT work area.
    virtual ~CVectorMethods();

    virtual void* AlignPointer(void* pointer);
    // Column-sum and offset correction of `rows` rows of `stride` words; columnSum carries
    // running sums between calls.
    virtual void SubtractColumnTerms(std::uint16_t* dst, const std::uint16_t* src, const std::uint16_t* gain,
                                     int rows, int stride, int startColumn, int endMargin, std::int32_t* columnSum,
                                     const std::uint16_t* columnOffset, int offsetCount, std::int16_t k1, int s1,
                                     int s2, std::int16_t k2, int s3);
    // Dark and gain correction of a row in (even, odd) pairs; samples of 65000 and more are
    // reported to onClipped first. Any count is handled (the last odd sample counts as even).
    virtual void ApplyDarkAndGainPairs(std::uint16_t* data, const std::int16_t* coefficient,
                                       const std::uint16_t* flatGain, int count, std::uint16_t* dark,
                                       std::uint16_t darkStep, std::int32_t coefficientScale, std::uint32_t* sums,
                                       const std::uint32_t* channelGains, ClippedSampleCallback onClipped,
                                       void* context);
    virtual void AddProportionalAmounts(std::uint16_t* data, std::uint16_t* reservoir, const std::uint16_t* weightA,
                                        const std::uint16_t* weightB, float factorA, float factorB, int count);
    virtual void GreyToYcc(std::uint16_t* dst, const std::uint16_t* src, int count, const float* matrix);
    virtual void YccToRgb16(std::uint16_t* dst, const std::uint16_t* src, int count, const float* matrix);
    // Makes the FFT work area for (rows, columns), replacing one made for other sizes.
    virtual void ResizeFFTWorkspace(int rows, int columns);
    virtual void FreeFFTWorkspace();
    // In-place two-dimensional real DFT of `rows` row pointers of `columns` doubles
    // (powers of two, rows >= 2, columns >= 4); inverse = the unscaled inverse.
    virtual void FFT2D(int rows, int columns, bool inverse, double** data);
    virtual void BlendScaledMeans(std::uint32_t* out, const std::uint32_t* counts, const std::uint32_t* values,
                                  const std::uint32_t* levels);
    virtual void Rgb16ToYcc(std::uint16_t* dst, const std::uint16_t* src, int count, const float* matrix);
    virtual void SharpenYccToRgb16(std::uint16_t* dst, const std::uint16_t* rowM2, const std::uint16_t* rowM1,
                                   const std::uint16_t* row0, const std::uint16_t* rowP1,
                                   const std::uint16_t* rowP2, int count, const float* matrix,
                                   const float* weights, float strength);
    virtual void MedianSmoothStatsCells(std::int16_t* outA, std::int16_t* outB, const SStatsCell* rowAbove,
                                        const SStatsCell* rowCentre, const SStatsCell* rowBelow);
    virtual void AverageStatsCells(std::int16_t* outA, std::int16_t* outB, const SStatsCell* rowAbove,
                                   const SStatsCell* rowCentre, const SStatsCell* rowBelow);
    virtual void MatrixWithDesaturation(std::uint16_t* dst, const std::uint16_t* src, int count, const float* matrix,
                                        const float* weights, float shadowLow, float shadowHigh, float neutralLow,
                                        float neutralHigh);
    virtual void ApplyDarkTransferAndGain(CBitMap32Buffer* clipMap, std::uint16_t* data, std::uint16_t darkLevel,
                                          std::uint16_t transferFraction, std::uint16_t* residual,
                                          std::int32_t coefficientScale, const std::int16_t* coefficient,
                                          const std::uint16_t* gain, int gainShift, int count, int row);
    virtual SDarkCorrectionParameters* SetDarkCorrectionParameters(SDarkCorrectionParameters* parameters,
                                                                   CBitMap32Buffer* clipMap,
                                                                   const SDarkFrames* darkFrames,
                                                                   std::int32_t coefficientScale,
                                                                   std::int32_t gainShift, std::int32_t rowOffset,
                                                                   std::int32_t darkIndex);
    // One row of a raw shot: the raw shot correction fills the parameters on its stack and
    // corrects every row through this. data, preDark, residual (the next row, which receives
    // the charge transfer), coefficient (the black row) and gain start at the first corrected
    // pixel; the dark frames are indexed from darkIndex. A 0xFFFF sample is marked in the clip
    // map (at row, its index) and left.
    virtual void ApplyDarkCorrection(const SDarkCorrectionParameters* parameters, const std::uint16_t* preDark,
                                     std::uint16_t* data, std::uint16_t transferFraction, std::uint16_t darkLevel,
                                     std::uint16_t* residual, const std::int16_t* coefficient,
                                     const std::uint16_t* gain, int count, int row);
    // levels, references and clipLevels hold four channels each, as the second 16-bit word of
    // four 32-bit pairs (eight words).
    virtual void ChannelLevelsSummary(std::uint16_t* outMax, std::uint16_t* outMin, std::uint16_t* outMean,
                                      const std::uint16_t* levels, const std::uint16_t* references,
                                      const std::uint16_t* clipLevels);
    // Columns -1 and count of the three rows must be readable.
    virtual void FilterBayerRowCross5(std::uint16_t* dst, const std::uint16_t* rowAbove, const std::uint16_t* row,
                                      const std::uint16_t* rowBelow, const std::int16_t* weightsEven,
                                      const std::int16_t* weightsOdd, int shift, int count);
    // RGB16 pixels from `source` to `destination` (which may be the same line) through the
    // record. `limitOff` skips the luminance limit of the desaturation.
    virtual void ApplyColorCorrection(const CColorCorrection& record, std::uint16_t* destination,
                                      const std::uint16_t* source, int count, bool limitOff);

protected:
    SFFTWorkspace* m_fftWorkspace = nullptr;
    std::mutex m_fftLock;
};

// Single-precision kernels for processors with SSE2.
class CVectorMethodsSSE2 : public CVectorMethods {
public:
    ~CVectorMethodsSSE2() override = default;
    void Rgb16ToYcc(std::uint16_t* dst, const std::uint16_t* src, int count, const float* matrix) override;
    void ApplyColorCorrection(const CColorCorrection& record, std::uint16_t* destination,
                              const std::uint16_t* source, int count, bool limitOff) override;
    // Eight pixels a step with exactly the plain arithmetic.
    void ApplyDarkCorrection(const SDarkCorrectionParameters* parameters, const std::uint16_t* preDark,
                             std::uint16_t* data, std::uint16_t transferFraction, std::uint16_t darkLevel,
                             std::uint16_t* residual, const std::int16_t* coefficient, const std::uint16_t* gain,
                             int count, int row) override;
};

// The SSE2 class when the processor has SSE2, else the plain one.
CVectorMethods* CreateVectorMethods();

// The process-wide instance, set by the camera back object; null when none exists.
CVectorMethods* GetVectorMethods();
void SetVectorMethods(CVectorMethods* methods);
