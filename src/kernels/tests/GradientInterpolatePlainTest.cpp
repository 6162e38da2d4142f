// The plain interpolator's preparation and three passes checked bit for bit against a second,
// deliberately naive implementation of the same steps written apart from the class: plain
// loops over whole planes, one function per formula, no shared helpers. Mosaics with ramps,
// noise, hard edges and fine stripes take every branch of the direction choice (both
// thresholds, the detail-only fallback, no smooth direction at all, the axis special case).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernels/GradientInterpolate.h"

namespace {

constexpr int kStride = 512;

struct PlainResult {
    std::vector<int> red, green, blue, word;
};

// Tile access with (row, column) offsets from a site.
struct Plane {
    const std::vector<int>& v;
    int r, c;
    int operator()(int i, int j) const { return v[(r + i) * kStride + c + j]; }
};

struct FloatPlane {
    const std::vector<float>& v;
    int r, c;
    float operator()(int i, int j) const { return v[(r + i) * kStride + c + j]; }
};

int Magnitude(int v) {
    return std::abs(v);
}

class PlainInterpolation {
public:
    PlainInterpolation(const std::vector<std::uint16_t>& tile, int width, int height)
        : w(width), h(height), t(kStride * kStride), low(kStride * kStride), detail(kStride * kStride),
          ratioH(kStride * kStride), ratioV(kStride * kStride), ratioCentre(kStride * kStride) {
        for (int i = 0; i < kStride * kStride; ++i)
            t[i] = tile[i];
    }

    PlainResult Run() {
        Prepare();
        PlainResult out;
        out.red.assign(kStride * kStride, -1);
        out.blue.assign(kStride * kStride, -1);
        out.word.assign(kStride * kStride, -1);
        out.green = t;
        const int m = 4;
        for (int r = m; r < h - m; r += 2)
            for (int c = m; c < w - m; c += 2)
                for (int site = 0; site < 2; ++site) {
                    const int rr = r + site, cc = c + site, i = rr * kStride + cc;
                    int word = 0;
                    out.green[i] = GreenAtColourSite(rr, cc, word);
                    out.word[i] = word;
                    out.red[i] = site == 0 ? t[i] : 0;
                    out.blue[i] = site == 0 ? 0 : t[i];
                    const int gi = site == 0 ? i + 1 : i - 1;
                    out.red[gi] = out.blue[gi] = 0;
                }
        for (int r = m + 2; r < h - m - 2; r += 2)
            for (int c = m + 2; c < w - m - 2; c += 2) {
                const int red = r * kStride + c, blue = red + kStride + 1;
                out.blue[red] = out.word[red] == 0 ? 0 : OppositeColour(out.green, out.blue, r, c, out.word[red]);
                out.red[blue] = out.word[blue] == 0 ? 0 : OppositeColour(out.green, out.red, r + 1, c + 1, out.word[blue]);
            }
        for (int r = m + 4; r < h - m - 4; r += 2)
            for (int c = m + 4; c < w - m - 4; c += 2)
                for (int site = 0; site < 2; ++site) {
                    const int rr = r + site, cc = c + 1 - site, i = rr * kStride + cc;
                    int d[8], s[8];
                    DetailGradients(rr, cc, d);
                    MosaicGradients(rr, cc, true, s);
                    const int word = Choose(d, s, true);
                    out.word[i] = word;
                    ColoursAtGreenSite(out, rr, cc, word);
                }
        return out;
    }

