#include "camera/capture/CustomWhite.h"

#include <algorithm>
#include <new>
#include <vector>

#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"

namespace {

inline bool Usable(std::uint16_t sample) {
    return sample >= kCustomWhiteDark && sample <= kCustomWhiteClip;
}

} // namespace

bool ComputeAreaWhite(const SCustomWhiteArea& area, std::array<double, 3>& gains) {
    if (area.samples == nullptr || (area.channels != 1 && area.channels != 3) || area.width <= 0 ||
        area.height <= 0 || area.left < 0 || area.top < 0 || area.right > area.width || area.bottom > area.height)
        return false;
    std::array<std::uint64_t, 3> sums{};
    std::uint64_t usable = 0;
    std::uint64_t cells = 0;
    const std::size_t stride = static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.channels);
    if (area.channels == 1) {
        // Whole cells of the pattern only: the area's edges are moved inwards to even lines.
        const std::int32_t left = (area.left + 1) & ~1;
        const std::int32_t top = (area.top + 1) & ~1;
        for (std::int32_t row = top; row + 1 < area.bottom; row += 2) {
            const std::uint16_t* upper = area.samples + static_cast<std::size_t>(row) * stride;
            const std::uint16_t* lower = upper + stride;
            for (std::int32_t column = left; column + 1 < area.right; column += 2) {
                ++cells;
                const std::uint16_t r = upper[column], g1 = upper[column + 1];
                const std::uint16_t g2 = lower[column], b = lower[column + 1];
                if (Usable(r) && Usable(g1) && Usable(g2) && Usable(b)) {
                    ++usable;
                    sums[0] += r;
                    sums[1] += std::uint64_t{g1} + g2;
                    sums[2] += b;
                }
            }
        }
    } else {
        for (std::int32_t row = area.top; row < area.bottom; ++row) {
            const std::uint16_t* line = area.samples + static_cast<std::size_t>(row) * stride;
            for (std::int32_t column = area.left; column < area.right; ++column) {
                ++cells;
                const std::uint16_t* pixel = line + 3 * static_cast<std::size_t>(column);
                if (Usable(pixel[0]) && Usable(pixel[1]) && Usable(pixel[2])) {
                    ++usable;
                    sums[0] += pixel[0];
                    sums[1] += 2 * std::uint64_t{pixel[1]};
                    sums[2] += pixel[2];
                }
            }
        }
    }
    // The quarter is ours: a custom white is taken from a target that fills most of the frame,
    // so a picture that is mostly clipped or dark is no white reference.
    if (cells == 0 || usable * 4 < cells)
        return false;
    // The green sums hold two samples per cell; the means' common divisor cancels out.
    const std::array<double, 3> means{static_cast<double>(sums[0]), static_cast<double>(sums[1]) / 2.0,
                                      static_cast<double>(sums[2])};
    const double brightest = std::max({means[0], means[1], means[2]});
    for (std::size_t c = 0; c < 3; ++c)
        gains[c] = brightest / means[c];
    return true;
}

bool ComputeRawFileWhite(CRawImageFile& file, std::array<double, 3>& gains) {
    CRawImageFile::CTempOpen open(&file, true);
    if (!file.IsOpen())
        return false;
    CSourceInfo* source = file.GetSourceInfo();
    CRawCaptureInfo* capture = source != nullptr ? source->GetCaptureInfo() : nullptr;
    if (capture == nullptr)
        return false;
    CRawImageBufferInfo& buffer = capture->m_bufferInfo;
    std::uint32_t bytes = 0, width = 0, height = 0;
    bool rgb = false;
    if (!buffer.GetBufferSize(&bytes, &rgb, &width, &height) || width == 0 || height == 0)
        return false;
    SCustomWhiteArea area;
    buffer.GetActiveArea(&area.top, &area.left, &area.bottom, &area.right);
    // A mosaic (and a layout 2 or 3 RGB buffer) is stored whole with its margins; a multi-shot
    // picture of layout 4 or 16 only its active area, as RGB (sixteen shots at twice the size).
    if (buffer.m_sampleLayout <= 3) {
        area.width = static_cast<std::int32_t>(width);
        area.height = static_cast<std::int32_t>(height);
        area.channels = rgb ? 3 : 1;
    } else {
        const std::int32_t scale = buffer.m_sampleLayout == 4 ? 1 : 2;
        area.width = (area.right - area.left) * scale;
        area.height = (area.bottom - area.top) * scale;
        area.channels = 3;
        area.left = area.top = 0;
        area.right = area.width;
        area.bottom = area.height;
    }
    if (area.width <= 0 || area.height <= 0)
        return false;
    const std::uint64_t expected = static_cast<std::uint64_t>(area.width) * static_cast<std::uint64_t>(area.height) *
                                   static_cast<std::uint64_t>(area.channels);
    std::uint32_t count = 0;
    file.ReadRawData(nullptr, &count);
    if (count != expected)
        return false;
    std::vector<std::uint16_t> samples;
    try {
        samples.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (file.ReadRawData(samples.data(), &count) != expected)
        return false;
    area.samples = samples.data();
    return ComputeAreaWhite(area, gains);
}
