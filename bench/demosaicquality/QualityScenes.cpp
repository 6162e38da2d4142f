#include "QualityScenes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "testing/DemosaicScene.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Colour {
    double r, g, b; // linear, 0..1
};

std::uint16_t ToSample(double v) {
    return std::uint16_t(std::lround(std::clamp(600.0 + 62000.0 * v, 0.0, 65535.0)));
}

// Pairs of strongly different colours for the edges.
constexpr std::array<std::array<Colour, 2>, 6> kEdgePairs{{
    {{{0.85, 0.08, 0.06}, {0.06, 0.75, 0.80}}},
    {{{0.10, 0.80, 0.12}, {0.80, 0.10, 0.75}}},
    {{{0.08, 0.12, 0.85}, {0.85, 0.80, 0.10}}},
    {{{0.90, 0.90, 0.90}, {0.05, 0.05, 0.05}}},
    {{{0.70, 0.35, 0.05}, {0.20, 0.35, 0.70}}},
    {{{0.60, 0.60, 0.10}, {0.10, 0.10, 0.60}}},
}};

// Stripes of two to seven pixels, four directions, in tiles of 256 pixels.
Colour ColourEdges(int x, int y, int, int) {
    const int t = x / 256 + 31 * (y / 256);
    const auto& pair = kEdgePairs[std::size_t(t % 6)];
    const int stripe = 2 + (t / 6) % 6;
    const int direction = (t / 3) % 4;
    const int u = direction == 0 ? x : direction == 1 ? y : direction == 2 ? x + y : x - y + 100000;
    return pair[std::size_t((u / stripe) & 1)];
}

// Rings whose frequency rises to the sampling limit at the corners; grey on the left half,
// orange against blue on the right.
Colour ZonePlate(int x, int y, int width, int height) {
    const double dx = x - width / 2.0, dy = y - height / 2.0;
    const double corner2 = (width * width + height * height) / 4.0;
    const double k = kPi * 0.5 / std::sqrt(corner2); // half a cycle a pixel at the corner
    const double s = 0.5 + 0.5 * std::cos(k * (dx * dx + dy * dy));
    if (x < width / 2)
        return {0.1 + 0.8 * s, 0.1 + 0.8 * s, 0.1 + 0.8 * s};
    return {0.15 + 0.7 * s, 0.1 + 0.4 * s, 0.75 - 0.6 * s};
}

// Twenty-four patches of common surface colours on black, 6 x 4.
constexpr std::array<Colour, 24> kChart{{
    {0.17, 0.09, 0.06}, {0.54, 0.30, 0.22}, {0.12, 0.19, 0.34}, {0.10, 0.15, 0.06}, {0.24, 0.22, 0.44},
    {0.13, 0.51, 0.41}, {0.68, 0.20, 0.03}, {0.07, 0.10, 0.39}, {0.54, 0.09, 0.12}, {0.10, 0.04, 0.14},
    {0.33, 0.50, 0.05}, {0.75, 0.36, 0.02}, {0.02, 0.05, 0.29}, {0.05, 0.29, 0.07}, {0.44, 0.03, 0.04},
    {0.79, 0.58, 0.01}, {0.50, 0.08, 0.29}, {0.00, 0.23, 0.37}, {0.88, 0.88, 0.85}, {0.59, 0.59, 0.59},
    {0.36, 0.36, 0.36}, {0.19, 0.19, 0.19}, {0.09, 0.09, 0.09}, {0.03, 0.03, 0.03},
}};

Colour ColourChart(int x, int y, int width, int height) {
    const int cw = width / 6, ch = height / 4;
    const int col = std::min(5, x / cw), row = std::min(3, y / ch);
    const int gap = std::max(8, cw / 16);
    if (x - col * cw < gap || y - row * ch < gap)
        return {0.01, 0.01, 0.01};
    return kChart[std::size_t(row * 6 + col)];
}

// A 3 x 5 font of the digits and a few letters, one row of three bits each.
constexpr std::array<std::array<std::uint8_t, 5>, 16> kGlyphs{{
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
    {7, 4, 4, 4, 7}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7}, {7, 4, 6, 4, 4},
}};

