// CImageDataPC: the desktop image data. It owns a progress reporter and both scan sources
// (or only a given file source), packs display pixels as blue, green, red, 0, allows the
// line ring 20,000,000 bytes and may own its colour manager.
#pragma once

#include "pipeline/ImageData.h"

class CImageDataPC : public CImageData {
public:
    // With a progress reporter, a device scanner (the current source) and a file source.
    CImageDataPC();
    // Over the given file source (owned): no progress reporter, no device scanner, no
    // current source until SetSource(2).
    explicit CImageDataPC(CScannerTIFF* fileSource);
    ~CImageDataPC() override;

    CProgress* GetProgress() override { return m_progress; }
    std::int32_t GetMemoryLimit() override { return 20000000; }
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t red, std::uint8_t green,
                            std::uint8_t blue) override;
    void Refresh() override {}
    // The SSE2 form of the stage where the processor has SSE2; null when it cannot be made.
    CSharpenAndBlur* CreateSharpener(std::uint32_t pixels, float firstFactor, float secondFactor,
                                     CImageCorrection* correction, CColorManager* colorManager) override;

    // A new progress reporter in place of the current one.
    void ReplaceProgress();
    // Volume and folder numbers of the record's four profile specifications to 0.
    void ResetProfileLocations();
    void SetOwnsColorManager(bool owns) { m_ownsColorManager = owns; }

private:
    bool m_ownsColorManager = false;
};
