#!/usr/bin/env python3
"""Finds a mark's handle on a screenshot of the zoomed waveform (through
ffmpeg, as raw RGB) and describes its label.

handle <png> <x> <top> <height>
    looks for the Position or Loop mark banner whose column x (screen
    coordinates) crosses, between top and top + height; prints
    "<centre x> <centre y> <dark pixels> <shape>", shape "V" when the dark
    label is wide at the top and narrow at the foot, "other" for any other
    label, "none" without one; exits 1 when no banner is found.
"""
import subprocess
import sys


def pixels(png, left, top, width, height):
    raw = subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-i", png, "-vf", f"crop={width}:{height}:{left}:{top}",
         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    return [[raw[(y * width + x) * 3:(y * width + x) * 3 + 3] for x in range(width)] for y in range(height)]


def is_banner(p):
    # The Position mark's blue or the Loop mark's amber fill (not the
    # darker blue of the mark's line below it).
    r, g, b = p
    blue = r < 150 and 150 < g < 215 and b > 235
    amber = r > 180 and 110 < g < 190 and b < 110
    return blue or amber


def is_ink(p):
    return max(p) < 90


def main(argv):
    png, x, top, height = argv[2], int(argv[3]), int(argv[4]), int(argv[5])
    half = 40
    left = max(0, x - half)
    image = pixels(png, left, top, 2 * half, height)
    column = x - left
    rows = [y for y in range(height) if any(is_banner(image[y][c]) for c in range(column - 3, column + 4))]
    if not rows:
        print("no banner found", file=sys.stderr)
        return 1
    y0, y1 = min(rows), max(rows)
    cols = [c for c in range(2 * half) if any(is_banner(image[y][c]) for y in range(y0, y1 + 1))]
    x0, x1 = min(cols), max(cols)
    ink = [(c, y) for y in range(y0, y1 + 1) for c in range(x0, x1 + 1) if is_ink(image[y][c])]
    shape = "none"
    if len(ink) >= 8:
        iy0, iy1 = min(y for _, y in ink), max(y for _, y in ink)
        third = max(1, (iy1 - iy0 + 1) // 3)
        def extent(lo, hi):
            xs = [c for c, y in ink if lo <= y < hi]
            return (max(xs) - min(xs) + 1) if xs else 0
        top_extent, foot_extent = extent(iy0, iy0 + third), extent(iy1 + 1 - third, iy1 + 1)
        shape = "V" if foot_extent and top_extent >= 1.6 * foot_extent else "other"
    print(left + (x0 + x1) // 2, top + (y0 + y1) // 2, len(ink), shape)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