    void Prepare() {
        for (int r = 1; r <= h - 2; ++r)
            for (int c = 1; c <= w - 2; ++c) {
                const Plane T{t, r, c};
                low[r * kStride + c] = (T(-1, -1) + 2 * T(-1, 0) + T(-1, 1) + 2 * T(0, -1) + 4 * T(0, 0) + 2 * T(0, 1) +
                                        T(1, -1) + 2 * T(1, 0) + T(1, 1)) >> 4;
            }
        for (int r = 2; r <= h - 3; ++r)
            for (int c = 1; c <= w - 2; ++c) {
                const Plane L{low, r, c};
                const int sum = 4 * L(0, 0) - L(-1, -1) - L(-1, 1) - L(1, -1) - L(1, 1);
                detail[r * kStride + c] = std::int16_t(sum >> 3);
            }
        for (int r = 2; r <= h - 3; ++r)
            for (int c = 2; c <= w - 3; ++c) {
                if (((r + c) & 1) == 0)
                    continue; // colour site
                ratioH[r * kStride + c] = LineRatio(r, c, 0, 1);
                ratioV[r * kStride + c] = LineRatio(r, c, 1, 0);
            }
        for (int r = 2; r <= h - 3; ++r)
            for (int c = 2; c <= w - 3; ++c) {
                if ((r + c) & 1)
                    continue;
                const int i = r * kStride + c;
                const float v[4] = {ratioH[i - 1], ratioH[i + 1], ratioV[i - kStride], ratioV[i + kStride]};
                const float sum = v[0] + v[1] + v[2] + v[3];
                ratioCentre[i] = (sum - *std::max_element(v, v + 4) - *std::min_element(v, v + 4)) * 0.5f;
            }
    }

    float LineRatio(int r, int c, int dr, int dc) const {
        const Plane T{t, r, c};
        const float g = float(T(0, 0)), a = float(T(dr, dc)), b = float(T(-dr, -dc));
        const float gm = float(T(-2 * dr, -2 * dc)), gp = float(T(2 * dr, 2 * dc));
        const float e = std::fabs(gm - g) / (gm + g + 1), f = std::fabs(b - a) / (a + b + 1),
                    hh = std::fabs(g - gp) / (gp + g + 1);
        float r0 = (a + b) / (2 * g + 1), rm = 2 * b / (gm + g + 1), rp = 2 * a / (gp + g + 1);
        const float A = hh + f + e;
        if (A > 0.05f) {
            r0 *= 3 * (A - f) / (2 * A);
            rm *= 3 * (A - e) / (2 * A);
            rp *= 3 * (A - hh) / (2 * A);
        }
        const float s = r0 + rm + rp;
        return s == 0 ? 0.0f : 3 / s;
    }

    void DetailGradients(int r, int c, int* d) const {
        const Plane F{detail, r, c};
        const int hb = (Magnitude(F(-1, 0) - F(-1, 1)) + Magnitude(F(1, 0) - F(1, 1)) + Magnitude(F(1, -1) - F(1, 0)) +
                        Magnitude(F(-1, -1) - F(-1, 0))) / 2 +
                       Magnitude(F(0, -1) - F(0, 0)) + Magnitude(F(0, 0) - F(0, 1));
        const int vb = (Magnitude(F(-1, 1) - F(0, 1)) + Magnitude(F(-1, -1) - F(0, -1)) + Magnitude(F(0, 1) - F(1, 1)) +
                        Magnitude(F(0, -1) - F(1, -1))) / 2 +
                       Magnitude(F(-1, 0) - F(0, 0)) + Magnitude(F(0, 0) - F(1, 0));
        const int db = Magnitude(F(0, 0) - F(1, 1)) + Magnitude(F(0, -1) - F(1, 0)) + Magnitude(F(-1, -1) - F(0, 0)) +
                       Magnitude(F(-1, 0) - F(0, 1));
        const int ab = Magnitude(F(-1, 1) - F(0, 0)) + Magnitude(F(0, 1) - F(1, 0)) + Magnitude(F(0, 0) - F(1, -1)) +
                       Magnitude(F(0, -1) - F(-1, 0));
        // One step out and its two side lines, then the band term of the direction.
        auto term = [&](int i1, int j1, int i2, int j2, int a1, int b1, int a2, int b2, int a3, int b3, int a4, int b4,
                        int band) {
            return std::int16_t((Magnitude(F(i1, j1) - F(i2, j2)) +
                                 (Magnitude(F(a1, b1) - F(a2, b2)) + Magnitude(F(a3, b3) - F(a4, b4))) / 2 + band) / 4);
        };
        d[0] = term(-2, 0, -1, 0, -2, 1, -1, 1, -2, -1, -1, -1, vb);
        d[1] = term(0, 2, 0, 1, 1, 2, 1, 1, -1, 2, -1, 1, hb);
        d[2] = term(2, 0, 1, 0, 2, -1, 1, -1, 2, 1, 1, 1, vb);
        d[3] = term(0, -2, 0, -1, -1, -2, -1, -1, 1, -2, 1, -1, hb);
        d[4] = term(-1, 1, -2, 2, 0, 1, -1, 2, -1, 0, -2, 1, ab);
        d[5] = term(1, 1, 2, 2, 0, 1, 1, 2, 1, 0, 2, 1, db);
        d[6] = term(1, -1, 2, -2, 0, -1, 1, -2, 1, 0, 2, -1, ab);
        d[7] = term(-1, -1, -2, -2, 0, -1, -1, -2, -1, 0, -2, -1, db);
    }

