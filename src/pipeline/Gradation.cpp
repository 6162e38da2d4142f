#include "pipeline/Gradation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "settings/CameraPreferences.h"
#include "settings/MonotoneCubic.h"

namespace {

// Values below this count as black in the factor functions.
constexpr double kBlack = 1e-7;

// The monotone interpolant through anchor points (index, value), sampled at every integer
// index from 0 to `last`: a smooth, increasing table through the measured rows of a film
// response.
std::vector<double> SampleMonotone(const std::vector<std::pair<double, double>>& anchors, int last) {
    const int n = static_cast<int>(anchors.size());
    std::vector<double> x(n), y(n), tangent(n);
    for (int i = 0; i < n; ++i) {
        x[i] = anchors[i].first;
        y[i] = anchors[i].second;
    }
    MonotoneTangents(x.data(), y.data(), n, tangent.data());
    std::vector<double> table(last + 1);
    int k = 0;
    for (int index = 0; index <= last; ++index) {
        while (k + 2 < n && index > x[k + 1])
            ++k;
        table[index] = MonotoneAt(x.data(), y.data(), tangent.data(), k, index);
    }
    return table;
}

} // namespace

const std::vector<double>& CGradation::FilmResponseTable() {
    static const std::vector<double> table = SampleMonotone({{0, 0.0},
                                                             {1, 1460.86},
                                                             {2, 2881.82},
                                                             {3, 4264.02},
                                                             {4, 5608.58},
                                                             {5, 6916.61},
                                                             {128, 57862.06},
                                                             {256, 65522.63}},
                                                            256);
    return table;
}

const std::vector<double>& CGradation::FineFilmResponseTable() {
    static const std::vector<double> table = SampleMonotone({{0, 0.0},
                                                             {1, 0.00078},
                                                             {2, 0.0016},
                                                             {3, 0.00242},
                                                             {4, 0.00314},
                                                             {5, 0.00385},
                                                             {512, 0.80486},
                                                             {1024, 1.0}},
                                                            1024);
    return table;
}

CCameraPreferences& GradationPreferences() {
    static CCameraPreferences standIn;
    CCameraPreferences* installed = GetCameraPreferences();
    return installed ? *installed : standIn;
}

void SetGradationPreferences(float gammaLow, float gammaHigh, float contrast) {
    CCameraPreferences& preferences = GradationPreferences();
    preferences.fGammaLow = gammaLow;
    preferences.fGammaHigh = gammaHigh;
    preferences.fGammaGamma = contrast;
}

std::recursive_mutex& GradationBuildLock() {
    static std::recursive_mutex lock;
    return lock;
}

