#!/usr/bin/env python3
"""An independent model of two per-pixel rules of the shot correction, in plain integers.

row:   the row rule of a streamed shot (dark level, column offsets absent, charge transfer into
       the next row, black rows times the black scale, gain with the gain shift).
plain: the plain road of the full-frame correction (dark and offset, black rows, column
       offsets, gain, channel factors), finished by the lag that doubles every line and the
       burnt-out marks.

Usage: shot_correction_model.py row|plain INPUT OUTPUT. INPUT holds little-endian 32-bit
parameters followed by the arrays; OUTPUT receives little-endian 16-bit results.
"""
import struct
import sys


def read(fmt, data, at, count):
    size = struct.calcsize('<' + fmt) * count
    return list(struct.unpack_from('<%d%s' % (count, fmt), data, at)), at + size


def row_rule(data):
    (w, h, first, count, top, coefficient, dark, scale, shift), at = read('i', data, 0, 9)
    raw, at = read('H', data, at, w * h)
    black, at = read('h', data, at, w * h)
    gain, at = read('H', data, at, w * h)
    for r in range(h):
        t = (r * coefficient) >> 8
        for c in range(first, first + count):
            i = r * w + c
            v = raw[i]
            v = v - dark if v > dark else 0
            moved = (v * t) >> 16
            v += moved
            if r + 1 < h:
                below = i + w
                if raw[below] != 0xFFFF:
                    raw[below] = raw[below] - moved if raw[below] > moved else 0
            level = (black[i] * scale) >> 12
            v = min(max(v - level, 0), 0xFFFF)
            v = ((v * gain[i]) & 0xFFFFFFFF) >> (15 - shift)
            raw[i] = min(v, 0xFFFF)
    return raw


def plain_road(data):
    (n, m, d0, c0, dark, offset, scale, f0, f1, f2, lead), at = read('i', data, 0, 11)
    raw, at = read('H', data, at, (d0 + m) * 4192)
    black, at = read('h', data, at, (lead + m) * n)
    gain, at = read('H', data, at, m * n)
    columns, at = read('h', data, at, n)
    out = []
    for k in range(m):
        even, odd = (f0, f1) if k % 2 == 0 else (f1, f2)
        for j in range(n):
            a = raw[(d0 + k) * 4192 + c0 + j]
            if a >= 0xFFFC:
                out.append(0xFFFF)
                continue
            a -= dark + offset
            a -= (black[(lead + k) * n + j] * scale) >> 12
            a -= columns[j]
            if a < 1:
                v = 0
            else:
                a = (a * gain[k * n + j]) >> 15
                v = min((a * (odd if j % 2 else even)) >> 16, 0x7FFF)
            out.append(min(2 * v, 0xFFFF))
    return out


def main():
    mode, source, target = sys.argv[1:4]
    with open(source, 'rb') as f:
        data = f.read()
    result = row_rule(data) if mode == 'row' else plain_road(data)
    with open(target, 'wb') as f:
        f.write(struct.pack('<%dH' % len(result), *result))


if __name__ == '__main__':
    main()
