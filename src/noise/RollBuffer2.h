// Rolling line windows: a private copy of the rows around a current row of a 16-bit image,
// each row widened by replicated samples beyond its ends and rows beyond the top and bottom
// replaced by replicated rows, so that a filter walking down the image indexes rows by signed
// offsets and columns beyond the edges without bounds checks. CRollBufferRGB holds
// interleaved RGB rows, CRollBufferBeyer Bayer rows (replication keeps the 2 x 2 period).
#pragma once

#include <cstdint>

class CRollBuffer2 {
public:
    CRollBuffer2(const CRollBuffer2&) = delete;
    CRollBuffer2& operator=(const CRollBuffer2&) = delete;
    virtual ~CRollBuffer2();

    // Moves the window down by one row.
    virtual void Advance() = 0;

    // window[k]: the first real sample of the row k rows below the current row (k from
    // -center to center + 1); samples from -pad to the row's end + pad are valid.
    std::uint16_t** window = nullptr;
    std::int32_t lineLength = 0;
    std::int32_t lastLine = 0;
    std::int32_t pad = 0;
    std::int32_t lineCount = 0;
    std::int32_t center = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    const std::uint16_t* source = nullptr;
    std::int32_t position = 0;
    std::uint16_t** rows = nullptr;
    std::uint16_t** lines = nullptr;

protected:
    CRollBuffer2(const std::uint16_t* source, std::int32_t width, std::int32_t height,
                 std::int32_t windowSpan);
    // Allocates the lines and fills them around row 0; called by the variants' constructors
    // once pad and lineLength are set. `period` is 1 (RGB) or 2 (Bayer): the step back to
    // the row repeated below the image.
    void Build(int period);
    // Fills the lines above the image's first row.
    virtual void Prime(const std::uint16_t* first) = 0;
    // Copies one image row into a line, with its borders.
    virtual void LoadLine(const std::uint16_t* row, std::int32_t line) = 0;
    void CopyLine(std::int32_t to, std::int32_t from);
    void AdvanceBy(int period);

private:
    void RebuildRows();
};

class CRollBufferRGB : public CRollBuffer2 {
public:
    // Throws std::invalid_argument for a source of no pixel, std::bad_alloc without memory.
    CRollBufferRGB(const std::uint16_t* source, std::int32_t width, std::int32_t height,
                   std::int32_t padPixels, std::int32_t windowSpan);
    void Advance() override;

    std::int32_t padPixels;

protected:
    void Prime(const std::uint16_t* first) override;
    void LoadLine(const std::uint16_t* row, std::int32_t line) override;
};

class CRollBufferBeyer : public CRollBuffer2 {
public:
    // Throws std::invalid_argument for a source smaller than 2 rows of 2 samples.
    CRollBufferBeyer(const std::uint16_t* source, std::int32_t width, std::int32_t height,
                     std::int32_t windowSpan);
    void Advance() override;

protected:
    void Prime(const std::uint16_t* first) override;
    void LoadLine(const std::uint16_t* row, std::int32_t line) override;
};
