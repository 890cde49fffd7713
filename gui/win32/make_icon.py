#!/usr/bin/env python3
"""Draws the program icon, three feathers as in the window's logo, into an .ico file with
16, 32 and 48 pixel images (32-bit with alpha). Usage: make_icon.py OUTPUT.ico"""
import math
import struct
import sys

INK = (0x1F, 0x2A, 0x44)
SHEEN = (0x3D, 0x6D, 0xB5)
# Root, tip and half-width of each feather on a 48 x 48 grid.
FEATHERS = [((6, 44), (40, 4), 7.0), ((9, 45), (45, 16), 6.0), ((12, 46), (46, 29), 5.0)]


def inside_feather(x, y, root, tip, width):
    ax, ay = tip[0] - root[0], tip[1] - root[1]
    length = math.hypot(ax, ay)
    t = ((x - root[0]) * ax + (y - root[1]) * ay) / (length * length)
    if not 0 <= t <= 1:
        return False, t
    side = ((x - root[0]) * -ay + (y - root[1]) * ax) / length
    # Wide on one side, narrow on the other, pointed at both ends.
    bulge = 4 * t * (1 - t)
    return -0.35 * width * bulge <= side <= width * bulge, t


def pixel(x, y):
    for root, tip, width in FEATHERS:
        hit, t = inside_feather(x, y, root, tip, width)
        if hit:
            return tuple(round(a + (b - a) * t) for a, b in zip(INK, SHEEN))
    return None


def image(size):
    samples = 4
    rows = []
    for row in range(size - 1, -1, -1):  # bottom-up
        line = b""
        for col in range(size):
            colours = []
            for sy in range(samples):
                for sx in range(samples):
                    gx = (col + (sx + 0.5) / samples) * 48 / size
                    gy = (row + (sy + 0.5) / samples) * 48 / size
                    p = pixel(gx, gy)
                    if p:
                        colours.append(p)
            alpha = round(255 * len(colours) / samples**2)
            if colours:
                r, g, b = (round(sum(c[i] for c in colours) / len(colours)) for i in range(3))
            else:
                r = g = b = 0
            line += bytes((b, g, r, alpha))
        rows.append(line)
    pixels = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask),
                         0, 0, 0, 0)
    return header + pixels + mask


def main():
    sizes = [16, 32, 48]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
