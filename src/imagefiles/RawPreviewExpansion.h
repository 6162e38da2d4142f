// The expansion of the non-linear 8-bit samples of the previews that camera backs embed in
// their shots to 16-bit linear values, as the raw development uses it.
#pragma once

#include <cstdint>

// One sample through the expansion table.
std::uint16_t ExpandRawPreviewSample(std::uint8_t sample);
