#!/usr/bin/env python3
"""The hot-pixel job's factors, written out from their table: one line of input per job
(strength gain exposure offset level), one line of output per job in table order."""
import math
import sys


def job(strength, gain, exposure, offset):
    limit = 4000.0
    e = strength * gain / 400.0
    if exposure > limit:
        e *= 2.0 * exposure / limit
    weight = min(1.0, e)
    base = math.trunc(65535.0 / (8.0 * gain))
    strong = strength >= 40 and (strength * gain > 400 or (exposure > limit and strength * gain > 80))
    inverse = 1.0 if e > 1.0 else 10.0 if e < 0.1 else 1.0 / e
    spread = max(1.0, 10.0 - strength * strength / 400.0)
    k = 3.0 if exposure > limit and strength > 40 else 4.0
    ratio = 65535.0 / (strength * gain)
    c = min(20.0, max(1.0, ratio / 20.0))
    return [weight, 18.0 * strength, base, 4.0 - weight, 3.0 - weight,
            0.9 if exposure > limit else 1.7, 0.9 if exposure > limit else 1.5,
            int(strong), 1.0 - weight, inverse, spread, k - weight - offset,
            1.3 if strong else 2.0, 1.0 / (4.5 - weight - offset),
            math.trunc(65535.0 / (2.8 * gain)), ratio, int(base / 3), 1.0 - c / 80.0]


for line in sys.stdin:
    fields = line.split()
    if len(fields) != 5:
        continue
    values = job(int(fields[0]), float(fields[1]), float(fields[2]), float(fields[3]))
    print(" ".join(repr(v) for v in values))
