// What the plain and the optimised gradient interpolation share: the eight neighbour
// directions and the clock their stage timings read. Private to the kernels.
#pragma once

#include <chrono>

namespace gradient_interpolate {

// Neighbour offsets of the eight directions in rows and columns.
inline constexpr int kDirRow[8] = {-1, 0, 1, 0, -1, 1, 1, -1};
inline constexpr int kDirCol[8] = {0, 1, 0, -1, 1, 1, -1, -1};

inline double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

} // namespace gradient_interpolate
