// Two-dimensional real DFT of an array of row pointers, in place, in the packed layout of
// the classic split-radix real transforms:
//   a[k1][2k2] = R[k1][k2], a[k1][2k2+1] = I[k1][k2] for 0 < k2 < n2/2, with
//   R + iI = sum a[j1][j2] exp(+2 pi i (j1 k1 / n1 + j2 k2 / n2));
//   a[0][0] = R[0][0], a[0][1] = R[0][n2/2], a[n1/2][0] = R[n1/2][0],
//   a[n1/2][1] = R[n1/2][n2/2], and for 0 < k1 < n1/2: a[k1][0] = R[k1][0],
//   a[k1][1] = I[k1][0], a[n1-k1][1] = R[k1][n2/2], a[n1-k1][0] = -I[k1][n2/2].
// direction +1 transforms; -1 is the inverse without scaling, so a forward transform, the
// inverse and a multiplication by 2 / (n1 n2) return the input.
#pragma once

// Scratch length in doubles that RealFFT2D needs for sizes n1 x n2.
int RealFFT2DScratchSize(int n1, int n2);
// n1 >= 2 and n2 >= 4, both powers of two; false (data untouched) otherwise.
bool RealFFT2D(int n1, int n2, int direction, double** a, double* scratch);
