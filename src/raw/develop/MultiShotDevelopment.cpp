#include "raw/develop/MultiShotDevelopment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <thread>
#include <vector>

#include "pipeline/Matrix3x3.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/MultiShotFinishing.h"
#include "settings/CameraPreferences.h"
#include "settings/TaskQueues.h"

namespace {

constexpr int kMaxPhase = 4;
constexpr float kHigh = 50000.0f;
constexpr float kHighest = 60000.0f;

struct KernelSets {
    // [colour][column phase]
    PhaseKernel set[3][kMaxPhase];
};

bool Cancelled(CTaskQueues* progress, int value) {
    if (progress == nullptr)
        return false;
    progress->AddProgress(static_cast<std::uint16_t>(std::clamp(value, 0, 1000)));
    return progress->IsCancelled();
}

// The processing rectangle inside the composite: the default rectangle reaches far beyond it.
struct ProcessedArea {
    int left, top, right, bottom;
    explicit ProcessedArea(const CMultiShotComposite& c)
        : left(std::max(c.m_rect.m_left, 0)), top(std::max(c.m_rect.m_top, 0)),
          right(std::min(c.m_rect.m_right, c.m_width)), bottom(std::min(c.m_rect.m_bottom, c.m_height)) {}
};

const std::uint16_t* CompositeRowOf(const CMultiShotComposite& c, int row) {
    return c.m_samples + static_cast<std::ptrdiff_t>(row) * c.m_rowStride;
}

void RgbRowToLuma(const double* f, const std::uint16_t* rgb, float* out, int count) {
    const float m[9] = {float(f[0]), float(f[1]), float(f[2]), float(f[3]), float(f[4]),
                        float(f[5]), float(f[6]), float(f[7]), float(f[8])};
    for (int x = 0; x < count; ++x) {
        const float r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
        out[3 * x] = m[0] * r + m[1] * g + m[2] * b;
        out[3 * x + 1] = m[3] * r + m[4] * g + m[5] * b;
        out[3 * x + 2] = m[6] * r + m[7] * g + m[8] * b;
    }
}

void RgbRowToLumaFiltered(const std::uint16_t* centre, const double* f, float* out, const std::uint16_t* up,
                          const std::uint16_t* down, int count, const KernelSets& sets, int n, int phase0) {
    RgbRowToLuma(f, centre, out, 1);
    if (count > 1)
        RgbRowToLuma(f, centre + 3 * (count - 1), out + 3 * (count - 1), 1);
    const float m[9] = {float(f[0]), float(f[1]), float(f[2]), float(f[3]), float(f[4]),
                        float(f[5]), float(f[6]), float(f[7]), float(f[8])};
    for (int x = 1; x < count - 1; ++x) {
        const int w = (x + phase0) % n;
        float v[3];
        for (int k = 0; k < 3; ++k) {
            const float* t = sets.set[k][w].tap;
            const int i = 3 * x + k;
            v[k] = t[0] * up[i] + t[1] * centre[i - 3] + t[2] * centre[i] + t[3] * centre[i + 3] + t[4] * down[i];
        }
        out[3 * x] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
        out[3 * x + 1] = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
        out[3 * x + 2] = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
    }
}

void LumaRowToRgb(const double* inverse, std::uint16_t* out, const float* row, int count) {
    const float m[9] = {float(inverse[0]), float(inverse[1]), float(inverse[2]), float(inverse[3]), float(inverse[4]),
                        float(inverse[5]), float(inverse[6]), float(inverse[7]), float(inverse[8])};
    for (int x = 0; x < count; ++x) {
        const float y = row[3 * x], c1 = row[3 * x + 1], c2 = row[3 * x + 2];
        for (int k = 0; k < 3; ++k) {
            const float v = m[3 * k] * y + m[3 * k + 1] * c1 + m[3 * k + 2] * c2;
            out[3 * x + k] = static_cast<std::uint16_t>(std::clamp(v, 0.0f, 65535.0f));
        }
    }
}

PhaseKernel MeanKernel(const PhaseKernel& a, const PhaseKernel& b) {
    PhaseKernel k;
    for (int i = 0; i < 5; ++i)
        k.tap[i] = (a.tap[i] + b.tap[i]) / 2;
    return k;
}

void KernelSetsOfRow(const PhaseKernel* kernels, int n, int row, int left, KernelSets& sets) {
    const int h = n / 2;
    auto K = [&](int r, int c) -> const PhaseKernel& { return kernels[(r % n) * kMaxPhase + (c % n)]; };
    for (int w = 0; w < n; ++w) {
        sets.set[0][w] = K(row, left + w);
        sets.set[1][w] = MeanKernel(K(row + h, left + w), K(row, left + h + w));
        sets.set[2][w] = K(row + h, left + h + w);
    }
}

// One shift of the 3 x 3 cross along its rows (horizontal) or columns.
void ShiftCross(float (&k)[3][3], float s, bool horizontal) {
    for (int line = 0; line < 3; ++line) {
        float& p = horizontal ? k[line][0] : k[0][line];
        float& q = horizontal ? k[line][1] : k[1][line];
        float& u = horizontal ? k[line][2] : k[2][line];
        const float P = p, Q = q, U = u;
        if (s > 0) {
            p = (1 - s) * P + s * Q;
            q = (1 - s) * Q + s * U;
            u = (1 - s) * U;
        } else if (s < 0) {
            p = (1 + s) * P;
            q = (1 + s) * Q - s * P;
            u = (1 + s) * U - s * Q;
        }
    }
}

bool GainDevelopment(CMultiShotComposite& c, std::uint16_t* output, CTaskQueues* progress) {
    if (c.m_kind != 1 && c.m_kind != 2)
        return false;
    const ProcessedArea area(c);
    const int left = area.left, right = area.right, top = area.top, bottom = area.bottom;
    const int w = right - left;
    const double gains[3] = {c.m_gains[0], c.m_gains[1], c.m_gains[2]};
    for (int r = top; r < bottom; ++r) {
        const std::uint16_t* in = CompositeRowOf(c, r) + 3 * left;
        std::uint16_t* out = output + 3 * static_cast<std::ptrdiff_t>(r - top) * w;
        for (int x = 0; x < w; ++x, in += 3, out += 3) {
            if (in[0] == 0xFFFF || in[1] == 0xFFFF || in[2] == 0xFFFF) {
                out[0] = out[1] = out[2] = 0xFFFF;
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const double v = in[k] * gains[k];
                out[k] = v >= 65535.0 ? std::uint16_t{65535} : static_cast<std::uint16_t>(v + 0.5);
            }
        }
    }
    const CCameraPreferences* p = GetCameraPreferences();
    const int method = p ? p->fSixteenShotFinishing : 2;
    if (c.m_kind == 2 && (method == 1 || (method == 2 && c.m_alternativeFill)))
        return FinishSixteenShotSmooth(c, output, progress);
    return FinishMultiShot(c, output, progress);
}

// The colour road's fixed parts, shared by the bands of a development.
struct ColourRoad {
    const CMultiShotComposite& c;
    std::uint16_t* output;
    int left, w, top, bottom, n;
    const double* forward;
    const double* inverse;
    const double* weights;
    double amount;
    const PhaseKernel* kernels; // null without phase kernels
};

// Threads for a development of this size: one for small images.
int BandThreads(int width, int height) {
    if (static_cast<std::int64_t>(width) * height < (1 << 20) || height < 256)
        return 1;
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
}

} // namespace