constexpr std::array<std::array<Colour, 2>, 4> kTextColours{{
    {{{0.02, 0.02, 0.02}, {0.85, 0.85, 0.80}}},
    {{{0.80, 0.05, 0.05}, {0.90, 0.90, 0.90}}},
    {{{0.90, 0.85, 0.10}, {0.05, 0.08, 0.40}}},
    {{{0.05, 0.50, 0.10}, {0.75, 0.60, 0.75}}},
}};

// Lines of text of one to six pixels a dot, in four ink and paper colours.
Colour Text(int x, int y, int, int) {
    constexpr std::array<int, 6> kScales{1, 2, 3, 4, 5, 6};
    // Bands of lines: each band of 8 lines at one scale, the bands repeated down the page.
    int top = 0, band = 0;
    for (;;) {
        const int scale = kScales[std::size_t(band % 6)];
        const int bandHeight = 8 * 7 * scale;
        if (y < top + bandHeight) {
            const int line = (y - top) / (7 * scale), inLine = (y - top) % (7 * scale) / scale;
            const auto& colours = kTextColours[std::size_t((band + line) % 4)];
            const int cell = x / (4 * scale), inCell = x % (4 * scale) / scale;
            if (inLine >= 5 || inCell >= 3)
                return colours[1];
            const auto& glyph = kGlyphs[std::size_t((cell * 7 + line * 3 + band) % 16)];
            return colours[(glyph[std::size_t(inLine)] >> (2 - inCell)) & 1 ? 0 : 1];
        }
        top += bandHeight;
        ++band;
    }
}

// Slow ramps of every channel, no edges.
Colour Gradients(int x, int y, int width, int height) {
    const double u = double(x) / width, v = double(y) / height;
    return {0.05 + 0.85 * u, 0.05 + 0.85 * v, 0.45 + 0.4 * std::sin(2 * kPi * (u + 0.5 * v))};
}

// The mixed scene of the demosaic tests: ramps, sectors at many angles and one-pixel lines.
Colour Mixed(int x, int y, int width, int height) {
    std::uint16_t rgb[3];
    testing_scene::SceneColour(x, y, width, height, rgb);
    return {rgb[0] / 65535.0, rgb[1] / 65535.0, rgb[2] / 65535.0};
}

// Photon and read noise: sigma^2 = gain x signal + read^2.
void AddNoise(std::vector<std::uint16_t>& mosaic, double gain, double read) {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto uniform = [&state] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return (double(state >> 11) + 0.5) / 9007199254740992.0;
    };
    for (std::uint16_t& s : mosaic) {
        const double normal = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * kPi * uniform());
        const double sigma = std::sqrt(gain * s + read * read);
        s = std::uint16_t(std::lround(std::clamp(s + sigma * normal, 0.0, 65535.0)));
    }
}

} // namespace

const std::vector<std::string>& QualitySceneNames() {
    static const std::vector<std::string> names{"colour edges", "zone plate",  "colour chart", "text",
                                                "gradients",    "noise low",   "noise high"};
    return names;
}

QualityScene MakeQualityScene(const std::string& name, int width, int height) {
    using Generator = Colour (*)(int, int, int, int);
    const Generator generator = name == "colour edges"   ? ColourEdges
                                : name == "zone plate"   ? ZonePlate
                                : name == "colour chart" ? ColourChart
                                : name == "text"         ? Text
                                : name == "gradients"    ? Gradients
                                                         : Mixed;
    QualityScene scene;
    scene.name = name;
    scene.width = width;
    scene.height = height;
    scene.truth.resize(std::size_t(width) * height * 3);
    scene.mosaic.resize(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Colour c = generator(x, y, width, height);
            std::uint16_t* p = &scene.truth[(std::size_t(y) * width + x) * 3];
            p[0] = ToSample(c.r), p[1] = ToSample(c.g), p[2] = ToSample(c.b);
            const int channel = (y & 1) + (x & 1); // R at even rows and columns, B at odd
            scene.mosaic[std::size_t(y) * width + x] = p[channel];
        }
    if (name == "noise low" || name == "noise high") {
        scene.readNoise = name == "noise low" ? 40 : 160;
        AddNoise(scene.mosaic, name == "noise low" ? 2.0 : 16.0, scene.readNoise);
    }
    return scene;
}
