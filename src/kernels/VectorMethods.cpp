#include "kernels/VectorMethods.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "kernels/BitMap32Buffer.h"
#include "kernels/ColorCorrection.h"
#include "kernels/RealFFT2D.h"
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
    delete[] workspace->scratch;
    delete workspace;
}

CVectorMethods::~CVectorMethods() {
    DeleteFFTWorkspace(m_fftWorkspace);
}

void CVectorMethods::ApplyColorCorrection(const CColorCorrection& record, std::uint16_t* destination,
                                          const std::uint16_t* source, int count, bool limitOff) {
    const double n = record.m_gridScale;
    const int width = record.m_gridX1 - record.m_gridX0 + 1;
    // The place in the grid is held to 0..(cells - 2) in each direction, so that the cell to
    // its right and the one below exist; the cameras' colour tables are made for this look-up.
    // A grid one cell wide (or high) has no neighbour: the place stays on its only cell.
    const int uSpan = std::max(0, record.m_gridX1 - record.m_gridX0);
    const int vSpan = std::max(0, record.m_gridY1 - record.m_gridY0);
    const int uLast = std::max(0, uSpan - 1);
    const int vLast = std::max(0, vSpan - 1);
    const std::size_t uNext = uSpan > 0 ? 2 : 0;
    const std::size_t vNext = vSpan > 0 ? 2 * std::size_t(width) : 0;
    const bool hasGrid = record.HasGrid();
    const double* m = record.m_toYcc;
    // The division by the grid resolution folded into the chroma columns of the inverse.
    double back[6];
    for (int r = 0; r < 3; ++r) {
        back[2 * r] = record.m_fromYcc[3 * r + 1] / n;
        back[2 * r + 1] = record.m_fromYcc[3 * r + 2] / n;
    }
    const double neutralSpan = record.m_neutralHigh - record.m_neutralLow;
    const std::uint16_t* tone = record.m_toneTable.data();
    const std::uint16_t* output = record.m_outputTable.data();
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
        if (deviation < record.m_neutralHigh * average)
            k = (deviation / average - record.m_neutralLow) / neutralSpan;
        if (limitLuminance) {
            double q;
            if (y0 > record.m_highlightEnd)
                q = 1.0;
            else if (y0 > record.m_highlightStart)
                q = record.m_highlightQuadratic[0] * y0 * y0 + record.m_highlightQuadratic[1] * y0 + record.m_highlightQuadratic[2];
            else
                q = record.m_shadowSlope * y0;
            k = std::min(k, q);
        }
        k = std::max(k, 0.0);

        double a = 0.0, c = 0.0;
        if (hasGrid) {
            const double u = std::clamp(n * y1 / y0 - record.m_gridX0, 0.0, double(uLast));
            const double v = std::clamp(n * y2 / y0 - record.m_gridY0, 0.0, double(vLast));
            const int iu = static_cast<int>(u), iv = static_cast<int>(v);
            const double fu = u - iu, fv = v - iv;
            const double* c00 = &record.m_gridCells[2 * (std::size_t(iv) * width + iu)];
            const double* c10 = c00 + uNext;
            const double* c01 = c00 + vNext;
            const double* c11 = c01 + uNext;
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


namespace {

inline std::uint16_t Sat16(long long v) {
    return v <= 0 ? 0 : v >= 65535 ? 65535 : std::uint16_t(v);
}

inline std::int16_t SatS16(long long v) {
    return v < -32768 ? -32768 : v > 32767 ? 32767 : std::int16_t(v);
}

// Truncation of a double clamped to 0..65535.
inline std::uint16_t TruncClamp16(double v) {
    return std::uint16_t(Clamp16(v));
}

} // namespace

void* CVectorMethods::AlignPointer(void* pointer) {
    return pointer;
}

void CVectorMethods::SubtractColumnTerms(std::uint16_t* dst, const std::uint16_t* src, const std::uint16_t* gain,
                                         int rows, int stride, int startColumn, int endMargin,
                                         std::int32_t* columnSum, const std::uint16_t* columnOffset,
                                         int offsetCount, std::int16_t k1, int s1, int s2, std::int16_t k2, int s3) {
    if (offsetCount <= 0 || startColumn < 0)
        return;
    for (int r = 0; r < rows; ++r) {
        const std::size_t base = std::size_t(r) * stride;
        int i = startColumn % offsetCount;
        for (int c = startColumn; c <= stride - endMargin - 1; ++c) {
            const std::int32_t sample = src[base + c];
            columnSum[c] += sample;
            const long long correction =
                (((long long)(columnSum[c] >> s2) * k2) >> s3) + (((long long)sample * k1) >> s1);
            const long long value = (long long)dst[base + c] - columnOffset[i] - correction;
            if (++i == offsetCount)
                i = 0;
            std::uint16_t result;
            if (value <= 0)
                result = 0;
            else if (!gain)
                result = Sat16(value);
            else {
                const long long product = value * gain[base + c];
                result = product >= (1LL << 31) ? 65535 : Sat16(product >> 15);
            }
            dst[base + c] = result;
        }
    }
}

void CVectorMethods::ApplyDarkAndGainPairs(std::uint16_t* data, const std::int16_t* coefficient,
                                           const std::uint16_t* flatGain, int count, std::uint16_t* dark,
                                           std::uint16_t darkStep, std::int32_t coefficientScale,
                                           std::uint32_t* sums, const std::uint32_t* channelGains,
                                           ClippedSampleCallback onClipped, void* context) {
    sums[0] = sums[1] = 0;
    for (int i = 0; i < count; ++i) {
        const int parity = i & 1;
        const std::uint16_t d = dark[i];
        if (darkStep != 0)
            dark[i] = std::uint16_t(d + darkStep);
        if (data[i] >= 65000 && onClipped)
            onClipped(context, i);
        const long long v = (long long)data[i] - (d + ((long long)coefficient[i] * coefficientScale >> 12));
        std::uint32_t result = 0;
        if (v > 0) {
            const unsigned long long scaled = ((unsigned long long)flatGain[i] * std::uint64_t(v)) >> 15;
            const unsigned long long value = (scaled * channelGains[parity]) >> 13;
            result = value > 65535 ? 65535 : std::uint32_t(value);
        }
        data[i] = std::uint16_t(result);
        sums[parity] += result;
    }
}

void CVectorMethods::AddProportionalAmounts(std::uint16_t* data, std::uint16_t* reservoir,
                                            const std::uint16_t* weightA, const std::uint16_t* weightB,
                                            float factorA, float factorB, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t v = data[i];
        std::uint16_t amount, extra;
        if (weightB[i] != 0) {
            amount = extra = std::uint16_t(static_cast<long long>(double(v) * factorB * weightB[i]));
        } else {
            extra = 0;
            amount = weightA[i] != 0 ? std::uint16_t(static_cast<long long>(double(v) * factorA * weightA[i])) : 0;
        }
        if (amount != 0 && reservoir) {
            amount = std::min(amount, reservoir[i]);
            reservoir[i] = std::uint16_t(reservoir[i] - amount);
        }
        data[i] = std::uint16_t(std::min<std::uint32_t>(v + amount + extra, 65535));
    }
}

void CVectorMethods::GreyToYcc(std::uint16_t* dst, const std::uint16_t* src, int count, const float* m) {
    for (int i = 0; i < count; ++i) {
        const double g = src[3 * i];
        dst[3 * i] = TruncClamp16(g * m[0] + g * m[1] + g * m[2]);
        for (int k = 1; k < 3; ++k) {
            const double c = std::trunc(g * m[3 * k] + g * m[3 * k + 1] + g * m[3 * k + 2]);
            dst[3 * i + k] = std::uint16_t(SatS16(static_cast<long long>(std::clamp(c, -32768.0, 32767.0))));
        }
    }
}

void CVectorMethods::YccToRgb16(std::uint16_t* dst, const std::uint16_t* src, int count, const float* m) {
    for (int i = 0; i < count; ++i) {
        const double y = src[3 * i];
        const double c1 = std::int16_t(src[3 * i + 1]), c2 = std::int16_t(src[3 * i + 2]);
        for (int k = 0; k < 3; ++k)
            dst[3 * i + k] = TruncClamp16(m[3 * k] * y + m[3 * k + 1] * c1 + m[3 * k + 2] * c2);
    }
}

void CVectorMethods::ResizeFFTWorkspace(int rows, int columns) {
    if (m_fftWorkspace && (m_fftWorkspace->rows != rows || m_fftWorkspace->columns != columns))
        FreeFFTWorkspace();
    if (m_fftWorkspace)
        return;
    auto* area = new SFFTWorkspace;
    const int ipSize = 2 + static_cast<int>(std::sqrt(double(std::max(rows, columns / 2))));
    area->bitReversal = new std::int32_t[ipSize]();
    area->trigTable = new double[std::max(columns / 2, rows / 4) + std::max(rows, columns)]();
    area->scratch = new double[RealFFT2DScratchSize(rows, columns)]();
    area->bitReversal[0] = 0;
    area->rows = rows;
    area->columns = columns;
    m_fftWorkspace = area;
}

void CVectorMethods::FreeFFTWorkspace() {
    DeleteFFTWorkspace(m_fftWorkspace);
    m_fftWorkspace = nullptr;
}

void CVectorMethods::FFT2D(int rows, int columns, bool inverse, double** data) {
    if (rows < 2 || columns < 4)
        return;
    // One work area per object: callers on several threads take turns.
    std::lock_guard<std::mutex> guard(m_fftLock);
    ResizeFFTWorkspace(rows, columns);
    RealFFT2D(rows, columns, inverse ? -1 : 1, data, m_fftWorkspace->scratch);
}

void CVectorMethods::BlendScaledMeans(std::uint32_t* out, const std::uint32_t* counts, const std::uint32_t* values,
                                      const std::uint32_t* levels) {
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t n = counts[k], x = values[k], c = levels[k];
        std::uint64_t result;
        if (n < 128)
            result = x;
        else if (3 * c >= 2 * n)
            result = x * c / n;
        else {
            const std::uint64_t t = 384 * c / n;
            result = ((256 - t) * c + t * (x * c / n)) >> 8;
        }
        out[k] = std::uint32_t(std::min<std::uint64_t>(result, 65535));
    }
}