void MakeLumaChromaMatrix(double wR, double wG, double wB, const CMultiShotComposite& c, double* f) {
    double p[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const CCameraPreferences* prefs = GetCameraPreferences();
    if (c.m_colorCorrection != nullptr && prefs != nullptr)
        std::copy(prefs->fMultiShotMatrices[0], prefs->fMultiShotMatrices[0] + 9, p);
    for (int k = 0; k < 3; ++k) {
        f[k] = wR * p[k] + wG * p[3 + k] + wB * p[6 + k];
        f[3 + k] = p[k] - f[k];
        f[6 + k] = p[6 + k] - f[k];
    }
}

void MakeGaussianWeights(double sigma, double* weights) {
    static const int kClasses[6][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}};
    static const int kMultiplicity[6] = {1, 4, 4, 4, 8, 4};
    double sum = 0;
    for (int i = 0; i < 6; ++i) {
        const double d = kClasses[i][0] * kClasses[i][0] + kClasses[i][1] * kClasses[i][1];
        weights[i] = std::exp(-d / (sigma * sigma));
        sum += kMultiplicity[i] * weights[i];
    }
    for (int i = 0; i < 6; ++i)
        weights[i] /= sum;
}

void ClearPhaseAccumulators(PhaseAccumulator* accumulators) {
    std::fill_n(accumulators, kMaxPhase * kMaxPhase, PhaseAccumulator{});
}

