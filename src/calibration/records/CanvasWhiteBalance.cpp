// The grey-world white-balance estimate of the canvas path.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/records/SensorCalibration3884.h"
#include "calibration/records/SensorCanvas.h"

namespace {

struct BlockChromaticity {
    double red = 0, green = 0, brightness = 0;
};

class CRgMapFile {
public:
    CRgMapFile() {
        const std::string path = SensorBackOutputPath("rgMap");
        if (!path.empty())
            m_file = std::fopen(path.c_str(), "w");
    }
    ~CRgMapFile() {
        if (m_file)
            std::fclose(m_file);
    }
    CRgMapFile(const CRgMapFile&) = delete;
    CRgMapFile& operator=(const CRgMapFile&) = delete;
    std::FILE* get() const { return m_file; }

private:
    std::FILE* m_file = nullptr;
};

double Median(std::vector<double> values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    return values[middle];
}

constexpr std::size_t kCandidates = 10;
constexpr double kNeutralDistance = 0.1;

}  // namespace

bool EstimateWhiteBalance(int width, double result[3], const std::uint16_t* mosaic, int height, int stride) {
    if (!mosaic || width < 2 || height < 2 || stride < width)
        return false;
    int b = (std::max(width, height) + 35) / 36 + 1;
    b += b & 1;
    const int blocksX = width / b, blocksY = height / b;
    const double area = double(b) * b;
    CRgMapFile map;
    std::vector<BlockChromaticity> blocks;
    for (int by = 0; by < blocksY; ++by) {
        for (int bx = 0; bx < blocksX; ++bx) {
            // Sums of each colour scaled to the block's b x b pixels.
            double red = 0, green = 0, blue = 0;
            for (int y = by * b; y < (by + 1) * b; y += 2) {
                const std::uint16_t* even = mosaic + std::size_t(y) * std::size_t(stride);
                const std::uint16_t* odd = even + stride;
                for (int x = bx * b; x < (bx + 1) * b; x += 2) {
                    red += even[x];
                    green += double(even[x + 1]) + odd[x];
                    blue += odd[x + 1];
                }
            }
            red *= 4;
            green *= 2;
            blue *= 4;
            if (map.get())
                std::fprintf(map.get(), "%d\t%d\t%d\t", int(red / area), int(green / area), int(blue / area));
            const double sum = red + green + blue;
            const double clip = area * 60000;
            // Lit: the three channel levels of the block add up to more than 1500.
            if (sum <= 1500 * area || red >= clip || green >= clip || blue >= clip)
                continue;
            blocks.push_back({red / sum, green / sum, sum / area});
            if (map.get())
                std::fprintf(map.get(), "%g\t%g\n", red / sum, green / sum);
        }
    }
    if (blocks.size() <= 99)
        return false;
    // The typical chromaticity of the lit blocks; the brightest blocks close to it are taken.
    std::vector<double> reds, greens;
    for (const BlockChromaticity& c : blocks) {
        reds.push_back(c.red);
        greens.push_back(c.green);
    }
    const double typicalRed = Median(reds), typicalGreen = Median(greens);
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const BlockChromaticity& a, const BlockChromaticity& c) { return a.brightness > c.brightness; });
    double redSum = 0, greenSum = 0, weights = 0;
    std::size_t taken = 0;
    for (const BlockChromaticity& c : blocks) {
        if (taken == kCandidates)
            break;
        if (std::fabs(c.red - typicalRed) + std::fabs(c.green - typicalGreen) >= kNeutralDistance)
            continue;
        redSum += c.red * c.brightness;
        greenSum += c.green * c.brightness;
        weights += c.brightness;
        ++taken;
    }
    if (taken == 0 || greenSum <= 0)
        return false;
    const double red = redSum / weights, green = greenSum / weights, blue = 1.0 - red - green;
    result[0] = red / green;
    result[1] = 1.0;
    result[2] = blue / green;
    if (map.get())
        std::fprintf(map.get(), "%g\t%g\t%g\n", result[0], result[1], result[2]);
    return true;
}
