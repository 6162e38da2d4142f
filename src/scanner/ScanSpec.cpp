#include "scanner/ScanSpec.h"

#include <algorithm>
#include <cmath>

namespace {

// newReference x value / reference in unsigned arithmetic, as a float rounded half away
// from zero.
std::uint32_t Rescale(std::uint32_t value, std::uint32_t newReference, std::uint32_t reference) {
    const float scaled = static_cast<float>(newReference * value / reference);
    return static_cast<std::uint32_t>(std::lround(scaled));
}

} // namespace

void CScanSpec::Scale(std::uint32_t newReference) {
    if (fReference == 0)
        return;
    fHeight = Rescale(fHeight, newReference, fReference);
    fWidth = Rescale(fWidth, newReference, fReference);
    fLeft = Rescale(fLeft, newReference, fReference);
    fTop = Rescale(fTop, newReference, fReference);
    fReference = newReference;
}

void CScanSpec::LimitSize(std::uint32_t max) {
    const std::uint32_t larger = std::max(fWidth, fHeight);
    if (max < larger)
        Scale(max * fReference / larger);
}

void CScanSpec::LimitArea(std::uint32_t max) {
    const std::uint64_t pixels = GetPixelCount();
    if (pixels != 0)
        Scale(static_cast<std::uint32_t>(static_cast<std::uint64_t>(fReference * max) / pixels));
}