void CVectorMethods::Rgb16ToYcc(std::uint16_t* dst, const std::uint16_t* src, int count, const float* m) {
    for (int i = 0; i < count; ++i) {
        const double r = src[3 * i], g = src[3 * i + 1], b = src[3 * i + 2];
        for (int k = 0; k < 3; ++k)
            dst[3 * i + k] = std::uint16_t(static_cast<long long>(m[3 * k] * r + m[3 * k + 1] * g + m[3 * k + 2] * b));
    }
}

void CVectorMethods::SharpenYccToRgb16(std::uint16_t* dst, const std::uint16_t* rowM2, const std::uint16_t* rowM1,
                                       const std::uint16_t* row0, const std::uint16_t* rowP1,
                                       const std::uint16_t* rowP2, int count, const float* m, const float* w,
                                       float strength) {
    const std::uint16_t* rows[5] = {rowM2, rowM1, row0, rowP1, rowP2};
    for (int i = 0; i < count; ++i) {
        auto Y = [&](int dx, int dy) { return double(std::int16_t(rows[dy + 2][3 * (i + dx)])); };
        auto C = [&](int dx, int dy, int k) { return int(std::int16_t(rows[dy + 2][3 * (i + dx) + k])); };
        const double s = w[0] * Y(0, 0) + w[1] * (Y(-1, 0) + Y(1, 0) + Y(0, -1) + Y(0, 1)) +
                         w[2] * (Y(-1, -1) + Y(1, -1) + Y(-1, 1) + Y(1, 1)) +
                         w[3] * (Y(-2, 0) + Y(2, 0) + Y(0, -2) + Y(0, 2)) +
                         w[4] * (Y(-1, -2) + Y(1, -2) + Y(-1, 2) + Y(1, 2) + Y(-2, -1) + Y(2, -1) + Y(-2, 1) + Y(2, 1)) +
                         w[5] * (Y(-2, -2) + Y(2, -2) + Y(-2, 2) + Y(2, 2));
        const int a1 = std::abs(C(0, 0, 1) + C(-1, 0, 1) + C(1, 0, 1) + C(0, -1, 1) + C(0, 1, 1));
        const int a2 = std::abs(C(0, 0, 2) + C(-1, 0, 2) + C(1, 0, 2) + C(0, -1, 2) + C(0, 1, 2));
        double y = row0[3 * i];
        const double x = strength;
        if (a1 > s && a2 > s) {
            const double mx = std::max(a1, a2);
            const double xp = x - x * s / (mx - s);
            if (xp > 0)
                y = y + xp * (y - (mx - s));
        } else {
            y = y + x * (y - s);
        }
        const double c1 = C(0, 0, 1), c2 = C(0, 0, 2);
        for (int k = 0; k < 3; ++k)
            dst[3 * i + k] = TruncClamp16(m[3 * k] * y + m[3 * k + 1] * c1 + m[3 * k + 2] * c2);
    }
}

