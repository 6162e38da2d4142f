#include "ui/tools/HistogramLevels.h"

#include <algorithm>
#include <set>

#include "settings/ImageCorrection.h"

int GammaToMarkerPosition(double gamma) {
    if (gamma < 2.0)
        return static_cast<int>((2.0 - gamma) * 127.0 + 128.0);
    return static_cast<int>((4.0 - gamma) * 64.0);
}

double MarkerPositionToGamma(int position) {
    if (position >= 128)
        return 2.0 + (128.0 - position) / 128.0;
    return 2.0 + (127.0 - position) * 2.0 / 127.0;
}

int HistogramFullScale(const std::uint8_t counts[256], int plotHeight) {
    std::set<int> values(counts + 1, counts + 255);
    int sixth = *values.begin();
    int rank = 0;
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (++rank == 6) {
            sixth = *it;
            break;
        }
    int small = 0;
    const auto upTo30 = values.upper_bound(30);
    if (upTo30 != values.begin())
        small = *std::prev(upTo30);
    return std::max(plotHeight, std::max(sixth, small));
}

int HistogramBarTop(int count, int fullScale, int top, int height) {
    const int clipped = std::min(count, fullScale);
    if (clipped <= 0)
        return -1;
    int y = clipped == fullScale
                ? top
                : top + height - static_cast<int>(static_cast<double>(clipped) * height / fullScale + 0.5);
    if (y == 0)
        y = 1;
    return y;
}

SMarkerLimits MarkerLimits(int marker, int shadow, int highlight, int shadowDot, int highlightDot) {
    SMarkerLimits limits{0.0f, 255.0f};
    switch (marker) {
    case eMarkerShadow:
        limits.m_max = static_cast<float>(highlight - kLevelGap);
        break;
    case eMarkerHighlight:
        limits.m_min = static_cast<float>(shadow + kLevelGap);
        break;
    case eMarkerShadowDot:
        limits.m_max = static_cast<float>(std::min(highlightDot - kDotGap, kShadowDotMax));
        break;
    case eMarkerHighlightDot:
        limits.m_min = static_cast<float>(std::max(shadowDot + kDotGap, kHighlightDotMin));
        break;
    default:
        break;
    }
    limits.m_min = std::clamp(limits.m_min, 0.0f, 255.0f);
    limits.m_max = std::clamp(limits.m_max, 0.0f, 255.0f);
    if (limits.m_min > limits.m_max) {
        // Crossed stored levels: the moved marker keeps inside the range it may reach.
        if (marker == eMarkerShadow || marker == eMarkerShadowDot)
            limits.m_min = limits.m_max;
        else
            limits.m_max = limits.m_min;
    }
    return limits;
}

void BuildLevelsFeedbackTable(int s0, int h0, int s1, int h1, std::uint8_t table[256]) {
    table[0] = 0;
    table[255] = 255;
    for (int j = 1; j < 255; ++j) {
        const int g = s0 + (h0 - s0) * j / 255;
        if (g <= s1)
            table[j] = 0;
        else if (g >= h1)
            table[j] = 255;
        else
            table[j] = static_cast<std::uint8_t>((g - s1) * 255 / (h1 - s1));
    }
}

void BuildCutOffTable(int marker, int value, std::uint8_t table[256]) {
    for (int i = 0; i < 256; ++i) {
        if (marker == eMarkerShadow)
            table[i] = static_cast<std::uint8_t>(i >= value ? 255 : i);
        else
            table[i] = static_cast<std::uint8_t>(i <= value ? 0 : i);
    }
}

void BuildDifferenceTable(const std::uint8_t* now, const std::uint8_t* before, std::uint8_t table[256]) {
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(std::clamp(now[i] + i - before[i], 0, 255));
}

void SaveChannelLevels(const CImageCorrection& record, SSavedChannelLevels& saved) {
    for (int k = 0; k < 3; ++k) {
        saved.m_shadows[k] = static_cast<std::uint8_t>(StoredToLevel(record.m_shadow[k + 1]));
        saved.m_highlights[k] = static_cast<std::uint8_t>(StoredToLevel(record.m_highlight[k + 1]));
    }
}

void SyncMasterLevels(CImageCorrection& record, SSavedChannelLevels& saved, bool masterChanged) {
    int cmin = 255, hmax = 0;
    for (int k = 1; k <= 3; ++k) {
        cmin = std::min(cmin, StoredToLevel(record.m_shadow[k]));
        hmax = std::max(hmax, StoredToLevel(record.m_highlight[k]));
    }
    const int S = StoredToLevel(record.m_shadow[0]);
    const int H = StoredToLevel(record.m_highlight[0]);
    if (cmin == S && hmax == H) {
        if (!masterChanged)
            SaveChannelLevels(record, saved);
        return;
    }
    if (!masterChanged) {
        if (cmin != S)
            record.m_shadow[0] = LevelToStored(cmin);
        if (hmax != H)
            record.m_highlight[0] = LevelToStored(hmax);
        SaveChannelLevels(record, saved);
        return;
    }
    const int dmin = *std::min_element(saved.m_shadows, saved.m_shadows + 3);
    const int emax = *std::max_element(saved.m_highlights, saved.m_highlights + 3);
    int newMinShadow = 255, newMaxHighlight = 0;
    for (int k = 0; k < 3; ++k) {
        int shadow = StoredToLevel(record.m_shadow[k + 1]);
        int highlight = StoredToLevel(record.m_highlight[k + 1]);
        if (cmin != S) {
            const int d = dmin > 254 ? 1 : 255 - dmin;
            shadow = std::min(255 - (255 - saved.m_shadows[k]) * (255 - S) / d, highlight - kLevelGap);
            shadow = std::clamp(shadow, 0, 255);
        }
        if (hmax != H) {
            highlight = std::max(H * saved.m_highlights[k] / std::max(emax, 1), shadow + kLevelGap);
            highlight = std::clamp(highlight, 0, 255);
        }
        record.m_shadow[k + 1] = LevelToStored(shadow);
        record.m_highlight[k + 1] = LevelToStored(highlight);
        newMinShadow = std::min(newMinShadow, shadow);
        newMaxHighlight = std::max(newMaxHighlight, highlight);
    }
    if (newMinShadow < S)
        record.m_shadow[0] = LevelToStored(newMinShadow);
    if (newMaxHighlight > H)
        record.m_highlight[0] = LevelToStored(newMaxHighlight);
}

void KeepLevelsCast(CImageCorrection& record, bool shadowCast) {
    std::uint16_t* levels = shadowCast ? record.m_shadow : record.m_highlight;
    int chosen = StoredToLevel(levels[1]);
    for (int k = 2; k <= 3; ++k)
        chosen = shadowCast ? std::min(chosen, StoredToLevel(levels[k])) : std::max(chosen, StoredToLevel(levels[k]));
    for (int k = 1; k <= 3; ++k)
        levels[k] = LevelToStored(chosen);
}

SLevelGap EnforceLevelGap(bool highlightField, int value, int partner, int partnerMin, int partnerMax) {
    SLevelGap gap{value, partnerMin, partnerMax};
    if (highlightField) {
        const int low = std::min(partner + kLevelGap, 255);
        gap.m_value = std::clamp(value, low, 255);
        gap.m_partnerMax = gap.m_value - kLevelGap;
    } else {
        const int high = std::max(partner - kLevelGap, 0);
        gap.m_value = std::clamp(value, 0, high);
        gap.m_partnerMin = gap.m_value + kLevelGap;
    }
    return gap;
}
