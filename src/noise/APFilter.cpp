#include "noise/APFilter.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr int kFilterWindow = 5;
constexpr int kDirections = 8;

// A point of a direction line: the mean of two window positions (the same one twice for a
// single position), each as row * 5 + column.
struct LinePoint {
    int a, b;
};

// Outer point 1, inner point 1, inner point 2, outer point 2 of each direction.
constexpr LinePoint kLines[kDirections][4] = {
    {{0, 0}, {6, 6}, {18, 18}, {24, 24}},   // 0: main diagonal
    {{1, 1}, {6, 7}, {17, 18}, {23, 23}},   // 1: steep, leaning to the main diagonal
    {{2, 2}, {7, 7}, {17, 17}, {22, 22}},   // 2: vertical
    {{3, 3}, {7, 8}, {16, 17}, {21, 21}},   // 3: steep, leaning to the anti-diagonal
    {{4, 4}, {8, 8}, {16, 16}, {20, 20}},   // 4: anti-diagonal
    {{15, 15}, {11, 16}, {8, 13}, {9, 9}},  // 5: shallow, rising to the right
    {{10, 10}, {11, 11}, {13, 13}, {14, 14}}, // 6: horizontal
    {{5, 5}, {6, 11}, {13, 18}, {19, 19}},  // 7: shallow, falling to the right
};

// Luminance kernels, row-major; each sums to 1.
constexpr signed char kLumaKernels[kDirections][kFilterWindow * kFilterWindow] = {
    {3, -1, -1, 0, 0, -1, 3, -1, -1, 0, -1, -1, 3, -1, -1, 0, -1, -1, 3, -1, 0, 0, -1, -1, 3},
    {-1, 1, -1, 0, 0, -1, 1, 1, -1, 0, 0, -1, 5, -1, 0, 0, -1, 1, 1, -1, 0, 0, -1, 1, -1},
    {0, -1, 2, -1, 0, 0, -1, 2, -1, 0, 0, -1, 3, -1, 0, 0, -1, 2, -1, 0, 0, -1, 2, -1, 0},
    {0, 0, -1, 1, -1, 0, -1, 1, 1, -1, 0, -1, 5, -1, 0, -1, 1, 1, -1, 0, -1, 1, -1, 0, 0},
    {0, 0, -1, -1, 3, 0, -1, -1, 3, -1, -1, -1, 3, -1, -1, -1, 3, -1, -1, 0, 3, -1, -1, 0, 0},
    {0, 0, 0, -1, -1, 0, -1, -1, 1, 1, -1, 1, 5, 1, -1, 1, 1, -1, -1, 0, -1, -1, 0, 0, 0},
    {0, 0, 0, 0, 0, -1, -1, -1, -1, -1, 2, 2, 3, 2, 2, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0},
    {-1, -1, 0, 0, 0, 1, 1, -1, -1, 0, -1, 1, 5, 1, -1, 0, -1, -1, 1, 1, 0, 0, 0, -1, -1},
};

// Order in which the directions are compared; ties keep the earlier one.
constexpr int kDirectionOrder[kDirections] = {0, 2, 4, 6, 1, 3, 7, 5};

struct DifferenceKernels {
    double weights[kDirections][kFilterWindow * kFilterWindow] = {};
};

// 0.4 at the centre, 0.1 at the outer points, 0.2 at a single inner position or 0.1 at
// each of the two positions of a mean.
constexpr DifferenceKernels MakeDifferenceKernels() {
    DifferenceKernels k;
    for (int d = 0; d < kDirections; ++d) {
        k.weights[d][12] = 0.4;
        k.weights[d][kLines[d][0].a] = 0.1;
        k.weights[d][kLines[d][3].a] = 0.1;
        for (int p = 1; p <= 2; ++p) {
            const LinePoint q = kLines[d][p];
            if (q.a == q.b) {
                k.weights[d][q.a] = 0.2;
            } else {
                k.weights[d][q.a] = 0.1;
                k.weights[d][q.b] = 0.1;
            }
        }
    }
    return k;
}
constexpr DifferenceKernels kDifferenceKernels = MakeDifferenceKernels();

double PointValue(const double* luma, LinePoint p) {
    return p.a == p.b ? luma[p.a] : (luma[p.a] + luma[p.b]) * 0.5;
}

double LimitChannel(double v) {
    return v < 0.0 ? 0.0 : (v > 65535.0 ? 65535.0 : v);
}

