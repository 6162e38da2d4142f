// The arithmetic of the scanner monitor's line view, kept apart from its painting: which
// sample a column shows (the overview squeezes the line into 668 columns), the over-exposure
// count, the shading curve's scale and its interpolation between segments.
#pragma once

#include <cstdint>

inline constexpr int kMonitorOverviewColumns = 667;
inline constexpr std::uint16_t kMonitorOverLevel = 15500;
inline constexpr int kMonitorWarningSamples = 16;
inline constexpr int kMonitorMaxColumns = 16384;
inline constexpr std::int32_t kMonitorShadingFull = 32000;
inline constexpr int kMonitorMaxSegments = 40;

// The sample index of content column x: (pixels - 1) x x / 667 in overview, else x.
std::uint32_t MonitorSampleIndex(std::uint32_t pixels, std::uint32_t x, bool overview);
// The channels of pixel `index` above 15500 (0..3).
int MonitorOverCount(const std::uint16_t* samples, std::uint32_t index);
// The shading scale (a power of two) for the largest segment value `maximum`: the previous
// scale is kept while the scaled maximum stays within 40 % .. 99 % of full scale (with the
// fixed scale: while it stays at most 99 %), else the scale that brings it to 45 % .. 90 %.
std::int32_t ChooseMonitorShadingScale(std::int32_t maximum, std::int32_t previous, bool fixed);
// Value x scale / 100 (unsigned arithmetic) of every segment.
void ScaleMonitorSegments(std::int32_t* values, int count, std::int32_t scale);
// The shading curve at pixel p: the nearest segment's value within half a segment of either
// end, else linear between the two segments around p.
double MonitorShadingAt(const std::int32_t* values, int segments, std::uint32_t pixels, std::uint32_t p);
