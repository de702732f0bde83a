#!/usr/bin/env python3
"""Draws the web app's icons: the corridor seen down its length with a popularity heart.

    python3 -B web/icons/make-icons.py        # rewrites the PNGs next to this file

icon-192.png and icon-512.png are the plain icons; icon-maskable-192/512.png keep the heart
and the corridor's end inside the middle 80 % circle that a launcher's mask always shows.
Pure Python (zlib only), 3x3 samples per pixel, so the output is the same on every machine.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

CEILING = (0xc9, 0xc4, 0xcf)
LEFT_WALL = (0xe8, 0xd9, 0xc4)
LEFT_DADO = (0x8f, 0xb5, 0xa4)
RIGHT_WALL = (0xfb, 0xec, 0xd2)
LOCKERS = (0x8c, 0xb4, 0xe8)
FLOOR_A = (0xe4, 0xf7, 0xf1)
FLOOR_B = (0xfd, 0xfb, 0xea)
BACK_WALL = (0xf6, 0xf4, 0xef)
DOOR = (0xef, 0xa3, 0x72)
HEART = (0xf2, 0x5c, 0x8c)
HEART_EDGE = (0xff, 0xff, 0xff)


def corridor(x, y, inner):
    """Colour at (x, y) in 0..1 (y down); `inner` is the corridor end's half size."""
    cx, cy = 0.5, 0.47
    x0, x1, y0, y1 = cx - inner, cx + inner, cy - inner * 1.1, cy + inner * 1.1
    if x0 <= x <= x1 and y0 <= y <= y1:
        # The corridor's end: a wall with double doors.
        dw, dh = inner * 0.55, inner * 1.25
        if abs(x - cx) <= dw and y >= y1 - dh:
            if abs(x - cx) < inner * 0.02:
                return BACK_WALL
            return DOOR
        return BACK_WALL
    # Which of the four faces: compare the point's direction from the centre with the
    # corners' directions.
    dx, dy = x - cx, y - cy
    # Normalised so the corners of the end rectangle lie on the diagonals.
    nx, ny = dx / inner, dy / (inner * 1.1)
    if abs(ny) >= abs(nx):
        if ny < 0:
            return CEILING
        # Floor tiles: a checker in perspective (depth = 1 / distance below the horizon).
        depth = 1.0 / max(ny, 1e-6)
        across = nx * depth
        a = int((depth * 2.2)) % 2
        b = int((across + 100.0) * 1.6) % 2
        return FLOOR_A if a == b else FLOOR_B
    depth = 1.0 / max(abs(nx), 1e-6)
    height = ny * depth  # -1 at the ceiling line, +1 at the floor line
    if nx < 0:
        return LEFT_DADO if height > 0.25 else LEFT_WALL
    if height > -0.65 and int(depth * 3.0) % 2 == 0:
        return LOCKERS
    return RIGHT_WALL


def heart(x, y, cx, cy, size):
    """0 outside, 1 in the edge, 2 inside the heart centred at (cx, cy)."""
    u = (x - cx) / size
    v = (cy - y) / size + 0.15
    for scale, value in ((1.0, 2), (1.18, 1)):
        uu, vv = u / scale, v / scale
        if (uu * uu + vv * vv - 1) ** 3 - uu * uu * vv ** 3 <= 0:
            return value
    return 0


def draw(size, maskable):
    inner = 0.13 if maskable else 0.16
    hsize = 0.11 if maskable else 0.13
    hcy = 0.47
    samples = ((1 / 6, 1 / 6), (0.5, 1 / 6), (5 / 6, 1 / 6), (1 / 6, 0.5), (0.5, 0.5),
               (5 / 6, 0.5), (1 / 6, 5 / 6), (0.5, 5 / 6), (5 / 6, 5 / 6))
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type 0 for every scanline
        for px in range(size):
            r = g = b = 0
            for sx, sy in samples:
                x, y = (px + sx) / size, (py + sy) / size
                h = heart(x, y, 0.5, hcy, hsize)
                c = HEART if h == 2 else HEART_EDGE if h == 1 else corridor(x, y, inner)
                r, g, b = r + c[0], g + c[1], b + c[2]
            n = len(samples)
            row += bytes(((r + n // 2) // n, (g + n // 2) // n, (b + n // 2) // n))
        rows.append(bytes(row))
    return b"".join(rows)


def png(path, size, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def main():
    for size in (192, 512):
        for maskable in (False, True):
            name = f"icon-{'maskable-' if maskable else ''}{size}.png"
            png(os.path.join(HERE, name), size, draw(size, maskable))
            print(name)


if __name__ == "__main__":
    main()
