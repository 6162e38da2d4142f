#include "noise/HotPixelBounds.h"

#include <cmath>

#include "noise/HotPixelJob.h"

namespace hotpixel {

namespace {

constexpr double kEpsilon = 1.1920928955078125e-7; // 2^-23
constexpr double kRatioFloor = 1.0 / 65535.0;
constexpr double kSqrt2 = 1.4142135623730951; // the double nearest the square root of 2
constexpr double kDZ = (kSqrt2 + 1.0) / 2.0;

// Inner ring (the eight samples next to the centre) and diagonal pattern of the inner list,
// outer ring and the greens beside the diagonals of the outer list; entry i of the inner list
// is paired with entry i of the outer one.
constexpr Offset kInnerRing[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
constexpr Offset kInnerDiagonals[8] = {{-1, -1}, {1, -1}, {-1, -1}, {1, -1},
                                       {-1, 1},  {1, 1},  {-1, 1},  {1, 1}};

struct PairLists {
    double inner[16];
    double outer[16];
};

// Scales of the list entries: diagonal, vertical and horizontal neighbours of the inner
// ring, the outer ring, and the outer greens beside a vertical or horizontal step.
struct ListScales {
    double diagonal;
    double vertical;
    double horizontal;
    double ring;
    double besideHorizontal; // (+-1, +-2)
    double besideVertical;   // (+-2, +-1)
};

PairLists BuildLists(const Window& w, const ListScales& k) {
    PairLists lists;
    for (int j = 0; j < 8; ++j) {
        const Offset a = kInnerRing[j];
        const double scale = a.dx != 0 && a.dy != 0 ? k.diagonal : a.dx == 0 ? k.vertical : k.horizontal;
        lists.inner[j] = scale * w.At(a.dx, a.dy);
        const Offset d = kInnerDiagonals[j];
        lists.inner[8 + j] = k.diagonal * w.At(d.dx, d.dy);
        const Offset r = kR8[j];
        lists.outer[j] = k.ring * w.At(r.dx, r.dy);
        const Offset g = kK8[j];
        lists.outer[8 + j] =
            (g.dy == -2 || g.dy == 2 ? k.besideHorizontal : k.besideVertical) * w.At(g.dx, g.dy);
    }
    return lists;
}

double Correlation(const PairLists& lists) {
    double sumI = 0.0, sumI2 = 0.0, sumO = 0.0, sumO2 = 0.0, sumIO = 0.0;
    for (int j = 0; j < 16; ++j) {
        const double i = lists.inner[j];
        const double o = lists.outer[j];
        sumI += i;
        sumI2 += i * i;
        sumO += o;
        sumO2 += o * o;
        sumIO += i * o;
    }
    const double mI = sumI / 16.0;
    const double mO = sumO / 16.0;
    const double vI = OrderedMax(0.0, sumI2 / 16.0 - mI * mI);
    const double vO = OrderedMax(0.0, sumO2 / 16.0 - mO * mO);
    const double cov = sumIO / 16.0 - mI * mO;
    const bool flatI = vI < kEpsilon;
    const bool flatO = vO < kEpsilon;
    if (flatI && flatO)
        return 1.0;
    if (flatI || flatO)
        return 0.0;
    const double q = std::sqrt(vI * vO);
    if (q < kEpsilon)
        return 1.0;
    const double r = cov / q;
    return r < -1.0 ? -1.0 : r > 1.0 ? 1.0 : r;
}

struct ListStats {
    double mean;
    double s;
    double largest;
    int empties;
};

double Deviation(double sum2, double mean, int n) {
    return std::sqrt(OrderedMax(0.0, sum2 / n - mean * mean));
}

// Mean and deviation of the non-empty entries, from four on without one largest and one
// smallest.
ListStats TrimmedListStats(const double* list, int count) {
    ListStats st{0.0, -1.0, 0.0, 0};
    double sum = 0.0, sum2 = 0.0, low = 0.0, high = 0.0;
    int n = 0;
    for (int j = 0; j < count; ++j) {
        const double v = list[j];
        if (v == 0.0) {
            ++st.empties;
            continue;
        }
        if (n == 0 || v < low)
            low = v;
        if (n == 0 || v > high)
            high = v;
        sum += v;
        sum2 += v * v;
        ++n;
    }
    if (n == 0)
        return st;
    if (n >= 4) {
        sum -= low + high;
        sum2 -= low * low + high * high;
        n -= 2;
    }
    st.mean = sum / n;
    st.s = Deviation(sum2, st.mean, n);
    st.largest = high;
    return st;
}

// Mean and deviation of the non-empty entries; from four on, a largest entry at or above
// mean + 2s (3s in a list without empty entries) is dropped and counts as empty.
ListStats UpperRejectionStats(const double* list, int count) {
    ListStats st{0.0, -1.0, 0.0, 0};
    double sum = 0.0, sum2 = 0.0, high = 0.0, second = 0.0;
    int n = 0;
    for (int j = 0; j < count; ++j) {
        const double v = list[j];
        if (v == 0.0) {
            ++st.empties;
            continue;
        }
        if (n == 0 || v > high) {
            second = n == 0 ? 0.0 : high;
            high = v;
        } else if (n == 1 || v > second) {
            second = v;
        }
        sum += v;
        sum2 += v * v;
        ++n;
    }
    if (n == 0)
        return st;
    st.mean = sum / n;
    st.s = Deviation(sum2, st.mean, n);
    st.largest = high;
    const double limit = st.mean + (st.empties == 0 ? 3.0 : 2.0) * st.s;
    if (n >= 4 && high >= limit) {
        --n;
        st.mean = (sum - high) / n;
        st.s = Deviation(sum2 - high * high, st.mean, n);
        st.largest = second;
        ++st.empties;
    }
    return st;
}

enum class EBound { eHot, eDark };

struct Gradient {
    double grad; // mean outward gradient over the eight directions
    double maxd; // hot bounds: largest inward step, at least 0
    double maxp; // hot bounds: largest extrapolation, at least 1
    double minp; // dark bound: smallest extrapolation, at most 65535
};

Gradient GradientStats(const PairLists& lists, EBound bound) {
    Gradient g{0.0, 0.0, 1.0, 65535.0};
    double sum = 0.0;
    for (int j = 0; j < 8; ++j) {
        const double i = lists.inner[j];
        const double o = lists.outer[j];
        if (bound == EBound::eHot ? !(o >= 1.0) : i == 0.0)
            continue;
        sum += (j & 1) == 0 ? (o - i) / kSqrt2 : o - i;
        const double d = i - o;
        const double p = 2.0 * i - o;
        if (d > g.maxd)
            g.maxd = d;
        if (p > g.maxp)
            g.maxp = p;
        if (p < g.minp)
            g.minp = p;
    }
    g.grad = sum / 8.0;
    return g;
}

// What every bound derives from its lists.
struct Terms {
    double r;
    ListStats i8;
    ListStats o16;
    double zden;
    double z;
    bool zHigh;
    Gradient gradient;
    double k;
    double q;
    double spread;
    double lift;
};

Terms DeriveTerms(const PairLists& lists, const HotPixelJob& job, EBound bound, bool upperRejection) {
    Terms t;
    t.r = Correlation(lists);
    t.i8 = upperRejection ? UpperRejectionStats(lists.inner, 8) : TrimmedListStats(lists.inner, 8);
    t.o16 = upperRejection ? UpperRejectionStats(lists.outer, 16) : TrimmedListStats(lists.outer, 16);
    t.zden = t.o16.s + t.i8.s;
    t.z = (t.i8.mean - t.o16.mean) / t.zden;
    t.zHigh = t.z > job.zLimit;
    t.gradient = GradientStats(lists, bound);
    if (job.strong) {
        t.k = t.r + 3.0;
        t.q = t.z;
    } else {
        t.k = 5.0;
        t.q = t.z * t.z;
    }
    const double zTerm = OrderedMax(OrderedMax(std::fabs(t.z) * job.zScale, double(job.minSpread)), t.zden);
    const double maxd = t.gradient.maxd;
    t.spread = OrderedMax(zTerm, OrderedMax(2.0 * maxd, maxd + t.zden));
    t.lift = OrderedMax(zTerm, 0.0);
    return t;
}

bool IsLowSignal(const Terms& t, const HotPixelJob& job) {
    return job.lowSignal > t.o16.mean && t.i8.mean < job.lowSignal;
}

// The red/blue site's scales: its own colour and the diagonal colour, in green units.
struct RedBlueScales {
    double wr;
    double wd;
};

RedBlueScales RedBlueRatios(const Window& w, ERingMode mode) {
    const int fill = RingFillValue(w, mode);
    const double fd = fill < 1 ? kRatioFloor : double(fill);
    const double gm = Summarise(w, kQ12, 12, EMode::eTrimmed).mean;
    double om = Summarise(w, kD4, 4, EMode::eTrimmed).mean;
    if (om < 1.0)
        om = kRatioFloor;
    return {gm / fd, gm / om};
}

PairLists RedBlueLists(const Window& w, const RedBlueScales& scales) {
    return BuildLists(w, {scales.wd, 1.0, 1.0, scales.wr, 1.0, 1.0});
}

} // namespace

SetStats Summarise(const Window& w, const Offset* set, int count, EMode mode) {
    SetStats st{0.0, -1.0, 0, 0, 0};
    double sum = 0.0, sum2 = 0.0;
    int n = 0;
    int low = 65536, low2 = 65536, high = -1, high2 = -1, highAll = 0;
    for (int j = 0; j < count; ++j) {
        const int v = w.At(set[j].dx, set[j].dy);
        if (v > highAll)
            highAll = v;
        if (v == 0) {
            ++st.zeros;
            if (mode != EMode::ePlain)
                continue;
        }
        if (v < low) {
            low2 = low;
            low = v;
        } else if (v < low2) {
            low2 = v;
        }
        if (v > high) {
            high2 = high;
            high = v;
        } else if (v > high2) {
            high2 = v;
        }
        sum += v;
        sum2 += double(v) * v;
        ++n;
    }
    switch (mode) {
    case EMode::ePlain:
        st.min = low;
        st.max = high;
        break;
    case EMode::eNonZero:
        st.min = n > 0 ? low : 65535;
        st.max = highAll;
        break;
    case EMode::eTrimmed:
        if (n == 0)
            return st;
        if (n >= 4) {
            sum -= double(low) + high;
            sum2 -= double(low) * low + double(high) * high;
            n -= 2;
            low = low2;
            high = high2;
        }
        st.min = low;
        st.max = high;
        break;
    }
    if (n == 0)
        return st;
    st.mean = sum / n;
    st.s = Deviation(sum2, st.mean, n);
    return st;
}

int GreenFillValue(const Window& w) {
    const SetStats st = Summarise(w, kG12, 12, EMode::eTrimmed);
    if (st.s < 0.0)
        return 0;
    return int(st.mean + 0.49999988079071045);
}

int RingFillValue(const Window& w, ERingMode mode) {
    if (mode == ERingMode::eTrimmed)
        return int(Summarise(w, kR8, 8, EMode::eTrimmed).mean);
    int values[8];
    int n = 0;
    int largest = -1;
    for (int j = 0; j < 8; ++j) {
        const int v = w.At(kR8[j].dx, kR8[j].dy);
        values[j] = v;
        if (v == 0)
            continue;
        if (largest < 0 || v > values[largest])
            largest = j;
        ++n;
    }
    if (n == 0)
        return 0;
    const bool setAside = n >= 3;
    double sum = 0.0, sum2 = 0.0;
    for (int j = 0; j < 8; ++j) {
        if (values[j] == 0 || (setAside && j == largest))
            continue;
        sum += values[j];
        sum2 += double(values[j]) * values[j];
    }
    if (setAside)
        --n;
    const double m = sum / n;
    if (n < 4)
        return int(m);
    const double limit = m + 1.5 * Deviation(sum2, m, n);
    double kept = 0.0;
    int keptCount = 0;
    for (int j = 0; j < 8; ++j)
        if (values[j] >= 1 && values[j] <= limit) {
            kept += values[j];
            ++keptCount;
        }
    return keptCount > 0 ? int(kept / keptCount) : 0;
}

double GreenHotBound(const Window& w, const HotPixelJob& job) {
    const double gc = GreenFillValue(w);
    double hm = Summarise(w, kH6, 6, EMode::eTrimmed).mean;
    double vm = Summarise(w, kV6, 6, EMode::eTrimmed).mean;
    if (hm < 1.0)
        hm = kRatioFloor;
    if (vm < 1.0)
        vm = kRatioFloor;
    const double sv = gc / vm;
    const double sh = gc / hm;
    const PairLists lists = BuildLists(w, {1.0, sv, sh, 1.0, sh, sv});
    const Terms t = DeriveTerms(lists, job, EBound::eHot, false);
    const double meanI8 = t.i8.mean;
    const double grad = t.gradient.grad;

    if ((job.strong && !t.zHigh) || t.i8.empties > 0 || t.o16.empties > 0) {
        const double base = OrderedMax(meanI8 - grad * t.z / kDZ, meanI8 + t.zden);
        if (IsLowSignal(t, job))
            return base;
        return base + OrderedMin(meanI8 * (t.r + 2.0) * job.inverseWeight * 0.025 * job.spreadFactor, t.lift);
    }
    const double mj = meanI8 - t.q * t.k * grad / kDZ;
    if (mj > job.brightLimit)
        return 65535.0;
    const double mk = t.q * (job.inverseWeight - 1.0);
    double mn = 0.0, mq = 0.0;
    if (!(t.r > 0.0)) {
        mn = job.weightComplement * t.gradient.maxp + job.weight * mj;
        mq = mk;
    } else if (job.strong) {
        mn = mj * (1.0 - t.r) + t.r * t.gradient.maxp;
        mq = mk + t.r * job.inverseWeight;
    } else {
        mn = OrderedMax(mj, t.gradient.maxp);
        mq = mk + t.r * job.inverseWeight;
    }
    return mn + OrderedMin(mq * job.spreadFactor * meanI8, t.spread);
}

double RedBlueHotBound(const Window& w, ERingMode mode, const HotPixelJob& job) {
    const RedBlueScales scales = RedBlueRatios(w, mode);
    const PairLists lists = RedBlueLists(w, scales);
    const Terms t = DeriveTerms(lists, job, EBound::eHot, true);
    const double meanI8 = t.i8.mean;
    const double grad = t.gradient.grad;

    if ((job.strong && !t.zHigh) || t.i8.empties > 0) {
        const double c = OrderedMax(meanI8 - grad * t.z / kDZ, meanI8 + t.zden);
        if (IsLowSignal(t, job))
            return c / scales.wr;
        const double m1 = OrderedMin(meanI8 * (t.r + 2.0) * 0.25 * job.spreadFactor, t.lift);
        const double m2 = OrderedMin(4.0 * OrderedMax(t.i8.largest - t.o16.largest, t.zden), m1);
        return (c + OrderedMin(c, m2)) / scales.wr;
    }
    const double c0 = meanI8 - t.q * t.k * grad / kDZ;
    if (c0 > job.brightLimit)
        return 65535.0;
    const double c1 = t.q * (job.inverseWeight - 1.0);
    double c4 = 0.0, c7 = 0.0;
    if (!(t.r > 0.0)) {
        c4 = OrderedMax(2.0 * meanI8, job.weight * c0 + job.weightComplement * t.gradient.maxp);
        c7 = c1;
    } else if (job.strong) {
        c4 = c0 * (1.0 - t.r) + t.r * t.gradient.maxp;
        c7 = c1 + t.r * job.inverseWeight;
    } else {
        c4 = OrderedMax(c0, t.gradient.maxp);
        c7 = c1 + t.r * job.inverseWeight;
    }
    return (OrderedMax(t.i8.largest, c4) + OrderedMin(c7 * job.spreadFactor * meanI8, t.spread)) / scales.wr;
}

double RedBlueDarkBound(const Window& w, ERingMode mode, const HotPixelJob& job) {
    const RedBlueScales scales = RedBlueRatios(w, mode);
    const PairLists lists = RedBlueLists(w, scales);
    const Terms t = DeriveTerms(lists, job, EBound::eDark, false);
    const double meanI8 = t.i8.mean;
    const double grad = t.gradient.grad;

    if ((job.strong && !t.zHigh) || t.i8.empties > 0) {
        const double b = OrderedMin(meanI8 - grad * t.z / kDZ, meanI8 - t.i8.s - t.o16.s);
        if (b > 96.0)
            return (b - meanI8 * (t.r + 2.0) * 0.25 * job.spreadFactor) / scales.wr;
        return b / scales.wr;
    }
    const double uh = meanI8 - t.q * t.k * grad / kDZ;
    const double ui = t.q * (job.inverseWeight - 1.0);
    double ul = 0.0, un = 0.0;
    if (!(t.r > 0.0)) {
        ul = OrderedMin(0.5 * meanI8, job.weight * uh - job.weightComplement * t.gradient.minp);
        un = ui;
    } else if (job.strong) {
        ul = t.r * t.gradient.minp - (1.0 - t.r) * uh;
        un = ui + t.r * job.inverseWeight;
    } else {
        ul = OrderedMin(uh, t.gradient.minp);
        un = ui + t.r * job.inverseWeight;
    }
    if (ul > 96.0)
        return (ul - un * job.spreadFactor * meanI8) / scales.wr;
    return ul / scales.wr;
}

} // namespace hotpixel
