#!/usr/bin/env python3
"""Reads the stereo-separation panel's cells and a few points off a window
capture (through ffmpeg, as raw RGB).

cells <png> <left> <top> <width> <height> <band:column>...
    the scope at left, top (window coordinates) of that size; prints one line
    per cell, "<band:column> <r> <g> <b> lit|dark", the mean colour of the
    cell's middle. A lit cell is bright (its strongest channel above 150);
    the scope's own background and shading stay far below.
pixel <png> <x> <y>
    prints "<r> <g> <b>" of one pixel.
"""
import subprocess
import sys


def rgb(png, left, top, width, height):
    raw = subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-i", png, "-vf", f"crop={width}:{height}:{left}:{top}",
         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    return [tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for y in range(height) for x in range(width)]


def cells(png, left, top, width, height, names):
    cell_w, cell_h = width / 31.0, height / 31.0
    for name in names:
        band, column = (int(v) for v in name.split(":"))
        # The cell's middle, y up from the scope's bottom, as the panel lays cells out.
        x = left + column * cell_w + 1 + (cell_w - 1) / 2
        y = top + height - (band * cell_h + 1 + (cell_h - 1) / 2)
        pixels = rgb(png, int(x) - 1, int(y) - 1, 3, 3)
        mean = [sum(p[i] for p in pixels) // len(pixels) for i in range(3)]
        print(name, *mean, "lit" if max(mean) > 150 else "dark")


def main(argv):
    if len(argv) >= 7 and argv[1] == "cells":
        cells(argv[2], *(int(v) for v in argv[3:7]), argv[7:])
    elif len(argv) == 5 and argv[1] == "pixel":
        print(*rgb(argv[2], int(argv[3]), int(argv[4]), 1, 1)[0])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
