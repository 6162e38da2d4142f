// Texts that come from clients and end up in the server window's list and log.
#pragma once

#include <cstddef>
#include <string>

// Longest nick name shown, in bytes of UTF-8.
inline constexpr std::size_t kMaxShownNickNameBytes = 255;

// The nick name as shown and logged: control characters (and bytes that are not UTF-8)
// become '?', and it is cut to 255 bytes without splitting a character.
std::string MakeDisplayNickName(const std::string& nick);
