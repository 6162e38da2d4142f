#!/usr/bin/env python3
"""An independent model of a calibrated final scan from the simulated film scanner.

Usage: simulated_scan_model.py OUTPUT FIRST_PIXEL WIDTH LINES COLOUR_OFFSET

The simulator's dark and white levels and film pattern per sensor pixel, the dark
subtraction, the white gains for the target 17406 and the dark offset 35 of a generation 2
scanner with reversed optics: output pixel x comes from sensor pixel FIRST_PIXEL + WIDTH - 1 - x,
output line y from film line y + 2 x COLOUR_OFFSET. Writes LINES x WIDTH x 3 little-endian
16-bit samples.
"""
import sys

import numpy as np


def main():
    output, first, width, lines, offset = sys.argv[1], *map(int, sys.argv[2:6])
    x = np.arange(width, dtype=np.int64)
    pixel = first + width - 1 - x
    colour = np.arange(3, dtype=np.int64)
    p = pixel[:, None]
    c = colour[None, :]
    dark = 100 + (p * 7 + c * 3) % 50
    white = 12000 + (p * 13 + c * 5) % 1000
    gain = np.trunc(17406.0 * 10000.0 / (white - dark).astype(np.float64)).astype(np.int64)
    result = np.empty((lines, width, 3), dtype=np.uint16)
    for y in range(lines):
        film_line = y + 2 * offset
        film = np.where(((p // 64 + film_line // 64) % 2) != 0, 12000, 4000)
        raw = dark + (white - dark) * film // 16383
        value = gain * (raw - dark) // 10000 + 35
        result[y] = np.where(value > 16382, 16383, np.maximum(value, 0))
    result.astype('<u2').tofile(output)


if __name__ == '__main__':
    main()
