#include "pipeline/IntegralDownsizer.h"

#include <algorithm>

CIntegralDownsizer::CIntegralDownsizer(std::uint32_t outputWidth, std::uint32_t sourceWidth,
                                       std::uint32_t sourceHeight, std::uint32_t outputHeight)
    : m_accumulators(std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(outputWidth) * 3)),
      m_capacity(outputWidth) {
    Setup(outputWidth, sourceWidth, sourceHeight, outputHeight);
}

CIntegralDownsizer::~CIntegralDownsizer() = default;

void CIntegralDownsizer::Setup(std::uint32_t outputWidth, std::uint32_t sourceWidth,
                               std::uint32_t sourceHeight, std::uint32_t outputHeight) {
    // A wider output than the accumulators were built for would write past them.
    if (outputWidth > m_capacity)
        outputWidth = 0;
    m_outputWidth = outputWidth;
    m_sourceWidth = sourceWidth;
    m_sourceHeight = sourceHeight;
    m_outputHeight = outputHeight;
    m_factor = 0;
    m_lastBlock = 0;
    if (outputWidth != 0) {
        const std::uint64_t d = sourceWidth / outputWidth;
        const std::uint64_t w1 = outputWidth - 1;
        if (w1 * (d + 1) < sourceWidth) {
            m_factor = static_cast<std::uint16_t>(d + 1);
            m_lastBlock = static_cast<std::int32_t>(sourceWidth - w1 * (d + 1));
        } else {
            m_factor = static_cast<std::uint16_t>(d);
            m_lastBlock = static_cast<std::int32_t>(d);
        }
    }
    m_lineCounter = 0;
    std::fill_n(m_accumulators.get(), static_cast<std::size_t>(m_outputWidth) * 3, 0u);
}

std::int32_t CIntegralDownsizer::AddLine(const std::uint16_t* input, std::uint16_t* output) {
    const std::uint32_t f = m_factor;
    if (f == 0)
        return kNothing;
    ++m_lineCounter;
    const std::uint32_t phase = m_lineCounter % f;
    const bool startBlock = phase == 1 || f == 1;
    std::uint32_t* acc = m_accumulators.get();
    for (std::uint32_t i = 0; i < m_outputWidth; ++i) {
        std::uint32_t r = 0, g = 0, b = 0;
        const std::uint64_t first = static_cast<std::uint64_t>(i) * f;
        const std::uint64_t end = std::min<std::uint64_t>(first + f, m_sourceWidth);
        for (std::uint64_t p = first; p < end; ++p) {
            r += input[3 * p];
            g += input[3 * p + 1];
            b += input[3 * p + 2];
        }
        if (startBlock) {
            acc[3 * i] = r;
            acc[3 * i + 1] = g;
            acc[3 * i + 2] = b;
        } else {
            acc[3 * i] += r;
            acc[3 * i + 1] += g;
            acc[3 * i + 2] += b;
        }
    }
    if (phase != 0)
        return kAdded;
    const std::uint32_t full = f * f;
    const std::uint32_t inner = (m_outputWidth - 1) * 3;
    for (std::uint32_t n = 0; n < inner; ++n)
        output[n] = static_cast<std::uint16_t>(acc[n] / full);
    if (m_lastBlock > 0) {
        const std::uint32_t last = static_cast<std::uint32_t>(m_lastBlock) * f;
        for (std::uint32_t n = inner; n < inner + 3; ++n)
            output[n] = static_cast<std::uint16_t>(acc[n] / last);
    }
    return kLineDone;
}
