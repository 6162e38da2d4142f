// Shared set-up of the multi-shot tests: a raw shot image over its own three buffers with the
// 4-sample margins of sensor type 7, a smooth RGB scene, and shots sampled from the scene at
// a composite offset.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotComposite.h"

struct TestShotImage {
    TestShotImage(int width, int height) {
        for (auto& block : blocks)
            block.resize(static_cast<std::size_t>(width) * height * 2 + 16);
        image = std::make_unique<CRawShotImage>(width, height,
                                                std::array<std::uint8_t*, 3>{blocks[0].data(), blocks[1].data(),
                                                                             blocks[2].data()});
        image->SetupSensor(7, 0, false, false);
    }
    std::uint16_t* Raw(int row) const { return image->GetBuffer(CRawShotImage::eRawFrame, row); }

    std::array<std::vector<std::uint8_t>, 3> blocks;
    std::unique_ptr<CRawShotImage> image;
};

// A smooth scene of w x h RGB pixels, every value between 2000 and 40000.
inline std::vector<std::uint16_t> SmoothScene(int w, int h) {
    std::vector<std::uint16_t> scene(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint16_t* p = &scene[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = static_cast<std::uint16_t>(8000 + 40 * x + 20 * y);
            p[1] = static_cast<std::uint16_t>(12000 + 30 * x + 40 * y);
            p[2] = static_cast<std::uint16_t>(5000 + 15 * x + 50 * y);
        }
    return scene;
}

inline int SiteColour(int row, int column) {
    return ((row + column) & 1) ? 1 : ((row & 1) ? 2 : 0);
}

// Fills the frame of the shot from the scene (w x h, unrotated composite layout) as the sensor
// at composite offset (x, y) sees it with step s; beyond the scene its nearest edge pixel.
inline void SampleShot(TestShotImage& shot, const std::vector<std::uint16_t>& scene, int w, int h, int x, int y,
                       int s = 1) {
    CRawShotImage& image = *shot.image;
    for (int r = 0; r < image.GetHeight(); ++r)
        for (int j = 0; j < image.GetWidth(); ++j) {
            const int cx = std::clamp(x + s * (j - image.GetLeftMargin()), 0, w - 1);
            const int cy = std::clamp(y + s * (r - image.GetTopMargin()), 0, h - 1);
            shot.Raw(r)[j] = scene[(static_cast<std::size_t>(cy) * w + cx) * 3 + SiteColour(r, j)];
        }
}

// Preferences that keep placement to its plain rules: no level matching, red blocks, column
// or pixel passes.
template <class Preferences>
void PlainPlacement(Preferences& p) {
    p.fRunTimeCount = 0;
    p.fMultiShotColumnCorrection = 0;
    p.fMultiShotPixelCorrection = 0;
}

// A scene of w x h RGB pixels, all of one colour (2000, 4000, 1000).
inline std::vector<std::uint16_t> FlatScene(int w, int h) {
    std::vector<std::uint16_t> flat(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < flat.size(); i += 3) {
        flat[i] = 2000;
        flat[i + 1] = 4000;
        flat[i + 2] = 1000;
    }
    return flat;
}

// A calibration record whose pixel defect table has `rows` row records from row 0, all empty
// but row `defectRow`, which holds `entries` (column, value pairs).
inline CalibrationRecord PixelDefectRecord(int rows, int defectRow, const std::vector<std::uint16_t>& entries) {
    CalibrationRecord record;
    record.header.tag = 0x4E494147;
    record.header.version = 6;
    const auto put = [&record](std::uint16_t v) {
        record.blemishRows.push_back(static_cast<std::uint8_t>(v));
        record.blemishRows.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    for (int row = 0; row < rows; ++row) {
        const bool listed = row == defectRow;
        put(0);
        put(static_cast<std::uint16_t>(listed ? entries.size() / 2 : 0));
        if (listed)
            for (std::uint16_t v : entries)
                put(v);
    }
    return record;
}
