#!/usr/bin/env python3
"""An independent model of the row black-level corrections of types 2, 3 and 4.

Reads case files (16 little-endian int32 header values, the frame, the black shot and
the ramp items as 16-bit values), corrects every row from row 1 on as the frame object
does after preparing from all rows, and writes the corrected frame as 16-bit values. Arguments: pairs of case and result paths."""
import math
import struct
import sys


def med3(a, b, c):
    return sorted((a, b, c))[1]


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def signed16(v):
    return v - 65536 if v >= 32768 else v


def sample_sd(total, squares, n):
    if n < 2:
        return 0.0
    mean = total / n
    variance = (squares - n * mean * mean) / (n - 1)
    return math.sqrt(variance) if variance > 0.0 else 0.0


def main(case_path, out_path):
    data = open(case_path, 'rb').read()
    header = struct.unpack_from('<16i', data, 0)
    (kind, width, height, top, left, right, prs, pcs, pre, pce, drift_start, dcs, dce, read_noise,
     ramp_count, _) = header
    offset = 64
    count = width * height
    pixels = list(struct.unpack_from('<%dH' % count, data, offset))
    offset += 2 * count
    dark = list(struct.unpack_from('<%dH' % count, data, offset))
    offset += 2 * count
    ramps = [struct.unpack_from('<5H', data, offset + 10 * i) for i in range(ramp_count)]
    img = [pixels[r * width:(r + 1) * width] for r in range(height)]
    drk = [dark[r * width:(r + 1) * width] for r in range(height)]

    def dark_level(r):
        row = img[r]
        s = sum(med3(row[c - 1], row[c], row[c + 1]) for c in range(dcs + 1, dce - 1))
        return s / (dce - dcs - 2)

    def fit(first, end):
        n, sx, sy, sxy, sxx = 0, 0.0, 0.0, 0.0, 0.0
        for r in range(max(first, 0), min(end, height)):
            y = dark_level(r)
            n += 1
            sx += r
            sy += y
            sxy += r * y
            sxx += r * r
        if n <= 1:
            return 0.0
        den = sxx - sx * sx / n
        return 0.0 if den == 0.0 else (sxy - sx * sy / n) / den

    black = [0] * width
    if kind in (3, 4):
        sums, counts = [0] * 20, [0] * 20
        first = 400 if width > 4000 else pcs
        for r in (3, 4):
            for j in range(max(first, 1), min(pce, width - 1)):
                if max(img[2][j - 1], img[2][j], img[2][j + 1]) >= 30000 or img[r + 1][j] >= 65000:
                    continue
                sums[j % 20] += med3(img[r][j - 1], img[r][j], img[r][j + 1])
                counts[j % 20] += 1
        black = [sums[j % 20] // max(counts[j % 20], 1) for j in range(width)]
        for (column, start, _, value, _) in ramps:
            if start == 0:
                black[column] = (black[column] - value) & 0xFFFF
        per_row = min(max(fit(drift_start, height), 0.0), 0.7)
        running = 0.0
    else:
        running = float(min(med3(img[3][c - 1], img[3][c], img[3][c + 1]) for c in range(dcs + 1, dce - 1)))
        per_row = fit(drift_start, height)
    scale = 0
    for row in range(1, height):
        old = int(running)
        running += per_row
        increment = max(int(running) - old, 0)
        line = img[row]
        for c in range(left, width - right):
            v = line[c]
            if kind == 2:
                b = old & 0xFFFF
                line[c] = v - min(b, v)
                continue
            b = black[c]
            if kind == 3:
                line[c] = v - b if v > b else 0
            else:
                d = (drk[row][c] * scale) >> 12 if row >= top else 0
                line[c] = max(-32768, min(32767, v - d - b)) & 0xFFFF
            black[c] = (b + increment) & 0xFFFF
        if kind == 4:
            if row == top - 1:
                sr = srr = ss = sss = 0.0
                n = 0
                for k in range(400 if width > 4000 else pcs, width - right):
                    if line[k] >= 65000:
                        continue
                    for r in (3, 4):
                        rv, sv = float(signed16(img[r][k])), float(signed16(drk[r][k]))
                        if not (-30000 < rv and (rv < 30000 or (r == 4 and rv == 30000))):
                            continue
                        if not (-30000 < sv < 30000):
                            continue
                        sr += rv
                        srr += rv * rv
                        ss += sv
                        sss += sv * sv
                        n += 1
                sd_s = sample_sd(ss, sss, n)
                y = math.sqrt(sd_s * sd_s - read_noise * read_noise) if sd_s * sd_s - read_noise * read_noise >= 0 else float('nan')
                w = sample_sd(sr, srr, n)
                x = math.sqrt(w * w - read_noise * read_noise) if read_noise < w else 0.0
                residual = int(min(x, 65535.0))
                if y > 0.0 and math.isfinite(y):
                    scale = int(min(residual * 4096.0 / y + 0.5, 65535.0))
            for (column, start, end, v0, v1) in ramps:
                if start > row or end <= start or column >= width:
                    continue
                dv, dr, done = v1 - v0, end - start, row - start
                if tdiv((done + 1) * dv, dr) > tdiv(done * dv, dr):
                    black[column] = (black[column] - 1) & 0xFFFF
    with open(out_path, 'wb') as out:
        for line in img:
            out.write(struct.pack('<%dH' % width, *line))


if __name__ == '__main__':
    for case, result in zip(sys.argv[1::2], sys.argv[2::2]):
        main(case, result)
