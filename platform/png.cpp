// encode_png through libpng, into memory. A page is mostly white with thin lines and small
// text: the Up filter turns every row that repeats the one above into zeros and zlib's fastest
// level packs those well, so a page encodes in a few milliseconds to some tens of kilobytes.
#include "platform/png.hpp"

#include "platform/png_library.hpp"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace emap::platform {

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + length);
}

void no_flush(png_structp) {}

}  // namespace

namespace {

struct Rows {
  const PageImage* image;
  int x1, y1, x2, y2;  // ordered corners
  std::vector<std::uint8_t>* row;
  std::vector<std::uint8_t>* bytes;
};

// Everything libpng may leave by longjmp happens in here, below the frame that called setjmp.
[[gnu::noinline]] void write_rows(png_structp png, png_infop info, const Rows& rows) {
  const int width = rows.x2 - rows.x1 + 1, height = rows.y2 - rows.y1 + 1;
  png_set_write_fn(png, rows.bytes, append_bytes, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, 1);  // zlib's fastest
  png_write_info(png, info);
  png_set_bgr(png);  // the image's byte order
  std::vector<std::uint8_t>& row = *rows.row;
  const int inside_x1 = std::max(rows.x1, 0), inside_x2 = std::min(rows.x2, page_width - 1);
  for (int y = rows.y1; y <= rows.y2; ++y) {
    const bool whole_row_inside = y >= 0 && y < page_height && inside_x1 == rows.x1 &&
                                  inside_x2 == rows.x2 &&
                                  rows.x1 >= PageImage::margin_width;  // one run of the image
    if (whole_row_inside) {  // the image's own row: libpng copies it before it changes it
      png_write_row(png, rows.image->pixel(rows.x1, y));
      continue;
    }
    std::memset(row.data(), 0xff, row.size());
    if (y >= 0 && y < page_height && inside_x1 <= inside_x2) {
      rows.image->copy_row(inside_x1, inside_x2, y,
                           row.data() + static_cast<std::size_t>(inside_x1 - rows.x1) * 3);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
}

// libpng reports its errors by longjmp back here; no local of this frame changes after setjmp.
bool write_or_fail(png_structp png, png_infop info, const Rows& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  write_rows(png, info, rows);
  return true;
}

}  // namespace

bool encode_png(const PageImage& image, int x1, int y1, int x2, int y2,
                std::vector<std::uint8_t>& bytes, std::string& reason) {
  bytes.clear();
  if (!load_png(reason)) return false;
  reason = "the PNG encoder failed";
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(x2 - x1 + 1) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  const bool written =
      info != nullptr && write_or_fail(png, info, Rows{&image, x1, y1, x2, y2, &row, &bytes});
  png_destroy_write_struct(&png, &info);
  if (!written) bytes.clear();
  return written;
}

bool encode_png(const PageImage& image, int x1, int y1, int x2, int y2,
                std::vector<std::uint8_t>& bytes) {
  std::string reason;
  return encode_png(image, x1, y1, x2, y2, bytes, reason);
}

}  // namespace emap::platform