bool SolveStepPosition(double target, double before, double middle, double after, double& position) {
    const double e = (after - before) / 2;
    const double g = (after + before) / 2 - middle;
    if (g != 0) {
        const double discriminant = e * e - 4 * g * (middle - target);
        if (discriminant < 0)
            return false;
        const double root = std::sqrt(discriminant);
        const double t1 = (-e + root) / (2 * g);
        const double t2 = (-e - root) / (2 * g);
        position = std::fabs(t1) <= std::fabs(t2) ? t1 : t2;
        return true;
    }
    if (e == 0)
        return false;
    position = (target - middle) / e;
    return true;
}

void AccumulateEdgeOffsets(const CMultiShotComposite& c, PhaseAccumulator* accumulators, int a) {
    const int n = c.m_kind == 2 ? 4 : 2;
    auto blue = [&](int row, int column) -> double { return CompositeRowOf(c, row)[3 * column + 2]; };
    const ProcessedArea area(c);
    for (int x = area.left + 8; x < area.right - 8; ++x) {
        const double d = blue(a, x);
        const double lo = std::floor(2 * d / 3), hi = std::floor(4 * d / 3);
        auto inside = [&](double v) { return lo < v && v < hi; };
        PhaseAccumulator& entry = accumulators[(a % n) * kMaxPhase + (x % n)];
        double t = 0;
        if (inside(blue(a, x - n)) && inside(blue(a, x + n))) {
            bool down = true, up = true;
            for (int col : {x - n, x, x + n}) {
                down = down && blue(a + n, col) > 2 * blue(a - n, col);
                up = up && blue(a - n, col) > 2 * blue(a + n, col);
            }
            const int b = (a / n) * n;
            if ((down || up) && SolveStepPosition(d, blue(b - n, x - 1), blue(b, x - 1), blue(b + n, x - 1), t)) {
                entry.verticalSum += t;
                ++entry.verticalCount;
            }
        } else if (inside(blue(a - n, x)) && inside(blue(a + n, x))) {
            bool right = true, leftward = true;
            for (int row : {a - n, a, a + n}) {
                right = right && blue(row, x + n) > 2 * blue(row, x - n);
                leftward = leftward && blue(row, x - n) > 2 * blue(row, x + n);
            }
            const int b = (x / n) * n;
            if ((right || leftward) && SolveStepPosition(d, blue(a - 1, b - n), blue(a - 1, b), blue(a - 1, b + n), t)) {
                entry.horizontalSum += t;
                ++entry.horizontalCount;
            }
        }
    }
}

bool BuildPhaseKernels(const CMultiShotComposite& c, PhaseKernel* kernels, PhaseAccumulator* acc) {
    const int n = c.m_kind == 2 ? 4 : 2;
    for (int i = 0; i < kMaxPhase * kMaxPhase; ++i)
        kernels[i] = PhaseKernel{};
    const ProcessedArea area(c);
    const std::int32_t minimum = std::max(1, ((area.bottom - area.top) / 100) * ((area.right - area.left) / 100));
    float hm[kMaxPhase][kMaxPhase], vm[kMaxPhase][kMaxPhase];
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            const PhaseAccumulator& e = acc[a * kMaxPhase + b];
            if (e.horizontalCount < minimum || e.verticalCount < minimum)
                return true;
            hm[a][b] = static_cast<float>(e.horizontalSum / e.horizontalCount);
            vm[a][b] = static_cast<float>(e.verticalSum / e.verticalCount);
        }
    float eMean = 0, dMean = 0;
    for (int i = 0; i < n; ++i) {
        eMean += hm[i][0] / n;
        dMean += vm[0][i] / n;
    }
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            hm[a][b] -= eMean;
            vm[a][b] -= dMean;
        }
    for (int b = 1; b < n; ++b) {
        float average = 0;
        for (int a = 0; a < n; ++a)
            average += hm[a][b] / n;
        if (average != 0)
            for (int a = 0; a < n; ++a)
                hm[a][b] *= (static_cast<float>(b) / n) / average;
    }
    for (int a = 1; a < n; ++a) {
        float average = 0;
        for (int b = 0; b < n; ++b)
            average += vm[a][b] / n;
        if (average != 0)
            for (int b = 0; b < n; ++b)
                vm[a][b] *= (static_cast<float>(a) / n) / average;
    }
    const PhaseKernel base;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            const float sx = (hm[a][b] - static_cast<float>(b) / n) * n * 0.5f;
            const float sy = (vm[a][b] - static_cast<float>(a) / n) * n * 0.5f;
            float k[3][3] = {{0, base.tap[0], 0}, {base.tap[1], base.tap[2], base.tap[3]}, {0, base.tap[4], 0}};
            ShiftCross(k, sx, true);
            ShiftCross(k, sy, false);
            PhaseKernel& out = kernels[((a + n / 2) % n) * kMaxPhase + (b + n / 2) % n];
            out.tap[0] = std::max(k[0][1], 0.0f);
            out.tap[1] = std::max(k[1][0], 0.0f);
            out.tap[3] = std::max(k[1][2], 0.0f);
            out.tap[4] = std::max(k[2][1], 0.0f);
            out.tap[2] = 1 - (out.tap[0] + out.tap[1] + out.tap[3] + out.tap[4]);
        }
    return true;
}

