#!/usr/bin/env python3
"""Packs PNG images into one Windows icon file (.ico), each image stored as PNG.

    make_ico.py OUT.ico IMAGE.png...

Every image must be square, 1 to 256 pixels wide; Windows picks the size it needs.
"""

import struct
import sys


def png_size(data):
    if data[:8] != b'\x89PNG\r\n\x1a\n' or data[12:16] != b'IHDR':
        raise ValueError('not a PNG image')
    return struct.unpack('>II', data[16:24])


def main(out, images):
    entries = []
    for path in images:
        with open(path, 'rb') as f:
            data = f.read()
        width, height = png_size(data)
        if width != height or not 1 <= width <= 256:
            raise ValueError('%s: %dx%d is not a square of at most 256 pixels' % (path, width, height))
        entries.append((width, data))
    entries.sort()
    header = struct.pack('<HHH', 0, 1, len(entries))
    offset = len(header) + 16 * len(entries)
    directory, blobs = b'', b''
    for width, data in entries:
        side = 0 if width == 256 else width  # 0 stands for 256
        directory += struct.pack('<BBBBHHII', side, side, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    with open(out, 'wb') as f:
        f.write(header + directory + blobs)


if __name__ == '__main__':
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
