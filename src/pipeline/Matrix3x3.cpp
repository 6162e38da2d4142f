#include "pipeline/Matrix3x3.h"

double* InvertMatrix3x3(const double* a, double* out) {
    const double det = a[0] * a[4] * a[8] + a[1] * a[5] * a[6] + a[2] * a[3] * a[7] - a[2] * a[4] * a[6] -
                       a[1] * a[3] * a[8] - a[0] * a[5] * a[7];
    const double inv[9] = {
        a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
        a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
        a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3],
    };
    for (int i = 0; i < 9; ++i)
        out[i] = inv[i] / det;
    return out;
}

void InvertMatrix3x3InPlace(double* m) {
    InvertMatrix3x3(m, m);
}

void MultiplyMatrixVector3(double x, double y, double z, double* out, const double* m) {
    const double r0 = m[0] * x + m[1] * y + m[2] * z;
    const double r1 = m[3] * x + m[4] * y + m[5] * z;
    const double r2 = m[6] * x + m[7] * y + m[8] * z;
    out[0] = r0;
    out[1] = r1;
    out[2] = r2;
}