    void MosaicGradients(int r, int c, bool greenSite, int* s) const {
        const Plane T{t, r, c};
        auto M = [&](int i1, int j1, int i2, int j2) { return Magnitude(T(i1, j1) - T(i2, j2)); };
        const int v2 = (M(-1, -1, 1, -1) + M(-1, 1, 1, 1)) / 2 + M(-1, 0, 1, 0);
        const int h2 = (M(-1, 1, -1, -1) + M(1, 1, 1, -1)) / 2 + M(0, 1, 0, -1);
        s[0] = std::int16_t((M(-2, 0, 0, 0) + (M(-2, -1, 0, -1) + M(-2, 1, 0, 1)) / 2 + v2) / 8);
        s[2] = std::int16_t((M(2, 0, 0, 0) + (M(2, -1, 0, -1) + M(2, 1, 0, 1)) / 2 + v2) / 8);
        s[1] = std::int16_t((M(0, 2, 0, 0) + (M(-1, 2, -1, 0) + M(1, 2, 1, 0)) / 2 + h2) / 8);
        s[3] = std::int16_t((M(0, -2, 0, 0) + (M(-1, -2, -1, 0) + M(1, -2, 1, 0)) / 2 + h2) / 8);
        if (!greenSite) {
            const int a1 = M(0, 1, 1, 0) + M(0, -1, -1, 0) + M(-1, 1, 1, -1);
            const int a2 = M(-1, 0, 0, 1) + M(0, -1, 1, 0) + M(1, 1, -1, -1);
            s[4] = std::int16_t((M(-2, 1, -1, 0) + M(-1, 2, 0, 1) + a1 + M(-2, 2, 0, 0)) / 8);
            s[6] = std::int16_t((M(2, -1, 1, 0) + M(1, -2, 0, -1) + a1 + M(2, -2, 0, 0)) / 8);
            s[5] = std::int16_t((M(2, 1, 1, 0) + M(1, 2, 0, 1) + a2 + M(2, 2, 0, 0)) / 8);
            s[7] = std::int16_t((M(-2, -1, -1, 0) + M(-1, -2, 0, -1) + a2 + M(-2, -2, 0, 0)) / 8);
        } else {
            s[4] = std::int16_t((M(-2, 2, 0, 0) + M(-2, 1, 0, -1) + M(-1, 1, 1, -1) + M(1, 0, -1, 2)) / 8);
            s[5] = std::int16_t((M(2, 2, 0, 0) + M(2, 1, 0, -1) + M(1, 1, -1, -1) + M(-1, 0, 1, 2)) / 8);
            s[6] = std::int16_t((M(2, -2, 0, 0) + M(2, -1, 0, 1) + M(1, -1, -1, 1) + M(-1, 0, 1, -2)) / 8);
            s[7] = std::int16_t((M(-2, -2, 0, 0) + M(-2, -1, 0, 1) + M(-1, -1, 1, 1) + M(1, 0, -1, -2)) / 8);
        }
    }

