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

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// R, G, B pixels to B, G, R, one at a time.
void swap_red_blue_plain(const std::uint8_t* in, std::uint8_t* out, int pixels) {
  for (int k = 0; k < pixels; ++k, in += 3, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Five pixels a step with one byte shuffle. Each step reads and writes 16 bytes, one past its
// five pixels: the step after it rewrites that byte, and the last steps stop while a whole pixel
// is still left for the plain loop, so nothing past the row is touched.
__attribute__((target("ssse3"))) void swap_red_blue_ssse3(const std::uint8_t* in, std::uint8_t* out,
                                                          int pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int k = 0;
  for (; k + 6 <= pixels; k += 5, in += 15, out += 15) {
    const __m128i five = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(five, order));
  }
  swap_red_blue_plain(in, out, pixels - k);
}
#endif

void swap_red_blue(const std::uint8_t* in, std::uint8_t* out, int pixels) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool have_ssse3 = __builtin_cpu_supports("ssse3");
  if (have_ssse3) {
    swap_red_blue_ssse3(in, out, pixels);
    return;
  }
#endif
  swap_red_blue_plain(in, out, pixels);
}

}  // namespace

void encode_bmp(const PageImage& image, int x1, int y1, int x2, int y2,
                std::vector<std::uint8_t>& bytes) {
  const int left = std::min(x1, x2);
  const int top = std::min(y1, y2);
  const auto width = static_cast<std::uint32_t>(std::max(x1, x2) - left + 1);
  const auto height = static_cast<std::uint32_t>(std::max(y1, y2) - top + 1);
  const std::uint32_t row_bytes = (width * 3 + 3) / 4 * 4;
  const std::uint32_t pixel_bytes = row_bytes * height;
  // Every byte is written below, so the buffer of the previous save is reused as it stands.
  bytes.resize(header_bytes + pixel_bytes);

  std::uint8_t* h = bytes.data();
  h[0] = 'B';
  h[1] = 'M';
  put_u32(h + 2, header_bytes + pixel_bytes);
  put_u16(h + 6, 0);
  put_u16(h + 8, 0);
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
  put_u32(h + 46, 0);
  put_u32(h + 50, 0);

  // The part of the rectangle that lies on the image; the rest stays white.
  const int inside_left = std::max(left, 0);
  const int inside_right = std::min(left + static_cast<int>(width) - 1, page_width - 1);
  const int right = left + static_cast<int>(width) - 1;
  for (std::uint32_t row = 0; row < height; ++row) {
    const int y = top + static_cast<int>(height - 1 - row);  // bottom-up
    std::uint8_t* out = bytes.data() + header_bytes + row * row_bytes;
    std::memset(out + width * 3, 0, row_bytes - width * 3);
    if (y < 0 || y >= page_height || inside_left > inside_right) {
      std::memset(out, 0xff, width * 3);
      continue;
    }
    std::memset(out, 0xff, static_cast<std::size_t>(inside_left - left) * 3);
    swap_red_blue(image.pixel(inside_left, y), out + (inside_left - left) * 3,
                  inside_right - inside_left + 1);
    std::memset(out + (inside_right - left + 1) * 3, 0xff,
                static_cast<std::size_t>(right - inside_right) * 3);
  }
}

}  // namespace emap::platform
