// CSharpenAndBlur: the unsharp-mask and blur stage at the end of a line pipeline. It may
// hold lines back (its line delay) and emits them later; called without a new line it
// emits the next held one. This form only keeps its settings and passes each line through
// unchanged, with no delay; the filtering passes and the vector form are built on it.
#pragma once

#include <cstdint>
#include <vector>

class CColorManager;
class CImageCorrection;
class CImageData;

class CSharpenAndBlur {
public:
    // From the record's sharpening settings (the first factor is the source's speed
    // factor, the second the resolution scale).
    CSharpenAndBlur(CColorManager* colorManager, std::uint32_t pixels, CImageCorrection* correction,
                    CImageData* imageData, float firstFactor, float secondFactor);
    // Directly, as the raw mode of the line correction engine builds it.
    CSharpenAndBlur(std::uint32_t width, CColorManager* colorManager, std::int32_t amount,
                    std::int32_t darkLimit, std::int32_t noiseLimit, float radiusScale);
    CSharpenAndBlur(const CSharpenAndBlur&) = delete;
    CSharpenAndBlur& operator=(const CSharpenAndBlur&) = delete;
    virtual ~CSharpenAndBlur();

    // Takes the record's sharpening settings: amount, dark limit and noise limit (14-bit),
    // radius times the scale over 10 when sharpening is on; amount 0 and dark limit 640
    // otherwise.
    virtual void Configure(std::uint32_t width, CImageCorrection* correction, CImageData* imageData,
                           float speedFactor, float scale, CColorManager* colorManager);
    // True when a finished line was written to `output`; a null `input` asks for the next
    // held line.
    virtual bool ProcessLine(const std::uint16_t* input, std::uint16_t* output);
    // Lines held back; 0 when neither sharpening nor blur is on.
    virtual std::uint16_t GetLineDelay() const;

    std::uint32_t GetPixels() const { return m_pixels; }
    std::int32_t GetAmount() const { return m_amount; }
    std::int32_t GetDarkLimit() const { return m_darkLimit; }
    std::int32_t GetNoiseLimit() const { return m_noiseLimit; }
    float GetRadius() const { return m_radius; }
    float GetBlurRadius() const { return m_blurRadius; }

protected:
    CColorManager* m_colorManager = nullptr;
    std::uint32_t m_pixels = 0;
    std::int32_t m_amount = 0;
    std::int32_t m_darkLimit = 640;
    std::int32_t m_noiseLimit = 0;
    float m_radius = 0.0f;
    float m_radiusScale = 1.0f;
    float m_blurRadius = 0.0f;
    std::uint16_t m_delay = 0;
};
