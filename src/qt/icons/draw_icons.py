#!/usr/bin/env python3
"""Draws the program's two icons: an orange price tag with an "L" on it.

Writes listoria-19.png (the window icon) and listoria-32.png (the program icon)
beside this script. Plain Python, no imaging library: each pixel is sampled
4 x 4 times and averaged, and the PNG is written with zlib.
"""
import math
import os
import struct
import zlib

TAG = [(0.06, 0.5), (0.36, 0.14), (0.94, 0.14), (0.94, 0.86), (0.36, 0.86)]
HOLE = (0.30, 0.5, 0.075)
LETTER = [(0.52, 0.30, 0.62, 0.72), (0.52, 0.62, 0.82, 0.72)]
ORANGE = (244, 150, 30)
OUTLINE = (120, 60, 10)
WHITE = (255, 255, 255)


def inside_polygon(x, y, points):
    inside = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def edge_distance(x, y, points):
    best = 1.0
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        best = min(best, math.hypot(x - x1 - t * dx, y - y1 - t * dy))
    return best


def sample(x, y, size):
    """Colour and coverage of one point of the unit square."""
    if not inside_polygon(x, y, TAG):
        return None
    hx, hy, hr = HOLE
    if math.hypot(x - hx, y - hy) < hr:
        return None
    if edge_distance(x, y, TAG) < 1.2 / size or abs(math.hypot(x - hx, y - hy) - hr) < 1.0 / size:
        return OUTLINE
    if any(l <= x <= r and t <= y <= b for l, t, r, b in LETTER):
        return WHITE
    return ORANGE


def draw(size):
    rows = []
    n = 4
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            colours = [sample((px + (i + 0.5) / n) / size, (py + (j + 0.5) / n) / size, size)
                       for i in range(n) for j in range(n)]
            hits = [c for c in colours if c]
            if not hits:
                row += bytes(4)
                continue
            rgb = [round(sum(c[k] for c in hits) / len(hits)) for k in range(3)]
            row += bytes(rgb + [round(255 * len(hits) / len(colours))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for size in (19, 32):
        with open(os.path.join(here, f"listoria-{size}.png"), "wb") as out:
            out.write(png(size, draw(size)))
