"""Checks the name in the heading of a saved page, read with Pillow.

    check_heading.py PAGE.bmp CHARACTERS [RENDER.png ...] -> "ok" when the heading's name shows
        CHARACTERS glyphs, each a shape of its own with strokes inside it (not the empty box a
        font draws for a character it lacks), and when each rendering of the page's vector form
        shows the same ink there: 95 % of the dark pixels of each within 2 pixels of the other's.
Otherwise one line per failed check, and exit status 1.
"""
import sys

from PIL import Image, ImageChops, ImageFilter

# The name's cell on the saved image (physical (450, 30), the image starting at (10, 10)), down
# to just above the date line.
HEADING = (430, 15, 760, 54)


def dark(image):
    grey = ImageChops.invert(image.convert("L"))
    return grey.point(lambda v: 255 if v > 255 - 160 else 0).convert("1")


def near_fraction(a, b):
    grown = b.convert("L").filter(ImageFilter.MaxFilter(5)).point(lambda v: 255 if v else 0)
    total = a.histogram()[-1]
    both = ImageChops.logical_and(a, grown.convert("1")).histogram()[-1]
    return 1.0 if total == 0 else both / total


def glyph_spans(ink):
    """The column ranges of ink separated by 4 or more columns without any (the strokes of one
    glyph stand closer)."""
    width, height = ink.size
    pixels = ink.load()
    spans, start = [], None
    for x in range(width + 1):
        inked = x < width and any(pixels[x, y] for y in range(height))
        if inked and start is None:
            start = x
        elif not inked and start is not None:
            spans.append((start, x))
            start = None
    merged = []
    for span in spans:
        if merged and span[0] - merged[-1][1] < 4:
            merged[-1] = (merged[-1][0], span[1])
        else:
            merged.append(span)
    return merged


def inner_fraction(glyph):
    """The fraction of a glyph's ink more than 2 pixels inside its bounding box."""
    box = glyph.getbbox()
    total = glyph.histogram()[-1]
    inner = glyph.crop((box[0] + 3, box[1] + 3, box[2] - 3, box[3] - 3)).histogram()[-1]
    return inner / total


def main():
    bmp_path, characters, renders = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    ink = dark(Image.open(bmp_path).convert("RGB").crop(HEADING))
    failures = []
    spans = glyph_spans(ink)
    if len(spans) != characters:
        failures.append(f"{len(spans)} glyphs in the heading, {spans}")
    glyphs = []
    for x0, x1 in spans:
        glyph = ink.crop((x0, 0, x1, ink.size[1]))
        glyph = glyph.crop(glyph.getbbox())
        if inner_fraction(glyph) < 0.2:
            failures.append(f"the glyph at columns {x0}-{x1} is an empty box")
        glyphs.append(glyph)
    for k in range(len(glyphs)):
        for m in range(k + 1, len(glyphs)):
            if glyphs[k].size == glyphs[m].size and glyphs[k].tobytes() == glyphs[m].tobytes():
                failures.append(f"glyphs {k + 1} and {m + 1} are the same shape")
    for render in renders:
        other = dark(Image.open(render).convert("RGB").crop(HEADING))
        for name, a, b in (("BMP", ink, other), (render, other, ink)):
            fraction = near_fraction(a, b)
            if fraction < 0.95:
                failures.append(f"{name}: only {fraction:.3f} of the heading's ink near the other's")
    print("\n".join(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
