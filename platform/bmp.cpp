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
#include <sys/uio.h>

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

constexpr std::uint32_t pixels_per_metre = 3780;

struct Rectangle {
  int left, top;
  std::uint32_t width, height;
  std::uint32_t row_bytes;  // in the file, padded
};

Rectangle ordered(int x1, int y1, int x2, int y2) {
  Rectangle r{std::min(x1, x2), std::min(y1, y2),
              static_cast<std::uint32_t>(std::max(x1, x2) - std::min(x1, x2) + 1),
              static_cast<std::uint32_t>(std::max(y1, y2) - std::min(y1, y2) + 1), 0};
  r.row_bytes = (r.width * 3 + 3) / 4 * 4;
  return r;
}

void put_header(std::uint8_t* h, const Rectangle& r) {
  const std::uint32_t pixel_bytes = r.row_bytes * r.height;
  h[0] = 'B';
  h[1] = 'M';
  put_u32(h + 2, bmp_header_bytes + pixel_bytes);
  put_u16(h + 6, 0);
  put_u16(h + 8, 0);
  put_u32(h + 10, bmp_header_bytes);
  put_u32(h + 14, 40);
  put_u32(h + 18, r.width);
  put_u32(h + 22, r.height);
  put_u16(h + 26, 1);
  put_u16(h + 28, 24);
  put_u32(h + 30, 0);
  put_u32(h + 34, pixel_bytes);
  put_u32(h + 38, pixels_per_metre);
  put_u32(h + 42, pixels_per_metre);
  put_u32(h + 46, 0);
  put_u32(h + 50, 0);
}

}  // namespace

void encode_bmp(const PageImage& image, int x1, int y1, int x2, int y2,
                std::vector<std::uint8_t>& bytes) {
  const Rectangle r = ordered(x1, y1, x2, y2);
  // Every byte is written below, so the buffer of the previous save is reused as it stands.
  bytes.resize(bmp_header_bytes + r.row_bytes * r.height);
  put_header(bytes.data(), r);

  // The part of the rectangle that lies on the image; the rest stays white.
  const std::uint32_t width = r.width;
  const int left = r.left;
  const int inside_left = std::max(left, 0);
  const int inside_right = std::min(left + static_cast<int>(width) - 1, page_width - 1);
  const int right = left + static_cast<int>(width) - 1;
  for (std::uint32_t row = 0; row < r.height; ++row) {
    const int y = r.top + static_cast<int>(r.height - 1 - row);  // bottom-up
    std::uint8_t* out = bytes.data() + bmp_header_bytes + row * r.row_bytes;
    std::memset(out + width * 3, 0, r.row_bytes - width * 3);
    if (y < 0 || y >= page_height || inside_left > inside_right) {
      std::memset(out, 0xff, width * 3);
      continue;
    }
    std::memset(out, 0xff, static_cast<std::size_t>(inside_left - left) * 3);
    image.copy_row(inside_left, inside_right, y, out + (inside_left - left) * 3);
    std::memset(out + (inside_right - left + 1) * 3, 0xff,
                static_cast<std::size_t>(right - inside_right) * 3);
  }
}

bool bmp_file_pieces(const PageImage& image, int x1, int y1, int x2, int y2, BmpHeader& header,
                     std::vector<iovec>& pieces) {
  const Rectangle r = ordered(x1, y1, x2, y2);
  pieces.clear();
  if (!PageImage::inside(r.left, r.top) ||
      !PageImage::inside(r.left + static_cast<int>(r.width) - 1,
                         r.top + static_cast<int>(r.height) - 1)) {
    return false;
  }
  static const std::uint8_t zeros[3] = {};
  put_header(header.data(), r);
  pieces.push_back({header.data(), header.size()});
  const std::size_t padding = r.row_bytes - r.width * 3;
  const int left = r.left, right = r.left + static_cast<int>(r.width) - 1;
  const int bottom = r.top + static_cast<int>(r.height) - 1;
  // From the margin to the image's last column, the rectangle is one block of the image, padding
  // and all; a row that reaches the last column has its padding in the image's own zeros.
  const bool reaches_right = right == page_width - 1;
  if (reaches_right && left == PageImage::margin_width) {
    pieces.push_back({const_cast<std::uint8_t*>(image.file_rows(bottom)),
                      static_cast<std::size_t>(r.height) * PageImage::row_bytes});
    return true;
  }
  const auto piece = [&pieces](const std::uint8_t* bytes, std::size_t size) {
    pieces.push_back({const_cast<std::uint8_t*>(bytes), size});
  };
  for (int y = bottom; y >= r.top; --y) {  // bottom-up
    if (left < PageImage::margin_width) {  // the row's first columns lie apart from the rest
      const int last = std::min(right, PageImage::margin_width - 1);
      piece(image.pixel(left, y), static_cast<std::size_t>(last - left + 1) * 3);
    }
    if (right >= PageImage::margin_width) {
      const int first = std::max(left, PageImage::margin_width);
      const std::size_t size = static_cast<std::size_t>(right - first + 1) * 3;
      piece(image.pixel(first, y), reaches_right ? size + padding : size);
    }
    if (padding != 0 && !reaches_right) piece(zeros, padding);
  }
  return true;
}

}  // namespace emap::platform
