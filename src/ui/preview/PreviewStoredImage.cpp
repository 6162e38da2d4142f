// A stored preview in the view: a camera file keeps its preview at a size of its own (the
// capture flow's preview size), which is not the line width and count of the file source
// that the image data renders from. The view renders it through a stand-in image data that
// borrows the working image's records, colour manager, pixel correction and preview pixels
// and reads them as a source of exactly the stored size, so that the stored preview is drawn
// by the same rendering as any other preview.
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "pipeline/ImageBuffer.h"
#include "pipeline/ImageData.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ImageDescription.h"
#include "ui/preview/Preview.h"

namespace {

// The working image's parts, borrowed for one rendering (nothing of it is owned or changed
// but what the rendering itself prepares); a cancel of the working image stops it. A stored
// preview that was developed when the shot was made came out of the camera's pixel
// correction and is not corrected twice: the correction is borrowed only for a preview that
// carries the 14-bit mark, the sensor's picture still to be developed.
class CStoredPreviewImageData : public CImageDataPC {
public:
    CStoredPreviewImageData(CImageData& owner, std::uint16_t* pixels) : CImageDataPC(nullptr), m_owner(owner) {
        m_colorManager = owner.GetColorManager();
        m_correction = owner.GetCorrection();
        m_description = owner.GetDescription();
        m_previewPixels = pixels;
        m_captureLink = owner.GetCaptureLink();
        m_captureSharpeningMode = 0;
        if (owner.IsPreviewUndeveloped() && owner.GetCameraPixelCorrection() != nullptr) {
            m_cameraPixelCorrection = owner.GetCameraPixelCorrection();
            m_cameraPixelCorrectionEnabled = true;
        }
    }
    ~CStoredPreviewImageData() override {
        // Borrowed: none of them goes with this object.
        m_colorManager = nullptr;
        m_correction = nullptr;
        m_description = nullptr;
        m_previewPixels = nullptr;
        m_captureLink = nullptr;
        m_cameraPixelCorrection = nullptr;
    }
    bool IsCancelled() override { return m_owner.IsCancelled() || CImageDataPC::IsCancelled(); }
    std::uint16_t MapLine(const std::uint16_t* line, std::uint8_t* destination, std::uint32_t rowBytes,
                          std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y,
                          std::uint32_t pixels) override {
        return m_owner.MapLine(line, destination, rowBytes, width, height, x, y, pixels);
    }
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t red, std::uint8_t green,
                            std::uint8_t blue) override {
        return m_owner.PackPixel(destination, red, green, blue);
    }

private:
    CImageData& m_owner;
};

bool IsTurnedStoredPreview(const CImageData* data) {
    const CImageDescription* description = data ? data->GetDescription() : nullptr;
    return description && (description->m_rotation == 90 || description->m_rotation == 270);
}

} // namespace

bool CPreview::RenderStoredPreview(CImageData* data, std::uint8_t* bits, std::uint32_t rowBytes,
                                   const SPreviewRenderSource& stored, bool markClipped) {
    if (!data || !bits || stored.width == 0 || stored.lines == 0)
        return false;
    std::uint16_t* pixels = data->GetPreviewPixels(false);
    if (!pixels)
        return false;
    // Never past the end of the store the pixels live in.
    const std::uint64_t capacity = pixels == data->GetAlternatePixels() ? CImageData::kAlternatePixels
                                   : data->GetPreviewBuffer()          ? data->GetPreviewBuffer()->GetCapacity()
                                                                       : 0;
    if (static_cast<std::uint64_t>(stored.width) * stored.lines > capacity)
        return false;
    // A cancel left from an earlier rendering does not stop this one.
    data->SetCancelled(false);
    CStoredPreviewImageData stand(*data, pixels);
    return stand.RenderPreview(bits, rowBytes, markClipped, stored);
}

bool CPreview::ShowStoredPreview(int width, int height) {
    CImageData* data = GetImageData();
    if (!data || width <= 0 || height <= 0)
        return false;
    KillUpdate(kWaitInfinite);
    m_szStoredPreview = QSize(width, height);
    const bool turned = IsTurnedStoredPreview(data);
    const int pictureWidth = turned ? height : width;
    const int pictureHeight = turned ? width : height;
    RecalcLayout(false);
    if (!SetDimensions(pictureWidth, pictureHeight)) {
        ClearStoredPreview();
        return false;
    }
    // The layout and the new size may have started a render; the drawing below prepares the
    // same correction record and must not run beside one.
    KillUpdate(kWaitInfinite);
    SPreviewRenderSource stored = data->GetPreviewRenderSource();
    stored.width = static_cast<std::uint32_t>(width);
    stored.lines = static_cast<std::uint32_t>(height);
    bool drawn = false;
    {
        std::lock_guard lock(m_ImageDIB.GetMutex());
        if (m_ImageDIB.GetWidth() == pictureWidth && m_ImageDIB.GetHeight() == pictureHeight &&
            m_ImageDIB.HasPixels())
            drawn = RenderStoredPreview(data, m_ImageDIB.GetPixels(), m_ImageDIB.GetRowBytes(), stored, false);
    }
    if (!drawn) {
        ClearStoredPreview();
        return false;
    }
    m_rcOffscreen = CRect(0, 0, pictureWidth, pictureHeight);
    SetHasImage(true);
    // A render of the earlier picture that is still under way must not land after this one:
    // the update starts anew for the stored preview (and supersedes the earlier one's end).
    RequestUpdate(0, 0);
    viewport()->update();
    return true;
}

void CPreview::ClearStoredPreview() {
    m_szStoredPreview = QSize(0, 0);
}
