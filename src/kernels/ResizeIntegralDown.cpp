#include "kernels/ResizeIntegralDown.h"

#include <cmath>

namespace {

// source / output, rounded up when the remainder is more than half the output size; 1
// when the output is not smaller.
std::uint16_t BoxFactor(std::uint32_t source, std::uint32_t output) {
    if (output >= source)
        return 1;
    const std::uint32_t remainder = source % output;
    std::uint32_t factor = source / output;
    if (output - remainder < remainder)
        ++factor;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(factor, 65535));
}

} // namespace

bool CResizeIntegralDown::Init(std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                               std::uint32_t outputWidth, std::uint32_t outputHeight, bool /*fullRange*/) {
    m_valid = sourceWidth > 0 && sourceHeight > 0 && outputWidth > 0 && outputHeight > 0;
    m_sourceWidth = sourceWidth;
    m_sourceHeight = sourceHeight;
    m_outputWidth = outputWidth;
    m_outputHeight = outputHeight;
    m_linesRead = 0;
    m_linesWritten = 0;
    if (!m_valid)
        return false;

    m_factorX = BoxFactor(sourceWidth, outputWidth);
    m_factorY = BoxFactor(sourceHeight, outputHeight);
    // Never more groups than output pixels: pixels beyond the last group are ignored.
    m_fullGroups = std::min(sourceWidth / m_factorX, outputWidth);
    m_partialPixels = 0;
    m_partialWeight = 0.0f;
    if (m_fullGroups < outputWidth && m_fullGroups * m_factorX < sourceWidth) {
        m_partialPixels = sourceWidth - m_fullGroups * m_factorX;
        m_partialWeight = static_cast<float>(m_factorX) / static_cast<float>(m_partialPixels);
    }
    m_accumulator.assign(3 * std::size_t(outputWidth), 0);
    return true;
}

void CResizeIntegralDown::ResizeLine(const std::uint16_t* source, std::uint16_t* target, bool& needInput,
                                     bool& produced) {
    needInput = true;
    produced = false;
    if (!m_valid || m_linesWritten >= m_outputHeight)
        return;

    ++m_linesRead;
    const std::uint32_t phase = m_linesRead % m_factorY;
    std::uint64_t* sums = m_accumulator.data();
    if (phase == 1 || m_factorY == 1)
        std::fill(m_accumulator.begin(), m_accumulator.end(), 0);

    const std::uint32_t fx = m_factorX;
    if (fx == 1) {
        const std::size_t samples = 3 * std::size_t(std::min(m_sourceWidth, m_outputWidth));
        for (std::size_t i = 0; i < samples; ++i)
            sums[i] += source[i];
    } else {
        const std::uint16_t* pixel = source;
        for (std::uint32_t group = 0; group < m_fullGroups; ++group) {
            std::uint32_t r = 0, g = 0, b = 0;
            for (std::uint32_t k = 0; k < fx; ++k, pixel += 3) {
                r += pixel[0];
                g += pixel[1];
                b += pixel[2];
            }
            sums[3 * group] += r;
            sums[3 * group + 1] += g;
            sums[3 * group + 2] += b;
        }
        if (m_partialPixels > 0) {
            std::uint64_t partial[3] = {0, 0, 0};
            for (std::uint32_t k = 0; k < m_partialPixels; ++k, pixel += 3)
                for (int c = 0; c < 3; ++c)
                    partial[c] += pixel[c];
            for (int c = 0; c < 3; ++c)
                sums[3 * m_fullGroups + c] +=
                    static_cast<std::uint64_t>(std::floor(partial[c] * double(m_partialWeight) + 0.5));
        }
    }

    std::uint64_t divisor = 0;
    if (phase == 0)
        divisor = std::uint64_t(fx) * m_factorY;
    else if (m_linesRead >= m_sourceHeight)
        divisor = std::uint64_t(fx) * phase;
    if (divisor == 0)
        return;
    const std::size_t samples = 3 * std::size_t(m_outputWidth);
    if (divisor == 16) {
        for (std::size_t i = 0; i < samples; ++i)
            target[i] = static_cast<std::uint16_t>(sums[i] >> 4);
    } else {
        for (std::size_t i = 0; i < samples; ++i)
            target[i] = static_cast<std::uint16_t>(sums[i] / divisor);
    }
    produced = true;
    ++m_linesWritten;
}
