// What the colour code's files share for their reports: the trace level they log under and
// the longest text one of their message boxes shows.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kTraceColor = 0x800;
inline constexpr std::size_t kMaxMessageText = 254;
