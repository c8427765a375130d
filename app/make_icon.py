#!/usr/bin/env python3
"""Writes Tavirel.ico: one 44x44 image, 32 bits per pixel with alpha.

A lighter-blue play triangle pointing right, on a square blue ground that darkens towards the
middle. Standard library only; run it again after changing the drawing and commit the result.
"""
import math
import os
import struct

SIZE = 44
SUPERSAMPLE = 4
EDGE = (58, 128, 222)     # ground at the border (R, G, B)
MIDDLE = (16, 52, 128)    # ground at the centre
TRIANGLE = (170, 212, 255)
# Play triangle, a little right of centre so that it looks centred.
VERTICES = [(16.0, 11.0), (16.0, 33.0), (34.0, 22.0)]


def inside_triangle(x, y):
    (x1, y1), (x2, y2), (x3, y3) = VERTICES
    def side(ax, ay, bx, by):
        return (bx - ax) * (y - ay) - (by - ay) * (x - ax)
    d1, d2, d3 = side(x1, y1, x2, y2), side(x2, y2, x3, y3), side(x3, y3, x1, y1)
    has_negative = d1 < 0 or d2 < 0 or d3 < 0
    has_positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (has_negative and has_positive)


def ground(x, y):
    centre = SIZE / 2.0
    # 0 in the middle, 1 in the corners.
    t = min(1.0, math.hypot(x - centre, y - centre) / (centre * math.sqrt(2)))
    t = math.sqrt(t)
    return tuple(MIDDLE[i] + (EDGE[i] - MIDDLE[i]) * t for i in range(3))


def pixel(px, py):
    total = [0.0, 0.0, 0.0]
    for sy in range(SUPERSAMPLE):
        for sx in range(SUPERSAMPLE):
            x = px + (sx + 0.5) / SUPERSAMPLE
            y = py + (sy + 0.5) / SUPERSAMPLE
            colour = TRIANGLE if inside_triangle(x, y) else ground(x, y)
            for i in range(3):
                total[i] += colour[i]
    n = SUPERSAMPLE * SUPERSAMPLE
    return tuple(int(round(c / n)) for c in total)


def icon_bytes():
    rows = []
    for py in reversed(range(SIZE)):  # bitmaps are stored bottom-up
        row = bytearray()
        for px in range(SIZE):
            r, g, b = pixel(px, py)
            row += bytes((b, g, r, 255))
        rows.append(bytes(row))
    xor = b"".join(rows)
    mask_row = ((SIZE + 31) // 32) * 4
    and_mask = bytes(mask_row * SIZE)  # all opaque; the alpha channel decides
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = header + xor + and_mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Tavirel.ico")
    with open(out, "wb") as f:
        f.write(icon_bytes())
    print(out)
