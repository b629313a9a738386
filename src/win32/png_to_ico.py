#!/usr/bin/env python3
"""Turns one 8-bit RGBA PNG picture into an icon file holding it as a 32-bit
device-independent bitmap with its mask, the form every Windows version and
Wine read: png_to_ico.py IN.png OUT.ico (plain Python, no imaging library)."""
import struct
import sys
import zlib


def read_rgba(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace:
        sys.exit(f"{path}: only 8-bit RGBA without interlacing is handled")
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, up_left = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


width, height, rows = read_rgba(sys.argv[1])
pixels = bytearray()
mask_stride = ((width + 31) // 32) * 4
mask = bytearray()
for row in reversed(rows):  # bottom-up
    bits = bytearray(mask_stride)
    for x in range(width):
        r, g, b, a = row[x * 4:x * 4 + 4]
        pixels += bytes((b, g, r, a))
        if a == 0:
            bits[x // 8] |= 0x80 >> (x % 8)
    mask += bits
info = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
image = info + pixels + mask
directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32,
                                                       len(image), 6 + 16)
open(sys.argv[2], "wb").write(directory + image)
