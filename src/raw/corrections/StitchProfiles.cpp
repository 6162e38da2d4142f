// Row profiles and class summaries of the stitch detection.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "raw/corrections/StitchAnalysis.h"

namespace {

constexpr double kEmptyStitchClass = 65536.0;
constexpr int kMaxProfileWindow = 64;

struct ClassWindow {
    int valid = 0;
    int invalid = 0;
    double leftSum = 0.0;
    double rightSum = 0.0;
    // The left and right means of all rows of the window that belong to the class, oldest first.
    double left[kMaxProfileWindow];
    double right[kMaxProfileWindow];
    int size = 0;

    void Append(double l, double r) {
        left[size] = l;
        right[size] = r;
        ++size;
    }
    void DropFirst() {
        if (size == 0)
            return;
        std::copy(left + 1, left + size, left);
        std::copy(right + 1, right + size, right);
        --size;
    }
};

// The middle value of the first `count` (odd) entries.
double MedianOfFirst(const double* values, int count) {
    double scratch[kMaxProfileWindow];
    std::copy(values, values + count, scratch);
    std::nth_element(scratch, scratch + count / 2, scratch + count);
    return scratch[count / 2];
}

double WindowTolerance(const CStitchAnalysis& a, const StitchClassStats& first) {
    double v = 0.0;
    for (int k = 0; k < 4; ++k)
        v = std::max(v, first.levelDeviation[k] / first.meanLevel[k]);
    const double K = a.m_noiseK;
    return std::clamp(std::min(K, 4.0 * K * v), 5.0, 50.0);
}

bool AllFourPositive(const StitchRowProfile* p, int r) {
    return p[r].count[0] > 0 && p[r].count[1] > 0 && p[r + 1].count[0] > 0 && p[r + 1].count[1] > 0;
}

void ClearProfilePair(StitchRowProfile* p, int r) {
    p[r].count[0] = p[r].count[1] = p[r + 1].count[0] = p[r + 1].count[1] = 0;
}

// Entry e (0 to 3) of pair r: row r + e / 2, slot e % 2.
double& PairStep(StitchRowProfile* p, int r, int e) {
    return p[r + e / 2].smoothedStep[e % 2];
}

// The lower middle value.
double LowerMedianOf(std::vector<double>& values) {
    const std::size_t mid = (values.size() - 1) / 2;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(mid), values.end());
    return values[mid];
}

}  // namespace

void ResetClassStats(StitchClassStats& block) {
    for (int k = 0; k < 4; ++k)
        block.meanLeft[k] = block.meanLevel[k] = block.levelDeviation[k] = block.meanStep[k] = block.stepDeviation[k] = -1.0;
    block.significance = 0.0;
    block.greenAgreement = false;
}

bool SummariseClassStats(const StitchRowStats* rows, const StitchRowProfile* profiles, const CStitchAnalysis& a,
                         StitchClassStats& block) {
    double sumL[4] = {}, sumL2[4] = {}, sumR[4] = {}, sumR2[4] = {}, sumD[4] = {}, sumD2[4] = {}, sumV[4] = {},
           sumV2[4] = {};
    int n[4] = {};
    for (int r = 0; r < a.m_rows; ++r) {
        for (int j = 0; j < 2; ++j) {
            if (profiles != nullptr && !(rows[r].valid[j] && profiles[r].count[j] > 0))
                continue;
            const int k = a.ClassOf(r, j);
            const double L = rows[r].leftMean[j], D = rows[r].step[j], R = L - D, V = (L + R) / 2.0;
            sumL[k] += L;
            sumL2[k] += L * L;
            sumR[k] += R;
            sumR2[k] += R * R;
            sumD[k] += D;
            sumD2[k] += D * D;
            sumV[k] += V;
            sumV2[k] += V * V;
            ++n[k];
        }
    }
    double significance = 0.0;
    for (int k = 0; k < 4; ++k) {
        const bool degenerate = sumL[k] < 1.0 || sumR[k] < 1.0 || sumL2[k] < 1.0 || sumR2[k] < 1.0 ||
                                sumV2[k] < 1.0 || sumD2[k] < 1.0;
        if (degenerate) {
            if (n[k] != 0)
                return false;
            block.meanLeft[k] = block.meanLevel[k] = block.levelDeviation[k] = block.meanStep[k] =
                block.stepDeviation[k] = kEmptyStitchClass;
            continue;
        }
        const double count = n[k];
        block.meanLeft[k] = sumL[k] / count;
        const double level = sumV[k] / count;
        block.meanLevel[k] = level;
        block.levelDeviation[k] = std::sqrt(std::max(0.0, sumV2[k] / count - level * level));
        const double step = sumD[k] / count;
        block.meanStep[k] = step;
        block.stepDeviation[k] = std::sqrt(std::max(0.0, sumD2[k] / count - step * step));
        significance += step / block.stepDeviation[k];
    }
    block.significance = std::fabs(significance) / 4.0;

    const double* s = block.meanStep;
    const double* level = block.meanLevel;
    const double m = std::fabs(s[1] - s[2]);
    bool agree = m <= 2.0;
    if (!agree) {
        constexpr double kTiny = 1.0 / 8388608.0;
        double q[4];
        for (int k = 0; k < 4; ++k)
            q[k] = std::fabs(s[k]) / (level[k] + kTiny);
        const int faults = (m > 8.0) + (q[1] + q[2] > 0.05) + (q[1] + q[2] > 2.0 * (q[0] + q[3])) +
                           (m > (level[1] + level[2]) / 2.0 / 4.5) + (s[1] * s[2] < 0.0);
        agree = faults == 0;
    }
    block.greenAgreement = agree;
    return true;
}

