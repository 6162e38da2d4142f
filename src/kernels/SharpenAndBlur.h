// CSharpenAndBlur: the unsharp-mask and chroma-blur stage at the end of a line pipeline,
// on RGB16 lines of the 14-bit scale. The luminance moves away from (positive amount) or
// towards (negative amount) its Gaussian blur, weighted by a per-level amount table (the
// dark limit) and a per-difference noise table (the noise limit); with a chroma radius the
// two chroma values of each pixel are blurred by their own Gaussian while the pixel keeps
// its intensity. A separable kernel of 3 to 9 taps runs along each line and then across a
// ring of lines, so a line leaves the stage `halfWidth` lines after it came in (the line
// delay). Called without a new line the stage repeats the last one, which flushes it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/SystemHelpers.h"
#include "kernels/AlignedStorage.h"

class CColorManager;
class CImageCorrection;
class ICaptureSharpenSource;
struct SAmountCurve;
struct SShiftedTarget;

// Levels first..last of the amount table, which all have `amount`. With `narrowSteps` (a
// noise table of one weight), the step magnitude of a pixel there, min(|f - e| amount weight
// / 25500, 32767) for every |f - e| below 32768, is min(min(x, cap) whole + (x multiplier
// >> (16 + shift)), 32767) in 16-bit arithmetic, as BuildTables found for each such x. With
// `scaled` as well, min(x amount weight / 25500, 16383) for every x up to 16383 is also
// min((4x factor) >> 16, 16383).
struct SFlatAmounts {
    int first = 0;
    int last = 0;
    std::int32_t amount = 0;
    bool narrowSteps = false;
    std::uint16_t whole = 0;
    std::uint16_t cap = 0;
    std::uint16_t multiplier = 0;
    int shift = 0;
    bool scaled = false;
    std::uint16_t factor = 0;
};

// The constants of a three-tap kernel w, v, w in the 16-bit arithmetic of its means.
struct SThreeTapMean {
    std::int16_t outer = 0;    // w
    std::int16_t middle = 0;   // v
    std::int16_t estimate = 0; // round(2^15 w / d), d = 2w + v
    std::int16_t divisor = 0;  // d
};

class CSharpenAndBlur {
public:
    static constexpr int kMaxTaps = 9;
    static constexpr int kLevels = 16384;

    // From the record's sharpening settings (the first factor is the source's speed
    // factor, the second the resolution scale).
    CSharpenAndBlur(CColorManager* colorManager, std::uint32_t pixels, CImageCorrection* correction,
                    ICaptureSharpenSource* imageData, float firstFactor, float secondFactor);
    // Directly, all in 14-bit units, as the raw mode of the line correction engine builds
    // it; chroma filtering off.
    CSharpenAndBlur(std::uint32_t width, CColorManager* colorManager, std::int32_t amount,
                    std::int32_t darkLimit, std::int32_t noiseLimit, float sigmaLuma);
    CSharpenAndBlur(const CSharpenAndBlur&) = delete;
    CSharpenAndBlur& operator=(const CSharpenAndBlur&) = delete;
    virtual ~CSharpenAndBlur();

    // Takes the record's sharpening settings and restarts the ring: amount, dark limit and
    // noise limit (8-bit settings times 64, the dark limit at least the mean of the levels the
    // curves give just above black at the speed factor) when sharpening is on, amount 0 and
    // dark limit 640 otherwise; the radii follow the scale. In the image data's display mode
    // the radius and the amount come from the image data; otherwise scans get 120 more.
    virtual void Configure(std::uint32_t width, CImageCorrection* correction, ICaptureSharpenSource* imageData,
                           float speedFactor, float scale, CColorManager* colorManager);
    // Takes `input` (pixels x 3 words) and, once `halfWidth` lines are held and `output` is
    // given, writes the filtered line that is `halfWidth` lines older; true when a line was
    // written. A null `input` repeats the last line taken (false before the first).
    virtual bool ProcessLine(const std::uint16_t* input, std::uint16_t* output);
    // Lines held back: `halfWidth` when sharpening or blur is on, else 0.
    virtual std::uint16_t GetLineDelay() const;
    // Where the next line ProcessLine takes is kept, for a caller that can build a line of
    // `pixels` there and so spare the stage its copy; null where the stage keeps its lines
    // in another form or has no room for that many pixels. Valid until the next line is
    // taken or the stage is configured again.
    std::uint16_t* GetNextInputLine(std::uint32_t pixels) const;
    // The next line this stage writes goes into `target` (borrowed until then) in the form it
    // gives, the bytes StoreShiftedSamples would leave there, where the stage can: `output`
    // is then not written. TakeFinalWritten answers whether the last ProcessLine did that and
    // drops the target; a stage form that does not know it leaves it unused.
    void SetFinalTarget(const SShiftedTarget* target) {
        m_finalTarget = target;
        m_finalWritten = false;
    }
    bool TakeFinalWritten() {
        const bool written = m_finalWritten;
        m_finalTarget = nullptr;
        m_finalWritten = false;
        return written;
    }

