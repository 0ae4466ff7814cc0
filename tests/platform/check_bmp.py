"""Independent reader of the saved page images: prints a BMP's size, mode and bit depth, then
the R G B values at each requested pixel (x,y from the top-left of the image)."""
import struct
import sys

from PIL import Image


def main() -> None:
    path = sys.argv[1]
    with open(path, "rb") as f:
        header = f.read(54)
    bits = struct.unpack_from("<H", header, 28)[0]
    with Image.open(path) as image:
        print(image.format, image.width, image.height, image.mode, bits)
        rgb = image.convert("RGB")
        for point in sys.argv[2:]:
            x, y = (int(v) for v in point.split(","))
            r, g, b = rgb.getpixel((x, y))
            print(x, y, r, g, b)


if __name__ == "__main__":
    main()
