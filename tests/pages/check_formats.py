"""Compares a page saved in another format with its BMP, both read with Pillow.

    check_formats.py same PAGE.bmp PAGE.png     -> "ok" when their pixels are equal
    check_formats.py agree PAGE.bmp RENDER.png  -> "ok" when a rendering of a vector page agrees:
        at least 99 % of the dark pixels of each lie within 2 pixels of a dark pixel of the
        other, and the box of each red title and of each blue value label lies within 3 pixels
        of the BMP's.
    check_formats.py text MAPS.pdf TRANSCRIPT NAME -> "ok" when the text of each of the PDF's
        four pages (pdftotext) holds the recording's name, the date line on the first, the three
        titles, the letters a to j of each map and the 60 value labels of each map that the
        transcript's grid records give.
Otherwise one line per failed check, and exit status 1.
"""
import collections
import math
import re
import subprocess
import sys

from PIL import Image, ImageChops, ImageFilter

CENTRES = [(200, 250), (500, 450), (800, 250)]
TITLES = [(130, 20), (450, 220), (780, 20)]
ORIGIN = 10  # the saved image starts at physical (10, 10)


def polar(x, y):
    r = (y + 100) / 4
    a = math.radians(-(x / 1000 * 360) - 180)
    return math.trunc(math.cos(a) * r), math.trunc(math.sin(a) * r)


def threshold(channel, limit):
    """A 1-bit image of the pixels of an 8-bit channel above limit."""
    return channel.point(lambda v: 255 if v > limit else 0).convert("1")


def dark(image):
    """Ink: black and the colours of the texts, and their blends over white, to mid-grey."""
    return threshold(ImageChops.invert(image.convert("L")), 255 - 160)


def tinted(image, channel):
    """Pixels whose channel (0 red, 2 blue) stands 80 above both others: titles and labels."""
    bands = image.split()
    others = ImageChops.lighter(*(bands[k] for k in range(3) if k != channel))
    return threshold(ImageChops.subtract(bands[channel], others), 80)


def count(m):
    return m.histogram()[-1]


def near_fraction(a, b):
    """The fraction of the set pixels of a within 2 pixels of a set pixel of b."""
    grown = b.convert("L").filter(ImageFilter.MaxFilter(5)).point(lambda v: 255 if v else 0)
    both = ImageChops.logical_and(a, grown.convert("1"))
    total = count(a)
    return 1.0 if total == 0 else count(both) / total


def box(m, x0, y0, x1, y1):
    """The bounding box of the set pixels of m in a rectangle of physical pixels, or None."""
    return m.crop((x0 - ORIGIN, y0 - ORIGIN, x1 - ORIGIN, y1 - ORIGIN)).getbbox()


PAGE_TITLES = [
    ["AQRST", "AQRS", "ASTT"],
    ["ST-0(0.1mV)", "ST-40(0.1mV)", "ST-80(0.1mV)"],
    ["ST-120(0.1mV)", "ST-160(0.1mV)", "ST-200(0.1mV)"],
    ["ST-240(0.1mV)", "ST-280(0.1mV)", "R(0.1mV)"],
]
GRID_RECORD = re.compile(r"^ (\s*-?\d+){6}$")


def split_labels(word, left):
    """The labels of at most three characters, each still in `left`, that make up word."""
    if word in left:
        return [word]
    for k in range(1, min(3, len(word)) + 1):
        head = word[:k]
        if re.fullmatch(r"-?\d+", head) and left[head] > 0:
            rest = split_labels(word[k:], left - collections.Counter([head]))
            if rest:
                return [head] + rest
    return None


def check_text(pdf, transcript_path, name):
    """The failures of the PDF's text against the pages the transcript describes."""
    lines = open(transcript_path, encoding="utf-8").read().splitlines()
    date = next(line[len(" date  "):].rstrip() for line in lines if line.startswith(" date  "))
    records = [[int(v) for v in line.split()] for line in lines if GRID_RECORD.match(line)]
    # Eleven records a map, one per grid column; the eleventh repeats the first.
    maps = [records[k:k + 10] for k in range(0, len(records), 11)]
    failures = []
    if len(maps) != 12:
        return [f"{len(maps)} maps in the transcript"]
    for page in range(4):
        text = subprocess.run(["pdftotext", "-f", str(page + 1), "-l", str(page + 1), pdf, "-"],
                              capture_output=True, text=True, check=True).stdout
        headings = [name] + ([date] if page == 0 else []) + PAGE_TITLES[page]
        # Longest first, so that AQRS is not found inside AQRST.
        for heading in sorted(headings, key=len, reverse=True):
            if heading not in text:
                failures.append(f"page {page + 1}: no {heading!r}")
            text = text.replace(heading, " ", 1)
        wanted = collections.Counter()
        for grid in maps[3 * page:3 * page + 3]:
            wanted.update(str(v) for column in grid for v in column)
            wanted.update("abcdefghij")
        # Labels that stand close together come out as one word ("131137"): such a word counts
        # as the labels it can be split into.
        found = collections.Counter()
        for word in re.findall(r"-?\d+|[a-j]", text):
            pieces = split_labels(word, wanted - found)
            found.update(pieces if pieces else [word])
        if found != wanted:
            failures.append(f"page {page + 1}: missing {dict(wanted - found)}, "
                            f"extra {dict(found - wanted)}")
    return failures


def main():
    how, bmp_path, other_path = sys.argv[1:4]
    if how == "text":
        failures = check_text(bmp_path, other_path, sys.argv[4])
        print("\n".join(failures) if failures else "ok")
        return 1 if failures else 0
    bmp = Image.open(bmp_path).convert("RGB")
    other = Image.open(other_path)
    failures = []
    if other.size != bmp.size:
        print(f"size {other.size} against {bmp.size}")
        return 1
    other = other.convert("RGB")
    if how == "same":
        if bmp.tobytes() != other.tobytes():
            diff = ImageChops.difference(bmp, other).getbbox()
            failures.append(f"pixels differ within {diff}")
    else:
        a, b = dark(bmp), dark(other)
        for name, x, y in (("BMP", a, b), ("rendering", b, a)):
            fraction = near_fraction(x, y)
            if "-v" in sys.argv:
                print(f"{name}: {fraction:.4f}")
            if fraction < 0.99:
                failures.append(f"{name}: only {fraction:.4f} of its dark pixels near the other's")
        boxes = []
        red_a, red_b = tinted(bmp, 0), tinted(other, 0)
        for tx, ty in TITLES:
            boxes.append((f"title at ({tx}, {ty})", red_a, red_b, (tx - 4, ty - 4, tx + 200, ty + 30)))
        blue_a, blue_b = tinted(bmp, 2), tinted(other, 2)
        for cx, cy in CENTRES:
            for i in range(1, 11):
                for j in range(1, 7):
                    nx, ny = polar(100 * (i - 1), 100 * (j - 1))
                    x, y = cx + nx, cy + ny
                    # The label's cell: three characters of the small font, 10 rows high.
                    boxes.append((f"label at ({x}, {y})", blue_a, blue_b, (x, y, x + 14, y + 10)))
        for name, ma, mb, rect in boxes:
            ba, bb = box(ma, *rect), box(mb, *rect)
            if ba is None:
                failures.append(f"{name}: nothing on the BMP")
            elif bb is None:
                failures.append(f"{name}: nothing on the rendering, {ba} on the BMP")
            elif max(abs(p - q) for p, q in zip(ba, bb)) > 3:
                failures.append(f"{name}: box {bb} against {ba}")
    for failure in failures:
        print(failure)
    if not failures:
        print("ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