    std::uint32_t GetPixels() const { return m_pixels; }
    std::int32_t GetAmount() const { return m_amount; }
    std::int32_t GetDarkLimit() const { return m_darkLimit; }
    std::int32_t GetNoiseLimit() const { return m_noiseLimit; }
    float GetRadius() const { return m_sigmaLuma; }
    float GetBlurRadius() const { return m_sigmaChroma; }
    int GetTaps() const { return m_taps; }
    int GetHalfWidth() const { return m_halfWidth; }
    std::int32_t GetAmountAt(int level) const { return m_amountTable[level]; }
    std::uint8_t GetNoiseWeight(int difference) const { return m_noiseTable[difference]; }
    const std::int32_t* GetLumaKernel() const { return m_kernelLuma.data(); }
    const std::int32_t* GetChromaKernel() const { return m_kernelChroma.data(); }

protected:
    // Horizontal pass of the newest line (ring slot `m_ringIndex`) into its hRing slot.
    virtual void FilterLineSharpen();
    // Vertical pass over the ring, oldest line first, into `m_lineOut`.
    virtual void FilterLineBlur();

    // Amount table, noise table and kernels from the parameters, in this order.
    void BuildTables();
    // The 16-bit form of the flat run's steps (SFlatAmounts), where it is exact.
    void FindNarrowFlatSteps();
    // The form of those steps with one multiply (SFlatAmounts::scaled), where it is exact.
    void FindScaledFlatSteps();
    // Line buffers for `m_pixels` (kept when large enough); restarts the ring.
    void Allocate();
    void Restart();
    bool ChromaOn() const { return m_sigmaChroma != 0.0f; }
    // Words a pixel in the input ring, hRing and `m_lineOut`.
    int RecordWords() const { return ChromaOn() ? 3 : 1; }
    // Puts the line into the ring slot `m_ringIndex` and filters it horizontally; with
    // `blurAfter` also vertically into `m_lineOut` where FilterLineBoth can, and then true.
    bool TakeLine(const std::uint16_t* input, bool blurAfter);
    // Both passes for the newest line in one loop where the stage's form allows it (three
    // taps on the luminance road with AVX2); false leaves them to the two passes.
    bool FilterLineBoth();
    // The finished line into `output`, or into the final target where one is set.
    void WriteOutput(std::uint16_t* output);

    CColorManager* m_colorManager = nullptr;
    std::int32_t m_amount = 0;
    std::unique_ptr<std::int32_t[]> m_amountTable;
    std::uint16_t* m_lineOut = nullptr;
    std::array<std::uint16_t*, kMaxTaps> m_inputRing{};
    std::array<std::uint16_t*, kMaxTaps> m_sourceRing{};
    // Both kernels on the platform's vector alignment.
    CAlignedKernel m_kernelLuma{VectorAlignment()};
    CAlignedKernel m_kernelChroma{VectorAlignment()};
    std::uint16_t m_ringIndex = 0;
    std::array<const std::uint16_t*, kMaxTaps> m_orderedInput{};
    std::int32_t m_darkLimit = 640;
    std::int32_t m_linesReceived = 0;
    int m_halfWidth = 1;
    std::int32_t m_noiseLimit = 0;
    std::unique_ptr<std::uint8_t[]> m_noiseTable;
    int m_taps = 3;
    float m_sigmaLuma = 0.0f;
    float m_sigmaChroma = 0.0f;
    std::array<std::uint16_t*, kMaxTaps> m_hRing{};
    std::uint32_t m_sumLuma = 0;
    std::uint32_t m_sumChroma = 0;
    std::uint32_t m_pixels = 0;
    float m_scale = 1.0f;
    bool m_tablesStale = true;
    bool m_negativeFilm = false;
    // The largest magnitude in the amount table.
    std::int32_t m_largestAmount = 0;
    // The noise table as a ramp from `m_noiseRampStart` over `m_noiseRamp` differences
    // (0: the table has another form).
    std::int32_t m_noiseRampStart = 0;
    // The one weight of a noise table that holds one value throughout (else -1).
    std::int32_t m_noiseConstant = -1;
    std::int32_t m_noiseRamp = 0;
    // The amount table's curve when the vector steps (AVX-512 and AVX2) compute every entry
    // from it (else null, and the steps look the amounts up).
    std::unique_ptr<SAmountCurve> m_amountCurve;
    // The longest run of one amount in the table, which the AVX2 step takes without a lookup.
    SFlatAmounts m_flatAmounts;
    // The AVX-512 loops run where the processor has them; off, the AVX2 ones do, and with
    // `m_useAVX2` off too the SSE2 ones.
    bool m_useAVX512 = true;
    bool m_useAVX2 = true;

private:
    // WriteOutput's forms: into `final` (setting m_finalWritten) where the form can, else
    // into `output`.
    void WriteLine(std::uint16_t* output, const SShiftedTarget* final);

    std::unique_ptr<std::uint16_t[]> m_storage;
    std::size_t m_storageWords = 0;
    // The luminance step of each pixel of the line being written.
    std::unique_ptr<std::int32_t[]> m_steps;
    // Per hRing slot (luminance only): every value of the line at most 16383.
    std::array<bool, kMaxTaps> m_hRingBelow16384{};
    // Where the luminance kernel has three taps that the 16-bit means take exactly (chroma
    // filtering off), their constants, found with the kernel.
    bool m_threeTapFound = false;
    SThreeTapMean m_threeTapMean;
    std::uint16_t* m_lastLine = nullptr;
    const SShiftedTarget* m_finalTarget = nullptr;
    bool m_finalWritten = false;
};