void SharpenLumaRow(const float* const* rows, float* out, const double* weights, int count, double amount) {
    const float* centre = rows[2];
    if (count <= 4) {
        std::copy_n(centre, 3 * static_cast<std::size_t>(count), out);
        return;
    }
    // The window's weights are exp(-i^2 / s^2) exp(-k^2 / s^2) / sum: separable into a
    // vertical pass per column (into the output's chroma slots, which are filled last) and a
    // horizontal pass along the row; the values above the highlight levels are counted the
    // same way.
    const float e1 = static_cast<float>(weights[1] / weights[0]);
    const float e2 = static_cast<float>(weights[3] / weights[0]);
    const float w0 = static_cast<float>(weights[0]);
    const float a = static_cast<float>(amount);
    if (a > 0) {
        for (int x = 0; x < count; ++x) {
            const int i = 3 * x;
            const float v0 = rows[0][i], v1 = rows[1][i], v2 = centre[i], v3 = rows[3][i], v4 = rows[4][i];
            out[i + 1] = v2 + e1 * (v1 + v3) + e2 * (v0 + v4);
            float lowered = 0;
            for (float v : {v0, v1, v2, v3, v4})
                lowered += (v > kHigh ? 0.5f : 0.0f) + (v > kHighest ? 1.0f : 0.0f);
            out[i + 2] = lowered;
        }
    }
    for (int k = 2; k < count - 2; ++k) {
        const int i = 3 * k;
        const float t = (4 * centre[i] + rows[1][i] + rows[3][i] + centre[i - 3] + centre[i + 3]) / 8;
        float result = t;
        if (a > 0) {
            const float g = w0 * (out[i + 1] + e1 * (out[i - 2] + out[i + 4]) + e2 * (out[i - 5] + out[i + 7]));
            const float lowered = out[i + 2] + out[i - 1] + out[i + 5] + out[i - 4] + out[i + 8];
            result = t + std::max(a - lowered, 0.0f) * (t - g);
        }
        out[i] = result;
    }
    std::copy_n(centre, 6, out);
    std::copy_n(centre + 3 * (count - 2), 6, out + 3 * (count - 2));
    for (int k = 2; k < count - 2; ++k) {
        out[3 * k + 1] = centre[3 * k + 1];
        out[3 * k + 2] = centre[3 * k + 2];
    }
}

namespace {

// Output rows [o0, o1) of the colour road, converting the composite rows they need into the
// ring `rows` (five converted rows and a sharpened one). `proceed` (r) is asked after each
// step and ends the rows with false.
template <class Proceed>
bool RunColourRows(const ColourRoad& d, int o0, int o1, float* const* rows, Proceed proceed) {
    KernelSets sets;
    for (int r = std::max(d.top, o0 - 2), o = r - 2; o < o1; ++r, ++o) {
        if (r < d.bottom) {
            float* slot = rows[r % 5];
            const std::uint16_t* in = CompositeRowOf(d.c, r) + 3 * d.left;
            if (d.kernels != nullptr && r > d.top && r < d.bottom - 1) {
                KernelSetsOfRow(d.kernels, d.n, r, d.left, sets);
                RgbRowToLumaFiltered(in, d.forward, slot, CompositeRowOf(d.c, r - 1) + 3 * d.left,
                                     CompositeRowOf(d.c, r + 1) + 3 * d.left, d.w, sets, d.n, 0);
            } else {
                RgbRowToLuma(d.forward, in, slot, d.w);
            }
        }
        if (o >= o0) {
            std::uint16_t* out = d.output + 3 * static_cast<std::ptrdiff_t>(o - d.top) * d.w;
            if (r < d.top + 5 || r >= d.bottom) {
                LumaRowToRgb(d.inverse, out, rows[o % 5], d.w);
            } else {
                const float* window[5] = {rows[(o - 2) % 5], rows[(o - 1) % 5], rows[o % 5], rows[(o + 1) % 5],
                                          rows[(o + 2) % 5]};
                SharpenLumaRow(window, rows[5], d.weights, d.w, d.amount);
                LumaRowToRgb(d.inverse, out, rows[5], d.w);
            }
        }
        if (!proceed(r))
            return false;
    }
    return true;
}

} // namespace

