#!/usr/bin/env python3
"""Draws the draw board's callout pictures into a folder as PNG files.

Each picture is a speech or thought shape with a dark opaque outline, a light opaque fill and a
transparent outside, the colours the board recolours. The last eight characters of each file
name are the text area inside the shape: left, top, right and bottom edge as two-digit
percentages of the picture's width and height.

usage: make-callouts.py OUTPUT_FOLDER
"""
import math
import os
import struct
import sys
import zlib

W, H = 300, 225
OUTLINE = 7.0  # pixels of dark outline inside the shape's edge
DARK = (0, 0, 0)
LIGHT = (255, 255, 255)


# ---- Signed distances (negative inside) ----

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, rx, ry):
    # Scaled distance: exact enough at these sizes for a one-pixel anti-aliased edge.
    m = min(rx, ry)

    def d(x, y):
        u, v = (x - cx) / rx, (y - cy) / ry
        k = math.hypot(u, v)
        if k == 0:
            return -m
        # Gradient length of the implicit function corrects the distance along steep sides.
        g = math.hypot(u / rx, v / ry) / k
        return (k - 1.0) / g if g > 0 else (k - 1.0) * m
    return d


def rounded_box(x0, y0, x1, y1, r):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return d


def polygon(points):
    n = len(points)

    def d(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return -best if inside else best
    return d


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


# ---- The pictures ----

def burst(cx, cy, rx, ry, inner, n):
    """A star of n spikes on an ellipse, its notches at inner times the radii."""
    pts = []
    for i in range(2 * n):
        a = math.pi * i / n
        k = 1.0 if i % 2 == 0 else inner
        pts.append((cx + rx * k * math.cos(a), cy + ry * k * math.sin(a)))
    return pts


def shapes():
    """(name body, distance function) for every picture."""
    yield "BubbleOval_20188060", union(
        ellipse(150, 92, 142, 86),
        polygon([(70, 150), (112, 168), (28, 221)]))
    yield "BubbleRoundLeft_10108865", union(
        rounded_box(4, 4, 296, 168, 34),
        polygon([(48, 150), (104, 150), (16, 221)]))
    yield "BubbleRoundRight_10108865", union(
        rounded_box(4, 4, 296, 168, 34),
        polygon([(196, 150), (252, 150), (284, 221)]))
    yield "BubbleSquare_08098870", union(
        rounded_box(4, 4, 296, 176, 6),
        polygon([(120, 168), (170, 168), (140, 221)]))
    yield "BubbleSide_22128882", union(
        rounded_box(40, 4, 296, 221, 30),
        polygon([(50, 120), (50, 175), (3, 200)]))
    yield "Shout_30317168", polygon(burst(150, 112, 146, 110, 0.68, 12))
    yield "ThoughtCloud_22237263", union(
        circle(80, 72, 52), circle(150, 56, 54), circle(220, 72, 52),
        circle(236, 122, 42), circle(180, 144, 44), circle(110, 144, 44), circle(62, 118, 42),
        ellipse(150, 100, 110, 56),
        circle(48, 184, 15), circle(22, 211, 10))
    yield "ThoughtOval_22227862", union(
        ellipse(156, 88, 138, 82),
        circle(44, 178, 17), circle(18, 208, 11))


# ---- Raster and PNG ----

def render(dist):
    rows = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            d = dist(x + 0.5, y + 0.5)
            if d >= 1.0:
                row += b"\0\0\0\0"
                continue
            alpha = max(0.0, min(1.0, 0.5 - d))
            # Dark from the edge inwards, then light: the blend keeps the inner edge smooth.
            light = max(0.0, min(1.0, -d - OUTLINE + 0.5))
            c = [round(DARK[i] + (LIGHT[i] - DARK[i]) * light) for i in range(3)]
            row += bytes(c) + bytes([round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    raw = b"".join(b"\0" + r for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    # Pictures of an earlier drawing that no longer exist must not stay in the strip.
    for old in os.listdir(out):
        if old.lower().endswith(".png"):
            os.remove(os.path.join(out, old))
    for name, dist in shapes():
        write_png(os.path.join(out, name + ".png"), render(dist))


if __name__ == "__main__":
    main()
