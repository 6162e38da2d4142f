#include "pipeline/Matrix3x3.h"

#include <algorithm>
#include <cmath>

double* InvertMatrix3x3(const double* a, double* out) {
    const double det = a[0] * a[4] * a[8] + a[1] * a[5] * a[6] + a[2] * a[3] * a[7] - a[2] * a[4] * a[6] -
                       a[1] * a[3] * a[8] - a[0] * a[5] * a[7];
    if (det == 0.0 || !std::isfinite(det))
        return nullptr;
    double inv[9] = {
        a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
        a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
        a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3],
    };
    for (double& value : inv) {
        value /= det;
        if (!std::isfinite(value))
            return nullptr;
    }
    std::copy(inv, inv + 9, out);
    return out;
}

bool InvertMatrix3x3InPlace(double* m) {
    return InvertMatrix3x3(m, m) != nullptr;
}

void MultiplyMatrix3x3(const double* a, const double* b, double* out) {
    double result[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            result[r * 3 + c] = b[r * 3] * a[c] + b[r * 3 + 1] * a[3 + c] + b[r * 3 + 2] * a[6 + c];
    std::copy(result, result + 9, out);
}

void MultiplyMatrix3x3ByValue(const double* a, double* out, const double* b) {
    double copy[9];
    std::copy(a, a + 9, copy);
    MultiplyMatrix3x3(copy, b, out);
}

void CofactorMatrix3x3(double* out, const double* m) {
    double result[9];
    for (int r = 0; r < 3; ++r) {
        const int r0 = r == 0 ? 1 : 0;
        const int r1 = r == 2 ? 1 : 2;
        for (int c = 0; c < 3; ++c) {
            const int c0 = c == 0 ? 1 : 0;
            const int c1 = c == 2 ? 1 : 2;
            result[r * 3 + c] = m[r0 * 3 + c0] * m[r1 * 3 + c1] - m[r0 * 3 + c1] * m[r1 * 3 + c0];
        }
    }
    std::copy(result, result + 9, out);
}

void TransposeMatrix3x3(const double* m, double* out) {
    double result[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            result[r * 3 + c] = m[c * 3 + r];
    std::copy(result, result + 9, out);
}

void GetMatrixColumn3(double* out, int index, const double* m) {
    out[0] = m[index];
    out[1] = m[3 + index];
    out[2] = m[6 + index];
}

void ScaleMatrix3x3(double s, double* out, const double* m) {
    for (int i = 0; i < 9; ++i)
        out[i] = s * m[i];
}

void ScaleMatrixColumns3(double* m, double s0, double s1, double s2) {
    for (int r = 0; r < 3; ++r) {
        m[r * 3] *= s0;
        m[r * 3 + 1] *= s1;
        m[r * 3 + 2] *= s2;
    }
}

void MultiplyMatrixVector3(double x, double y, double z, double* out, const double* m) {
    const double r0 = m[0] * x + m[1] * y + m[2] * z;
    const double r1 = m[3] * x + m[4] * y + m[5] * z;
    const double r2 = m[6] * x + m[7] * y + m[8] * z;
    out[0] = r0;
    out[1] = r1;
    out[2] = r2;
}

void ScaleVector3(double s, double* out, const double* v) {
    for (int i = 0; i < 3; ++i)
        out[i] = s * v[i];
}