namespace {

inline double Mean1(const SStatsCell& c) {
    return c.count > 0 ? double(c.sum1) / c.count : 0.0;
}
inline double Mean2(const SStatsCell& c) {
    return c.count > 0 ? double(c.sum2) / c.count : 0.0;
}
inline double Med3(double a, double b, double c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}
inline std::int16_t Limit32767(double v) {
    return std::int16_t(std::clamp(std::trunc(v), -32767.0, 32767.0));
}

} // namespace

void MedianSmoothStatsCell(std::int16_t& outA, std::int16_t& outB, const SStatsCell* above,
                           const SStatsCell* centre, const SStatsCell* below) {
    const SStatsCell* rows[3] = {above, centre, below};
    double med1[3], med2[3];
    double others = 0;
    for (int r = 0; r < 3; ++r) {
        const SStatsCell& l = rows[r][-1];
        const SStatsCell& c = rows[r][0];
        const SStatsCell& g = rows[r][1];
        med1[r] = Med3(Mean1(l), Mean1(c), Mean1(g));
        med2[r] = Med3(Mean2(l), Mean2(c), Mean2(g));
        others += l.count + g.count + (r == 1 ? 0 : c.count);
    }
    const double v1 = Med3(med1[0], med1[1], med1[2]);
    const double v2 = Med3(med2[0], med2[1], med2[2]);
    const double n = centre[0].count;
    const double d = others / 8.0;
    const double weight = n < d ? n / d : 1.0;
    outA = Limit32767(n * v1 * weight);
    outB = Limit32767(n * v2 * weight);
}

