#include "raw/develop/MultiShotFinishing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pipeline/LabConverter.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/MultiShotDevelopment.h"
#include "settings/CameraPreferences.h"
#include "settings/TaskQueues.h"

namespace {

constexpr int kRing = 6;

// Integer weights of the sixteen-shot luminance filter: per column phase up and down, the
// centre, and (left, right, divisor) for the horizontal, vertical and plain case.
struct LumaWeights {
    int up[4] = {2, 2, 2, 2};
    int down[4] = {2, 2, 2, 2};
    int centre = 8;
    int side[3] = {3, 1, 2};
    unsigned divisor[3] = {18, 14, 16};
    bool phased = false;
};

struct PhaseStatistics {
    std::int64_t count[4] = {};
    double sum[4] = {};
};

std::uint16_t ClampLuma(std::int64_t v) {
    if (v < 1)
        return 0;
    return v >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(v);
}

bool Report(CTaskQueues* progress, int value) {
    if (progress == nullptr)
        return true;
    progress->AddProgress(static_cast<std::uint16_t>(std::clamp(value, 0, 1000)));
    return !progress->IsCancelled();
}

class CFinisher {
public:
    explicit CFinisher(const MultiShotFinishSetup& s)
        : m_s(s), m_w(s.width), m_h(s.height), m_chroma(reinterpret_cast<std::int16_t*>(s.scratch)),
          m_ring(s.scratch + 4 * static_cast<std::size_t>(s.width)) {}

    bool Run() {
        const int passes = m_s.sixteen && m_s.phaseKernels ? 2 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const bool firstPass = pass == 0;
            const bool lastPass = pass == passes - 1;
            for (int t = 0; t <= m_h + 4; ++t) {
                const int u = t - 2;
                if (firstPass) {
                    if (m_s.conversion != nullptr && t < m_h)
                        ConvertRowToLab(m_s.conversion, Row(t), Row(t), m_w);
                    if (m_s.smoothChroma)
                        SmoothChroma(u);
                }
                if (m_s.sharpen) {
                    if (firstPass && m_s.sixteen && m_s.phaseKernels && u >= 2 && u < m_h - 5)
                        CollectPhase(u);
                    if (lastPass) {
                        if (u >= 3 && u <= m_h - 4)
                            FilterLuma(u);
                        if (u > 5 && u - 1 <= m_h - 4)
                            Sharpen(u);
                    }
                }
                if (lastPass && m_s.conversion != nullptr && t - 5 >= 0 && t - 5 < m_h)
                    ConvertRowFromLab(m_s.conversion, Row(t - 5), Row(t - 5), m_w);
                if (u >= 0 && u <= m_h && u % 25 == 0) {
                    const int value = passes == 2 ? u * 500 / std::max(m_h, 1) + pass * 500 : u * 1000 / std::max(m_h, 1);
                    if (!Report(m_s.progress, value))
                        return false;
                }
            }
            if (passes == 2 && firstPass)
                MakePhaseWeights();
        }
        return true;
    }

private:
    std::uint16_t* Row(int r) const { return m_s.image + 3 * static_cast<std::ptrdiff_t>(r) * m_w; }
    std::uint16_t L(int r, int c) const { return Row(r)[3 * c]; }
    std::uint16_t* RingRow(int r) const { return m_ring + static_cast<std::size_t>(((r % kRing) + kRing) % kRing) * m_w; }
    std::int16_t* ChromaRow(int parity, int channel) const {
        return m_chroma + static_cast<std::size_t>(2 * (parity & 1) + channel) * m_w;
    }

