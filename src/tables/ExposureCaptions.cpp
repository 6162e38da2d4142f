#include "tables/ExposureCaptions.h"

#include <array>
#include <cmath>

#include "tables/ExposureMenus.h"

namespace {

template <std::size_t N>
std::vector<std::string> Captions(const std::array<ExposureMenuRow, N>& menu) {
    std::vector<std::string> captions;
    for (const ExposureMenuRow& row : menu)
        if (!row.label.empty())
            captions.emplace_back(row.label);
    return captions;
}

} // namespace

const std::vector<std::string>& BuiltInShutterCaptions() {
    static const std::vector<std::string> captions = Captions(kShutterMenu);
    return captions;
}

// The body's own table: the half-stop times, which the body shutter dials step through.
const std::vector<std::string>& BodyShutterCaptions() {
    static const std::vector<std::string> captions = Captions(kShutterMenuHalfStops);
    return captions;
}

const std::vector<std::string>& ApertureCaptions() {
    static const std::vector<std::string> captions = Captions(kFStopMenu);
    return captions;
}

// The codes are the camera backs' aperture codes (20 x log2 f), so a description's aperture
// code means the same f-number wherever it is read.
const std::vector<std::uint16_t>& ApertureCaptionCodes() {
    static const std::vector<std::uint16_t> codes = [] {
        std::vector<std::uint16_t> out;
        for (const ExposureMenuRow& row : kFStopMenu)
            if (!row.label.empty())
                out.push_back(static_cast<std::uint16_t>(
                    std::lround(20.0 * std::log2(ExposureFractionNumber(row.value)))));
        return out;
    }();
    return codes;
}

int FindCaption(const std::vector<std::string>& captions, std::string_view caption) {
    for (std::size_t i = 0; i < captions.size(); ++i)
        if (captions[i] == caption)
            return static_cast<int>(i);
    return -1;
}