void CVectorMethods::MedianSmoothStatsCells(std::int16_t* outA, std::int16_t* outB, const SStatsCell* above,
                                            const SStatsCell* centre, const SStatsCell* below) {
    for (int k = 0; k < 4; ++k)
        MedianSmoothStatsCell(outA[k], outB[k], above + k, centre + k, below + k);
}

void CVectorMethods::AverageStatsCells(std::int16_t* outA, std::int16_t* outB, const SStatsCell* above,
                                       const SStatsCell* centre, const SStatsCell* below) {
    for (int k = 0; k < 4; ++k) {
        const SStatsCell* cells[5] = {&above[k], &centre[k - 1], &centre[k], &centre[k + 1], &below[k]};
        double sum1 = 0, sum2 = 0;
        for (const SStatsCell* c : cells)
            if (c->count > 128) {
                sum1 += Mean1(*c);
                sum2 += Mean2(*c);
            }
        const double n = centre[k].count;
        outA[k] = std::int16_t(static_cast<long long>(0.2 * n * sum1));
        outB[k] = std::int16_t(static_cast<long long>(0.2 * n * sum2));
    }
}

void CVectorMethods::MatrixWithDesaturation(std::uint16_t* dst, const std::uint16_t* src, int count, const float* m,
                                            const float* w, float shadowLow, float shadowHigh, float neutralLow,
                                            float neutralHigh) {
    for (int i = 0; i < count; ++i) {
        const double r = src[3 * i], g = src[3 * i + 1], b = src[3 * i + 2];
        double v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = m[3 * k] * r + m[3 * k + 1] * g + m[3 * k + 2] * b;
        const double grey = w[0] * v[0] + w[1] * v[1] + w[2] * v[2];
        if (grey < shadowHigh) {
            const double h = std::max(0.0, (grey - shadowLow) / shadowHigh);
            for (double& x : v)
                x = h * x + (1 - h) * grey;
        }
        const double mean = (r + g + b) / 3;
        const double dev = std::max({std::abs(r - mean), std::abs(g - mean), std::abs(b - mean)});
        if (dev < neutralHigh * mean) {
            const double k = mean < 100 ? 1.0 : std::min(1.0, (neutralHigh - dev / mean) / (neutralHigh - neutralLow));
            const double l = k * (v[0] + v[1] + v[2]) / 3;
            for (double& x : v)
                x = l + (1 - k) * x;
        }
        for (int k = 0; k < 3; ++k)
            dst[3 * i + k] = TruncClamp16(v[k]);
    }
}

namespace {

inline void ReduceResidual(std::uint16_t* residual, int i, std::uint32_t t) {
    if (residual[i] != 0xFFFF)
        residual[i] = t >= residual[i] ? 0 : std::uint16_t(residual[i] - t);
}

inline std::uint16_t ApplyGain(long long v, std::uint16_t gain, int gainShift) {
    const int shift = std::clamp(15 - gainShift, 0, 31);
    return std::uint16_t(std::min<long long>((v * gain) >> shift, 65535));
}

} // namespace

