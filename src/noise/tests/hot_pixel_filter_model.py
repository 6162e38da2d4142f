#!/usr/bin/env python3
"""The hot-pixel filter written out from its rules, for comparison with the program's filter.

Input (standard input, whitespace separated): the job's fields
    strength level gain baseThreshold strong weight weightComplement inverseWeight
    spreadFactor meanFactor lowMeanFactor meanFloorFactor brightLimit lowSignal minSpread
    zLimit zScale upperSigma lowerSigma maxFactor maxFactorWithZeros zeroUpperSigma
    zeroLowerSigma
then width height phase and the samples row after row.
Output: the threshold, the samples after the filter, then one line per decision taken:
"name|count". With the argument "bounds", instead: the colour-consistency bounds of every
interior position of the unfiltered samples, one line each, then the decisions' lines."""
import math
import sys
from collections import Counter

EPS = 1.1920928955078125e-7
FLOOR = 1.0 / 65535.0
SQRT2 = math.sqrt(2.0)
DZ = (SQRT2 + 1.0) / 2.0
NAN = float('nan')

R8 = [(-2, -2), (0, -2), (2, -2), (-2, 0), (2, 0), (-2, 2), (0, 2), (2, 2)]
D4 = [(-1, -1), (1, -1), (-1, 1), (1, 1)]
C4 = [(-1, 0), (0, -1), (0, 1), (1, 0)]
H2 = [(-1, 0), (1, 0)]
V2 = [(0, -1), (0, 1)]
H4 = [(-1, -2), (1, -2), (-1, 2), (1, 2)]
V4 = [(-2, -1), (2, -1), (-2, 1), (2, 1)]
K8 = [(-1, -2), (1, -2), (-2, -1), (2, -1), (-2, 1), (2, 1), (-1, 2), (1, 2)]
S4 = [(-2, -2), (2, -2), (-2, 2), (2, 2)]
X4 = [(-2, 0), (0, -2), (2, 0), (0, 2)]
G12 = [(-2, -2), (0, -2), (2, -2), (-1, -1), (1, -1), (-2, 0), (2, 0), (-1, 1), (1, 1),
       (-2, 2), (0, 2), (2, 2)]
Q12 = [(-1, -2), (1, -2), (-2, -1), (0, -1), (2, -1), (-1, 0), (1, 0), (-2, 1), (0, 1),
       (2, 1), (-1, 2), (1, 2)]
H6 = [(-1, -2), (1, -2), (1, 0), (-1, 0), (1, 2), (-1, 2)]
V6 = [(-2, -1), (0, -1), (2, -1), (-2, 1), (0, 1), (2, 1)]


def div(a, b):
    """IEEE division: a quotient by zero is an infinity, or not a number for 0 / 0."""
    if b != 0:
        return a / b
    if a == 0 or a != a:
        return NAN
    return math.copysign(math.inf, a) * math.copysign(1.0, b)


def omax(a, b):
    return a if a > b else b


def omin(a, b):
    return a if a < b else b


def dev(values, mean):
    return math.sqrt(max(0.0, sum(v * v for v in values) / len(values) - mean * mean))


class Stats:
    def __init__(self, mean, s, lo, hi, zeros):
        self.mean, self.s, self.min, self.max, self.zeros = mean, s, lo, hi, zeros


def stats(values, mode):
    zeros = sum(1 for v in values if v == 0)
    if mode == 'plain':
        m = sum(values) / len(values)
        return Stats(m, dev(values, m), min(values), max(values), zeros)
    nz = [v for v in values if v != 0]
    if mode == 'nonzero':
        if not nz:
            return Stats(0.0, -1.0, 65535, max(values), zeros)
        m = sum(nz) / len(nz)
        return Stats(m, dev(nz, m), min(nz), max(values), zeros)
    # trimmed
    if not nz:
        return Stats(0.0, -1.0, 0, 0, zeros)
    if len(nz) <= 3:
        m = sum(nz) / len(nz)
        return Stats(m, dev(nz, m), min(nz), max(nz), zeros)
    rest = list(nz)
    rest.pop(rest.index(max(rest)))
    rest.pop(rest.index(min(rest)))
    m = sum(rest) / len(rest)
    return Stats(m, dev(rest, m), min(rest), max(rest), zeros)


