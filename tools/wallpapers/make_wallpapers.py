#!/usr/bin/env python3
"""Draws the client's default wallpaper tiles, StoneWall.bmp and Metal01.bmp.

The pictures are of the project's own making: a deterministic pseudo-random texture,
written as 24-bit uncompressed BMP files so that any installation can read them.
Run: tools/wallpapers/make_wallpapers.py assets/
"""
import math
import random
import struct
import sys
from pathlib import Path


def write_bmp(path, width, height, pixel):
    row_size = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    Path(path).write_bytes(header + info + data)


def clamp(v):
    return max(0, min(255, int(v)))


def stone_wall(folder):
    rng = random.Random(1)
    size, course, brick = 128, 32, 64
    noise = [[rng.uniform(-14, 14) for _ in range(size)] for _ in range(size)]
    shade = {}

    def pixel(x, y):
        row = y // course
        offset = (brick // 2) * (row % 2)
        bx = ((x + offset) % size) // brick
        if (row, bx) not in shade:
            shade[(row, bx)] = rng.uniform(-18, 18)
        in_mortar = y % course < 3 or (x + offset) % brick < 3
        base = 176 if in_mortar else 120 + shade[(row, bx)]
        v = base + noise[y][x]
        return clamp(v + 6), clamp(v + 2), clamp(v - 4)

    write_bmp(Path(folder) / "StoneWall.bmp", size, size, pixel)


def metal(folder):
    rng = random.Random(2)
    size = 128
    streak = [rng.uniform(-10, 10) for _ in range(size)]

    def pixel(x, y):
        v = 168 + streak[y] + 8 * math.sin(x / 9.0) + rng.uniform(-4, 4)
        return clamp(v - 6), clamp(v), clamp(v + 8)

    write_bmp(Path(folder) / "Metal01.bmp", size, size, pixel)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    stone_wall(out)
    metal(out)
