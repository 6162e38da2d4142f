#include "noise/BayerNoiseReduction.h"

#include <cmath>
#include <cstdlib>

#include "core/WindowsVersion.h"
#include "noise/RawShotImage.h"
#include "platform/ProcessorInfo.h"

namespace {

// A site's value and its two neighbour means: the diagonal and the cross mean at a red or
// blue site, the horizontal and the vertical pair mean at a green one.
struct SiteSignature {
    int value;
    int first;
    int second;
};

// `column` is the site's column: a neighbour left of column 0 is read mirrored at the edge,
// from column 1 (the same site as column -1).
SiteSignature SignatureAt(const std::uint16_t* q, std::ptrdiff_t stride, bool green, int column) {
    const std::ptrdiff_t left = column == 0 ? 1 : -1;
    if (green)
        return {q[0], (q[left] + q[1]) >> 1, (q[-stride] + q[stride]) >> 1};
    return {q[0], (q[-stride + left] + q[-stride + 1] + q[stride + left] + q[stride + 1]) >> 2,
            (q[-stride] + q[left] + q[1] + q[stride]) >> 2};
}

struct SiteThresholds {
    int signature; // Ts
    int value;     // Tv
    int redBlue;   // Trb
    int green;     // Tg
};

// The reference site test over the window dy in [-ry, ry), dx in [-rx, rx) on the same-site
// grid: the mean of the accepted candidates, or the centre when only it is accepted.
std::uint16_t FilterSite(const std::uint16_t* copy, std::ptrdiff_t stride, int y, int x, bool green, int rx,
                         int ry, const SiteThresholds& t) {
    const std::uint16_t* centre = copy + y * stride + x;
    const SiteSignature c = SignatureAt(centre, stride, green, x);
    const int meanThreshold = green ? t.green : t.redBlue;
    const int cSum = c.value + c.first + c.second;
    int sum = 0;
    int count = 0;
    for (int dy = -ry; dy < ry; dy += 2) {
        for (int dx = -rx; dx < rx; dx += 2) {
            const SiteSignature n = SignatureAt(centre + dy * stride + dx, stride, green, x + dx);
            if (std::abs(n.value + n.first + n.second - cSum) < t.signature &&
                std::abs(n.value - c.value) < t.value && std::abs(n.first - c.first) < meanThreshold &&
                std::abs(n.second - c.second) < meanThreshold) {
                sum += n.value;
                ++count;
            }
        }
    }
    return count >= 2 ? std::uint16_t(sum / count) : std::uint16_t(c.value);
}

} // namespace

bool SupportsTwoRowKernels(const ProcessorReading& reading) {
    return !(reading.type == 586 && reading.architecture == 0 && reading.level == 15 &&
             reading.revision < 0x0404);
}

ProcessorReading ReadProcessor() {
    CSystemInfo system;
    GetSystemInfoNative(system);
    CProcessorInfo cpu;
    GetCpuInfo(&cpu);
    ProcessorReading reading;
    reading.architecture = system.m_processorArchitecture;
    reading.type = reading.architecture == 9 ? 8664 : 586;
    reading.level = std::uint16_t(cpu.m_family);
    reading.revision = std::uint16_t((cpu.m_model << 8) | (cpu.m_stepping & 0xFF));
    return reading;
}

CBayerNoiseReduction::CBayerNoiseReduction(const RawShotImage& image, std::int32_t strength,
                                           std::int32_t mode, CTaskQueues* progress_, bool useSimd_,
                                           double effectiveGain, double finalGain)
    : CNoiseReduction(image.pixels, image.rowLength, image.bounds.m_bottom - image.bounds.m_top, 1, strength,
                      image.level, progress_, useSimd_, 16, mode == 1 && image.exposure > 1000.0 ? 8 : 4,
                      mode == 1 && effectiveGain > 7.0 ? 16 : 4, image.exposure, effectiveGain, finalGain,
                      1.0) {
    m_halfWidth = radiusX & ~1;
    m_halfHeight = radiusY & ~1;
    m_halfWidthBlocks = m_halfWidth / 8;
    m_igpMode = mode == 1;
    Configure();
}

void CBayerNoiseReduction::Configure() {
    radiusX &= ~1;
    radiusY &= ~1;
    stepX = stepY = 2;
    if (m_igpMode)
        sumScale = (level * 0.3 / 10 + 1) * sumScale;
    const double n = noiseThreshold;
    m_redBlueThreshold = std::int32_t(std::trunc(n * 1.1 * sumScale));
    m_greenThreshold = std::int32_t(std::trunc(std::sqrt(2.0) * m_redBlueThreshold));
    channelThreshold = std::int32_t(std::trunc(n * 3.0 * channelScale));
    sumThreshold = std::int32_t(std::trunc(0.9 * n * 3.0 * sumScale));
    m_signatureDivisor = 3;
    m_twoRowKernels = SupportsTwoRowKernels(ReadProcessor());
}

bool CBayerNoiseReduction::Run() {
    if (!CopyToWorkCopy(false))
        return false;
    if (useSimd && radiusX > 8 && !lowGain) {
        // The vector kernels work on signed 16-bit lanes.
        const std::int64_t samples = std::int64_t(rowLength) * height;
        for (std::int64_t i = 0; i < samples; ++i)
            workBuffer[i] = workBuffer[i] > 32767 ? 32767 : workBuffer[i];
    }
    if (useSimd && radiusX > 8) {
        if (rowLength % 8 == 0 && reinterpret_cast<std::uintptr_t>(pixels) % 16 == 0)
            FilterSse2Aligned();
        else
            FilterSse2Tiled();
    } else {
        FilterScalar();
    }
    HandOverProgress();
    return true;
}

void CBayerNoiseReduction::FilterQuad(std::int32_t y, std::int32_t x, std::int32_t r) {
    const SiteThresholds t{sumThreshold, channelThreshold, m_redBlueThreshold, m_greenThreshold};
    const std::ptrdiff_t stride = rowLength;
    for (int row = y; row < y + 2; ++row)
        for (int column = x; column < x + 2; ++column) {
            // The greens lie on each quad's anti-diagonal, counted from the first sample.
            const bool green = ((row + column) & 1) != 0;
            pixels[row * stride + column] = FilterSite(workBuffer, stride, row, column, green, r, r, t);
        }
}

void CBayerNoiseReduction::FilterBand(std::int32_t y, std::int32_t x, std::int32_t end) {
    const std::int32_t limit = (rowLength - 17) & ~1;
    for (x = x < 16 ? 16 : x; x < end && x < limit; x += 2)
        FilterQuad(y, x, 16);
}

void CBayerNoiseReduction::FilterScalar() {
    const int r = radiusX;
    const int yEnd = (height - r - 1) & ~1;
    const int xEnd = (rowLength - r - 1) & ~1;
    for (int y = r + 2; y < yEnd; y += 2) {
        for (int x = r; x < xEnd; x += 2)
            FilterQuad(y, x, r);
        if (RowDone(y))
            return;
    }
}
