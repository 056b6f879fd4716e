#!/usr/bin/env python3
"""Tells from three captures of the main window whether the marks list's
second row moved down while the first row's note was edited and up again
after (through ffmpeg, as raw RGB).

<before png> <editing png> <after png> <x> <top>
    finds, in the column x from top down, where the second row's selection
    colour starts in each capture; it must lie at least 30 points lower while
    the note is edited than before, and at least 30 points higher after than
    while editing. Prints the three places; exits 1 otherwise.
"""
import subprocess
import sys

HEIGHT = 300


def column(png, x, top):
    raw = subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-i", png, "-vf", f"crop=1:{HEIGHT}:{x}:{top}",
         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    return [raw[i:i + 3] for i in range(0, len(raw), 3)]


def selection_top(pixels):
    # The selected row's dark blue: blue well above red, all of it dark.
    for y, (r, g, b) in enumerate(pixels):
        if b > r + 25 and max(r, g, b) < 140:
            return y
    return None


def main(argv):
    before, editing, after = argv[1:4]
    x, top = int(argv[4]), int(argv[5])
    places = [selection_top(column(png, x, top)) for png in (before, editing, after)]
    print(f"second row at {places}")
    if None in places:
        return 1
    return 0 if places[1] - places[0] >= 30 and places[1] - places[2] >= 30 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
