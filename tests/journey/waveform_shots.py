#!/usr/bin/env python3
"""Reads the journey's screenshots (through ffmpeg, as raw RGB) and checks
what the waveforms show.

colour <png> <left> <top> <width> <height>
    the region holds the waveform's light grey strokes.
overview <png1> <png2> <left> <top> <width> <height> <p1> <p2> <seconds per point>
    the playhead's red moved right by (p2 - p1) / spp points, within 3.
zoomed <png1> <png2> <left> <top> <width> <height> <p1> <p2> <seconds per point>
    the waveform moved left by (p2 - p1) / spp points, within 15 %, while the
    red playhead line stayed where it was.
"""
import subprocess
import sys


def pixels(png, left, top, width, height):
    raw = subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-i", png, "-vf", f"crop={width}:{height}:{left}:{top}",
         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    return [[raw[(y * width + x) * 3:(y * width + x) * 3 + 3] for x in range(width)] for y in range(height)]


def is_stroke(p):
    # The strokes' light grey, darker than the light appearance's background.
    r, g, b = p
    return 150 < r < 222 and abs(r - g) < 12 and abs(g - b) < 12


def is_red(p):
    r, g, b = p
    return r > 150 and g < 90 and b < 90


def red_columns(image):
    columns = []
    for x in range(len(image[0])):
        if sum(1 for row in image if is_red(row[x])) >= 4:
            columns.append(x)
    return columns


def main(argv):
    kind = argv[1]
    if kind == "colour":
        image = pixels(argv[2], *map(int, argv[3:7]))
        strokes = sum(1 for row in image for p in row if is_stroke(p))
        return 0 if strokes > 200 else 1
    first, second = argv[2], argv[3]
    box = list(map(int, argv[4:8]))
    p1, p2, spp = map(float, argv[8:11])
    expected = (p2 - p1) / spp
    a, b = pixels(first, *box), pixels(second, *box)
    if kind == "overview":
        ra, rb = red_columns(a), red_columns(b)
        if not ra or not rb:
            print("no playhead found", file=sys.stderr)
            return 1
        moved = (sum(rb) / len(rb)) - (sum(ra) / len(ra))
        print(f"overview playhead moved {moved:.1f} points, expected {expected:.1f}", file=sys.stderr)
        return 0 if abs(moved - expected) <= 3 else 1
    # Zoomed: the shift that best matches the strokes of the middle rows.
    ra, rb = red_columns(a), red_columns(b)
    if not ra or not rb or abs(sum(ra) / len(ra) - sum(rb) / len(rb)) > 1:
        print(f"the playhead line moved: {ra[:3]} → {rb[:3]}", file=sys.stderr)
        return 1
    rows = range(len(a) // 4, 3 * len(a) // 4, 3)
    width = len(a[0])
    marks_a = [[is_stroke(a[y][x]) for x in range(width)] for y in rows]
    marks_b = [[is_stroke(b[y][x]) for x in range(width)] for y in rows]
    best, best_score = 0, -1.0
    for shift in range(0, min(width // 2, int(expected * 1.6) + 10)):
        score = 0
        count = 0
        for ya, yb in zip(marks_a, marks_b):
            for x in range(shift, width):
                count += 1
                score += ya[x] == yb[x - shift]
        score = score / max(count, 1)
        if score > best_score:
            best, best_score = shift, score
    print(f"zoomed waveform moved {best} points, expected {expected:.1f}", file=sys.stderr)
    return 0 if abs(best - expected) <= 0.15 * expected else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