std::uint16_t BlendedSample(double w, double rebuilt, std::uint16_t original) {
    const double v = w * rebuilt + (1.0 - w) * original;
    if (v > 65535.0)
        return 65535;
    if (v < 0.0)
        return 0;
    return static_cast<std::uint16_t>(v);
}

void FilterPixel(const APFilterImage& record, int x, int y) {
    const std::size_t stride = std::size_t(record.width) * 3;
    double luma[kFilterWindow * kFilterWindow], diff1[kFilterWindow * kFilterWindow], diff2[kFilterWindow * kFilterWindow];
    for (int r = 0; r < kFilterWindow; ++r) {
        const std::uint16_t* p = record.copy + std::size_t(y - 2 + r) * stride + std::size_t(x - 2) * 3;
        for (int c = 0; c < kFilterWindow; ++c, p += 3) {
            const int i = r * kFilterWindow + c;
            luma[i] = (0.5 * p[1] + 0.29 * p[0]) + 0.21 * p[2];
            diff1[i] = double(int(p[1]) - int(p[0]));
            diff2[i] = double(int(p[1]) - int(p[2]));
        }
    }
    const double centre = luma[12];
    double smallest = 0.0, largest = 0.0;
    int chosen = 0;
    for (int n = 0; n < kDirections; ++n) {
        const int d = kDirectionOrder[n];
        const double a = (PointValue(luma, kLines[d][0]) - centre) * 0.5;
        const double b = (centre - PointValue(luma, kLines[d][3])) * 0.5;
        const double i = PointValue(luma, kLines[d][1]) - centre;
        const double j = centre - PointValue(luma, kLines[d][2]);
        const double m = 0.5 * std::fabs((a + i) - (b + j)) +
                         0.25 * (std::fabs(i) + std::fabs(j) + std::fabs(a) + std::fabs(b));
        if (n == 0) {
            smallest = m < 65535.0 ? m : 65535.0;
            largest = m > 0.0 ? m : 0.0;
            continue;
        }
        if (m < smallest) {
            smallest = m;
            chosen = d;
        }
        if (m > largest)
            largest = m;
    }
    double w = (largest - smallest) * 0.2 / (centre + 10.0);
    if (w > 0.3)
        w = 0.3;

    double sL = 0.0, s1 = 0.0, s2 = 0.0;
    const signed char* k = kLumaKernels[chosen];
    const double* s = kDifferenceKernels.weights[chosen];
    for (int i = 0; i < kFilterWindow * kFilterWindow; ++i) {
        sL += k[i] * luma[i];
        s1 += s[i] * diff1[i];
        s2 += s[i] * diff2[i];
    }
    const double rebuilt[3] = {LimitChannel(sL - 0.71 * s1 + 0.21 * s2), LimitChannel(sL + 0.29 * s1 + 0.21 * s2),
                               LimitChannel(sL + 0.29 * s1 - 0.79 * s2)};
    std::uint16_t* out = record.image + std::size_t(y) * stride + std::size_t(x) * 3;
    for (int ch = 0; ch < 3; ++ch)
        out[ch] = BlendedSample(w, rebuilt[ch], out[ch]);
}

} // namespace

APFilterImage* InitAPFilterImage(std::int32_t width, std::int32_t height, APFilterImage* record,
                                 std::uint16_t* image) {
    record->windowWidth = kFilterWindow;
    record->windowHeight = kFilterWindow;
    record->width = width;
    record->height = height;
    record->image = image;
    record->copy = nullptr;
    record->copyBytes = 0;
    const long long bytes = (long long)(width > 0 ? width : 0) * (height > 0 ? height : 0) * 6;
    // A size the record cannot state is refused like a failed allocation.
    if (bytes > std::numeric_limits<std::int32_t>::max())
        return nullptr;
    record->copyBytes = static_cast<std::int32_t>(bytes);
    record->copy = static_cast<std::uint16_t*>(std::malloc(std::size_t(bytes > 0 ? bytes : 1)));
    return record->copy ? record : nullptr;
}

void ApplyAPFilter(const APFilterImage& record) {
    if (!record.copy || !record.image)
        return;
    const int marginX = record.windowWidth / 2, marginY = record.windowHeight / 2;
    for (int y = marginY; y < record.height - marginY; ++y)
        for (int x = marginX; x < record.width - marginX; ++x)
            FilterPixel(record, x, y);
}
