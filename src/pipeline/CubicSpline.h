// CCubicSpline: the interpolating cubic spline through a set of knots, evaluated by splint.
// The spline keeps pointers to the caller's points (which must outlive it) and owns only the
// second derivatives at the knots. Arrays are indexed from 0 here.
#pragma once

// n + 1 doubles from the C heap (release with free); null when they cannot be allocated.
double* vector(int n);

class CCubicSpline {
public:
    CCubicSpline() = default;
    CCubicSpline(const CCubicSpline&) = delete;
    CCubicSpline& operator=(const CCubicSpline&) = delete;
    virtual ~CCubicSpline();

    // A natural spline (second derivative 0 at both ends) through n points. Refused (false,
    // the spline left unset) for fewer than 2 points, knots that do not strictly increase and
    // a failed allocation.
    bool SetPoints(const double* x, const double* y, int n);
    bool IsValid() const { return y2 != nullptr; }
    // splint over the points; x itself when the spline is unset.
    double Evaluate(double x) const;

    int count = 0;
    const double* xa = nullptr;
    const double* ya = nullptr;
    double* y2 = nullptr;
};

// Second derivatives of the spline through n points with the given end slopes (above
// 0.99e30: a natural end). False when the work vector cannot be allocated.
bool ComputeSecondDerivatives(const double* x, const double* y, int n, double slope1, double slopeN, double* y2);
// The spline at x; outside the knots the end interval's cubic extends. False (and no value)
// when the bracketing knots are equal.
bool splint(int n, const double* xa, const double* ya, const double* y2, double* value, double x);