bool BuildRowProfiles(int mode, CStitchAnalysis& a, const StitchRowStats* rows, StitchRowProfile* profiles) {
    const int W = std::min(a.m_profileWindow, kMaxProfileWindow);
    const int h = (W / 2) & ~1;
    const int rowCount = a.m_rows;
    const double tolerance = WindowTolerance(a, a.m_firstPass[mode]);
    ClassWindow windows[4];
    auto enter = [&](int row, int parityRow) {
        const int source = std::min(row, rowCount - 1);
        for (int j = 0; j < 2; ++j) {
            ClassWindow& w = windows[a.ClassOf(parityRow, j)];
            const StitchRowStats& s = rows[source];
            if (s.valid[j]) {
                ++w.valid;
                w.leftSum += s.leftMean[j];
                w.rightSum += s.leftMean[j] - s.step[j];
            } else {
                ++w.invalid;
            }
            w.Append(s.leftMean[j], s.leftMean[j] - s.step[j]);
        }
    };
    auto leave = [&](int row) {
        for (int j = 0; j < 2; ++j) {
            ClassWindow& w = windows[a.ClassOf(row, j)];
            const StitchRowStats& s = rows[row];
            if (s.valid[j]) {
                if (w.valid > 0) {
                    --w.valid;
                    w.leftSum = std::max(0.0, w.leftSum - s.leftMean[j]);
                    w.rightSum = std::max(0.0, w.rightSum - (s.leftMean[j] - s.step[j]));
                }
            } else if (w.invalid > 0) {
                --w.invalid;
            }
            w.DropFirst();
        }
    };
    for (int r = 0; r < W; ++r)
        enter(r, r);

    const int last = ((rowCount - W / 2) & ~1) - 1;
    int first = -1, final = -1;
    for (int d = h; d < last; d += 2) {
        for (int row = d; row <= d + 1; ++row) {
            StitchRowProfile& p = profiles[row];
            for (int j = 0; j < 2; ++j) {
                const ClassWindow& w = windows[a.ClassOf(row, j)];
                const int c = w.valid;
                if (c == 0) {
                    p.windowLeft[j] = p.windowRight[j] = p.windowLevel[j] = kEmptyStitchClass;
                    p.medianLeft[j] = p.medianRight[j] = p.medianLevel[j] = 0.0;
                    p.count[j] = 0;
                    continue;
                }
                p.windowLeft[j] = w.leftSum / c;
                p.windowRight[j] = w.rightSum / c;
                p.windowLevel[j] = (p.windowLeft[j] + p.windowRight[j]) / 2.0;
                const int odd = std::min((c & 1) ? c : c - 1, w.size);
                p.medianLeft[j] = MedianOfFirst(w.left, odd);
                p.medianRight[j] = MedianOfFirst(w.right, odd);
                p.medianLevel[j] = (p.medianLeft[j] + p.medianRight[j]) / 2.0;
                p.count[j] = std::fabs(p.windowLevel[j] - p.medianLevel[j]) > tolerance ? -c : c;
            }
        }
        if (first < 0)
            first = d;
        final = d;
        if (d + 2 < last) {
            const int in = d - h + W;
            leave(d - h);
            leave(d - h + 1);
            enter(in, in);
            enter(in + 1, in + 1);
        }
    }
    if (first < 0) {
        for (int r = 0; r < rowCount; ++r)
            profiles[r] = StitchRowProfile{};
        return false;
    }
    auto copyFrom = [&](int r, int source) {
        StitchRowProfile& p = profiles[r];
        p = profiles[source];
        p.count[0] = p.count[1] = 0;
    };
    for (int r = 0; r < first; ++r)
        copyFrom(r, first + (r & 1));
    for (int r = final + 2; r < rowCount; ++r)
        copyFrom(r, final + (r & 1));

    double previous[4] = {0.0, 0.0, 0.0, 0.0};
    const double S = a.m_stepThreshold;
    for (int r = 0; r < rowCount; ++r) {
        for (int j = 0; j < 2; ++j) {
            const int k = a.ClassOf(r, j);
            const double step = profiles[r].windowLeft[j] - profiles[r].windowRight[j];
            if (std::fabs(step) <= S)
                previous[k] = step;
            profiles[r].smoothedStep[j] = previous[k];
        }
    }
    int positive = 0;
    for (int r = 0; r < rowCount; ++r)
        positive += profiles[r].count[1] > 0;
    return positive > 4;
}