class Filter:
    def __init__(self, job, width, height, phase, samples):
        self.j = job
        self.w, self.h, self.phase = width, height, phase
        self.s = samples
        self.count = Counter()

    def at(self, x, y):
        return self.s[y * self.w + x]

    def put(self, x, y, value):
        self.s[y * self.w + x] = int(math.trunc(value)) & 0xFFFF

    def values(self, x, y, offsets):
        return [self.at(x + dx, y + dy) for dx, dy in offsets]

    def green(self, x, y):
        c = ((y & 1) * 2 + (x & 1) + self.phase) & 3
        return c in (1, 2)

    # --- fill estimates -------------------------------------------------------------
    def green_fill(self, x, y):
        st = stats(self.values(x, y, G12), 'trimmed')
        if st.s < 0:
            return 0
        return math.trunc(st.mean + 0.49999988079071045)

    def ring_fill(self, x, y, mode):
        vals = self.values(x, y, R8)
        if mode == 'trimmed':
            return math.trunc(stats(vals, 'trimmed').mean)
        nz = [v for v in vals if v != 0]
        if not nz:
            return 0
        rest = list(nz)
        if len(rest) >= 3:
            rest.pop(rest.index(max(rest)))
        m = sum(rest) / len(rest)
        if len(rest) >= 4:
            s = dev(rest, m)
            kept = [v for v in vals if 1 <= v <= m + 1.5 * s]
            return math.trunc(sum(kept) / len(kept))
        return math.trunc(m)

    # --- colour-consistency bounds ---------------------------------------------------
    def lists_green(self, x, y):
        P = lambda dx, dy: float(self.at(x + dx, y + dy))
        gc = self.green_fill(x, y)
        hm = stats(self.values(x, y, H6), 'trimmed').mean
        vm = stats(self.values(x, y, V6), 'trimmed').mean
        if hm < 1:
            hm = FLOOR
        if vm < 1:
            vm = FLOOR
        sv, sh = gc / vm, gc / hm
        I = [P(-1, -1), sv * P(0, -1), P(1, -1), sh * P(-1, 0), sh * P(1, 0), P(-1, 1),
             sv * P(0, 1), P(1, 1), P(-1, -1), P(1, -1), P(-1, -1), P(1, -1), P(-1, 1),
             P(1, 1), P(-1, 1), P(1, 1)]
        O = [P(-2, -2), P(0, -2), P(2, -2), P(-2, 0), P(2, 0), P(-2, 2), P(0, 2), P(2, 2),
             sh * P(-1, -2), sh * P(1, -2), sv * P(-2, -1), sv * P(2, -1), sv * P(-2, 1),
             sv * P(2, 1), sh * P(-1, 2), sh * P(1, 2)]
        return I, O

    def lists_redblue(self, x, y, mode):
        P = lambda dx, dy: float(self.at(x + dx, y + dy))
        f = self.ring_fill(x, y, mode)
        fd = FLOOR if f < 1 else float(f)
        gm = stats(self.values(x, y, Q12), 'trimmed').mean
        om = stats(self.values(x, y, D4), 'trimmed').mean
        if om < 1:
            om = FLOOR
        wr, wd = gm / fd, gm / om
        I = [wd * P(-1, -1), P(0, -1), wd * P(1, -1), P(-1, 0), P(1, 0), wd * P(-1, 1),
             P(0, 1), wd * P(1, 1), wd * P(-1, -1), wd * P(1, -1), wd * P(-1, -1),
             wd * P(1, -1), wd * P(-1, 1), wd * P(1, 1), wd * P(-1, 1), wd * P(1, 1)]
        O = [wr * P(-2, -2), wr * P(0, -2), wr * P(2, -2), wr * P(-2, 0), wr * P(2, 0),
             wr * P(-2, 2), wr * P(0, 2), wr * P(2, 2), P(-1, -2), P(1, -2), P(-2, -1),
             P(2, -1), P(-2, 1), P(2, 1), P(-1, 2), P(1, 2)]
        return I, O, wr

    def branch(self, name, r):
        if not r > 0:
            self.count[name + ', r not above 0'] += 1
        elif self.j['strong']:
            self.count[name + ', strong'] += 1
        else:
            self.count[name + ', weak'] += 1

    @staticmethod
    def correlation(I, O):
        mI, mO = sum(I) / 16, sum(O) / 16
        vI = max(0.0, sum(v * v for v in I) / 16 - mI * mI)
        vO = max(0.0, sum(v * v for v in O) / 16 - mO * mO)
        cov = sum(a * b for a, b in zip(I, O)) / 16 - mI * mO
        if vI < EPS and vO < EPS:
            return 1.0
        if vI < EPS or vO < EPS:
            return 0.0
        q = math.sqrt(vI * vO)
        if q < EPS:
            return 1.0
        return min(1.0, max(-1.0, cov / q))

    @staticmethod
    def trimmed_list(lst):
        nz = [v for v in lst if v != 0]
        empties = len(lst) - len(nz)
        if not nz:
            return 0.0, -1.0, 0.0, empties
        rest = list(nz)
        if len(rest) >= 4:
            rest.pop(rest.index(max(rest)))
            rest.pop(rest.index(min(rest)))
        m = sum(rest) / len(rest)
        return m, dev(rest, m), max(nz), empties

    @staticmethod
    def upper_rejection_list(lst):
        nz = [v for v in lst if v != 0]
        empties = len(lst) - len(nz)
        if not nz:
            return 0.0, -1.0, 0.0, empties
        m = sum(nz) / len(nz)
        s = dev(nz, m)
        t = m + (3.0 if empties == 0 else 2.0) * s
        if len(nz) >= 4 and max(nz) >= t:
            rest = list(nz)
            rest.pop(rest.index(max(rest)))
            m = sum(rest) / len(rest)
            return m, dev(rest, m), max(rest), empties + 1
        return m, s, max(nz), empties

    def terms(self, I, O, hot, upper):
        j = self.j
        r = self.correlation(I, O)
        stat = self.upper_rejection_list if upper else self.trimmed_list
        mI8, sI8, lI8, zI8 = stat(I[:8])
        mO16, sO16, lO16, zO16 = stat(O)
        zden = sO16 + sI8
        z = div(mI8 - mO16, zden)
        zhigh = z > j['zLimit']
        gsum, maxd, maxp, minp = 0.0, 0.0, 1.0, 65535.0
        for k in range(8):
            if hot and not (O[k] >= 1):
                continue
            if not hot and I[k] == 0:
                continue
            gsum += (O[k] - I[k]) / SQRT2 if k % 2 == 0 else O[k] - I[k]
            d, p = I[k] - O[k], 2 * I[k] - O[k]
            maxd, maxp, minp = max(maxd, d), max(maxp, p), min(minp, p)
        grad = gsum / 8
        if j['strong']:
            kk, q = r + 3, z
        else:
            kk, q = 5.0, z * z
        zterm = omax(omax(abs(z) * j['zScale'], float(j['minSpread'])), zden)
        spread = omax(zterm, omax(2 * maxd, maxd + zden))
        lift = omax(zterm, 0.0)
        return dict(r=r, mI8=mI8, sI8=sI8, lI8=lI8, zI8=zI8, mO16=mO16, sO16=sO16, lO16=lO16,
                    zO16=zO16, zden=zden, z=z, zhigh=zhigh, grad=grad, maxd=maxd, maxp=maxp,
                    minp=minp, k=kk, q=q, spread=spread, lift=lift)

    def green_hot_bound(self, x, y):
        j = self.j
        I, O = self.lists_green(x, y)
        t = self.terms(I, O, True, False)
        m = t['mI8']
        if (j['strong'] and not t['zhigh']) or t['zI8'] > 0 or t['zO16'] > 0:
            base = omax(m - t['grad'] * t['z'] / DZ, m + t['zden'])
            if j['lowSignal'] > t['mO16'] and m < j['lowSignal']:
                self.count['green bound: A, low signal'] += 1
                return base
            self.count['green bound: A'] += 1
            return base + omin(m * (t['r'] + 2) * j['inverseWeight'] * 0.025 * j['spreadFactor'],
                               t['lift'])
        mj = m - t['q'] * t['k'] * t['grad'] / DZ
        if mj > j['brightLimit']:
            self.count['green bound: B, bright'] += 1
            return 65535.0
        mk = t['q'] * (j['inverseWeight'] - 1)
        r = t['r']
        self.branch('green bound: B', r)
        if not r > 0:
            mn, mq = j['weightComplement'] * t['maxp'] + j['weight'] * mj, mk
        elif j['strong']:
            mn, mq = mj * (1 - r) + r * t['maxp'], mk + r * j['inverseWeight']
        else:
            mn, mq = omax(mj, t['maxp']), mk + r * j['inverseWeight']
        return mn + omin(mq * j['spreadFactor'] * m, t['spread'])

    def redblue_hot_bound(self, x, y, mode):
        j = self.j
        I, O, wr = self.lists_redblue(x, y, mode)
        t = self.terms(I, O, True, True)
        m = t['mI8']
        if (j['strong'] and not t['zhigh']) or t['zI8'] > 0:
            c = omax(m - t['grad'] * t['z'] / DZ, m + t['zden'])
            if j['lowSignal'] > t['mO16'] and m < j['lowSignal']:
                self.count['red/blue hot bound: A, low signal'] += 1
                return div(c, wr)
            self.count['red/blue hot bound: A'] += 1
            m1 = omin(m * (t['r'] + 2) * 0.25 * j['spreadFactor'], t['lift'])
            m2 = omin(4 * omax(t['lI8'] - t['lO16'], t['zden']), m1)
            return div(c + omin(c, m2), wr)
        c0 = m - t['q'] * t['k'] * t['grad'] / DZ
        if c0 > j['brightLimit']:
            self.count['red/blue hot bound: B, bright'] += 1
            return 65535.0
        c1 = t['q'] * (j['inverseWeight'] - 1)
        r = t['r']
        self.branch('red/blue hot bound: B', r)
        if not r > 0:
            c4, c7 = omax(2 * m, j['weight'] * c0 + j['weightComplement'] * t['maxp']), c1
        elif j['strong']:
            c4, c7 = c0 * (1 - r) + r * t['maxp'], c1 + r * j['inverseWeight']
        else:
            c4, c7 = omax(c0, t['maxp']), c1 + r * j['inverseWeight']
        return div(omax(t['lI8'], c4) + omin(c7 * j['spreadFactor'] * m, t['spread']), wr)

    def redblue_dark_bound(self, x, y, mode):
        j = self.j
        I, O, wr = self.lists_redblue(x, y, mode)
        t = self.terms(I, O, False, False)
        m = t['mI8']
        if (j['strong'] and not t['zhigh']) or t['zI8'] > 0:
            b = omin(m - t['grad'] * t['z'] / DZ, m - t['sI8'] - t['sO16'])
            self.count['dark bound: A'] += 1
            if b > 96:
                return div(b - m * (t['r'] + 2) * 0.25 * j['spreadFactor'], wr)
            return div(b, wr)
        uh = m - t['q'] * t['k'] * t['grad'] / DZ
        ui = t['q'] * (j['inverseWeight'] - 1)
        r = t['r']
        self.branch('dark bound: B', r)
        if not r > 0:
            ul, un = omin(0.5 * m, j['weight'] * uh - j['weightComplement'] * t['minp']), ui
        elif j['strong']:
            ul, un = r * t['minp'] - (1 - r) * uh, ui + r * j['inverseWeight']
        else:
            ul, un = omin(uh, t['minp']), ui + r * j['inverseWeight']
        if ul > 96:
            return div(ul - un * j['spreadFactor'] * m, wr)
        return div(ul, wr)

    # --- the scan -----------------------------------------------------------------------
    def run(self):
        j = self.j
        k = math.trunc((int(j['level'] / 2) + 5.0) * j['strength'])
        threshold = max(96, j['baseThreshold'] - k)
        ta = min(threshold, 1900)
        tb = max(96, ta >> 1)
        tc = max(96, min(ta, max(96, math.trunc(65535 / (80 * j['gain'])))))
        th = int(ta / 2)
        self.t = (ta, tb, tc, th)
        if self.w <= 7 or self.h <= 7:
            return threshold
        for y in range(3, self.h - 3):
            for x in range(3, self.w - 3):
                self.position(x, y)
        return threshold

    def position(self, x, y):
        ta, tb, tc, th = self.t
        v = self.at(x, y)
        if v == 0:
            self.count['zero:' + self.zero(x, y)] += 1
            return
        left = self.at(x - 2, y)
        bright = v > left and v > tc
        if not bright and abs(v - left) < tb:
            return
        green = self.green(x, y)
        nbset = R8 + D4 if green else R8
        nbv = self.values(x, y, nbset)
        if not bright and not all(abs(v - m) >= ta for m in nbv):
            self.count['plain kept near a neighbour'] += 1
            return
        zeros5 = sum(1 for dy in range(-2, 3) for dx in range(-2, 3) if self.at(x + dx, y + dy) == 0)
        mode = 'plain' if not bright else 'trimmed' if zeros5 > 0 else 'nonzero'
        nb = stats(nbv, mode)
        j = self.j
        f = j['maxFactorWithZeros'] if zeros5 > 0 else j['maxFactor']
        B = math.trunc(f * nb.max)
        if B == 0:
            B = ta
        if (nb.min >> 1) < v < B:
            self.count['kept: within the range'] += 1
            return
        g = j['lowMeanFactor'] if nb.mean < j['lowSignal'] else j['meanFactor']
        if math.trunc(nb.mean * j['meanFloorFactor']) < v < math.trunc(nb.mean * g):
            self.count['kept: near the mean'] += 1
            return
        if math.trunc(nb.mean - j['lowerSigma'] * nb.s) < v < math.trunc(nb.mean + j['upperSigma'] * nb.s):
            self.count['kept: within the deviation'] += 1
            return
        many = zeros5 >= 3
        ringmode = 'cut' if many else 'trimmed'
        site = 'green ' if green else 'red/blue '
        if green:
            decision = self.decide_green(x, y, v, mode, zeros5, nb)
        else:
            decision = self.decide_redblue(x, y, v, bright, mode, ringmode, nb)
        self.count[site + decision] += 1
        if decision.startswith('replace'):
            self.put(x, y, nb.mean)
        elif decision.startswith('cluster'):
            self.cluster(x, y, green, ringmode)

    def green_sets(self, x, y, mode):
        h2, v2 = self.values(x, y, H2), self.values(x, y, V2)
        return dict(maxH2=max(h2), minH2=min(h2), avgH2=(min(h2) + max(h2)) >> 1,
                    maxV2=max(v2), minV2=min(v2), avgV2=(min(v2) + max(v2)) >> 1,
                    d4=stats(self.values(x, y, D4), mode), r8=stats(self.values(x, y, R8), mode),
                    h4=stats(self.values(x, y, H4), mode), v4=stats(self.values(x, y, V4), mode))

    @staticmethod
    def dark_detail(g):
        return (g['d4'].min < g['r8'].min and g['r8'].mean > g['d4'].mean and
                g['minV2'] < g['v4'].min and g['minH2'] < g['h4'].min and
                g['avgV2'] < g['v4'].mean and g['avgH2'] < g['h4'].mean)

    def decide_green(self, x, y, v, mode, zeros5, nb):
        j = self.j
        g = self.green_sets(x, y, mode)
        d4, r8, h4, v4 = g['d4'], g['r8'], g['h4'], g['v4']
        zero_mins = (g['minH2'] == 0) + (g['minV2'] == 0)
        if v <= d4.max:
            return 'keep: dark detail' if self.dark_detail(g) else 'replace: dark'
        if d4.mean > j['brightLimit']:
            return 'keep: bright surroundings'
        n = 5 - zeros5
        if (zero_mins > 0 and math.trunc(d4.mean + n * d4.s) < v and math.trunc(d4.mean) < v and
                math.trunc(d4.max + n * d4.s) < v):
            return 'cluster'
        U = self.green_hot_bound(x, y)
        if v < U:
            return 'keep: below the bound'
        if v <= r8.max:
            return 'replace: within the ring'
        if (d4.max > omin(math.trunc(0.66 * r8.max), j['brightLimit']) and d4.mean > r8.mean and
                g['minH2'] + g['minV2'] + g['maxV2'] + g['maxH2'] >= 5 and g['maxV2'] > v4.max and
                g['maxH2'] > h4.max and g['avgV2'] > v4.mean and g['avgH2'] > h4.mean):
            return 'replace: bright surroundings'
        if v >= math.trunc(0.5 * nb.mean * j['inverseWeight']):
            return 'replace: above the mean'
        return 'keep: near the mean'

    def decide_redblue(self, x, y, v, bright, mode, ringmode, nb):
        j = self.j
        c4v = self.values(x, y, C4)
        if bright:
            c4 = stats(c4v, 'nonzero')
            zeros_c4 = sum(1 for a in c4v if a == 0)
        else:
            c4 = stats(c4v, 'plain')
            zeros_c4 = 0
        k8mode = 'plain' if not bright else 'trimmed' if zeros_c4 > 0 else 'nonzero'
        k8 = stats(self.values(x, y, K8), k8mode)
        s4 = stats(self.values(x, y, S4), mode)
        if v <= nb.max:
            if math.trunc(0.5 * s4.min) < v:
                return 'keep: above half the corners'
            if c4.min < k8.min and c4.mean < k8.mean and math.trunc(3 * s4.mean) > nb.mean and v < c4.min:
                return 'keep: dark greens'
            D = self.redblue_dark_bound(x, y, ringmode)
            return 'keep: above the dark bound' if v > D else 'replace: below the dark bound'
        if c4.mean > j['brightLimit']:
            return 'keep: bright greens'
        n = 5 - zeros_c4
        if zeros_c4 > 0 and math.trunc(nb.mean + n * nb.s) < v and math.trunc(nb.max + n * nb.s) < v:
            return 'cluster'
        U = self.redblue_hot_bound(x, y, ringmode)
        if v < U:
            return 'keep: below the bound'
        if v <= s4.max or v <= math.trunc(0.5 * c4.min):
            return 'replace: within the corners'
        if (c4.max > omin(math.trunc(0.66 * k8.max), j['brightLimit']) and k8.mean < c4.mean and
                nb.mean > math.trunc(0.66 * s4.mean)):
            return 'replace: bright greens'
        if v >= math.trunc(0.5 * nb.mean * j['inverseWeight']):
            return 'replace: above the mean'
        return 'keep: near the mean'

    def cluster(self, x, y, green, ringmode):
        if green:
            self.put(x, y, self.green_fill(x, y))
        else:
            self.put(x, y, self.ring_fill(x, y, ringmode))
        for dx, dy in [(-1, 0), (1, 0), (0, 1), (0, -1)]:
            nx, ny = x + dx, y + dy
            if self.at(nx, ny) != 0:
                continue
            if green:
                self.put(nx, ny, self.ring_fill(nx, ny, ringmode))
            else:
                self.put(nx, ny, self.green_fill(nx, ny))
            self.count['cluster neighbour filled'] += 1

    def zero(self, x, y):
        j = self.j
        ta, tb, tc, th = self.t
        if not all(a >= th for a in self.values(x, y, X4)):
            return 'kept: dark cross'
        if sum(1 for a in self.values(x, y, C4) if a == 0) > 2:
            return 'kept: zero neighbours'
        green = self.green(x, y)
        zv = self.values(x, y, X4 + D4 if green else X4)
        z = stats(zv, 'plain')
        if (math.trunc(z.mean - j['zeroLowerSigma'] * z.s) < 0 and
                math.trunc(z.mean + j['zeroUpperSigma'] * z.s) > 0):
            return 'kept: spread'
        if green:
            if self.dark_detail(self.green_sets(x, y, 'plain')):
                return 'kept: green detail'
        else:
            c4 = stats(self.values(x, y, C4), 'plain')
            k8 = stats(self.values(x, y, K8), 'plain')
            s4 = stats(self.values(x, y, S4), 'plain')
            if c4.min < k8.min and c4.mean < k8.mean and math.trunc(3 * s4.mean) > z.mean and c4.min > 0:
                return 'kept: dark greens'
            D = self.redblue_dark_bound(x, y, 'trimmed')
            if 0 > D:
                return 'kept: below the dark bound'
        self.put(x, y, z.mean)
        return 'filled'