bool DevelopMultiShot(CMultiShotComposite& c, std::uint16_t* output, CTaskQueues* progress, bool colour) {
    if (c.m_samples == nullptr || output == nullptr)
        return false;
    if (!colour)
        return GainDevelopment(c, output, progress);
    if (c.m_scratch == nullptr)
        return false;
    const ProcessedArea area(c);
    const int left = area.left, right = area.right, top = area.top, bottom = area.bottom;
    const int w = right - left;
    if (w <= 0 || bottom <= top)
        return true;
    double forward[9];
    MakeLumaChromaMatrix(0.299, 0.587, 0.114, c, forward);
    double inverse[9];
    if (InvertMatrix3x3(forward, inverse) == nullptr)
        return false;
    ScaleMatrixColumns3(forward, c.m_gains[0], c.m_gains[1], c.m_gains[2]);
    const bool sixteen = c.m_kind == 2;
    const int n = sixteen ? 4 : 2;
    // Scratch: six rows of w pixels of three floats, then the six weights.
    float* rows[6];
    auto* base = reinterpret_cast<float*>(c.m_scratch);
    for (int i = 0; i < 6; ++i)
        rows[i] = base + static_cast<std::size_t>(i) * 3 * w;
    double weights[6];
    MakeGaussianWeights(sixteen ? 1.5 : 1.0, weights);
    const CCameraPreferences* p = GetCameraPreferences();
    const double amount = p == nullptr || p->fMultiShotSharpening ? 4.0 : 0.0;

    PhaseKernel kernels[kMaxPhase * kMaxPhase];
    bool phased = false;
    int p0 = 0;
    if (sixteen && (p == nullptr || p->fMultiShotPhaseKernels)) {
        PhaseAccumulator accumulators[kMaxPhase * kMaxPhase];
        ClearPhaseAccumulators(accumulators);
        for (int a = top + 8; a < bottom - 8; ++a) {
            AccumulateEdgeOffsets(c, accumulators, a);
            if (a % 25 == 0 && Cancelled(progress, 300 * (a - top) / (bottom - top)))
                return false;
        }
        BuildPhaseKernels(c, kernels, accumulators);
        phased = true;
        p0 = 300;
    }
    ColourRoad road{c, output, left, w, top, bottom, n, forward, inverse, weights, amount, phased ? kernels : nullptr};
    const int threads = BandThreads(w, bottom - top);
    if (threads <= 1) {
        // One pass over the rows, reporting progress and polling for a cancel.
        auto report = [&](int r) {
            return !((r + 1) % 25 == 0 && r + 1 < bottom &&
                     Cancelled(progress, p0 + (r + 1 - top) * (1000 - p0) / (bottom - top)));
        };
        return RunColourRows(road, top, bottom, rows, report);
    }
    // Bands of output rows developed side by side, each with its own rows; the first band on
    // this thread reports progress for all and raises the cancel for the others.
    std::atomic<bool> cancelled{false};
    const int band = (bottom - top + threads - 1) / threads;
    std::vector<std::vector<float>> scratch(static_cast<std::size_t>(threads - 1),
                                            std::vector<float>(static_cast<std::size_t>(18) * w));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
        const int o0 = top + t * band, o1 = std::min(bottom, o0 + band);
        if (o0 >= o1)
            break;
        workers.emplace_back([&, t, o0, o1] {
            float* own[6];
            for (int i = 0; i < 6; ++i)
                own[i] = scratch[static_cast<std::size_t>(t - 1)].data() + static_cast<std::size_t>(i) * 3 * w;
            RunColourRows(road, o0, o1, own, [&](int) { return !cancelled.load(std::memory_order_relaxed); });
        });
    }
    const int firstEnd = std::min(bottom, top + band);
    const bool done = RunColourRows(road, top, firstEnd, rows, [&](int r) {
        if ((r + 1) % 25 != 0 || r + 1 >= firstEnd)
            return true;
        if (Cancelled(progress, p0 + (r + 1 - top) * (1000 - p0) / std::max(firstEnd - top, 1))) {
            cancelled = true;
            return false;
        }
        return true;
    });
    for (std::thread& worker : workers)
        worker.join();
    return done && !cancelled;
}