CGradation::CGradation(int pointCount, bool encode, bool fine, const double* x, const double* y, bool direct,
                       bool single, double splineWeight)
    : m_table(kTableSize), m_lowGamma(GradationPreferences().fGammaLow / 800.0), m_fine(fine) {
    const CCameraPreferences& preferences = GradationPreferences();
    // The shift from mid grey 0.18 to the encoded half level.
    const double e = std::log2(std::pow(0.501953125, 2.2) / 0.18);

    if (pointCount >= 2 && x && y) {
        SetControlPoints(x, y, std::pow(0.18, 1.0 / 2.2), pointCount);
    } else {
        m_pointCount = 2;
        m_x[0] = m_y[0] = 0.0;
        m_x[1] = m_y[1] = 1.0;
    }
    if (!m_spline.SetPoints(m_x, m_y, m_pointCount)) {
        std::fprintf(stderr, "Gradation control points do not increase; using a straight line\n");
        m_pointCount = 2;
        m_x[0] = m_y[0] = 0.0;
        m_x[1] = m_y[1] = 1.0;
        m_spline.SetPoints(m_x, m_y, 2);
    }

    double stops = preferences.fGammaHigh / 50.0;
    m_contrastShare = preferences.fGammaGamma / 100.0;

    auto limit = [](double value) -> std::uint16_t {
        if (!(value > 0.0))
            return 0;
        if (value >= 65535.0)
            return 65535;
        return static_cast<std::uint16_t>(value);
    };
    // Exposure shifts before and after the film response (a shift of 0 stops is a factor
    // of exactly 1); the coarse table is lifted so that 0.1273 lands on half a stop.
    const double pre = direct ? (fine ? e : 0.0) : (fine ? 0.0 : e);
    const double post = direct ? -e : -pre;
    if (!fine)
        stops += std::log2(1.41421356237 / FilmResponseFactor(0.1273, 1.0));
    m_exposure = stops;
    auto chain = [&](double v) {
        v *= ExposureFactor(v, pre);
        v *= ExposureFactor(v, stops);
        v *= FilmResponseFactor(v, 1.0);
        v *= ExposureFactor(v, post);
        if (encode)
            v = v > 0.0 ? std::pow(v, 1.0 / 2.2) : 0.0;
        return v;
    };

    if (direct) {
        for (int i = 0; i < kTableSize; ++i) {
            const double v = chain(i / 65536.0);
            m_table[i] = limit(v * SplineFactor(v) * 65536.0);
        }
        return;
    }
    if (single) {
        for (int i = 0; i < kTableSize; ++i) {
            const double v = chain(i / 65536.0);
            m_table[i] = limit(v * BlendedSplineFactor(v, splineWeight) * 65536.0);
        }
        return;
    }
    // Two curves, the blended one (P) and the full spline (Q); the table maps along P
    // onto Q.
    std::vector<double> p(kTableSize), q(kTableSize);
    for (int i = 0; i < kTableSize; ++i) {
        const double v = chain(i / 65536.0);
        p[i] = v * BlendedSplineFactor(v, splineWeight) * 65536.0;
        q[i] = v * BlendedSplineFactor(v, 1.0) * 65536.0;
    }
    int k = 1;
    for (int j = 0; j < kTableSize; ++j) {
        if (j > p[k] && k < kTableSize - 1)
            ++k;
        const double span = p[k] - p[k - 1];
        const double slope = span != 0.0 ? (q[k] - q[k - 1]) / span : 0.0;
        const double value = std::clamp(q[k] + (j - p[k]) * slope, 0.0, 65535.0);
        m_table[j] = static_cast<std::uint16_t>(value);
    }
}

double CGradation::ExposureFactor(double x, double stops) {
    const double r = std::exp2(stops);
    if (x <= 0.25)
        return r;
    const double b = (1.0 - r) * 16.0 / 9.0;
    return (x * (r - b / 2.0 + x * b) + 1.0 - b - (r - b / 2.0)) / x;
}

double CGradation::FilmResponseFactor(double x, double weight) const {
    if (x <= kBlack)
        return 0.0;
    double g;
    if (m_fine) {
        const std::vector<double>& fine = FineFilmResponseTable();
        const int i = std::clamp(static_cast<int>(x * 1024.0), 0, 1023);
        const double f = x * 1024.0 - i;
        g = std::pow(std::max(0.0, (1.0 - f) * fine[i] + f * fine[i + 1]), 1.8);
    } else {
        const std::vector<double>& film = FilmResponseTable();
        const int i = std::clamp(static_cast<int>(x * 256.0), 0, 255);
        const double f = x * 256.0 - i;
        g = std::pow(std::max(0.0, ((1.0 - f) * film[i] + f * film[i + 1]) / 65536.0), 2.2);
    }
    const double share = m_contrastShare * weight;
    return (x * (1.0 - share) + g * share) / x;
}

void CGradation::SetControlPoints(const double* x, const double* y, double target, int n) {
    n = std::clamp(n, 0, kMaxPoints);
    std::fill(std::begin(m_x), std::end(m_x), 0.0);
    std::fill(std::begin(m_y), std::end(m_y), 0.0);
    m_pointCount = n;
    for (int i = 0; i < n; ++i) {
        m_x[i] = x[i];
        m_y[i] = y[i];
        if (i == 0 || !(target > 0.0))
            continue;
        const double moved = x[i] < target ? 2.0 * target * x[i] : 1.0 - 2.0 * (1.0 - target) * (1.0 - x[i]);
        m_y[i] = x[i] != 0.0 ? y[i] * moved / x[i] : y[i];
        m_x[i] = moved;
    }
}

double CGradation::SplineFactor(double x) const {
    if (x <= kBlack)
        return 0.0;
    return m_spline.Evaluate(x) / x;
}

double CGradation::BlendedSplineFactor(double x, double weight) const {
    if (x <= kBlack)
        return 0.0;
    return m_spline.Evaluate(x) / x * weight + (1.0 - weight);
}
