#include "kernels/RealFFT2D.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

namespace {

using Complex = std::complex<double>;

bool IsPowerOfTwo(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// In-place radix-2 transform of n complex values with exp(sign * 2 pi i jk / n).
void ComplexFFT(Complex* x, int n, int sign) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    const double pi = std::acos(-1.0);
    for (int len = 2; len <= n; len <<= 1) {
        const double angle = sign * 2.0 * pi / len;
        const int half = len / 2;
        for (int k = 0; k < half; ++k) {
            const Complex w(std::cos(angle * k), std::sin(angle * k));
            for (int i = k; i < n; i += len) {
                const Complex u = x[i], v = x[i + half] * w;
                x[i] = u + v;
                x[i + half] = u - v;
            }
        }
    }
}

} // namespace

int RealFFT2DScratchSize(int n1, int n2) {
    return 4 * std::max(n1, n2);
}

bool RealFFT2D(int n1, int n2, int direction, double** a, double* scratch) {
    if (!IsPowerOfTwo(n1) || !IsPowerOfTwo(n2) || n1 < 2 || n2 < 4 || !a || !scratch)
        return false;
    auto* z = reinterpret_cast<Complex*>(scratch);
    Complex* z2 = z + std::max(n1, n2);
    const int h2 = n2 / 2, h1 = n1 / 2;
    if (direction >= 0) {
        // Rows: X[j1][k2] for k2 = 0 .. n2/2, packed with the n2/2 term in column 1.
        for (int j1 = 0; j1 < n1; ++j1) {
            double* row = a[j1];
            for (int j = 0; j < n2; ++j)
                z[j] = row[j];
            ComplexFFT(z, n2, +1);
            row[0] = z[0].real();
            row[1] = z[h2].real();
            for (int k = 1; k < h2; ++k) {
                row[2 * k] = z[k].real();
                row[2 * k + 1] = z[k].imag();
            }
        }
        // Columns of the complex terms.
        for (int k2 = 1; k2 < h2; ++k2) {
            for (int j1 = 0; j1 < n1; ++j1)
                z[j1] = Complex(a[j1][2 * k2], a[j1][2 * k2 + 1]);
            ComplexFFT(z, n1, +1);
            for (int k1 = 0; k1 < n1; ++k1) {
                a[k1][2 * k2] = z[k1].real();
                a[k1][2 * k2 + 1] = z[k1].imag();
            }
        }
        // The two real columns (k2 = 0 and n2/2).
        for (int j1 = 0; j1 < n1; ++j1) {
            z[j1] = a[j1][0];
            z2[j1] = a[j1][1];
        }
        ComplexFFT(z, n1, +1);
        ComplexFFT(z2, n1, +1);
        a[0][0] = z[0].real();
        a[0][1] = z2[0].real();
        a[h1][0] = z[h1].real();
        a[h1][1] = z2[h1].real();
        for (int k1 = 1; k1 < h1; ++k1) {
            a[k1][0] = z[k1].real();
            a[k1][1] = z[k1].imag();
            a[n1 - k1][1] = z2[k1].real();
            a[n1 - k1][0] = -z2[k1].imag();
        }
        return true;
    }
    // Inverse: columns first, from the packed layout.
    // Unpack the two real columns into full Hermitian sequences.
    z[0] = a[0][0];
    z2[0] = a[0][1];
    z[h1] = a[h1][0];
    z2[h1] = a[h1][1];
    for (int k1 = 1; k1 < h1; ++k1) {
        z[k1] = Complex(a[k1][0], a[k1][1]);
        z[n1 - k1] = std::conj(z[k1]);
        z2[k1] = Complex(a[n1 - k1][1], -a[n1 - k1][0]);
        z2[n1 - k1] = std::conj(z2[k1]);
    }
    ComplexFFT(z, n1, -1);
    ComplexFFT(z2, n1, -1);
    for (int j1 = 0; j1 < n1; ++j1) {
        a[j1][0] = z[j1].real();
        a[j1][1] = z2[j1].real();
    }
    for (int k2 = 1; k2 < h2; ++k2) {
        for (int k1 = 0; k1 < n1; ++k1)
            z[k1] = Complex(a[k1][2 * k2], a[k1][2 * k2 + 1]);
        ComplexFFT(z, n1, -1);
        for (int j1 = 0; j1 < n1; ++j1) {
            a[j1][2 * k2] = z[j1].real();
            a[j1][2 * k2 + 1] = z[j1].imag();
        }
    }
    // Rows: each is Hermitian along k2.
    for (int j1 = 0; j1 < n1; ++j1) {
        double* row = a[j1];
        z[0] = row[0];
        z[h2] = row[1];
        for (int k = 1; k < h2; ++k) {
            z[k] = Complex(row[2 * k], row[2 * k + 1]);
            z[n2 - k] = std::conj(z[k]);
        }
        ComplexFFT(z, n2, -1);
        for (int j = 0; j < n2; ++j)
            row[j] = 0.5 * z[j].real();
    }
    return true;
}
