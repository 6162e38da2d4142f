// A camera file's stored preview drawn by the view: a developed preview as it is stored, a
// preview that carries the 14-bit mark (the sensor's binned picture) developed through the
// camera's pixel correction of the working image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pipeline/CameraPixelCorrection.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/preview/Preview.h"

namespace preview_stored_image_test {

constexpr int kWidth = 8;
constexpr int kHeight = 4;

struct SShown {
    double red = 0, green = 0, blue = 0;
};

// The picture drawn from a uniform preview of `sample` in every channel.
SShown Draw(bool undeveloped, std::uint16_t sample) {
    CImageDescription description;
    description.m_zoom = 100.0f;
    description.m_resolution = 300;
    CImageCorrection correction;
    CImageDataPC data;
    data.SetDescription(&description);
    data.SetCorrection(&correction);
    data.AllocatePreviewBuffer();
    std::fill_n(data.GetPreviewPixels(true), kWidth * kHeight * 3, sample);
    data.SetPreviewPixelCount(kWidth * kHeight);
    // The camera's neutral for this picture: red doubled, blue halved.
    CCameraPixelCorrection camera(0, 0);
    camera.SetGains(2.0, 1.0, 0.5);
    data.SetCameraPixelCorrection(&camera);
    data.SetCameraPixelCorrectionEnabled(true);
    data.SetPreviewUndeveloped(undeveloped);

    std::vector<std::uint8_t> bits(kWidth * kHeight * 4, 0);
    SPreviewRenderSource stored = data.GetPreviewRenderSource();
    stored.width = kWidth;
    stored.lines = kHeight;
    const bool drawn = CPreview::RenderStoredPreview(&data, bits.data(), kWidth * 4, stored, false);
    data.SetCameraPixelCorrection(nullptr);
    data.SetDescription(nullptr);
    data.SetCorrection(nullptr);
    EXPECT_TRUE(drawn);
    SShown shown;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        // The view's pixels are blue, green, red, unused.
        shown.blue += bits[4 * i];
        shown.green += bits[4 * i + 1];
        shown.red += bits[4 * i + 2];
    }
    const double n = kWidth * kHeight;
    shown.red /= n;
    shown.green /= n;
    shown.blue /= n;
    return shown;
}

TEST(StoredPreviewImage, OnlyAMarkedPreviewIsDevelopedWithTheCamerasNeutral) {
    // A developed preview (14-bit samples) shows as it is stored: a grey stays grey.
    const SShown developed = Draw(false, 6000);
    EXPECT_NEAR(developed.red, developed.green, 1.0);
    EXPECT_NEAR(developed.blue, developed.green, 1.0);
    EXPECT_GT(developed.green, 20.0);

    // The same grey as the sensor's picture (16-bit samples, four times the 14-bit ones) is
    // developed with the neutral: red above green above blue, and not four times too dark.
    const SShown marked = Draw(true, 6000 * 4);
    EXPECT_GT(marked.red, marked.green + 20.0) << marked.red << " " << marked.green << " " << marked.blue;
    EXPECT_GT(marked.green, marked.blue + 20.0) << marked.red << " " << marked.green << " " << marked.blue;
    EXPECT_GT(marked.green, 0.6 * developed.green) << marked.green << " " << developed.green;
}

} // namespace preview_stored_image_test
