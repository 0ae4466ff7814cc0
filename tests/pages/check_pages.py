"""Reads a saved map page with Pillow and checks what a user sees where the page puts it: the
rings and the letters of the three maps, the red titles, the blue value labels, the black name
line and, on the area page, the date line. Places are computed here from the page geometry, in
physical pixels; the saved image starts at physical (10, 10).

    check_pages.py PAGE.bmp area|st   -> "ok", or one line per failed check; exit 1 on failure
"""
import math
import sys

from PIL import Image

CENTRES = [(200, 250), (500, 450), (800, 250)]
TITLES = [(130, 20), (450, 220), (780, 20)]


def polar(x: int, y: int):
    """Viewport offset of map coordinates: angle x in thousandths of a turn, radius (y + 100) / 4."""
    r = (y + 100) / 4
    a = math.radians(-(x / 1000 * 360) - 180)
    return math.trunc(math.cos(a) * r), math.trunc(math.sin(a) * r)


def main() -> int:
    path, kind = sys.argv[1], sys.argv[2]
    image = Image.open(path)
    failures = []
    if (image.width, image.height, image.mode) != (991, 621, "RGB"):
        failures.append(f"size {image.width} x {image.height} {image.mode}")
    rgb = image.convert("RGB")

    def pixel(x, y):
        return rgb.getpixel((x - 10, y - 10))

    def any_in(x0, y0, x1, y1, test):
        return any(test(pixel(x, y)) for x in range(x0, x1) for y in range(y0, y1)
                   if 10 <= x <= 1000 and 10 <= y <= 630)

    black = lambda p: max(p) < 60  # noqa: E731
    red = lambda p: p[0] > 180 and p[1] < 90 and p[2] < 90  # noqa: E731
    blue = lambda p: p[2] > 150 and p[0] < 110 and p[1] < 110  # noqa: E731

    for m, (cx, cy) in enumerate(CENTRES):
        # The outer ring, away from letters and labels, at 100 points around it.
        missing = 0
        for k in range(100):
            px, py = polar(10 * k + 5, 500)
            if not any_in(cx + px - 1, cy + py - 1, cx + px + 2, cy + py + 2, black):
                missing += 1
        if missing > 3:
            failures.append(f"map {m + 1}: outer ring missing at {missing} of 100 points")
        # The inner ring where no label covers it: its lower half.
        missing = sum(
            1 for k in range(30, 45)
            if not any_in(cx + polar(10 * k, 0)[0] - 1, cy + polar(10 * k, 0)[1] - 1,
                          cx + polar(10 * k, 0)[0] + 2, cy + polar(10 * k, 0)[1] + 2, black))
        if missing > 2:
            failures.append(f"map {m + 1}: inner ring missing at {missing} of 15 points")
        for k, letter in enumerate("abcdefghij"):
            lx, ly = polar(100 * k, 550)
            if not any_in(cx + lx, cy + ly, cx + lx + 10, cy + ly + 16, black):
                failures.append(f"map {m + 1}: no letter {letter} at ({cx + lx}, {cy + ly})")
        labels = 0
        for i in range(1, 11):
            for j in range(1, 7):
                nx, ny = polar(100 * (i - 1), 100 * (j - 1))
                if any_in(cx + nx, cy + ny, cx + nx + 14, cy + ny + 11, blue):
                    labels += 1
        if labels < 60:
            failures.append(f"map {m + 1}: {60 - labels} of 60 value labels missing")
        tx, ty = TITLES[m]
        if not any_in(tx, ty, tx + 60, ty + 24, red):
            failures.append(f"map {m + 1}: no red title at ({tx}, {ty})")
        # Nothing red strays outside the title boxes.
    if any_in(300, 90, 1000, 200, red) or any_in(10, 300, 420, 630, red):
        failures.append("red outside the titles")
    if not any_in(450, 30, 520, 66, black):
        failures.append("no name line at (450, 30)")
    if kind == "area" and not any_in(450, 62, 560, 84, black):
        failures.append("no date line at (450, 60)")
    if kind != "area" and any_in(450, 68, 640, 84, black):
        failures.append("a date line on a page without one")
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
