#include "kernels/VectorMethods.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "pipeline/ColorCorrection.h"
#include "settings/DebugManager.h"

namespace {

std::atomic<CVectorMethods*> gVectorMethods{nullptr};

constexpr char kUptimizeCCDebugKey[] = "UptimizeCC";
// Debug value that selects the alternative output stages.
constexpr int kOutputVariantDebugValue = 37;

int Clamp16(double value) {
    if (!(value > 0.0))
        return 0;
    if (value >= 65535.0)
        return 65535;
    return static_cast<int>(value);
}

} // namespace

void DeleteFFTWorkspace(SFFTWorkspace* workspace) {
    if (!workspace)
        return;
    delete[] workspace->bitReversal;
    delete[] workspace->trigTable;
    delete workspace;
}

CVectorMethods::~CVectorMethods() {
    DeleteFFTWorkspace(m_fftWorkspace);
}

void CVectorMethods::ApplyColorCorrection(const CColorCorrection& record, std::uint16_t* destination,
                                          const std::uint16_t* source, int count, bool limitOff) {
    const double n = record.m_gridResolution;
    const int width = record.m_cbEnd - record.m_cbStart + 1;
    const int uMax = std::max(0, record.m_cbEnd - record.m_cbStart - 1);
    const int vMax = std::max(0, record.m_crEnd - record.m_crStart - 1);
    const bool hasGrid = record.HasGrid();
    const double* m = record.m_forward;
    // The division by the grid resolution folded into the chroma columns of the inverse.
    double back[6];
    for (int r = 0; r < 3; ++r) {
        back[2 * r] = record.m_inverse[3 * r + 1] / n;
        back[2 * r + 1] = record.m_inverse[3 * r + 2] / n;
    }
    const double neutralSpan = record.m_highNeutral - record.m_lowNeutral;
    const std::uint16_t* tone = record.m_toneTable.data();
    const std::uint16_t* output = record.m_secondTable.data();
    // Both switches are read once per line rather than per pixel: a debug key lookup takes
    // a lock, and a line is far shorter than any change of a switch.
    const bool limitLuminance = !limitOff && GetDebugKeyInt(kUptimizeCCDebugKey) == 0;
    const int variant = debugValue[kOutputVariantDebugValue].load(std::memory_order_relaxed);

    for (int i = 0; i < count; ++i) {
        const double r = source[3 * i], g = source[3 * i + 1], b = source[3 * i + 2];
        const double average = (r + g + b) / 3.0;
        const double deviation =
            std::max({std::abs(r - average), std::abs(g - average), std::abs(b - average)});
        const double y0 = m[0] * r + m[1] * g + m[2] * b;
        const double y1 = m[3] * r + m[4] * g + m[5] * b;
        const double y2 = m[6] * r + m[7] * g + m[8] * b;
        std::uint16_t* out = destination + 3 * i;
        if (y0 <= 0.0) {
            out[0] = out[1] = out[2] = 0;
            continue;
        }
        double k = 1.0;
        if (deviation < record.m_highNeutral * average)
            k = (deviation / average - record.m_lowNeutral) / neutralSpan;
        if (limitLuminance) {
            double q;
            if (y0 > record.m_upperLuminance)
                q = 1.0;
            else if (y0 > record.m_lowerLuminance)
                q = record.m_quadratic * y0 * y0 + record.m_linear * y0 + record.m_constant;
            else
                q = record.m_darkSlope * y0;
            k = std::min(k, q);
        }
        k = std::max(k, 0.0);

        double a = 0.0, c = 0.0;
        if (hasGrid) {
            const double u = std::clamp(n * y1 / y0 - record.m_cbStart, 0.0, double(uMax));
            const double v = std::clamp(n * y2 / y0 - record.m_crStart, 0.0, double(vMax));
            const int iu = static_cast<int>(u), iv = static_cast<int>(v);
            const double fu = u - iu, fv = v - iv;
            const double* c00 = &record.m_grid[2 * (std::size_t(iv) * width + iu)];
            const double* c10 = c00 + 2;
            const double* c01 = c00 + 2 * width;
            const double* c11 = c01 + 2;
            a = (1 - fv) * ((1 - fu) * c00[0] + fu * c10[0]) + fv * ((1 - fu) * c01[0] + fu * c11[0]);
            c = (1 - fv) * ((1 - fu) * c00[1] + fu * c10[1]) + fv * ((1 - fu) * c01[1] + fu * c11[1]);
        }
        const double ca = a * k * y0;
        const double cb = c * k * y0;
        const double outR = y0 + back[0] * ca + back[1] * cb;
        const double outG = y0 + back[2] * ca + back[3] * cb;
        const double outB = y0 + back[4] * ca + back[5] * cb;
        const int ri = Clamp16(outR), gi = Clamp16(outG), bi = Clamp16(outB);

        if (variant == 15) {
            const double rt = tone[ri], gt = tone[gi], bt = tone[bi];
            out[0] = output[Clamp16(1.26915 * rt - 0.10988 * gt - 0.15994 * bt)];
            out[1] = output[Clamp16(-0.13881 * rt + 1.13687 * gt + 0.00194 * bt)];
            out[2] = output[Clamp16(0.00011 * rt - 0.06228 * gt + 1.06672 * bt)];
        } else if (variant == 30) {
            const double l = std::min(y0, 65535.0);
            const double offset = tone[static_cast<int>(l)] - l;
            out[0] = output[Clamp16(std::trunc(outR + offset))];
            out[1] = output[Clamp16(std::trunc(outG + offset))];
            out[2] = output[Clamp16(std::trunc(outB + offset))];
        } else if (variant >= 40 && variant <= 50) {
            const double rt = tone[ri], gt = tone[gi], bt = tone[bi];
            const double yt = std::clamp(0.29876 * rt + 0.58661 * gt + 0.11463 * bt, 0.0, 65535.0);
            const double offset = output[static_cast<int>(yt)] - yt;
            out[0] = static_cast<std::uint16_t>(Clamp16(rt + offset));
            out[1] = static_cast<std::uint16_t>(Clamp16(gt + offset));
            out[2] = static_cast<std::uint16_t>(Clamp16(bt + offset));
        } else {
            out[0] = tone[ri];
            out[1] = tone[gi];
            out[2] = tone[bi];
        }
    }
}

CVectorMethods* GetVectorMethods() {
    return gVectorMethods.load();
}

void SetVectorMethods(CVectorMethods* methods) {
    gVectorMethods.store(methods);
}
