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

void CSimulatedFilmScanner::FrameFindingLine(SLine& l) const {
    const bool frameID = !scanning && !scanModes.empty() && scanModes.back() == 2;
    if (frameID && holderCode) {
        // Away from the code strip: the drum's own lines when given, else the dark holder.
        if (l.drum < holderCodeFrom || l.drum >= holderCodeTo)
            l.frame = drumLine ? SLine::kNotFramed : SLine::kHolderAway;
        else
            l.frame = SLine::kHolderCode;
        return;
    }
    if (!scanning || apertures.empty())
        return;
    l.frame = SLine::kHolderGround;
    const double linesPerInch = WindowLinesPerInch();
    if (linesPerInch <= 0.0)
        return;
    const double cm = (WindowFirstLine() + l.line) * 2.54 / linesPerInch;
    for (const SAperture& aperture : apertures) {
        if (cm < aperture.offset || cm >= aperture.offset + aperture.height)
            continue;
        const double within = cm - aperture.offset;
        l.frame = SLine::kThrough;
        if (aperture.content == SAperture::kOpen) {
            l.transmission = 16383;
            return;
        }
        if (aperture.frameLine >= 0.0f) {
            const double band = 2.5 * 2.54 / linesPerInch;
            if (std::abs(within - aperture.frameLine * aperture.height) <= band) {
                l.frame = SLine::kFrameLineBand;
                return;
            }
        }
        l.transmission = filmBase;
        for (const auto& [from, to] : aperture.gaps)
            if (within >= from && within < to)
                return;
        if (aperture.content == SAperture::kTexturedFilm) {
            l.frame = SLine::kTexture;
            l.textureLine = static_cast<std::uint32_t>(cm * 100);
        }
        return;
    }
}

std::uint16_t CSimulatedFilmScanner::FrameFindingSample(const SLine& l, std::uint32_t sensorPixel, int colour) const {
    switch (l.frame) {
    case SLine::kHolderAway:
        return kDark;
    case SLine::kHolderCode: {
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
    default:
        break;
    }
    // A prescan line: the lead-in and the holder itself show the dark level.
    if (l.frame == SLine::kHolderGround || (sensorPixel < l.leadIn && windowFirstPixel == 0))
        return DarkLevel(sensorPixel, colour);
    // Light through the film, on the scale of a sample (16383 all the light).
    std::uint32_t transmission = l.transmission;
    if (l.frame == SLine::kFrameLineBand)
        transmission = sensorPixel % 2 != 0 ? 12000 : 2000;
    else if (l.frame == SLine::kTexture)
        transmission = FilmLevel(sensorPixel, l.textureLine) / 2;
    const std::uint32_t dark = DarkOf(sensorPixel, colour);
    const std::uint32_t white = WhiteOf(sensorPixel, colour);
    return static_cast<std::uint16_t>(dark + (white - dark) * std::min(transmission, 16383u) / 16383);
}
