#include "kernels/SharpenAndBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "color/ColorManager.h"
#include "pipeline/ImageCorrection.h"
#include "settings/DebugManager.h"

namespace {
// Debug value that keeps the colour noise filter off.
constexpr int kNoColorNoiseDebugValue = 36;
// Debug value that scales the ramp of the noise table (tenths).
constexpr int kNoiseRampDebugValue = 41;
constexpr int kMaxLevel = 16383;
constexpr std::int32_t kDefaultDarkLimit = 640;
// Words a line is padded to, so that every line starts 16-byte aligned.
constexpr std::size_t kLineAlignWords = 8;
// Room in an input ring line for the margins on both sides.
constexpr std::size_t kMarginPixels = 10;

std::size_t AlignedWords(std::size_t words) {
    return (words + kLineAlignWords - 1) / kLineAlignWords * kLineAlignWords;
}

float Gaussian(int x, float sigma) {
    if (sigma < 0.0f)
        return 1.0f;
    if (sigma == 0.0f)
        sigma = 0.1f;
    const float t = static_cast<float>(x) / sigma;
    return std::exp(-(t * t));
}

// Exact truncating division of 32-bit values by a divisor above 1, by a multiplication:
// with m = floor((2^64 - 1) / d) + 1, (n m) >> 64 is n / d for every 32-bit n.
struct SDivider {
    explicit SDivider(std::uint32_t divisor) : multiplier(~std::uint64_t{0} / divisor + 1) {}
    std::uint32_t operator()(std::uint32_t n) const {
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(n) * multiplier) >> 64);
    }
    std::uint64_t multiplier;
};

// The built-in conversions, for a stage made without a colour manager.
CColorManager* BuiltInColorManager() {
    static CColorManager manager;
    return &manager;
}
} // namespace

CSharpenAndBlur::CSharpenAndBlur(CColorManager* colorManager, std::uint32_t pixels,
                                 CImageCorrection* correction, CImageData* imageData, float firstFactor,
                                 float secondFactor)
    : m_colorManager(colorManager), m_amountTable(std::make_unique<std::int32_t[]>(kLevels)),
      m_noiseTable(std::make_unique<std::uint8_t[]>(kLevels)) {
    Configure(pixels, correction, imageData, firstFactor, secondFactor, colorManager);
}

CSharpenAndBlur::CSharpenAndBlur(std::uint32_t width, CColorManager* colorManager, std::int32_t amount,
                                 std::int32_t darkLimit, std::int32_t noiseLimit, float sigmaLuma)
    : m_colorManager(colorManager), m_amount(amount),
      m_amountTable(std::make_unique<std::int32_t[]>(kLevels)), m_darkLimit(darkLimit),
      m_noiseLimit(noiseLimit), m_noiseTable(std::make_unique<std::uint8_t[]>(kLevels)),
      m_sigmaLuma(sigmaLuma), m_pixels(width) {
    BuildTables();
    Allocate();
}

CSharpenAndBlur::~CSharpenAndBlur() = default;

void CSharpenAndBlur::Configure(std::uint32_t width, CImageCorrection* correction, CImageData* /*imageData*/,
                                float /*speedFactor*/, float scale, CColorManager* colorManager) {
    m_pixels = width;
    if (colorManager)
        m_colorManager = colorManager;
    m_amount = 0;
    m_darkLimit = kDefaultDarkLimit;
    m_noiseLimit = 0;
    m_sigmaLuma = 0.0f;
    m_sigmaChroma = 0.0f;
    m_negativeFilm = false;
    m_scale = std::min(scale, 1.0f);
    if (m_scale < 0.5f)
        m_scale = 0.5f - (0.5f - m_scale) / 2.0f;
    if (correction != nullptr) {
        if (scale > 0.8f && correction->m_applyCNFilter && debugValue[kNoColorNoiseDebugValue].load() == 0)
            m_sigmaChroma = static_cast<float>(correction->m_colorNoiseRadius) / 10.0f;
        m_sigmaLuma = static_cast<float>(correction->m_usmRadius) * m_scale / 10.0f;
        if (m_scale < 1.0f && m_sigmaLuma < 0.5f)
            m_sigmaLuma = 0.5f;
        if (correction->m_applyUSM) {
            m_amount = correction->m_usmAmount;
            m_darkLimit = std::max<std::int32_t>(correction->m_usmDarkLimit * 64, 0);
            m_noiseLimit = static_cast<std::int32_t>(correction->m_usmNoiseLimit) * 64;
        }
        m_negativeFilm = correction->m_filmType == 1;
    }
    BuildTables();
    Allocate();
}

