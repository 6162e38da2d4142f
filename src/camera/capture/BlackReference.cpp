// The black reference holder: its buffers and the pre-image band cut from its black frame.
#include "camera/capture/BlackReference.h"

#include <algorithm>
#include <cstring>

#include "camera/capture/Camera.h"
#include "raw/corrections/WorkerCrew.h"

bool CBlackReference::Prepare(std::uint32_t bytes) {
    if (bytes != length) {
        header.ClearImageCaptureData();
        if (owner != nullptr) {
            owner->Free(frameBuffer);
            owner->Free(bandBuffer);
        }
        frameBuffer = bandBuffer = nullptr;
        length = bytes;
        if (owner != nullptr && bytes > 0) {
            frameBuffer = owner->Allocate(bytes / 2 * 2);
            bandBuffer = owner->Allocate(bytes / 2 * 2);
        }
    }
    // Allocate answers 16-byte aligned blocks, so the bytes can be cleared as samples.
    for (std::uint8_t* buffer : {frameBuffer, bandBuffer})
        if (buffer != nullptr)
            FillTogether(reinterpret_cast<std::uint16_t*>(buffer), length / 2, 0);
    processed = false;
    return frameBuffer != nullptr && bandBuffer != nullptr;
}

CBlackReference::SBand CBlackReference::BandOf(const CK40_ImageCaptureData& record, int frameWidth, int frameHeight) {
    SBand band;
    // A left edge below 2 would start the band left of the frame: it starts at column 0.
    band.left = std::max(0, (int(record.m_cropLeft) - 2) & ~1);
    band.width = std::clamp(frameWidth - band.left, 0, kBandWidth);
    band.top = std::max(0, int(record.m_cropTop) - 6);
    const int end = std::min(frameHeight, int(record.m_cropBottom) + 4);
    band.rows = std::max(0, end - band.top);
    return band;
}

bool CBlackReference::CutPreImageBand(SBand& band) {
    if (!HasFrame() || bandBuffer == nullptr)
        return false;
    const int width = header.m_width;
    const int height = header.m_height;
    const std::size_t samples = length / 2;
    if (width <= 0 || height <= 0 || std::size_t(width) * std::size_t(height) > samples)
        return false;
    band = BandOf(header, width, height);
    if (std::size_t(band.rows) * kBandWidth > samples)
        return false;
    auto* out = reinterpret_cast<std::uint16_t*>(bandBuffer);
    const auto* in = reinterpret_cast<const std::uint16_t*>(frameBuffer);
    std::memset(bandBuffer, 0, samples * 2);
    for (int r = 0; r < band.rows; ++r)
        std::memcpy(out + std::size_t(r) * kBandWidth, in + std::size_t(band.top + r) * width + band.left,
                    std::size_t(band.width) * 2);
    processed = true;
    return true;
}
