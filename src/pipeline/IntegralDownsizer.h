// CIntegralDownsizer: shrinks 16-bit RGB lines by one whole factor in both directions,
// averaging blocks of factor x factor pixels. The last output pixel of a line averages
// the narrower block that is left; a partial block of lines at the end gives no line.
#pragma once

#include <cstdint>
#include <memory>

class CIntegralDownsizer {
public:
    // Results of AddLine (bit 2: an output line was written).
    static constexpr std::int32_t kNothing = 0;
    static constexpr std::int32_t kAdded = 1;
    static constexpr std::int32_t kLineDone = 3;

    CIntegralDownsizer(std::uint32_t outputWidth, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                       std::uint32_t outputHeight);
    CIntegralDownsizer(const CIntegralDownsizer&) = delete;
    CIntegralDownsizer& operator=(const CIntegralDownsizer&) = delete;
    virtual ~CIntegralDownsizer();

    // Another geometry; the output width must not exceed the one built with.
    void Setup(std::uint32_t outputWidth, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
               std::uint32_t outputHeight);
    std::int32_t AddLine(const std::uint16_t* input, std::uint16_t* output);

    std::uint16_t GetFactor() const { return m_factor; }
    std::int32_t GetLastBlockWidth() const { return m_lastBlock; }

private:
    std::uint16_t m_factor = 0;
    std::int32_t m_lastBlock = 0;
    std::unique_ptr<std::uint32_t[]> m_accumulators;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_lineCounter = 0;
    std::uint32_t m_outputWidth = 0;
    std::uint32_t m_outputHeight = 0;
    std::uint32_t m_sourceWidth = 0;
    std::uint32_t m_sourceHeight = 0;
};
