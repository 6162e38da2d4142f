# Independent model of the first stage of a full-readout capture correction (dark row, black
# frame and gain frame), written from the stored layout of its input file alone.
import sys

import numpy as np

src, dst = sys.argv[1], sys.argv[2]
raw = np.fromfile(src, dtype='<i4', count=5)
width, height, top, left, row_length = (int(v) for v in raw)
at = 20
readout = np.frombuffer(open(src, 'rb').read(), dtype='<u2', offset=at, count=(top + height) * row_length)
at += readout.nbytes
data = open(src, 'rb').read()
dark = np.frombuffer(data, dtype='<i2', offset=at, count=width).astype(np.int64)
at += width * 2
black = np.frombuffer(data, dtype='<i2', offset=at, count=width * height).astype(np.int64).reshape(height, width)
at += width * height * 2
gain = np.frombuffer(data, dtype='<u2', offset=at, count=width * height).astype(np.int64).reshape(height, width)

v = readout.reshape(top + height, row_length)[top:, left:left + width].astype(np.int64)
defect = v >= 65532
v = np.clip(v - dark[None, :], 0, 65535)
v = np.clip(v - black, 0, 65535)
v = np.clip((gain * v) >> 15, 0, 65535)
v[v == 65535] = 65534
v[defect] = 65535
v.astype('<u2').tofile(dst)
