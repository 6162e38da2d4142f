// The simulated scanner's holders: holder-code lines in the frame-ID mode and prescan lines
// over the apertures of a holder or along a film strip.
#include <cmath>

#include "testing/SimulatedFilmScanner.h"

namespace {

std::uint32_t WindowWord(const std::vector<std::uint8_t>& window, std::size_t at, bool little) {
    if (at + 3 >= window.size())
        return 0;
    std::uint32_t value = 0;
    for (std::size_t b = 0; b < 4; ++b) {
        const std::uint32_t byte = window[at + b];
        value |= little ? byte << (8 * b) : byte << (8 * (3 - b));
    }
    return value;
}

constexpr std::uint16_t kBright = 14000;
constexpr std::uint16_t kDark = 1000;

} // namespace

double CSimulatedFilmScanner::WindowLinesPerInch() const {
    return WindowWord(window, 10, generation == 2) / 10000.0;
}

std::uint32_t CSimulatedFilmScanner::WindowFirstLine() const {
    return WindowWord(window, 18, generation == 2);
}

std::optional<std::uint16_t>
CSimulatedFilmScanner::FrameFindingSample(std::uint32_t line, std::uint32_t sensorPixel, int colour) const {
    const bool frameID = !scanning && !scanModes.empty() && scanModes.back() == 2;
    if (frameID && holderCode) {
        const auto drum = motorPositions.find(1);
        const std::int32_t position = drum != motorPositions.end() ? drum->second : 0;
        // Away from the code strip: the drum's own lines when given, else the dark holder.
        if (position < holderCodeFrom || position >= holderCodeTo)
            return drumLine ? std::nullopt : std::optional<std::uint16_t>(kDark);
        const double cell = std::max(holderCodeCell, 1u);
        const double first = 7992 / 2.0 - 16 * cell; // centre of the start cell
        const double x = static_cast<double>(sensorPixel) * std::max(lineStep, 1u);
        const double k = std::floor((x - first + cell / 2) / cell);
        if (k < 0 || k > 32)
            return kDark;
        const int index = static_cast<int>(k);
        if (index == 0 || index == 32)
            return kBright;
        if (index % 2 != 0)
            return kDark;
        const int bit = 15 - index / 2;
        return ((*holderCode >> bit) & 1) != 0 ? kBright : kDark;
    }
    if (!scanning || apertures.empty())
        return std::nullopt;
    if (sensorPixel < LeadIn() && windowFirstPixel == 0)
        return DarkLevel(sensorPixel, colour);
    const double linesPerInch = WindowLinesPerInch();
    if (linesPerInch <= 0.0)
        return DarkLevel(sensorPixel, colour);
    const double cm = (WindowFirstLine() + line) * 2.54 / linesPerInch;
    // Light through the film, on the scale of a sample (16383 all the light).
    const auto through = [&](std::uint32_t transmission) {
        const std::uint32_t dark =
            darkLevel ? darkLevel(sensorPixel, colour) : DarkLevel(sensorPixel, colour);
        const std::uint32_t white =
            whiteLevel ? whiteLevel(sensorPixel, colour) : WhiteLevel(sensorPixel, colour);
        return static_cast<std::uint16_t>(dark + (white - dark) * std::min(transmission, 16383u) / 16383);
    };
    for (const SAperture& aperture : apertures) {
        if (cm < aperture.offset || cm >= aperture.offset + aperture.height)
            continue;
        const double within = cm - aperture.offset;
        if (aperture.content == SAperture::kOpen)
            return through(16383);
        if (aperture.frameLine >= 0.0f) {
            const double band = 2.5 * 2.54 / linesPerInch;
            if (std::abs(within - aperture.frameLine * aperture.height) <= band)
                return through(sensorPixel % 2 != 0 ? 12000 : 2000);
        }
        for (const auto& [from, to] : aperture.gaps)
            if (within >= from && within < to)
                return through(filmBase);
        if (aperture.content == SAperture::kTexturedFilm)
            return through(FilmLevel(sensorPixel, static_cast<std::uint32_t>(cm * 100)) / 2);
        return through(filmBase);
    }
    return DarkLevel(sensorPixel, colour); // the holder itself
}
