// encode_bmp: a rectangle of a page image as an uncompressed 24-bit Windows BMP file
//
// File layout, all fields little-endian:
//   file header, 14 bytes:
//     0  2  "BM"
//     2  4  file size in bytes
//     6  2  reserved, 0
//     8  2  reserved, 0
//    10  4  offset of the pixel data: 54
//   info header (BITMAPINFOHEADER), 40 bytes:
//    14  4  header size: 40
//    18  4  width in pixels
//    22  4  height in pixels, positive: rows stored bottom-up
//    26  2  planes: 1
//    28  2  bits per pixel: 24
//    30  4  compression: 0 (none)
//    34  4  size of the pixel data in bytes
//    38  4  horizontal resolution, pixels per metre: 3780 (96 dpi)
//    42  4  vertical resolution: 3780
//    46  4  colours in the palette: 0
//    50  4  important colours: 0
//   pixel data from offset 54: rows from the bottom one up, each pixel as the bytes B, G, R,
//   each row padded with zero bytes to a multiple of 4 bytes.
#include <algorithm>
#include <cstring>

#include "platform/surface.hpp"

namespace emap::platform {

namespace {

void put_u16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
  at[2] = static_cast<std::uint8_t>(value >> 16);
  at[3] = static_cast<std::uint8_t>(value >> 24);
}

constexpr std::uint32_t header_bytes = 54;
constexpr std::uint32_t pixels_per_metre = 3780;

}  // namespace

void encode_bmp(const PageImage& image, int x1, int y1, int x2, int y2,
                std::vector<std::uint8_t>& bytes) {
  const int left = std::min(x1, x2);
  const int top = std::min(y1, y2);
  const auto width = static_cast<std::uint32_t>(std::max(x1, x2) - left + 1);
  const auto height = static_cast<std::uint32_t>(std::max(y1, y2) - top + 1);
  const std::uint32_t row_bytes = (width * 3 + 3) / 4 * 4;
  const std::uint32_t pixel_bytes = row_bytes * height;
  bytes.assign(header_bytes + pixel_bytes, 0);

  std::uint8_t* h = bytes.data();
  h[0] = 'B';
  h[1] = 'M';
  put_u32(h + 2, header_bytes + pixel_bytes);
  put_u32(h + 10, header_bytes);
  put_u32(h + 14, 40);
  put_u32(h + 18, width);
  put_u32(h + 22, height);
  put_u16(h + 26, 1);
  put_u16(h + 28, 24);
  put_u32(h + 30, 0);
  put_u32(h + 34, pixel_bytes);
  put_u32(h + 38, pixels_per_metre);
  put_u32(h + 42, pixels_per_metre);

  // The part of the rectangle that lies on the image; the rest stays white.
  const int inside_left = std::max(left, 0);
  const int inside_right = std::min(left + static_cast<int>(width) - 1, page_width - 1);
  for (std::uint32_t row = 0; row < height; ++row) {
    const int y = top + static_cast<int>(height - 1 - row);  // bottom-up
    std::uint8_t* out = bytes.data() + header_bytes + row * row_bytes;
    std::memset(out, 0xff, width * 3);
    if (y < 0 || y >= page_height || inside_left > inside_right) continue;
    const std::uint8_t* in = image.pixel(inside_left, y);
    std::uint8_t* o = out + (inside_left - left) * 3;
    for (int x = inside_left; x <= inside_right; ++x, in += 3, o += 3) {
      o[0] = in[2];
      o[1] = in[1];
      o[2] = in[0];
    }
  }
}

}  // namespace emap::platform