    void SmoothChroma(int u) {
        if (!(u > 0 && u < m_h - 1))
            return;
        const std::uint16_t* rows[3] = {Row(u - 1), Row(u), Row(u + 1)};
        const int low = m_s.darkLow;
        const int span = std::max(m_s.darkHigh - m_s.darkLow, 1);
        for (int channel = 0; channel < 2; ++channel) {
            std::int16_t* out = ChromaRow(u, channel);
            for (int c = 1; c <= m_w - 2; ++c) {
                std::int32_t s = 0;
                for (const std::uint16_t* row : rows)
                    for (int d = -1; d <= 1; ++d)
                        s += static_cast<std::int16_t>(row[3 * (c + d) + 1 + channel]);
                std::int32_t v = s / 9;
                if (m_s.darkChroma) {
                    const int l = rows[1][3 * c];
                    if (l <= low)
                        v = 0;
                    else if (l < m_s.darkHigh)
                        v = static_cast<std::int32_t>(static_cast<std::int64_t>(s) * (l - low) / span) / 9;
                }
                out[c] = static_cast<std::int16_t>(v);
            }
        }
        if (u > 1) {
            std::uint16_t* target = Row(u - 1);
            for (int channel = 0; channel < 2; ++channel) {
                const std::int16_t* from = ChromaRow(u - 1, channel);
                for (int c = 1; c <= m_w - 2; ++c)
                    target[3 * c + 1 + channel] = static_cast<std::uint16_t>(from[c]);
            }
        }
    }

    void CollectPhase(int u) {
        for (int k = 1; k < m_w - 5; ++k) {
            const int up = L(u - 1, k), centre = L(u, k), down = L(u + 1, k);
            bool step = false;
            if (up > centre && centre > down && up / 2 > down) {
                step = true;
                for (int j : {2, 1}) {
                    const int a = L(u - 1, k + j), b = L(u, k + j), c = L(u + 1, k + j);
                    step = step && down <= b && b <= up && a >= b && b >= c && a / 2 >= c;
                }
            } else if (up < centre && centre < down && up < down / 2) {
                step = true;
                for (int j : {2, 1}) {
                    const int a = L(u - 1, k + j), b = L(u, k + j), c = L(u + 1, k + j);
                    step = step && up <= b && b <= down && a <= b && b <= c && a <= c / 2;
                }
            }
            double position = 0;
            if (step && SolveStepPosition(centre, L(u - 1, k + 1), L(u, k + 1), L(u + 1, k + 1), position)) {
                ++m_phase.count[k % 4];
                m_phase.sum[k % 4] += position;
            }
        }
    }

    void MakePhaseWeights() {
        double m[4];
        double largest = 0;
        for (int k = 0; k < 4; ++k) {
            if (m_phase.count[k] <= 1000)
                return;
            m[k] = m_phase.sum[k] / static_cast<double>(m_phase.count[k]);
            largest = std::max(largest, std::fabs(m[k]));
        }
        for (int k = 0; k < 4; ++k)
            if (m[k] * m[(k + 1) % 4] > 0 || m[k] * m[(k + 3) % 4] > 0)
                return;
        if (largest < 0.02)
            return;
        double e[4];
        double mean = 0;
        for (int k = 0; k < 4; ++k) {
            const double before = m[(k + 3) % 4];
            e[k] = std::fabs(before) <= std::fabs(m[k]) ? -before : m[k];
            mean += e[k] / 4;
        }
        for (int k = 0; k < 4; ++k) {
            m_weights.up[k] = static_cast<int>(std::floor((e[k] - mean + 1) * 64 + 0.5));
            m_weights.down[k] = 128 - m_weights.up[k];
        }
        m_weights.centre = 256;
        for (int i = 0; i < 3; ++i) {
            m_weights.side[i] = 64;
            m_weights.divisor[i] = static_cast<unsigned>(m_weights.up[0] + m_weights.down[0] + 384);
        }
        m_weights.phased = true;
    }

