#!/usr/bin/env python3
"""The edge-label map of the quad engine written out from its rules: the plain form, or with
the argument "vector" the vector form, whose smoothing halves its inputs.

Input (standard input, whitespace separated): quadWidth quadHeight sigma contrastPercent
levels, then the quad image (four samples a quad, quad rows one after the other).
Output: the label map, one byte value a sample, in the same order."""
import math
import struct
import sys


def f32(x):
    """x rounded to single precision."""
    return struct.unpack('f', struct.pack('f', x))[0]


def gaussian(sigma):
    c = math.ceil(math.sqrt(-math.log(0.05) * 2.0 * sigma * sigma))
    g = [math.exp(-j * j / (2.0 * sigma * sigma)) for j in range(-c, c + 1)]
    total = sum(g)
    w = [math.floor(4096 * v / total + 0.5) for v in g]
    w[c] += 4096 - sum(w)
    return c, w


def convolve(line, c, w, vector):
    """One line of values of one channel, each output divided by the taps it uses; the vector
    form halves the inputs of the outputs that take the whole kernel and shifts by 11."""
    n = len(line)
    out = []
    for p in range(n):
        if vector and c <= p < n - c:
            out.append(sum(w[j + c] * (line[p + j] >> 1) for j in range(-c, c + 1)) >> 11)
            continue
        s = used = 0
        for j in range(-c, c + 1):
            if 0 <= p + j < n:
                s += w[j + c] * line[p + j]
                used += w[j + c]
        out.append(s // used)
    return out


def smooth(planes, width, height, sigma, vector):
    if sigma <= 0:
        return planes
    c, w = gaussian(sigma)
    result = []
    for plane in planes:
        rows = [convolve(plane[y], c, w, vector) for y in range(height)]
        columns = [convolve([rows[y][x] for y in range(height)], c, w, vector) for x in range(width)]
        result.append([[columns[x][y] for x in range(width)] for y in range(height)])
    return result


def labels_of(planes, width, height, sigma, percent, levels, vector):
    s = smooth(planes, width, height, sigma, vector)
    a = f32(f32(percent) / 100.0)
    a2 = f32(a * a)
    maps = [[[0] * width for _ in range(height)] for _ in range(4)]

    def mark(ch, r):
        A, C, B, L = s[ch][r - 1], s[ch][r], s[ch][r + 1], maps[ch][r]
        for q in range(1, width - 1):
            gx = 2 * (C[q + 1] - C[q - 1]) + (A[q + 1] - A[q - 1]) + (B[q + 1] - B[q - 1])
            gy = 2 * (B[q] - A[q]) + (B[q - 1] - A[q - 1]) + (B[q + 1] - A[q + 1])
            total = sum(A[q - 1:q + 2]) + sum(C[q - 1:q + 2]) + sum(B[q - 1:q + 2])
            fx, fy, fs = f32(gx), f32(gy), f32(total)
            left = f32(81.0 * f32(f32(fx * fx) + f32(fy * fy)))
            right = f32(a2 * f32(fs * fs))
            L[q] = 1 if left > right else 0
        L[0] = L[1]
        L[width - 1] = L[width - 2]

    def isolate(ch, y):
        M = maps[ch]
        for q in range(1, width - 1):
            if M[y][q] != 0 and all(M[y + dy][q + dx] == 0 for dy in (-1, 0, 1) for dx in (-1, 0, 1)
                                    if (dx, dy) != (0, 0)):
                M[y][q] = 0

    def grow(ch, y, k):
        M = maps[ch]
        for q in range(1, width - 1):
            if M[y][q] == 0 and k in (M[y - 1][q], M[y + 1][q], M[y][q - 1], M[y][q + 1]):
                M[y][q] = k + 1

    last = height - 2
    isolated = 1
    grown = [1] * (levels + 1)
    for r in range(1, last + 1):
        for ch in range(4):
            mark(ch, r)
            if r == 1:
                maps[ch][0] = list(maps[ch][1])
            if r == last:
                maps[ch][height - 1] = list(maps[ch][last])
        end = last + 1 if r == last else r
        while isolated < end:
            for ch in range(4):
                isolate(ch, isolated)
            isolated += 1
        for k in range(1, levels + 1):
            end = last + 1 if r == last else r - k
            while grown[k] < end:
                for ch in range(4):
                    grow(ch, grown[k], k)
                grown[k] += 1
    for ch in range(4):
        M = maps[ch]
        for y in range(1, last + 1):
            M[y][0] = M[y][1]
            M[y][width - 1] = M[y][width - 2]
        M[0] = list(M[1])
        M[height - 1] = list(M[last])
    return maps


def main():
    data = sys.stdin.read().split()
    width, height = int(data[0]), int(data[1])
    sigma, percent, levels = float(data[2]), float(data[3]), int(data[4])
    values = [int(v) for v in data[5:5 + width * height * 4]]
    planes = [[[values[(y * width + x) * 4 + ch] for x in range(width)] for y in range(height)]
              for ch in range(4)]
    vector = len(sys.argv) > 1 and sys.argv[1] == 'vector'
    maps = labels_of(planes, width, height, sigma, percent, levels, vector)
    out = []
    for y in range(height):
        for x in range(width):
            for ch in range(4):
                out.append(str(maps[ch][y][x]))
    sys.stdout.write(' '.join(out) + '\n')


if __name__ == '__main__':
    main()
