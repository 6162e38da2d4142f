#include "ui/service/ScanToFileSizes.h"

#include <algorithm>
#include <cmath>

#include "settings/ScanRuvoPreferences.h"

namespace {

constexpr double kBytesPerPixel = 6.0; // 16-bit RGB
constexpr double kMiB = 1048576.0;
constexpr int kModelKindNoRecognition = 11;
constexpr int kModelKindRollFilm = 13;

double SizeOfPixels(double width, double aspect) {
    return RoundHalfAway(width * width * aspect * kBytesPerPixel / kMiB);
}

} // namespace

double RoundHalfAway(double value) {
    return std::round(value);
}

SForcedRecognition ComputeForcedRecognition(int modelClass, int modelKind, int feederType, bool stickToCurrent) {
    if (modelClass != 2)
        return {true, false};
    if (feederType == 1 && !stickToCurrent)
        return {true, true};
    if (modelKind == kModelKindNoRecognition || modelKind == kModelKindRollFilm || feederType == 2)
        return {true, false};
    return {};
}

SScanToFileSizes RecalculateScanToFileSizes(const SScanToFileInput& in, CScanRuvoPreferences& prefs,
                                            EScanToFileField field) {
    SScanToFileSizes out;
    const double n = in.m_pixelsAcross;
    const int c = in.m_cropClass;
    const bool recognition = in.m_recognition;
    double r = prefs.GetPPIResize() / 100.0;
    double size = prefs.GetMaxSize();
    double aspect = recognition ? in.m_largestAspect
                                : (in.m_frameWidth > 0.0 ? in.m_frameLength / in.m_frameWidth : 1.0);
    double h = 1.0;
    if (c == 1) {
        // The preview crop with the bleed on every side, at most the frame wide. A crop
        // taller than the frame keeps its own aspect; the frame length plays no part.
        const double bleed = prefs.GetBleed() / 100.0;
        const double x = std::min(in.m_cropWidth + 2.0 * bleed, in.m_frameWidth);
        const double y = in.m_cropHeight + 2.0 * bleed;
        if (x > 0.0 && y > 0.0 && in.m_frameWidth > 0.0) {
            aspect = y / x;
            h = x / in.m_frameWidth;
        }
    } else if (!recognition && c == 0 && in.m_limitedWidth > 0.0 && in.m_limitedWidth < in.m_frameWidth) {
        h = in.m_limitedWidth / in.m_frameWidth;
        aspect /= h;
    }
    out.m_minWidth = n / 10.0;
    out.m_maxWidth = 2.0 * n * h;
    out.m_maxHeight = 2.0 * n * h * aspect;
    out.m_minHeight = recognition ? n / 20.0 : n * h * aspect / 10.0;
    const double p = n * h;

    if (prefs.GetUseFormat()) {
        double width = prefs.GetFormatWidth();
        double height = prefs.GetFormatHeight();
        if (c == 1) {
            if (field == EScanToFileField::eWidth) {
                height = width * aspect;
            } else if (field == EScanToFileField::eHeight) {
                width = aspect > 0.0 ? height / aspect : width;
            } else if (width > 0.0) {
                const double ratio = height / (width * aspect);
                if (ratio < 0.9999 || ratio > 1.0001)
                    height = width * aspect;
            }
        }
        width = std::clamp(width, out.m_minWidth, std::max(out.m_minWidth, out.m_maxWidth));
        height = std::clamp(height, out.m_minHeight, std::max(out.m_minHeight, out.m_maxHeight));
        prefs.SetFormatWidth(static_cast<std::int32_t>(width));
        prefs.SetFormatHeight(static_cast<std::int32_t>(height));
        if (recognition && c != 1) {
            r = n > 0.0 ? width / n : 1.0;
            if (c == 0)
                r *= 1.2;
            r = std::clamp(r, 0.1, 1.0);
        } else if (in.m_formatScanScale > 0.0 && n > 0.0 && in.m_frameWidth > 0.0) {
            r = in.m_formatScanScale / (n * 2.54 / in.m_frameWidth);
        }
        size = RoundHalfAway((r * p) * (r * p) * aspect * kBytesPerPixel / kMiB);
        out.m_width = width;
        out.m_height = height;
    } else {
        if (field != EScanToFileField::eNone) {
            const double v = RoundHalfAway(in.m_typedValue);
            if (recognition && field != EScanToFileField::ePercent) {
                const double clamped = std::clamp(v, 1.0, 9999.0);
                out.m_sizeClamped = clamped != v;
                prefs.SetMaxSize(static_cast<std::int32_t>(clamped));
                size = clamped;
            } else {
                double percent = v;
                if (!recognition && field == EScanToFileField::eMaxSize) {
                    const double full = p * p * aspect * kBytesPerPixel;
                    percent = full > 0.0 ? RoundHalfAway(100.0 * std::sqrt(v * kMiB / full)) : 100.0;
                    const double clampedSize = std::clamp(v, 1.0, 9999.0);
                    out.m_sizeClamped = clampedSize != v;
                    prefs.SetMaxSize(static_cast<std::int32_t>(clampedSize));
                    size = clampedSize;
                }
                const double clamped = std::clamp(percent, 1.0, 100.0);
                out.m_percentClamped = clamped != percent;
                prefs.SetPPIResize(static_cast<std::int16_t>(clamped));
                r = clamped / 100.0;
            }
        }
        const double w = p * r;
        if (!recognition && field != EScanToFileField::eMaxSize)
            size = SizeOfPixels(w, aspect);
        out.m_width = w;
        out.m_height = w * aspect;
    }
    out.m_aspect = aspect;
    out.m_widthFraction = h;
    out.m_fraction = r;
    out.m_sizeMiB = size;
    return out;
}

