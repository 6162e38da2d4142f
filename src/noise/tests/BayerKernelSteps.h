// The Bayer noise kernels' steps written out plainly, for tests that compare the vector
// kernels or the drivers around them with them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace bayersteps {

inline int Avg(int a, int b) {
    return (a + b + 1) >> 1;
}

// The kernels' steps over a natural-layout mosaic read through m.S(row, column): the value
// the kernels give the site at (r, column), window radii rx and ry, thresholds Ts', Tv, Trb, Tg.
template <class Mosaic>
std::uint16_t PlainSite(const Mosaic& m, int r, int column, bool redBlue, bool full, bool igp, int rx, int ry,
                        const int t[4]) {
    struct Est {
        int s, first, second, signature, diagonal;
    };
    auto estimate = [&](int y, int x) {
        const int h = Avg(m.S(y, x - 1), m.S(y, x + 1));
        const int v = Avg(m.S(y - 1, x), m.S(y + 1, x));
        const int d =
            Avg(Avg(m.S(y - 1, x - 1), m.S(y + 1, x - 1)), Avg(m.S(y - 1, x + 1), m.S(y + 1, x + 1)));
        const int s = m.S(y, x);
        if (redBlue) {
            const int cross = Avg(h, v);
            return Est{s, cross, d, Avg(Avg(s, d), cross), 0};
        }
        return Est{s, h, v, Avg(s, Avg(v, h)), d};
    };
    auto q = [full](int e) { return full ? e >> 1 : e; };
    const Est c = estimate(r, column);
    const int colour = redBlue ? t[2] : t[3];
    std::uint32_t sum = 0;
    int count = 0;
    for (int dy = -ry; dy < ry; dy += 2)
        for (int dx = -rx; dx <= rx; dx += 2) {
            const Est n = estimate(r + dy, column + dx);
            bool accept = std::abs(q(n.signature) - q(c.signature)) < t[0] &&
                          std::abs(q(n.s) - q(c.s)) < t[1] && std::abs(q(n.first) - q(c.first)) < colour &&
                          std::abs(q(n.second) - q(c.second)) < colour;
            if (igp && !redBlue)
                accept = accept && std::abs(q(n.diagonal) - q(c.diagonal)) < t[0];
            if (accept) {
                sum += std::uint32_t(n.s);
                ++count;
            }
        }
    const float mean = float(sum) / float(count);
    return std::uint16_t(std::nearbyint(mean));
}

} // namespace bayersteps