void CSharpenAndBlur::BuildTables() {
    // Amount per luminance level: -100 (a light blur) in the deepest shadows, 0 at the dark
    // limit, close to the amount at white.
    if (m_amount <= 0) {
        std::fill(m_amountTable.get(), m_amountTable.get() + kLevels, m_amount);
    } else {
        const float b = static_cast<float>(std::min<std::int32_t>(m_darkLimit, kMaxLevel));
        const float c = std::clamp(1638400.0f / static_cast<float>(m_amount + 100), 1000.0f, 10000.0f);
        const float g = static_cast<float>(m_amount + 100) / 16384.0f;
        const float e = static_cast<float>(kMaxLevel) - b;
        for (int x = 0; x < kLevels; ++x) {
            const float fx = static_cast<float>(x);
            float l = 0.0f;
            if (fx < b) {
                l = fx * fx * (3.0f * b - c) / (b * b) + fx * (2.0f * c / b - 3.0f);
            } else {
                const float y = fx - b;
                l = c + 3.0f * y;
                if (e > 0.0f)
                    l += y * y * ((static_cast<float>(kMaxLevel) - c) - 3.0f * e) / (e * e);
            }
            if (l > 0.0f && l < 16384.0f)
                m_amountTable[x] = static_cast<std::int32_t>(g * l - 100.0f);
            else
                m_amountTable[x] = fx < b ? -100 : m_amount;
        }
    }
    if (m_negativeFilm)
        std::reverse(m_amountTable.get(), m_amountTable.get() + kLevels);

    // Noise weight per luminance difference: 0 below the ramp, 255 from the limit on.
    const int limit = m_noiseLimit;
    int ramp = limit / 4;
    const int rampDebug = debugValue[kNoiseRampDebugValue].load();
    if (rampDebug != 0)
        ramp = rampDebug * ramp / 10;
    else if (limit < 512)
        ramp = 128;
    for (int d = 0; d < kLevels; ++d) {
        int weight = 255;
        if (d < limit - ramp)
            weight = 0;
        else if (d < limit && ramp > 0)
            weight = (d + ramp - limit) * 255 / ramp;
        m_noiseTable[d] = static_cast<std::uint8_t>(weight);
    }

    // Kernels: the taps where either Gaussian is above a tenth, at least three.
    std::array<std::int32_t, kMaxTaps> luma{};
    std::array<std::int32_t, kMaxTaps> chroma{};
    int first = kMaxTaps;
    int last = -1;
    for (int x = -4; x <= 4; ++x) {
        luma[x + 4] = static_cast<std::int32_t>(Gaussian(x, m_sigmaLuma) * 10000.0f);
        chroma[x + 4] = static_cast<std::int32_t>(Gaussian(x, m_sigmaChroma) * 10000.0f);
        if (luma[x + 4] > 1000 || chroma[x + 4] > 1000) {
            first = std::min(first, x + 4);
            last = x + 4;
        }
    }
    if (last - first + 1 < 3) {
        first = 3;
        last = 5;
    }
    m_taps = last - first + 1;
    m_halfWidth = (m_taps - 1) / 2;
    m_kernelLuma.fill(0);
    m_kernelChroma.fill(0);
    std::copy(luma.begin() + first, luma.begin() + last + 1, m_kernelLuma.begin());
    std::copy(chroma.begin() + first, chroma.begin() + last + 1, m_kernelChroma.begin());
    const auto sum = [this](const std::array<std::int32_t, kMaxTaps>& kernel) {
        std::uint32_t total = 0;
        for (int j = 0; j < m_taps; ++j)
            total += static_cast<std::uint32_t>(kernel[j]);
        return total;
    };
    m_sumLuma = sum(m_kernelLuma);
    m_sumChroma = sum(m_kernelChroma);
    if (ChromaOn()) {
        // Both kernels to the larger sum, so that the two passes keep one scale.
        const bool lumaSmaller = m_sumLuma < m_sumChroma;
        auto& smaller = lumaSmaller ? m_kernelLuma : m_kernelChroma;
        const std::uint32_t larger = std::max(m_sumLuma, m_sumChroma);
        const float ratio = static_cast<float>(larger) / static_cast<float>(std::min(m_sumLuma, m_sumChroma));
        for (int j = 0; j < m_taps; ++j)
            smaller[j] = static_cast<std::int32_t>(static_cast<float>(smaller[j]) * ratio);
        m_sumLuma = m_sumChroma = larger;
        const std::int32_t centre = std::max(m_kernelLuma[m_halfWidth], m_kernelChroma[m_halfWidth]);
        if (centre > 65500) {
            const float shrink = 65000.0f / static_cast<float>(centre);
            for (int j = 0; j < m_taps; ++j) {
                m_kernelLuma[j] = static_cast<std::int32_t>(static_cast<float>(m_kernelLuma[j]) * shrink);
                m_kernelChroma[j] = static_cast<std::int32_t>(static_cast<float>(m_kernelChroma[j]) * shrink);
            }
            m_sumLuma = sum(m_kernelLuma);
            m_sumChroma = sum(m_kernelChroma);
        }
    }
    m_tablesStale = true;
}