    // How often the branches under test were taken.
    int specialCases = 0, detailOnly = 0, noneSmooth = 0;

private:
    // The direction word; without the fallback a set with no direction gives 0.
    int Choose(const int* d, const int* s, bool fallback) {
        const int maxD = *std::max_element(d, d + 8), minD = *std::min_element(d, d + 8);
        const int maxS = *std::max_element(s, s + 8), minS = *std::min_element(s, s + 8);
        const int hD = maxD >> 1, lD = minD >> 1;
        const int t1 = std::max(((hD - lD) >> 2) + 3 * lD - ((hD - lD) >> 4) + 8, 50);
        const int t2 = std::max(2 * (minS >> 1) + (maxS >> 1) + 8, 400);
        int mask = 0;
        for (int k = 0; k < 8; ++k)
            if (d[k] < t1 && s[k] < t2)
                mask |= 1 << k;
        if (!mask && fallback) {
            for (int k = 0; k < 8; ++k)
                if (d[k] < t1)
                    mask |= 1 << k;
            detailOnly += mask != 0;
        }
        if (!mask) {
            ++noneSmooth;
            return fallback ? 0x8FF : 0;
        }
        int count = 0;
        for (int k = 0; k < 8; ++k)
            count += mask >> k & 1;
        return mask | count << 8;
    }

    int GreenAtColourSite(int r, int c, int& word) {
        int d[8], s[8];
        DetailGradients(r, c, d);
        MosaicGradients(r, c, false, s);
        const Plane T{t, r, c};
        const FloatPlane RC{ratioCentre, r, c}, RH{ratioH, r, c}, RV{ratioV, r, c};
        word = Choose(d, s, false);
        if (word == 0) {
            word = 0x8FF;
            return std::min((T(0, -1) + T(0, 1) + T(1, 0) + T(-1, 0)) >> 2, 65534);
        }
        const int mask = word & 0xFF, count = word >> 8;
        const float A = float(T(0, 0));
        int p[8];
        p[0] = int(A * RV(-1, 0));
        p[1] = int(A * RH(0, 1));
        p[2] = int(A * RV(1, 0));
        p[3] = int(A * RH(0, -1));
        auto limit = [&](float x, int i1, int j1, int i2, int j2) {
            const float lo = std::min({RC(i1, j1), RC(i2, j2), 1.0f}), hi = std::max({RC(i1, j1), RC(i2, j2), 1.0f});
            return std::min(hi, std::max(lo, x));
        };
        const float rc = RC(0, 0);
        const int m1 = (T(1, -1) + T(-1, 1)) >> 1, m2 = (T(-1, -1) + T(1, 1)) >> 1;
        const float r1 =
            std::min(Magnitude(m1 - T(-1, -1)), Magnitude(m1 - T(1, 1))) < m1 / 4 ? rc : limit(rc, -2, -2, 2, 2);
        const float r2 =
            std::min(Magnitude(m2 - T(1, -1)), Magnitude(m2 - T(-1, 1))) < m2 / 4 ? rc : limit(rc, -2, 2, 2, -2);
        const float P1 = A * r1, P2 = A * r2;
        p[4] = int(0.5f * (P1 + float(T(-1, 1)) * limit(RC(-1, 1), -1, -1, 1, 1)));
        p[6] = int(0.5f * (P1 + float(T(1, -1)) * limit(RC(1, -1), -1, -1, 1, 1)));
        p[5] = int(0.5f * (P2 + float(T(1, 1)) * limit(RC(1, 1), -1, 1, 1, -1)));
        p[7] = int(0.5f * (P2 + float(T(-1, -1)) * limit(RC(-1, -1), -1, 1, 1, -1)));

        int smallest = 0;
        for (int k = 0; k < 8; ++k)
            if (d[k] < d[smallest])
                smallest = k;
        int largestD = -100000, lowest = 1 << 30, highest = -(1 << 30);
        for (int k = 0; k < 8; ++k)
            if (mask >> k & 1) {
                largestD = std::max(largestD, d[k]);
                lowest = std::min(lowest, p[k]);
                highest = std::max(highest, p[k]);
            }
        if (smallest < 4 && count >= 3 && count <= 5 && largestD < 2 * d[smallest] && (mask & 15) == 15) {
            const int avg = (p[0] + p[1] + p[2] + p[3]) / 4;
            auto strictlyBetween = [avg](int a, int b) { return std::min(a, b) < avg && avg < std::max(a, b); };
            if (!strictlyBetween(p[0], p[2]) && !strictlyBetween(p[1], p[3]) &&
                (highest - lowest) > 0.25650557620817854 * (highest + lowest)) {
                ++specialCases;
                int best = 0;
                for (int k = 1; k < 4; ++k)
                    if (Magnitude(p[k] - T(0, 0)) < Magnitude(p[best] - T(0, 0)))
                        best = k;
                if (p[best] != T(0, 0))
                    word = (1 << best) | 1 << 8;
                return std::min(p[best], 65534);
            }
        }
        long long sum = 0;
        for (int k = 0; k < 8; ++k)
            if (mask >> k & 1)
                sum += p[k];
        const long long mean = sum / count;
        return int(std::min<long long>(mean < 1 ? 0 : mean, 65534));
    }

