// CGradation: a raw tone table of 65536 entries built from an exposure model of film
// (mid-grey exposure shift, a highlight shoulder, a tabulated film response blended in by
// a contrast share, an optional 1/2.2 encoding) followed by a natural cubic spline
// through control points.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "pipeline/CubicSpline.h"

class CCameraPreferences;

// The camera preferences the gradations read their film parameters from: "Gamma Low"
// (kept only), "Gamma High" (exposure stops x 50) and "Gammagamma (contrast)" (film share
// in percent). Before the application installs its record, a process-wide record of
// defaults stands in.
CCameraPreferences& GradationPreferences();
// The tone builders write the three values before each construction; the written values
// stay in the preferences (the debug sheet shows them afterwards).
void SetGradationPreferences(float gammaLow, float gammaHigh, float contrast);
// Held by a builder across its writes and constructions, so that two corrections updated
// on two threads do not build with each other's values.
std::recursive_mutex& GradationBuildLock();

class CGradation {
public:
    static constexpr int kMaxPoints = 32;
    static constexpr int kTableSize = 65536;

    // Builds the table at once. Without points (a count below 2 or no arrays) the curve
    // is the straight line (0, 0)-(1, 1); so it is when the points' x values do not
    // increase, which a spline cannot pass through.
    // The film parameters come from GradationPreferences().
    CGradation(int pointCount, bool encode, bool fine, const double* x, const double* y, bool direct,
               bool single, double splineWeight);
    virtual ~CGradation() = default;

    const std::uint16_t* GetTable() const { return m_table.data(); }
    bool HasValidSpline() const { return m_spline.IsValid(); }
    int GetPointCount() const { return m_pointCount; }
    const double* GetPointX() const { return m_x; }
    const double* GetPointY() const { return m_y; }

    // Factor by which exposure shifts x by `stops`, easing into white over the top three
    // quarters so that 1 stays 1.
    static double ExposureFactor(double x, double stops);
    // Blend of x with the tabulated film response at x, by the contrast share and `weight`.
    double FilmResponseFactor(double x, double weight) const;
    // Copies n points; with a target t > 0 every point after the first is moved so that
    // 0.5 lands on t (y scaled with x).
    void SetControlPoints(const double* x, const double* y, double target, int n);
    double SplineFactor(double x) const;
    double BlendedSplineFactor(double x, double weight) const;

    // The film response tables: 257 values on a 16-bit scale and 1025 values on 0..1.
    static const std::vector<double>& FilmResponseTable();
    static const std::vector<double>& FineFilmResponseTable();

private:
    int m_pointCount = 0;
    double m_x[kMaxPoints] = {};
    double m_y[kMaxPoints] = {};
    std::vector<std::uint16_t> m_table;
    double m_exposure = 0.0;
    double m_contrastShare = 0.0;
    double m_weight = 1.0;
    double m_lowGamma = 0.0;
    bool m_fine = false;
    CCubicSpline m_spline;
};