void CVectorMethods::ApplyDarkTransferAndGain(CBitMap32Buffer* clipMap, std::uint16_t* data, std::uint16_t darkLevel,
                                              std::uint16_t transferFraction, std::uint16_t* residual,
                                              std::int32_t coefficientScale, const std::int16_t* coefficient,
                                              const std::uint16_t* gain, int gainShift, int count, int row) {
    for (int i = 0; i < count; ++i) {
        const std::uint16_t f = data[i];
        if (f == 0xFFFF && clipMap)
            clipMap->SetBit(row, i);
        const std::uint32_t h = f < darkLevel ? 0 : f - darkLevel;
        const std::uint32_t t = (h * transferFraction) >> 16;
        ReduceResidual(residual, i, t);
        const long long v = std::clamp<long long>(
            (long long)h + t - (((long long)coefficientScale * coefficient[i]) >> 12), 0, 65535);
        data[i] = ApplyGain(v, gain[i], gainShift);
    }
}

SDarkCorrectionParameters* CVectorMethods::SetDarkCorrectionParameters(
    SDarkCorrectionParameters* parameters, CBitMap32Buffer* clipMap, const SDarkFrames* darkFrames,
    std::int32_t coefficientScale, std::int32_t gainShift, std::int32_t rowOffset, std::int32_t darkIndex) {
    *parameters = {clipMap, darkFrames, coefficientScale, gainShift, rowOffset, darkIndex};
    return parameters;
}

SShotRowSetup DarkCorrectionRowSetup(const SDarkCorrectionParameters& p, int count) {
    SShotRowSetup setup;
    setup.burnout = p.clipMap;
    const SDarkFrames* frames = p.darkFrames;
    if (frames != nullptr && frames->split != nullptr && frames->darkA != nullptr && frames->darkB != nullptr) {
        setup.columnThreshold = frames->split + p.darkIndex;
        setup.upperOffset = frames->darkB + p.darkIndex;
        setup.lowerOffset = frames->darkA + p.darkIndex;
        setup.columnCount = count;
    }
    setup.blackScale = static_cast<std::uint32_t>(p.coefficientScale);
    setup.gainShift = p.gainShift;
    setup.firstRow = p.rowOffset;
    setup.firstColumn = 0;
    return setup;
}

void CVectorMethods::ApplyDarkCorrection(const SDarkCorrectionParameters* p, const std::uint16_t* preDark,
                                         std::uint16_t* data, std::uint16_t transferFraction,
                                         std::uint16_t darkLevel, std::uint16_t* residual,
                                         const std::int16_t* coefficient, const std::uint16_t* gain, int count,
                                         int row) {
    CorrectShotRowPixels(DarkCorrectionRowSetup(*p, count), preDark, data, transferFraction, darkLevel, 0, residual,
                         coefficient, gain, count, row, true);
}

void CVectorMethods::ChannelLevelsSummary(std::uint16_t* outMax, std::uint16_t* outMin, std::uint16_t* outMean,
                                          const std::uint16_t* levels, const std::uint16_t* references,
                                          const std::uint16_t* clipLevels) {
    std::uint32_t minimum = 65535, maximum = 0, sum = 0;
    // Each channel is the second 16-bit word of a 32-bit pair.
    for (int k = 0; k < 4; ++k) {
        const int i = 2 * k + 1;
        const std::uint32_t v = levels[i];
        const std::uint32_t scaled = clipLevels[i] > 100 ? v * references[i] / clipLevels[i] : v;
        minimum = std::min(minimum, v);
        maximum = std::max({maximum, v, scaled});
        sum += scaled;
    }
    *outMin = std::uint16_t(minimum);
    *outMax = std::uint16_t(std::min<std::uint32_t>(maximum, 65535));
    *outMean = sum > 0x3FFFF ? 65535 : std::uint16_t(sum >> 2);
}

void CVectorMethods::FilterBayerRowCross5(std::uint16_t* dst, const std::uint16_t* above, const std::uint16_t* row,
                                          const std::uint16_t* below, const std::int16_t* weightsEven,
                                          const std::int16_t* weightsOdd, int shift, int count) {
    for (int j = 0; j < count; ++j) {
        if (row[j] == 0xFFFF) {
            dst[j] = 0xFFFF;
            continue;
        }
        const std::int16_t* w = (j & 1) ? weightsOdd : weightsEven;
        const long long s = (long long)w[0] * above[j] + (long long)w[1] * row[j - 1] + (long long)w[2] * row[j] +
                            (long long)w[3] * row[j + 1] + (long long)w[4] * below[j];
        dst[j] = s < 0 ? 0 : s < (65536LL << shift) ? std::uint16_t(s >> shift) : 65535;
    }
}

CVectorMethods* CreateVectorMethods() {
    if (__builtin_cpu_supports("sse2"))
        return new CVectorMethodsSSE2();
    return new CVectorMethods();
}

CVectorMethods* GetVectorMethods() {
    return gVectorMethods.load();
}

void SetVectorMethods(CVectorMethods* methods) {
    gVectorMethods.store(methods);
}
