#include "film/HolderCode.h"

#include <algorithm>

namespace {

constexpr float kBlankWindowCm = 1.64f;
constexpr float kReferenceSpanCm = 3.64f;
constexpr float kReferenceWindowCm = 1.0f;
constexpr int kMarkRun = 3;
constexpr int kCodeCells = 32; // pitches between the two reference marks

std::int64_t PixelCount(std::span<const std::uint16_t> samples) {
    return static_cast<std::int64_t>(samples.size() / 3);
}

std::uint16_t Green(std::span<const std::uint16_t> samples, std::int64_t pixel) {
    return samples[static_cast<std::size_t>(pixel) * 3 + 1];
}

// Truncated; kept within a range that no line reaches, so that odd densities stay harmless.
std::int64_t ToPixel(float cm, float pixelsPerInch) {
    const double pixels = static_cast<double>(cm) * pixelsPerInch / 2.54;
    if (!(pixels > -1e12))
        return -1000000000000;
    return static_cast<std::int64_t>(std::min(pixels, 1e12));
}

// Walks from `from` towards `to` (inclusive, either direction) within the line and
// answers the pixel at which `count` consecutive samples met the test, or -1.
template <typename Test>
std::int64_t FindRun(std::span<const std::uint16_t> samples, std::int64_t from, std::int64_t to, int count,
                     Test test) {
    const std::int64_t last = PixelCount(samples) - 1;
    const std::int64_t step = to >= from ? 1 : -1;
    // Only the part of the window that lies on the line is walked.
    from = std::clamp<std::int64_t>(from, 0, std::max<std::int64_t>(last, 0));
    to = std::clamp<std::int64_t>(to, 0, std::max<std::int64_t>(last, 0));
    if (last < 0 || (to - from) * step < 0)
        return -1;
    int run = 0;
    for (std::int64_t p = from;; p += step) {
        run = test(Green(samples, p)) ? run + 1 : 0;
        if (run >= count)
            return p;
        if (p == to)
            return -1;
    }
}

// The centre between the first bright run and the dark run after it, walking from `from`
// to `to`; the run positions are taken 3 pixels back along the walk. False when the
// window (clipped to the line) ends first.
bool FindReference(std::span<const std::uint16_t> samples, std::int64_t from, std::int64_t to, std::uint16_t bright,
                   std::uint16_t dark, std::int64_t& centre) {
    const std::int64_t step = to >= from ? 1 : -1;
    const std::int64_t last = PixelCount(samples) - 1;
    if (last < 0)
        return false;
    from = std::clamp<std::int64_t>(from, 0, last);
    to = std::clamp<std::int64_t>(to, 0, last);
    if ((to - from) * step < 0)
        return false;
    const std::int64_t brightEnd = FindRun(samples, from, to, kMarkRun, [&](std::uint16_t v) { return v > bright; });
    if (brightEnd < 0 || brightEnd == to)
        return false;
    const std::int64_t darkEnd =
        FindRun(samples, brightEnd + step, to, kMarkRun, [&](std::uint16_t v) { return v < dark; });
    if (darkEnd < 0)
        return false;
    const std::int64_t start = brightEnd - kMarkRun * step;
    const std::int64_t end = darkEnd - kMarkRun * step;
    centre = (start + end) / 2;
    return true;
}

} // namespace

bool IsCodeCellSet(std::span<const std::uint16_t> samples, std::int32_t width, std::int32_t cellStart, bool dark,
                   std::uint16_t threshold) {
    const std::int32_t needed = width / 7;
    if (needed <= 0)
        return true;
    const std::int64_t last = PixelCount(samples) - 1;
    std::int32_t run = 0;
    for (std::int32_t i = 1; i < width; ++i) {
        const std::int64_t p = static_cast<std::int64_t>(cellStart) + i;
        if (p < 0)
            continue;
        if (p > last)
            break;
        const std::uint16_t v = Green(samples, p);
        run = (dark ? v < threshold : v > threshold) ? run + 1 : 0;
        if (run >= needed)
            return true;
    }
    return false;
}

std::uint16_t ReadHolderCode(std::uint16_t whiteLevel, bool& blank, bool& found,
                             std::span<const std::uint16_t> samples, float pixelsPerInch, float lineLengthCm) {
    const auto bright = static_cast<std::uint16_t>(whiteLevel != 0 ? static_cast<std::uint32_t>(whiteLevel * 0.75) : 8000);
    const auto dark = static_cast<std::uint16_t>(bright / 2);
    found = false;
    blank = true;

    const float length = lineLengthCm;
    const std::int64_t blankFrom = ToPixel(std::max((length - kBlankWindowCm) / 2, 0.0f), pixelsPerInch);
    const std::int64_t blankTo = ToPixel(std::min((length + kBlankWindowCm) / 2, length), pixelsPerInch);
    if (blankTo < blankFrom ||
        FindRun(samples, blankFrom, blankTo, kMarkRun, [&](std::uint16_t v) { return v < bright; }) < 0)
        return 0;
    blank = false;

    const std::int64_t window = ToPixel(kReferenceWindowCm, pixelsPerInch);
    const std::int64_t leftFrom = ToPixel(std::max((length - kReferenceSpanCm) / 2, 0.0f), pixelsPerInch);
    std::int64_t left = 0;
    if (window <= 0 || !FindReference(samples, leftFrom, leftFrom + window - 1, bright, dark, left))
        return 0;
    const std::int64_t rightTo = ToPixel(std::min((length + kReferenceSpanCm) / 2, length), pixelsPerInch) - 1;
    std::int64_t right = 0;
    if (!FindReference(samples, rightTo, rightTo - window + 1, bright, dark, right))
        return 0;

    const double pitch = static_cast<double>(right - left) / kCodeCells;
    const auto cellWidth = static_cast<std::int32_t>(pitch);
    const auto f = static_cast<double>(left);
    const auto start = static_cast<std::int32_t>(pitch / 2 < f ? f - pitch / 2 : 0.0);
    const auto at = [](double position) { return static_cast<std::int32_t>(position); };

    if (!IsCodeCellSet(samples, cellWidth, start, false, bright) ||
        !IsCodeCellSet(samples, cellWidth, at(f + kCodeCells * pitch), false, bright))
        return 0;
    for (int cell = 1; cell < kCodeCells; cell += 2)
        if (!IsCodeCellSet(samples, cellWidth, at(f + cell * pitch), true, dark))
            return 0;

    std::uint16_t code = 0;
    for (int bit = 0; bit < 15; ++bit)
        if (IsCodeCellSet(samples, cellWidth, at(start + (30 - 2 * bit) * pitch), false, bright))
            code |= static_cast<std::uint16_t>(1u << bit);
    found = true;
    return code;
}
