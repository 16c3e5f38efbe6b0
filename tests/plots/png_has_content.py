#!/usr/bin/env python3
"""Checks that each PNG named on the command line decodes and is not blank.

A PNG counts as blank when all its pixels have one value, as an empty page does. Besides that,
at least 0.5 % of the pixels must differ from the background (the most common value): axes,
labels and curves of a plot cover more, a page with a stray dot does not.
Only the standard library is used: the image data is inflated with zlib and unfiltered by hand.
Exit status 0 when every file passes, 1 otherwise (the reason on standard error).
"""
import struct
import sys
import zlib
from collections import Counter

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # colour type -> samples per pixel


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or interlace != 0 or colour not in CHANNELS:
        raise ValueError("unsupported PNG layout (depth %d, colour type %d, interlace %d)" % (depth, colour, interlace))
    bpp = CHANNELS[colour]
    stride = width * bpp
    raw = zlib.decompress(idat)
    if len(raw) != height * (stride + 1):
        raise ValueError("image data of %d bytes, expected %d" % (len(raw), height * (stride + 1)))
    previous = bytearray(stride)
    counts = Counter()
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 255
            elif kind == 4:
                upper_left = previous[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + paeth(left, up, upper_left)) & 255
            elif kind != 0:
                raise ValueError("unknown filter type %d in row %d" % (kind, row))
        counts.update(bytes(line[i:i + bpp]) for i in range(0, stride, bpp))
        previous = line
    return width, height, counts


def main(paths):
    failed = False
    for path in paths:
        try:
            width, height, counts = pixels(path)
        except (OSError, ValueError, zlib.error) as error:
            print("%s: %s" % (path, error), file=sys.stderr)
            failed = True
            continue
        total = width * height
        background = counts.most_common(1)[0][1]
        drawn = total - background
        if len(counts) < 2 or drawn < 0.005 * total:
            print("%s: blank (%d of %d pixels differ from the background)" % (path, drawn, total), file=sys.stderr)
            failed = True
        else:
            print("%s: %dx%d, %d pixel values, %.1f %% drawn" % (path, width, height, len(counts), 100.0 * drawn / total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
