// CLineHandlerCorrection: a line correction engine as one link of a line-handler chain.
// Corrected lines go to the next handler and, 16-bit in the stream's byte order, to the
// output stream, which this handler owns (unlike every other handler).
#pragma once

#include <cstdint>
#include <memory>

#include "pipeline/LineHandler.h"

class CLineCorrection;

class CLineHandlerCorrection : public CLineHandler {
public:
    CLineHandlerCorrection(CImageData* owner, CStream* output, std::uint32_t pixels);
    ~CLineHandlerCorrection() override;

    std::uint16_t HandleLine(std::uint16_t* line) override;
    void Flush() override;

    CLineCorrection* GetCorrection() const { return m_correction.get(); }

private:
    void Deliver();

    std::unique_ptr<CLineCorrection> m_correction;
    std::unique_ptr<std::uint16_t[]> m_buffer;
};
