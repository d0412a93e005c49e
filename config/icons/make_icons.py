#!/usr/bin/env python3
"""Draws the application icon (a white ring with a tail on a black rounded
square) and writes the PNG sizes and the .ico beside this script.
Standard library only: run it again after changing the drawing."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def coverage(x, y, size):
    """Returns (alpha, white) in 0..1 for a point in unit coordinates."""
    r = 0.2  # corner radius of the square
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return 0.0, 0.0
    d = math.hypot(x - 0.47, y - 0.47)
    ring = 0.19 <= d <= 0.29
    # The tail: a thick stroke from the ring towards the lower right corner.
    tx, ty = x - 0.62, y - 0.62
    along = (tx + ty) / math.sqrt(2)
    across = abs(tx - ty) / math.sqrt(2)
    tail = -0.02 <= along <= 0.17 and across <= 0.055
    return 1.0, 1.0 if (ring or tail) else 0.0


def render(size, samples=4):
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            a_sum = w_sum = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    a, w = coverage(x, y, size)
                    a_sum += a
                    w_sum += w * a
            n = samples * samples
            alpha = a_sum / n
            grey = (w_sum / a_sum) if a_sum else 0.0
            v = int(round(grey * 255))
            row += bytes([v, v, v, int(round(alpha * 255))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(render(size), 9)) + chunk(b"IEND", b"")


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def main():
    files = {"32x32.png": 32, "128x128.png": 128, "128x128@2x.png": 256, "icon.png": 512}
    for name, size in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(png(size))
    with open(os.path.join(HERE, "icon.ico"), "wb") as f:
        f.write(ico([(s, png(s)) for s in (16, 24, 32, 48, 64, 256)]))


if __name__ == "__main__":
    main()
