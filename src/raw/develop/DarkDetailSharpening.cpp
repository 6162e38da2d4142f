#include "raw/develop/DarkDetailSharpening.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "pipeline/Matrix3x3.h"
#include "raw/develop/DemosaicJob.h"

namespace {

constexpr int kDarkRingRows = 5;

std::int32_t RoundQ10(double v) {
    return static_cast<std::int32_t>(static_cast<std::int16_t>(std::lround(v * 1024.0)));
}

struct DarkPixel {
    std::uint16_t y;
    std::int16_t c1, c2;
};

void ConvertRow(const std::uint16_t* rgb, int pixels, const std::int32_t* f, DarkPixel* out) {
    for (int x = 0; x < pixels; ++x, rgb += 3) {
        const std::int32_t r = rgb[0], g = rgb[1], b = rgb[2];
        out[x].y = static_cast<std::uint16_t>((f[0] * r + f[1] * g + f[2] * b) >> 10);
        out[x].c1 = static_cast<std::int16_t>((f[3] * r + f[4] * g + f[5] * b) >> 10);
        out[x].c2 = static_cast<std::int16_t>((f[6] * r + f[7] * g + f[8] * b) >> 10);
    }
}

std::uint16_t ClampSample(std::int64_t v) {
    return static_cast<std::uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

void FilterRow(const DarkDetailSetup& s, DarkPixel* const* ring, int k, int rowPixels, std::uint16_t* out) {
    const DarkPixel* centre = ring[k % kDarkRingRows];
    const DarkPixel* rowsAround[kDarkRingRows];
    for (int i = 0; i < kDarkRingRows; ++i)
        rowsAround[i] = ring[(k - 2 + i) % kDarkRingRows];
    for (int x = 2; x < rowPixels - 2; ++x) {
        std::int64_t g = 0;
        for (int i = 0; i < kDarkRingRows; ++i) {
            const DarkPixel* r = rowsAround[i] + x - 2;
            const std::int32_t* w = s.weights + 5 * i;
            g += static_cast<std::int64_t>(w[0]) * r[0].y + static_cast<std::int64_t>(w[1]) * r[1].y +
                 static_cast<std::int64_t>(w[2]) * r[2].y + static_cast<std::int64_t>(w[3]) * r[3].y +
                 static_cast<std::int64_t>(w[4]) * r[4].y;
        }
        const std::int32_t c = SharpenDarkLuminance(centre[x].y, static_cast<std::int32_t>(g >> 10), s.strengthQ10);
        std::uint16_t* p = out + 3 * x;
        if (c <= 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        const std::int64_t c1 = centre[x].c1, c2 = centre[x].c2;
        const std::int32_t* v = s.inverse;
        p[0] = ClampSample((v[0] * static_cast<std::int64_t>(c) + v[1] * c1 + v[2] * c2) >> 10);
        p[1] = ClampSample((v[3] * static_cast<std::int64_t>(c) + v[4] * c1 + v[5] * c2) >> 10);
        p[2] = ClampSample((v[6] * static_cast<std::int64_t>(c) + v[7] * c1 + v[8] * c2) >> 10);
    }
}

} // namespace

void PrepareDarkDetail(double sigma, double strength, const double* matrix, DarkDetailSetup& setup) {
    setup = DarkDetailSetup{};
    double e[25];
    double total = 0.0;
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j) {
            const double d = std::sqrt(static_cast<double>(i * i + j * j)) / sigma;
            e[(i + 2) * 5 + j + 2] = std::exp(-d * d);
            total += e[(i + 2) * 5 + j + 2];
        }
    for (int n = 0; n < 25; ++n)
        setup.weights[n] = static_cast<std::int32_t>(e[n] / total * 1024.0);
    setup.strengthQ10 = static_cast<std::int32_t>(strength * 1024.0);
    double normalised[9];
    for (int r = 0; r < 3; ++r) {
        const double sum = std::fabs(matrix[3 * r]) + std::fabs(matrix[3 * r + 1]) + std::fabs(matrix[3 * r + 2]);
        for (int c = 0; c < 3; ++c)
            normalised[3 * r + c] = sum > 0.0 ? matrix[3 * r + c] / sum : 0.0;
    }
    double inverse[9];
    InvertMatrix3x3(normalised, inverse);
    for (int n = 0; n < 9; ++n) {
        setup.forward[n] = RoundQ10(normalised[n]);
        setup.inverse[n] = RoundQ10(inverse[n]);
    }
}

std::int32_t SharpenDarkLuminance(std::int32_t c, std::int32_t b, std::int32_t strengthQ10) {
    if (c >= b)
        return c;
    const std::int64_t delta = static_cast<std::int64_t>(c - b) * strengthQ10;
    if (b > 1023)
        return c + static_cast<std::int32_t>(delta >> 10);
    return c + static_cast<std::int32_t>((delta * b) >> 20);
}

int SharpenDarkDetail(CTaskQueues* sink, std::uint16_t* image, int rowPixels, int rows, double sigma,
                      double strength, const double* matrix) {
    if (!image || rowPixels <= 0 || rows <= 0)
        return 1;
    std::unique_ptr<DarkPixel[]> buffer(new (std::nothrow) DarkPixel[static_cast<std::size_t>(rowPixels) * kDarkRingRows]);
    if (!buffer)
        return 0;
    DarkDetailSetup s;
    PrepareDarkDetail(sigma, strength, matrix, s);
    DarkPixel* ring[kDarkRingRows];
    for (int i = 0; i < kDarkRingRows; ++i)
        ring[i] = buffer.get() + static_cast<std::ptrdiff_t>(i) * rowPixels;
    const int span = DemosaicProgressSpan(sink);
    for (int n = 0; n < rows; ++n) {
        if (sink && n % 100 == 0) {
            ReportDemosaicPosition(sink, span * 4 / 5 + static_cast<int>(static_cast<std::int64_t>(n) * span / (rows * 5)));
            if (IsDemosaicCancelled(sink))
                return 1;
        }
        ConvertRow(image + static_cast<std::ptrdiff_t>(n) * rowPixels * 3, rowPixels, s.forward, ring[n % kDarkRingRows]);
        if (n >= 4)
            FilterRow(s, ring, n - 2, rowPixels, image + static_cast<std::ptrdiff_t>(n - 2) * rowPixels * 3);
    }
    return 1;
}
