// The captions of the built-in exposure tables, which the exposure window falls back on when
// no camera model is configured: exposure times (an image description's exposure code is the
// index of its caption), the exposure times of an attached body's own table, and f-numbers
// with their 16-bit aperture codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Third-stop exposure times, half-stop times of the body's table, third-stop f-numbers;
// each in the order of the menu rows they come from (ExposureMenus.h).
const std::vector<std::string>& BuiltInShutterCaptions();
const std::vector<std::string>& BodyShutterCaptions();
const std::vector<std::string>& ApertureCaptions();
// The aperture code of each entry of ApertureCaptions: 20 x log2 of the f-number, rounded.
const std::vector<std::uint16_t>& ApertureCaptionCodes();

// The index of a caption in a list; -1 when it is not there.
int FindCaption(const std::vector<std::string>& captions, std::string_view caption);
