// CCubicSpline: the natural cubic spline through a set of knots (free ends: second
// derivative 0 at both), evaluated by bisection on the knots.
#pragma once

#include <vector>

class CCubicSpline {
public:
    CCubicSpline() = default;

    // Computes the second derivatives. Knots whose x do not strictly increase are
    // refused (false; the spline is then unset and evaluates as the identity), as is a
    // count below 2.
    bool Init(const double* x, const double* y, int count);
    bool IsValid() const { return !m_x.empty(); }
    double Evaluate(double x) const;

private:
    std::vector<double> m_x;
    std::vector<double> m_y;
    std::vector<double> m_second;
};