    // Gc x (wb Xa + wa Xb) / (wb Ga + wa Gb) over the pairs of neighbours the word names.
    static long long PairPrediction(long long gc, long long xa, long long xb, long long ga, long long gb, bool& used) {
        const long long wa = std::llabs(gc - ga) / 4 + 1, wb = std::llabs(gc - gb) / 4 + 1;
        const long long den = wb * ga + wa * gb;
        used = den != 0;
        return used ? gc * (wb * xa + wa * xb) / den : 0;
    }

    // The mean over the word's directions of the pair predictions through the four
    // neighbours at (di, dj), or the plain mean of those neighbours when no pair can be used.
    static int PairMean(const Plane& G, const Plane& X, const int* di, const int* dj, const int (*pair)[2], int word) {
        long long sum = 0;
        int n = 0;
        for (int k = 0; k < 8; ++k) {
            if (!(word >> k & 1))
                continue;
            const int a = pair[k][0], b = pair[k][1];
            bool used = false;
            const long long v = PairPrediction(G(0, 0), X(di[a], dj[a]), X(di[b], dj[b]), G(di[a], dj[a]),
                                               G(di[b], dj[b]), used);
            if (used) {
                sum += v;
                ++n;
            }
        }
        long long v = 0;
        if (n)
            v = sum / n;
        else
            v = (X(di[0], dj[0]) + X(di[1], dj[1]) + X(di[2], dj[2]) + X(di[3], dj[3])) / 4;
        return int(std::min<long long>(v, 65534));
    }

    static int OppositeColour(const std::vector<int>& green, const std::vector<int>& colour, int r, int c, int word) {
        // NE, SE, SW, NW offsets; pairs of diagonals per direction N E S W NE SE SW NW.
        const int di[4] = {-1, 1, 1, -1}, dj[4] = {1, 1, -1, -1};
        const int pair[8][2] = {{3, 0}, {0, 1}, {2, 1}, {3, 2}, {0, 2}, {3, 1}, {0, 2}, {3, 1}};
        return PairMean(Plane{green, r, c}, Plane{colour, r, c}, di, dj, pair, word);
    }

