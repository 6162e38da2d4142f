"""Recomputes the row and column statistics report of a raw shot with numpy.

Usage: row_column_stats.py shot.raw width height left top right bottom report.txt
Exits 1 with the first difference printed when a value disagrees."""
import sys

import numpy as np


def main():
    path, width, height, left, top, right, bottom, report = sys.argv[1:]
    width, height, left, top, right, bottom = map(int, (width, height, left, top, right, bottom))
    shot = np.fromfile(path, dtype="<u2").reshape(height, width).astype(np.float64)
    t = (top + 1) & ~1
    l = (left + 1) & ~1
    b = (height - bottom) & ~1
    r = (width - right) & ~1
    lines = open(report).read().split("\n")[1:]
    i = min(t, l) + 1
    checked = 0
    for line in lines:
        if not line:
            continue
        fields = line.split("\t")
        expected = []
        if t <= i and i + 1 < b:
            rows = [shot[i, l:r:2], shot[i, l + 1:r:2], shot[i + 1, l:r:2], shot[i + 1, l + 1:r:2]]
            expected += [str(i)] + ["%.2f" % x.mean() for x in rows] + [str(i)] + ["%.2f" % x.std() for x in rows]
        else:
            expected += [""] * 10
        if l <= i and i + 1 < r:
            cols = [shot[t:b:2, i], shot[t + 1:b:2, i], shot[t:b:2, i + 1], shot[t + 1:b:2, i + 1]]
            expected += [str(i)] + ["%.2f" % x.mean() for x in cols] + [str(i)] + ["%.2f" % x.std() for x in cols]
            seg = ((b - t) // 5) & ~1
            for s in range(5):
                a = t + s * seg
                part = [shot[a:a + seg:2, i], shot[a + 1:a + seg:2, i], shot[a:a + seg:2, i + 1],
                        shot[a + 1:a + seg:2, i + 1]]
                expected += [str(i)] + ["%.2f" % x.mean() for x in part]
        if fields != expected:
            print("line", i, "differs:\n", fields, "\n", expected)
            return 1
        checked += 1
        i += 2
    if i + 1 < max(b, r) or checked == 0:
        print("report ends early at", i)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
