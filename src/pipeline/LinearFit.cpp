#include "pipeline/LinearFit.h"

double LeastSquaresSlope(const SLinearFit& fit) {
    if (fit.count <= 1)
        return 0.0;
    const double denominator = fit.sumXX - fit.sumX * fit.sumX / fit.count;
    if (denominator == 0.0)
        return 0.0;
    return (fit.sumXY - fit.sumX * fit.sumY / fit.count) / denominator;
}

const double& MinOfTwo(const double& a, const double& b) {
    return b > a ? a : b;
}