void CSharpenAndBlur::Allocate() {
    const std::size_t pixels = m_pixels;
    // Vector row passes load whole 16-byte groups from the start of each block of eight
    // pixels, up to 3W + 45 values; the padded lines hold at least 3W + 48.
    const std::size_t inputWords = AlignedWords(std::max((pixels + kMarginPixels) * 3, pixels * 3 + 48));
    const std::size_t lineWords = AlignedWords(pixels * 3);
    const std::size_t needed = kMaxTaps * (inputWords + 2 * lineWords) + 2 * lineWords;
    if (needed > m_storageWords) {
        m_storage = std::make_unique<std::uint16_t[]>(needed);
        m_storageWords = needed;
    }
    std::uint16_t* next = m_storage.get();
    for (int slot = 0; slot < kMaxTaps; ++slot) {
        m_inputRing[slot] = next;
        next += inputWords;
        m_sourceRing[slot] = next;
        next += lineWords;
        m_hRing[slot] = next;
        next += lineWords;
    }
    m_lineOut = next;
    next += lineWords;
    m_lastLine = next;
    Restart();
}

void CSharpenAndBlur::Restart() {
    m_ringIndex = 0;
    m_linesReceived = 0;
}

void CSharpenAndBlur::TakeLine(const std::uint16_t* input) {
    const int count = static_cast<int>(m_pixels);
    const int words = RecordWords();
    std::uint16_t* ring = m_inputRing[m_ringIndex];
    std::uint16_t* line = ring + static_cast<std::size_t>(m_halfWidth) * words;
    CColorManager* manager = m_colorManager != nullptr ? m_colorManager : BuiltInColorManager();
    if (ChromaOn()) {
        SplitLumaChroma(manager, count, input, reinterpret_cast<std::int16_t*>(line), m_sourceRing[m_ringIndex]);
    } else {
        std::memcpy(m_sourceRing[m_ringIndex], input, static_cast<std::size_t>(count) * 6);
        manager->LineToLuminance(nullptr, input, line, count);
    }
    // Repeated edge pixels as the margins.
    if (count > 0) {
        for (int k = 0; k < m_halfWidth; ++k) {
            std::memcpy(ring + static_cast<std::size_t>(k) * words, line, static_cast<std::size_t>(words) * 2);
            std::memcpy(line + static_cast<std::size_t>(count + k) * words,
                        line + static_cast<std::size_t>(count - 1) * words, static_cast<std::size_t>(words) * 2);
        }
    }
    FilterLineSharpen();
}

