// Texts that the catalogue clean-up and the colour management share.
#pragma once

#include <string_view>

// The single character U+2026 that the catalogue clean-up replaces by three full stops.
inline constexpr std::u16string_view kEllipsis = u"\u2026";

// The Adobe RGB (1998) working space as profile and colour-space names are compared
// with it (without regard to case); the wide form is the one the readers use.
inline constexpr std::string_view kAdobeRGB1998NameUtf8 = "adobe rgb (1998)";
inline constexpr std::u16string_view kAdobeRGB1998Name = u"adobe rgb (1998)";
