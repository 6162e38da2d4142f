// Helpers for row-major 3 x 3 matrices of doubles, applied to column vectors.
#pragma once

// out = adjugate(m) / det(m). Computed before anything is written, so `m` and `out`
// may be the same storage. A singular matrix (a determinant of 0, or an inverse that is
// not finite) is refused: the result is null and `out` is left untouched.
double* InvertMatrix3x3(const double* m, double* out);
// False, and `m` unchanged, for a singular matrix.
bool InvertMatrix3x3InPlace(double* m);
// out = b * a. `out` may be either operand.
void MultiplyMatrix3x3(const double* a, const double* b, double* out);
// out = b * a, with `a` taken by value.
void MultiplyMatrix3x3ByValue(const double* a, double* out, const double* b);
// The nine 2 x 2 minors of m, row-major, without signs.
void CofactorMatrix3x3(double* out, const double* m);
// out row i = column i of m; `out` may be `m`.
void TransposeMatrix3x3(const double* m, double* out);
// out = column `index` of m.
void GetMatrixColumn3(double* out, int index, const double* m);
// out = s * m, element by element.
void ScaleMatrix3x3(double s, double* out, const double* m);
// Column j of m multiplied by the j-th scale, in place.
void ScaleMatrixColumns3(double* m, double s0, double s1, double s2);
// out = m * (x, y, z)
void MultiplyMatrixVector3(double x, double y, double z, double* out, const double* m);
// out = s * v
void ScaleVector3(double s, double* out, const double* v);
