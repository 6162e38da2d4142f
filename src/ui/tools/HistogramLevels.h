// The arithmetic of the levels tool: the master midtone's marker position and gamma, the
// histogram's full scale and bar tops, the live feedback tables of a level drag and of the
// clipped-pixel display, the limits of the markers, and the reconciliation of the master
// levels with the channel levels of a correction record.
#pragma once

#include <cstdint>

class CImageCorrection;

// Markers of a histogram view.
enum EHistogramMarker : int {
    eMarkerNone = -1,
    eMarkerShadow = 0,
    eMarkerMidtone = 1,
    eMarkerHighlight = 2,
    eMarkerShadowDot = 3,
    eMarkerHighlightDot = 4
};

inline constexpr int kLevelGap = 10;
inline constexpr int kDotGap = 25;
inline constexpr int kShadowDotMax = 60;
inline constexpr int kHighlightDotMin = 180;

// Levels are stored shifted left by 6 (255 as 16320).
inline int StoredToLevel(std::uint16_t value) {
    return (value >> 6) & 255;
}
inline std::uint16_t LevelToStored(int level) {
    return static_cast<std::uint16_t>((level & 255) << 6);
}

// The master midtone marker (0..255) of a gamma of the record (2.0 the centre, 128).
int GammaToMarkerPosition(double gamma);
double MarkerPositionToGamma(int position);

// The value that reaches the top of a plot `plotHeight` high: the larger of the plot height
// and the reference count of bins 1..254 (the sixth largest distinct count, or the largest
// one of 30 or less when that is larger).
int HistogramFullScale(const std::uint8_t counts[256], int plotHeight);
// The top of a bar of `count` in a plot from `top`, `height` high, at full scale `fullScale`;
// -1 when nothing is drawn.
int HistogramBarTop(int count, int fullScale, int top, int height);

// Limits of a marker while it is dragged or stepped; they never invert, whatever the stored
// levels: a minimum above the maximum is lowered to it.
struct SMarkerLimits {
    float m_min;
    float m_max;
};
SMarkerLimits MarkerLimits(int marker, int shadow, int highlight, int shadowDot, int highlightDot);

// The feedback of a moved shadow or highlight: the levels from (s0, h0) to (s1, h1).
void BuildLevelsFeedbackTable(int s0, int h0, int s1, int h1, std::uint8_t table[256]);
// The clipped-pixel display: shadow marker: 255 from `value` up, else the input; highlight
// marker: 0 up to `value`, else the input.
void BuildCutOffTable(int marker, int value, std::uint8_t table[256]);
// A curve's change as a table over the identity: clamp(now + i - before, 0, 255).
void BuildDifferenceTable(const std::uint8_t* now, const std::uint8_t* before, std::uint8_t table[256]);

// Levels of the red, green and blue channels at the last reconciliation.
struct SSavedChannelLevels {
    std::uint8_t m_shadows[3] = {0, 0, 0};
    std::uint8_t m_highlights[3] = {255, 255, 255};
};
void SaveChannelLevels(const CImageCorrection& record, SSavedChannelLevels& saved);
// Reconciles master and channel levels: a moved master scales the channel levels from their
// saved values; a moved channel makes the master the lowest shadow and the highest highlight
// (and saves the channel levels).
void SyncMasterLevels(CImageCorrection& record, SSavedChannelLevels& saved, bool masterChanged);
// Keeps the highlight cast (the three highlights become the largest) or, with `shadowCast`,
// the shadow cast (the three shadows become the smallest).
void KeepLevelsCast(CImageCorrection& record, bool shadowCast);

// The gap between a channel's shadow and highlight fields: the typed level of one field is
// kept 10 from its partner's, and the partner's range stops 10 short of it.
struct SLevelGap {
    int m_value;
    int m_partnerMin;
    int m_partnerMax;
};
SLevelGap EnforceLevelGap(bool highlightField, int value, int partner, int partnerMin, int partnerMax);
