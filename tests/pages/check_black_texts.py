"""Compares the black texts of a page's BMP with a rendering of its vector form, both read with
Pillow: the recording name and the date line of the heading, and the letters a to j around each
map.

    check_black_texts.py PAGE.bmp RENDER.png AREA -> "ok" when the box of the dark pixels of each
        text's cell lies within 3 pixels of the BMP's (AREA: 1 for the area page, which has the
        date line, else 0).
Otherwise one line per failed check, and exit status 1.
"""
import math
import sys

from PIL import Image, ImageChops

CENTRES = [(200, 250), (500, 450), (800, 250)]
ORIGIN = 10  # the saved image starts at physical (10, 10)


def dark(image):
    grey = ImageChops.invert(image.convert("L"))
    return grey.point(lambda v: 255 if v > 255 - 160 else 0).convert("1")


def polar(x, y):
    r = (y + 100) / 4
    a = math.radians(-(x / 1000 * 360) - 180)
    return math.trunc(math.cos(a) * r), math.trunc(math.sin(a) * r)


def cells(area_page):
    """The physical rectangles of the black texts' cells, each with its name."""
    # The name's cell is 36 rows from y 30; the date's 24 from y 60. Letters without
    # descenders end on the name's baseline (y 59), above the date's digits.
    found = [("name", (445, 25, 760, 62))]
    if area_page:
        found.append(("date", (445, 62, 760, 88)))
    for cx, cy in CENTRES:
        for k, letter in enumerate("abcdefghij"):
            dx, dy = polar(100 * k, 550)
            x, y = cx + dx, cy + dy
            # The letter's cell: 16 rows, a letter of the small font at most 8 columns wide.
            found.append((f"letter {letter} of the map at ({cx}, {cy})", (x, y + 2, x + 9, y + 15)))
    return found


def main():
    bmp = dark(Image.open(sys.argv[1]).convert("RGB"))
    other = dark(Image.open(sys.argv[2]).convert("RGB"))
    failures = []
    for name, (x0, y0, x1, y1) in cells(sys.argv[3] == "1"):
        rect = (x0 - ORIGIN, y0 - ORIGIN, x1 - ORIGIN, y1 - ORIGIN)
        a, b = bmp.crop(rect).getbbox(), other.crop(rect).getbbox()
        if a is None:
            failures.append(f"{name}: nothing on the BMP")
        elif b is None:
            failures.append(f"{name}: nothing on the rendering, {a} on the BMP")
        elif max(abs(p - q) for p, q in zip(a, b)) > 3:
            failures.append(f"{name}: box {b} against {a}")
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