    static void ColoursAtGreenSite(PlainResult& out, int r, int c, int word) {
        const int i = r * kStride + c;
        if (word == 0) {
            out.red[i] = out.blue[i] = 0;
            return;
        }
        // N, E, S, W offsets; pairs of axis neighbours per direction.
        const int di[4] = {-1, 0, 1, 0}, dj[4] = {0, 1, 0, -1};
        const int pair[8][2] = {{0, 2}, {3, 1}, {0, 2}, {3, 1}, {0, 1}, {1, 2}, {3, 2}, {0, 3}};
        const int red = PairMean(Plane{out.green, r, c}, Plane{out.red, r, c}, di, dj, pair, word);
        const int blue = PairMean(Plane{out.green, r, c}, Plane{out.blue, r, c}, di, dj, pair, word);
        out.red[i] = red;
        out.blue[i] = blue;
    }

    int w, h;
    std::vector<int> t, low, detail;
    std::vector<float> ratioH, ratioV, ratioCentre;
};

std::uint32_t Next(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Mosaics that reach every branch: colour ramps with noise, hard-edged discs and bars, fine
// stripes at the sampling limit and a dark field with bright single samples.
std::vector<std::uint16_t> TestMosaic(int kind, int width, int height) {
    std::vector<std::uint16_t> tile(kStride * kStride, 0);
    std::uint32_t state = 12345u + kind;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const int channel = (r & 1) + (c & 1);
            double v = 0;
            switch (kind) {
            case 0: // ramps of different slope per colour and mild noise
                v = 3000 + 40.0 * (channel + 1) * c + 25.0 * r + double(Next(state) % 200);
                break;
            case 1: { // a disc and bars with hard edges in saturated colours
                const bool disc = (r - 20) * (r - 20) + (c - 30) * (c - 30) < 150;
                const bool bar = (c / 5) % 3 == 0 && r > 28;
                v = disc ? (channel == 0 ? 60000 : 4000) : bar ? (channel == 2 ? 50000 : 9000) : 20000 + 300 * channel;
                break;
            }
            case 2: // one-sample stripes and a checker near the sampling limit
                v = r < height / 2 ? ((c & 2) ? 45000 : 5000) : (((r / 2 + c / 3) & 1) ? 30000 + 7000 * channel : 2000);
                break;
            default: // a dark noisy field with bright single samples
                v = 1500 + double(Next(state) % 3000) + (Next(state) % 37 == 0 ? 60000 : 0);
                break;
            }
            tile[r * kStride + c] = std::uint16_t(std::clamp(v, 1.0, 65535.0));
        }
    return tile;
}

TEST(GradientInterpolatePlain, PassesEqualAPlainImplementationBitForBit) {
    constexpr int kWidth = 64, kHeight = 48;
    CGradientInterpolate interpolator;
    int specialCases = 0, detailOnly = 0, noneSmooth = 0;
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        const std::vector<std::uint16_t> tile = TestMosaic(kind, kWidth, kHeight);
        interpolator.ProcessTile(tile.data(), kWidth, kHeight, 0, 0);
        PlainInterpolation reference(tile, kWidth, kHeight);
        const PlainResult plain = reference.Run();
        specialCases += reference.specialCases;
        detailOnly += reference.detailOnly;
        noneSmooth += reference.noneSmooth;
        int mismatches = 0;
        for (int r = 8; r <= kHeight - 9; ++r)
            for (int c = 8; c <= kWidth - 9; ++c) {
                const int i = r * kStride + c;
                const int ours[4] = {interpolator.RedPlane()[i], interpolator.GreenPlane()[i], interpolator.BluePlane()[i],
                                     interpolator.DirectionPlane()[i]};
                const int theirs[4] = {plain.red[i], plain.green[i], plain.blue[i], plain.word[i]};
                for (int k = 0; k < 4; ++k)
                    if (ours[k] != theirs[k] && ++mismatches <= 5)
                        ADD_FAILURE() << "row " << r << " column " << c << " plane " << k << ": " << ours[k]
                                      << " instead of " << theirs[k];
            }
        EXPECT_EQ(mismatches, 0);
    }
    // The mosaics reach the branches they are there for.
    EXPECT_GT(specialCases, 0);
    EXPECT_GT(noneSmooth, 0);
    EXPECT_GT(detailOnly, 0);
}

} // namespace