    void FilterLuma(int u) {
        std::uint16_t* out = RingRow(u);
        const std::uint16_t* r0 = Row(u);
        const std::uint16_t* up1 = Row(u - 1);
        const std::uint16_t* up2 = Row(u - 2);
        const std::uint16_t* down1 = Row(u + 1);
        const std::uint16_t* down2 = Row(u + 2);
        for (int x = 0; x < m_w; ++x)
            out[x] = r0[3 * x];
        auto at = [&](const std::uint16_t* row, int x) -> int { return row[3 * std::clamp(x, 0, m_w - 1)]; };
        if (!m_s.sixteen) {
            for (int x = 2; x <= m_w - 3; ++x) {
                const int c = r0[3 * x];
                const int l1 = at(r0, x - 1), l2 = at(r0, x - 2), r1 = at(r0, x + 1), r2 = at(r0, x + 2);
                const int u1 = up1[3 * x], u2 = up2[3 * x], d1 = down1[3 * x], d2 = down2[3 * x];
                if ((l2 < l1 && l1 > c && c < r1 && r1 > r2) || (l2 > l1 && l1 < c && c > r1 && r1 < r2))
                    out[x] = static_cast<std::uint16_t>((l1 + 2 * c + r1) / 4);
                else if ((u2 < u1 && u1 > c && c < d1 && d1 > d2) || (u2 > u1 && u1 < c && c > d1 && d1 < d2))
                    out[x] = static_cast<std::uint16_t>((u1 + 2 * c + d1) / 4);
            }
            return;
        }
        auto caseOf = [&](int x) {
            const int c = r0[3 * x];
            const int l1 = at(r0, x - 1), l2 = at(r0, x - 2), r1 = at(r0, x + 1), r2 = at(r0, x + 2);
            const int u1 = up1[3 * x], u2 = up2[3 * x], d1 = down1[3 * x], d2 = down2[3 * x];
            if ((c < l1 && c < r1 && (r1 > r2 || l1 > l2)) || (c > l1 && c > r1 && (r1 < r2 || l1 < l2)))
                return 0;
            if ((c < u1 && c < d1 && (d1 > d2 || u1 > u2)) || (c > u1 && c > d1 && (d1 < d2 || u1 < u2)))
                return 1;
            return 2;
        };
        if (m_weights.phased) {
            for (int g = 4; g < m_w - 4; g += 4)
                for (int x = g; x < g + 4 && x < m_w - 1; ++x) {
                    const int k = x % 4;
                    const int which = caseOf(x);
                    const unsigned v = static_cast<unsigned>(
                        m_weights.up[k] * up1[3 * x] + m_weights.down[k] * down1[3 * x] + m_weights.centre * r0[3 * x] +
                        m_weights.side[which] * (r0[3 * (x - 1)] + r0[3 * (x + 1)]));
                    out[x] = static_cast<std::uint16_t>(std::min(v / m_weights.divisor[which], 0xFFFFu));
                }
            return;
        }
        for (int x = 2; x <= m_w - 3; ++x) {
            const int c = r0[3 * x], l1 = r0[3 * (x - 1)], r1 = r0[3 * (x + 1)], u1 = up1[3 * x], d1 = down1[3 * x];
            switch (caseOf(x)) {
            case 0:
                out[x] = static_cast<std::uint16_t>((l1 + 2 * c + r1) / 4);
                break;
            case 1:
                out[x] = static_cast<std::uint16_t>((u1 + 2 * c + d1) / 4);
                break;
            default:
                out[x] = static_cast<std::uint16_t>((u1 + d1 + l1 + r1 + 4 * c) / 8);
                break;
            }
        }
    }

    void Sharpen(int u) {
        const std::uint16_t* a = RingRow(u - 3);
        const std::uint16_t* b = RingRow(u - 2);
        const std::uint16_t* d = RingRow(u - 1);
        std::uint16_t* out = Row(u - 2);
        const int first = m_s.sixteen ? 1 : 4;
        const int last = m_s.sixteen ? m_w - 2 : m_w - 4;
        for (int x = first; x <= last; ++x) {
            const std::int64_t c = b[x];
            const std::int64_t axial = a[x] + d[x] + b[x - 1] + b[x + 1];
            const std::int64_t diagonal = a[x - 1] + a[x + 1] + d[x - 1] + d[x + 1];
            std::int64_t v;
            if (!m_s.sixteen)
                v = (1024 * c - 32 * axial + diagonal) / 900;
            else if (!m_s.sharpeningVariant)
                v = 4 * c - 3 * ((3 * c + 2 * axial + diagonal) / 15);
            else
                v = (3 * c + 2 * (axial - diagonal)) / 3;
            out[3 * x] = ClampLuma(v);
        }
    }

