#!/usr/bin/env python3
"""Writes a stored camera calibration record from the stored layout alone, for the reader's
tests: an 8 x 4 record with every header field set, blemish rows, bad columns, linearity
points, filter rows, a cast gain grid and the dark row, black top and gain/black rows, the
tail plain or delta-coded.

usage: write_calibration_record.py OUTPUT plain|coded
"""
import struct
import sys

W, H, TOP = 8, 4, 2


def words(values):
    return struct.pack('<%dH' % len(values), *[v & 0xFFFF for v in values])


def pad4(data):
    return data + b'\0' * (-len(data) % 4)


def encode_tail(values):
    """The current delta code: 8/8/10/10-bit codes against the word four places before,
    escaped to 16 bits, packed into little-endian 16-bit words from the top bit."""
    bits = []
    for i, w in enumerate(values):
        length = 8 if i % 4 < 2 else 10
        prev = values[i - 4] if i >= 4 else 0
        c = (w - prev + (1 << (length - 1))) % 65536
        if c < (1 << length) - 1:
            bits.append((length, c))
        else:
            bits.append((length, (1 << length) - 1))
            bits.append((16, c))
    stream = ''.join(format(v, '0%db' % n) for n, v in bits)
    stream += '0' * (-len(stream) % 16)
    return b''.join(struct.pack('<H', int(stream[k:k + 16], 2)) for k in range(0, len(stream), 16))


def main():
    out, mode = sys.argv[1], sys.argv[2]
    blemish = b''
    for y in range(H):
        entries = [y + 1, 0x00FF0000 | (y + 2)] if y % 2 == 0 else []
        blemish += struct.pack('<HH', len(entries), len(entries))
        blemish += b''.join(struct.pack('<I', e) for e in entries)
    linearity = words([0, 0, 30000, 31000, 65535, 65535])
    bad = words([2, 5, 1, 0, 9, 7, 4, 2, 250])
    filt = words([(y * 15 + k) - 20 for y in range(H) for k in range(15)])
    cast = struct.pack('<5H', 1, 4, 2, 2, 2) + b'\0' * 22 + words(list(range(100, 116)))
    dark = [2048 + x - 3 for x in range(W)]
    top = [2048 + 10 * r + x for r in range(TOP) for x in range(W)]
    rows = []
    for y in range(H):
        for j in range(0, W, 2):
            rows += [2048 + y, 2048 - j, 32768 + 100 * y + j, 32768 - j]
    tail = dark + top + rows

    sections = []
    offset = 512
    layout = {}
    for name, data in (('blemish', blemish), ('linearity', linearity), ('bad', bad),
                       ('filter', filt), ('cast', cast)):
        layout[name] = offset
        sections.append(pad4(data))
        offset += len(sections[-1])
    layout['dark'] = offset
    layout['top'] = offset + 2 * W
    layout['rows'] = offset + 2 * W + 2 * W * TOP
    body = encode_tail(tail) if mode == 'coded' else words(tail)
    total = offset + len(body)

    h = b'GAIN'
    h += struct.pack('<I', total) + struct.pack('<4I', 11, 12, 13, 14)
    h += struct.pack('<II', 512, 1 if mode == 'coded' else 0)
    h += struct.pack('<HH', 14, 2011) + bytes([3, 4, 5, 6, 7, 14])
    h += struct.pack('<13H', 42, W, H, 1, 2, W - 1, H - 2, TOP, 3, 4, 0, 64, 3)
    h += struct.pack('<II', 0x1234, 0x5678)
    h += struct.pack('<3H', 400, 1000, 14) + struct.pack('<3H', 16000, 16384, 17000)
    h += struct.pack('<7I', layout['top'], layout['rows'], layout['filter'], layout['blemish'],
                     layout['dark'], layout['bad'], layout['dark'])
    h += struct.pack('<8H', *range(116, 124))
    h += struct.pack('<HH', 132, 134)
    h += struct.pack('<3I', layout['linearity'], 3, layout['cast'])
    h += b'\0' * 12
    h += struct.pack('<3H', 1, 0, 0) + struct.pack('<4h', -5, 6, -7, 8) + struct.pack('<H', 0)
    h += struct.pack('<II', 0, 0)
    h += struct.pack('<HHHH', 184, 0x20, 12288, 0)
    h += struct.pack('<II', 0, 9)
    h += struct.pack('<4h', 1, -2, 3, -4)
    assert len(h) == 208
    with open(out, 'wb') as f:
        f.write(h + b'\0' * 304 + b''.join(sections) + body)


if __name__ == '__main__':
    main()