void CSharpenAndBlur::FilterLineSharpen() {
    const std::uint16_t* source = m_inputRing[m_ringIndex];
    std::uint16_t* out = m_hRing[m_ringIndex];
    const int count = static_cast<int>(m_pixels);
    const int taps = m_taps;
    const SDivider byLuma(m_sumLuma);
    const SDivider byChroma(m_sumChroma);
    if (!ChromaOn()) {
        for (int i = 0; i < count; ++i) {
            std::uint32_t sum = 0;
            for (int j = 0; j < taps; ++j)
                sum += static_cast<std::uint32_t>(m_kernelLuma[j]) * source[i + j];
            out[i] = static_cast<std::uint16_t>(byLuma(sum));
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        std::uint32_t luma = 0;
        std::uint32_t red = 0;
        std::uint32_t blue = 0;
        for (int j = 0; j < taps; ++j) {
            const std::uint16_t* record = source + 3 * (i + j);
            luma += static_cast<std::uint32_t>(m_kernelLuma[j]) * record[0];
            red += static_cast<std::uint32_t>(m_kernelChroma[j]) * record[1];
            blue += static_cast<std::uint32_t>(m_kernelChroma[j]) * record[2];
        }
        out[3 * i] = static_cast<std::uint16_t>(byLuma(luma));
        out[3 * i + 1] = static_cast<std::uint16_t>(byChroma(red));
        out[3 * i + 2] = static_cast<std::uint16_t>(byChroma(blue));
    }
}

void CSharpenAndBlur::FilterLineBlur() {
    const int taps = m_taps;
    for (int j = 0; j < taps; ++j)
        m_orderedInput[j] = m_hRing[(m_ringIndex + 1 + j) % taps];
    const int count = static_cast<int>(m_pixels);
    const SDivider byLuma(m_sumLuma);
    const SDivider byChroma(m_sumChroma);
    if (!ChromaOn()) {
        for (int i = 0; i < count; ++i) {
            std::uint32_t sum = 0;
            for (int j = 0; j < taps; ++j)
                sum += static_cast<std::uint32_t>(m_kernelLuma[j]) * m_orderedInput[j][i];
            m_lineOut[i] = static_cast<std::uint16_t>(byLuma(sum));
        }
        return;
    }
    for (int i = 0; i < 3 * count; i += 3) {
        std::uint32_t luma = 0;
        std::uint32_t red = 0;
        std::uint32_t blue = 0;
        for (int j = 0; j < taps; ++j) {
            const std::uint16_t* record = m_orderedInput[j] + i;
            luma += static_cast<std::uint32_t>(m_kernelLuma[j]) * record[0];
            red += static_cast<std::uint32_t>(m_kernelChroma[j]) * record[1];
            blue += static_cast<std::uint32_t>(m_kernelChroma[j]) * record[2];
        }
        m_lineOut[i] = static_cast<std::uint16_t>(byLuma(luma));
        m_lineOut[i + 1] = static_cast<std::uint16_t>(byChroma(red));
        m_lineOut[i + 2] = static_cast<std::uint16_t>(byChroma(blue));
    }
}

void CSharpenAndBlur::WriteOutput(std::uint16_t* output) {
    const int count = static_cast<int>(m_pixels);
    const int words = RecordWords();
    const int centre = (m_ringIndex + m_taps - m_halfWidth) % m_taps;
    const std::uint16_t* luma = m_inputRing[centre] + static_cast<std::size_t>(m_halfWidth) * words;
    bool sharpen = m_amount != 0;
    if (ChromaOn()) {
        CColorManager* manager = m_colorManager != nullptr ? m_colorManager : BuiltInColorManager();
        MergeLumaChroma(manager, count, m_sourceRing[centre], reinterpret_cast<const std::int16_t*>(m_lineOut),
                        output);
        sharpen = m_amount > 0;
    } else if (output != m_sourceRing[centre]) {
        std::memcpy(output, m_sourceRing[centre], static_cast<std::size_t>(count) * 6);
    }
    if (!sharpen)
        return;
    const std::int32_t* amount = m_amountTable.get();
    const std::uint8_t* noise = m_noiseTable.get();
    for (int i = 0; i < count; ++i) {
        const int f = luma[static_cast<std::size_t>(i) * words];
        const int e = m_lineOut[static_cast<std::size_t>(i) * words];
        const int level = std::min(f, kMaxLevel);
        const int difference = std::min(std::abs(level - e), kMaxLevel);
        const auto step = static_cast<int>(static_cast<std::int64_t>(f - e) * amount[level] * noise[difference] / 25500);
        std::uint16_t* pixel = output + 3 * static_cast<std::size_t>(i);
        for (int k = 0; k < 3; ++k)
            pixel[k] = static_cast<std::uint16_t>(std::clamp(pixel[k] + step, 0, kMaxLevel));
    }
}

bool CSharpenAndBlur::ProcessLine(const std::uint16_t* input, std::uint16_t* output) {
    if (m_amount == 0 && !ChromaOn()) {
        if (input == nullptr)
            return false;
        if (output != nullptr && input != output)
            std::memcpy(output, input, static_cast<std::size_t>(m_pixels) * 6);
        return output != nullptr;
    }
    if (input == nullptr) {
        // Flushing: the bottom line repeated below the image.
        if (m_linesReceived == 0)
            return false;
        input = m_lastLine;
    } else {
        std::memcpy(m_lastLine, input, static_cast<std::size_t>(m_pixels) * 6);
    }
    TakeLine(input);
    if (m_linesReceived == 0) {
        // The top line repeated above the image.
        for (int k = 0; k < m_halfWidth; ++k) {
            m_ringIndex = static_cast<std::uint16_t>((m_ringIndex + 1) % m_taps);
            TakeLine(input);
        }
    }
    bool written = false;
    if (m_linesReceived >= m_halfWidth && output != nullptr) {
        FilterLineBlur();
        WriteOutput(output);
        written = true;
    }
    ++m_linesReceived;
    m_ringIndex = static_cast<std::uint16_t>((m_ringIndex + 1) % m_taps);
    return written;
}

std::uint16_t CSharpenAndBlur::GetLineDelay() const {
    if (m_amount == 0 && !ChromaOn())
        return 0;
    return static_cast<std::uint16_t>(m_halfWidth);
}