void RejectInconsistentProfiles(const StitchRowStats* rows, StitchRowProfile* profiles, const CStitchAnalysis& a,
                                int rowCount) {
    bool anyKept = false;
    for (int r = 0; r + 1 < rowCount; r += 2) {
        for (int row = r; row <= r + 1; ++row) {
            for (int j = 0; j < 2; ++j) {
                StitchRowProfile& p = profiles[row];
                if (p.count[j] <= 0)
                    continue;
                if (std::fabs(rows[row].middleMean[j] - p.medianLevel[j]) > a.m_deviationLimit)
                    p.count[j] = 0;
                else if (r > 2 && std::fabs(p.medianLevel[j] - profiles[row - 2].medianLevel[j]) > 64.0)
                    p.count[j] = 0;
            }
        }
        if (AllFourPositive(profiles, r))
            anyKept = true;
        else
            ClearProfilePair(profiles, r);
    }
    if (anyKept) {
        TrimUnsteadyRuns(profiles, rowCount);
        DropShortRuns(profiles, a, rowCount);
    }
}

void TrimUnsteadyRuns(StitchRowProfile* profiles, int rowCount) {
    std::vector<double> scratch;
    int r = 0;
    while (r + 1 < rowCount) {
        if (!AllFourPositive(profiles, r)) {
            r += 2;
            continue;
        }
        const int start = r;
        while (r + 1 < rowCount && AllFourPositive(profiles, r))
            r += 2;
        const int n = (r - start) / 2;
        if (n <= 7)
            continue;
        double range[4], median[4];
        bool unsteady = false;
        for (int e = 0; e < 4; ++e) {
            scratch.clear();
            for (int q = start; q < r; q += 2)
                scratch.push_back(PairStep(profiles, q, e));
            const auto [lo, hi] = std::minmax_element(scratch.begin(), scratch.end());
            range[e] = *hi - *lo;
            unsteady = unsteady || range[e] > 10.0;
            median[e] = LowerMedianOf(scratch);
        }
        if (!unsteady)
            continue;
        double f = 0.0;
        for (int e = 0; e < 4; ++e)
            f += std::min(1.0, range[e] / n);
        const int keep = static_cast<int>((1.0 - f / 4.0) * n) & ~1;
        const int dropped = ((n - keep) & ~1) / 2;
        for (int i = 0; i < n; ++i) {
            const int q = start + 2 * i;
            if (i < dropped || i >= dropped + keep)
                ClearProfilePair(profiles, q);
            else
                for (int e = 0; e < 4; ++e)
                    PairStep(profiles, q, e) = median[e];
        }
    }
}

void DropShortRuns(StitchRowProfile* profiles, const CStitchAnalysis& a, int rowCount) {
    const double limit = a.m_noiseK / 2.0;
    int start = -1;
    double sum[2][2] = {}, squares[2][2] = {};
    int count[2] = {};
    auto both = [&](int r) { return profiles[r].count[0] > 0 && profiles[r].count[1] > 0; };
    for (int i = 0; i < rowCount; ++i) {
        if (both(i)) {
            if (start < 0) {
                start = i;
                sum[0][0] = sum[0][1] = sum[1][0] = sum[1][1] = 0.0;
                squares[0][0] = squares[0][1] = squares[1][0] = squares[1][1] = 0.0;
                count[0] = count[1] = 0;
            }
            const int parity = i & 1;
            for (int j = 0; j < 2; ++j) {
                const double s = profiles[i].smoothedStep[j];
                sum[parity][j] += s;
                squares[parity][j] += s * s;
            }
            ++count[parity];
            continue;
        }
        if (start < 0)
            continue;
        bool drop = false;
        if (i >= 9 && i - start <= 7) {
            drop = true;
        } else {
            for (int parity = 0; parity < 2 && !drop; ++parity) {
                if (count[parity] == 0)
                    continue;
                for (int j = 0; j < 2; ++j) {
                    const double mean = sum[parity][j] / count[parity];
                    const double deviation = std::sqrt(std::max(0.0, squares[parity][j] / count[parity] - mean * mean));
                    drop = drop || deviation > limit;
                }
            }
        }
        if (drop)
            for (int q = start; q < i; ++q)
                profiles[q].count[0] = profiles[q].count[1] = 0;
        start = -1;
    }
}

bool FitStitchModes(CStitchAnalysis& a, bool modeOk[4]) {
    static constexpr int kOrder[3] = {2, 3, 1};
    bool any = false;
    for (int m : kOrder) {
        if (!modeOk[m])
            continue;
        const StitchRowStats* rows = a.m_rowStats[m];
        StitchRowProfile* profiles = a.m_profiles[m];
        bool ok = SummariseClassStats(rows, nullptr, a, a.m_firstPass[m]) && BuildRowProfiles(m, a, rows, profiles);
        if (ok) {
            RejectInconsistentProfiles(rows, profiles, a, a.m_rows);
            ok = SummariseClassStats(rows, profiles, a, a.m_secondPass[m]);
            if (m == 2)
                a.m_secondPass[2].significance = std::min(a.m_firstPass[2].significance, a.m_secondPass[2].significance);
        }
        modeOk[m] = ok;
        any = any || ok;
    }
    return any;
}