double EffectiveScanToFileResolution(double maxResolution, double frameWidth, double frameLength, int percent,
                                     std::int32_t maxSizeMiB, bool recognition) {
    double resolution = maxResolution * percent / 100.0;
    if (!recognition || maxSizeMiB <= 0)
        return resolution;
    const double widthPixels = RoundHalfAway(frameWidth * resolution / 2.54);
    const double lengthPixels = RoundHalfAway(frameLength * resolution / 2.54);
    const double bytes = std::trunc(kBytesPerPixel * widthPixels * lengthPixels);
    const double mib = std::trunc(bytes / kMiB);
    if (mib > maxSizeMiB)
        resolution /= std::sqrt(mib / maxSizeMiB);
    return resolution;
}

int FilmTypeOptionOfItem(int item) {
    switch (item) {
    case 0:
        return 0;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return 1;
    }
}

int FilmTypeItemOfOption(int option) {
    switch (option) {
    case 0:
        return 0;
    case 2:
        return 3;
    case 3:
        return 4;
    default:
        return 2;
    }
}

int SetupKindOfFilmTypeOption(int option) {
    return option == 2 ? 1 : (option == 3 ? 2 : 0);
}

int FeederSlotCount(int feederType, bool hasScanner) {
    return hasScanner && feederType == 2 ? 50 : 10;
}

SSlotRange ComputeSlotRange(int storedFirst, int storedLast, int slotCount) {
    SSlotRange range;
    range.m_first = std::clamp(storedFirst, 1, std::max(slotCount, 1));
    range.m_last = storedLast >= 1 && storedLast <= slotCount ? std::max(storedLast, range.m_first) : slotCount;
    return range;
}

double ShownHundredths(double pixels, int unit, int outputPPI) {
    if (unit == 2 || outputPPI <= 0)
        return RoundHalfAway(pixels);
    const double g = outputPPI * (unit == 1 ? 2.54 : 1.0);
    return RoundHalfAway(pixels * 254.0 / g);
}

std::int32_t PixelsOfShownValue(double shown, int unit, int outputPPI) {
    const double v = RoundHalfAway(shown);
    if (unit == 2)
        return static_cast<std::int32_t>(v);
    return static_cast<std::int32_t>(RoundHalfAway((unit == 1 ? 2.54 : 1.0) * v * outputPPI / 254.0));
}

const char* ScanToFileUnitLabel(int unit) {
    return unit == 0 ? "cm" : (unit == 1 ? "\"" : "pix.");
}