    const MultiShotFinishSetup& m_s;
    int m_w;
    int m_h;
    std::int16_t* m_chroma;
    std::uint16_t* m_ring;
    PhaseStatistics m_phase;
    LumaWeights m_weights;
};

// The smooth sixteen-shot finishing.
class CSmoothFinisher {
public:
    explicit CSmoothFinisher(const MultiShotFinishSetup& s) : m_s(s), m_w(s.width), m_h(s.height) {}

    bool Run() {
        const bool lab = m_s.conversion != nullptr;
        for (int t = 0; t - 3 < m_h; ++t) {
            if (lab && t < m_h)
                ConvertRowToLab(m_s.conversion, Row(t), Row(t), m_w);
            if (t <= m_h) {
                const int r = std::min(t, m_h - 1);
                SmoothHorizontally(Row(r));
                if (t - 1 >= 1)
                    FilterVertically(Ring(t - 1), Row(t - 2), Row(t - 1), Row(r));
                else if (t - 1 == 0)
                    std::copy_n(Row(r), 3 * static_cast<std::size_t>(m_w), Ring(0));
            }
            const int o = t - 3;
            if (o >= 0) {
                Rebuild(o);
                if (lab)
                    ConvertRowFromLab(m_s.conversion, Row(o), Row(o), m_w);
                if (o > 0 && o % 25 == 0 && !Report(m_s.progress, o * 1000 / m_h))
                    return false;
            }
        }
        return true;
    }

private:
    std::uint16_t* Row(int r) const { return m_s.image + 3 * static_cast<std::ptrdiff_t>(r) * m_w; }
    std::uint16_t* Ring(int r) const { return m_s.scratch + 3 * static_cast<std::size_t>(((r % 5) + 5) % 5) * m_w; }

    void SmoothHorizontally(std::uint16_t* row) const {
        const bool lab = m_s.conversion != nullptr;
        std::uint16_t previous[3] = {row[0], row[1], row[2]};
        for (int x = 1; x <= m_w - 2; ++x) {
            std::uint16_t* p = row + 3 * x;
            const std::uint16_t centre[3] = {p[0], p[1], p[2]};
            for (int k = 0; k < 3; ++k) {
                if (k == 0 || !lab)
                    p[k] = static_cast<std::uint16_t>((previous[k] + 2 * centre[k] + p[3 + k]) >> 2);
                else
                    p[k] = static_cast<std::uint16_t>(static_cast<std::int16_t>(
                        (static_cast<std::int16_t>(previous[k]) + static_cast<std::int16_t>(centre[k]) +
                         static_cast<std::int16_t>(p[3 + k])) /
                        3));
            }
            std::copy_n(centre, 3, previous);
        }
    }

    void FilterVertically(std::uint16_t* out, const std::uint16_t* upper, const std::uint16_t* middle,
                          const std::uint16_t* lower) const {
        const bool lab = m_s.conversion != nullptr;
        std::copy_n(middle, 3, out);
        std::copy_n(middle + 3 * (m_w - 1), 3, out + 3 * (m_w - 1));
        for (int i = 3; i < 3 * (m_w - 1); ++i) {
            if (i % 3 == 0 || !lab)
                out[i] = static_cast<std::uint16_t>((upper[i] + 2 * middle[i] + lower[i]) / 4);
            else
                out[i] = static_cast<std::uint16_t>(static_cast<std::int16_t>(
                    (static_cast<std::int16_t>(upper[i]) + static_cast<std::int16_t>(middle[i]) +
                     static_cast<std::int16_t>(lower[i])) /
                    3));
        }
    }

