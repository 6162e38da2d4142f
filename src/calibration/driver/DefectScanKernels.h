// Row kernels of the shot defect scan, kept apart so that they can be checked against plain
// sums.
#pragma once

#include <cstdint>

// The local Bayer class mean of every pixel c of [left, right) in a row of parity `rowParity`:
// `even` and `odd` hold each column's sums over the even and odd rows of a row window; the
// column window of `window` columns starts at clamp(c - window / 2, left, right - window)
// and the class of c is (c & 1) + rowParity (0 red, 1 the greens, 2 blue). mean[c] is
// classSum x inverse[window start & 1][class] - black.
void BayerClassWindowMeans(const std::uint32_t* even, const std::uint32_t* odd, int left, int right, int window,
                           int rowParity, const double (&inverse)[2][3], int black, float* mean);

// The number of row bands (threads) the shot scans use; 0 (the default) picks up to four,
// fewer on few processors or short frames; 1 scans in one sequential pass.
void SetShotScanThreads(int bands);
// Whether the shot scans skip the per-pixel thresholds of rows whose range of values cannot
// hold a finding (the default); off, every pixel is compared.
void SetShotScanRowSkips(bool on);