def main():
    data = sys.stdin.read().split()
    names = ['strength', 'level', 'gain', 'baseThreshold', 'strong', 'weight', 'weightComplement',
             'inverseWeight', 'spreadFactor', 'meanFactor', 'lowMeanFactor', 'meanFloorFactor',
             'brightLimit', 'lowSignal', 'minSpread', 'zLimit', 'zScale', 'upperSigma', 'lowerSigma',
             'maxFactor', 'maxFactorWithZeros', 'zeroUpperSigma', 'zeroLowerSigma']
    ints = {'strength', 'level', 'baseThreshold', 'strong', 'brightLimit', 'minSpread'}
    job = {}
    for i, n in enumerate(names):
        job[n] = int(data[i]) if n in ints else float(data[i])
    pos = len(names)
    width, height, phase = int(data[pos]), int(data[pos + 1]), int(data[pos + 2])
    samples = [int(v) for v in data[pos + 3:pos + 3 + width * height]]
    f = Filter(job, width, height, phase, samples)
    if len(sys.argv) > 1 and sys.argv[1] == 'bounds':
        # Every interior position's bounds over the unfiltered samples: U at a green site;
        # at a red/blue site U and D with the trimmed, then the cut fill value.
        out = []
        for y in range(3, height - 3):
            for x in range(3, width - 3):
                if f.green(x, y):
                    values = [f.green_hot_bound(x, y)]
                else:
                    values = [f.redblue_hot_bound(x, y, 'trimmed'), f.redblue_dark_bound(x, y, 'trimmed'),
                              f.redblue_hot_bound(x, y, 'cut'), f.redblue_dark_bound(x, y, 'cut')]
                out.append(' '.join(repr(v) for v in values))
    else:
        threshold = f.run()
        out = [str(threshold), ' '.join(str(v) for v in f.s)]
    for name, count in sorted(f.count.items()):
        out.append('%s|%d' % (name, count))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