    void Rebuild(int o) const {
        const std::uint16_t* centre = Ring(o);
        std::uint16_t* out = Row(o);
        if (!(m_s.sharpen && o > 1 && o < m_h - 2) || m_w < 5) {
            std::copy_n(centre, 3 * static_cast<std::size_t>(m_w), out);
            return;
        }
        std::copy_n(centre, 6, out);
        std::copy_n(centre + 3 * (m_w - 2), 6, out + 3 * (m_w - 2));
        const std::uint16_t* r[5] = {Ring(o - 2), Ring(o - 1), centre, Ring(o + 1), Ring(o + 2)};
        const bool lab = m_s.conversion != nullptr;
        for (int x = 2; x <= m_w - 3; ++x) {
            for (int k = 0; k < 3; ++k) {
                const int i = 3 * x + k;
                const std::int64_t c = centre[i];
                if (lab && k > 0) {
                    out[i] = centre[i];
                    continue;
                }
                std::int64_t v;
                if (!lab) {
                    const std::int64_t axial = r[1][i] + r[3][i] + centre[i - 3] + centre[i + 3];
                    const std::int64_t diagonal = r[1][i - 3] + r[1][i + 3] + r[3][i - 3] + r[3][i + 3];
                    v = 3 * c - 2 * ((3 * c + 2 * axial + diagonal) / 15);
                } else {
                    const std::int64_t axial1 = r[1][i] + r[3][i] + centre[i - 3] + centre[i + 3];
                    const std::int64_t diagonal1 = r[1][i - 3] + r[1][i + 3] + r[3][i - 3] + r[3][i + 3];
                    const std::int64_t axial2 = r[0][i] + r[4][i] + centre[i - 6] + centre[i + 6];
                    const std::int64_t knight = r[0][i - 3] + r[0][i + 3] + r[4][i - 3] + r[4][i + 3] + r[1][i - 6] +
                                                r[1][i + 6] + r[3][i - 6] + r[3][i + 6];
                    const std::int64_t b = 164 * c + 60 * axial1 + 22 * diagonal1 + 3 * axial2 + knight;
                    v = 3 * c - 2 * (b / 512);
                }
                out[i] = v < 1 ? 0 : v > 0xFFFE ? 0xFFFF : static_cast<std::uint16_t>(v);
            }
        }
    }

    const MultiShotFinishSetup& m_s;
    int m_w;
    int m_h;
};

MultiShotFinishSetup CompositeSetup(CMultiShotComposite& c, std::uint16_t* output, CTaskQueues* progress) {
    const CCameraPreferences* p = GetCameraPreferences();
    MultiShotFinishSetup s;
    s.image = output;
    s.width = std::min(c.m_rect.m_right, c.m_width) - std::max(c.m_rect.m_left, 0);
    s.height = std::min(c.m_rect.m_bottom, c.m_height) - std::max(c.m_rect.m_top, 0);
    s.sixteen = c.m_kind == 2;
    s.sharpen = p == nullptr || p->fMultiShotSharpening;
    s.phaseKernels = p == nullptr || p->fMultiShotPhaseKernels;
    s.sharpeningVariant = c.m_sharpeningVariant;
    s.conversion = c.m_conversion.get();
    s.smoothChroma = s.conversion != nullptr;
    s.darkChroma = p != nullptr && p->fMultiShotDarkChroma;
    s.scratch = c.m_scratch;
    s.progress = progress;
    return s;
}

} // namespace

bool RunFinishMultiShot(const MultiShotFinishSetup& setup) {
    if (setup.image == nullptr || setup.scratch == nullptr || setup.width < 1 || setup.height < 1)
        return true;
    CFinisher finisher(setup);
    return finisher.Run();
}

bool RunFinishSixteenShotSmooth(const MultiShotFinishSetup& setup) {
    if (setup.image == nullptr || setup.scratch == nullptr || setup.width < 3 || setup.height < 1)
        return true;
    CSmoothFinisher finisher(setup);
    return finisher.Run();
}

bool FinishMultiShot(CMultiShotComposite& composite, std::uint16_t* output, CTaskQueues* progress) {
    const MultiShotFinishSetup setup = CompositeSetup(composite, output, progress);
    if (!setup.sharpen && setup.conversion == nullptr)
        return true;
    return RunFinishMultiShot(setup);
}

bool FinishSixteenShotSmooth(CMultiShotComposite& composite, std::uint16_t* output, CTaskQueues* progress) {
    return RunFinishSixteenShotSmooth(CompositeSetup(composite, output, progress));
}
