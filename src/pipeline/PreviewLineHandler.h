// CPreviewLineHandler: the end of a preview chain that puts corrected lines on screen. It
// collects up to ten lines, converts them for display in one call to the colour manager,
// paints pixels marked in a mask magenta, lets the owner place each line (with mirror and
// rotation) into a 32-bit display buffer, passes it on and asks the window every 20 lines
// to redraw a band of lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "pipeline/LineHandler.h"

class CBitMap32Buffer;

class CPreviewLineHandler : public CLineHandler {
public:
    static constexpr std::uint16_t kBlockLines = 10;
    static constexpr std::uint32_t kRedrawLines = 20;
    // Redraw of display lines first .. last.
    using DrawCallback = std::function<void(std::uint32_t first, std::uint32_t last)>;

    CPreviewLineHandler(std::uint32_t pixels, CImageData* owner, std::uint16_t destinationWidth,
                        std::uint16_t destinationHeight, std::uint16_t rowBytes, std::uint8_t* destination,
                        std::int16_t xOffset, std::int16_t yOffset, const CBitMap32Buffer* mask,
                        std::uint16_t maskScale);
    ~CPreviewLineHandler() override;

    std::uint16_t HandleLine(std::uint16_t* line) override;
    // Shows a partial block; the next handler is not flushed.
    void Flush() override;

    // Sets the handler up for another pass: the counters start again and the display
    // type follows the owner's record. False, and nothing changed, for lines longer than
    // the blocks were made for.
    bool Retarget(std::uint32_t pixels, std::uint16_t destinationWidth, std::uint16_t destinationHeight,
                  std::uint16_t rowBytes, std::uint8_t* destination, std::int16_t xOffset, std::int16_t yOffset,
                  const CBitMap32Buffer* mask, std::uint16_t maskScale);

    void SetDrawCallback(DrawCallback callback) { m_drawCallback = std::move(callback); }
    std::uint16_t GetLineCounter() const { return m_lineCounter; }

private:
    void ConvertAndPlace();
    void TakeDisplayType();
    void Notify();
    bool IsMarked(std::uint32_t pixel) const;

    std::uint8_t* m_destination;
    std::uint16_t m_destinationHeight;
    std::uint16_t m_destinationWidth;
    std::uint16_t m_lineCounter = 0;
    std::uint16_t m_rowBytes;
    std::unique_ptr<std::uint16_t[]> m_lineBlock;
    std::unique_ptr<std::uint16_t[]> m_greyBlock;
    std::int16_t m_xOffset;
    std::int16_t m_yOffset;
    const CBitMap32Buffer* m_mask;
    std::uint16_t m_maskScale;
    DrawCallback m_drawCallback;
    std::uint32_t m_lastNotified = 0;
    std::int32_t m_displayType = 0;
    std::int32_t m_displayKind = 2;
    std::uint16_t m_collected = 0;
    std::uint32_t m_builtPixels;
};
