// The off-screen image of one page window: the one source of truth of what a page shows.
//
// PageImage: 1001 x 631 pixels of 24-bit colour, rows top-down, each pixel as the bytes B, G, R
//            (the order of a BMP file's rows), every row padded with zero bytes; the parts of
//            the page drawn since its last clear are tracked, so that a clear repaints only them
// rgb_number: the colour of an RGB number (red in the low byte, blue in the high byte)
// PresentPages: an allocator whose memory comes with all its pages already present
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace emap::platform {

inline constexpr int page_width = 1001;
inline constexpr int page_height = 631;

// An RGB number: red in the low byte, green in the middle one, blue in the high byte.
using Rgb = std::int32_t;
inline constexpr Rgb black = 0;
inline constexpr Rgb red = 255;
inline constexpr Rgb blue = 16711680;
inline constexpr Rgb white = 16777215;

inline std::uint8_t red_of(Rgb color) {
  return static_cast<std::uint8_t>(color & 0xff);
}
inline std::uint8_t green_of(Rgb color) {
  return static_cast<std::uint8_t>((color >> 8) & 0xff);
}
inline std::uint8_t blue_of(Rgb color) {
  return static_cast<std::uint8_t>((color >> 16) & 0xff);
}

// The ordinary allocator, but the pages of a block are made present when it is allocated: one
// system call instead of a page fault for each 4 KB the first painting of a page touches
// (about a third of the cost of a new page image). Where the kernel cannot, the pages fault in
// as usual (kernels before 5.14).
template <class T>
struct PresentPages {
  using value_type = T;
  PresentPages() = default;
  template <class U>
  explicit PresentPages(const PresentPages<U>&) {}
  T* allocate(std::size_t count) {
    T* block = std::allocator<T>().allocate(count);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t end = (begin + count * sizeof(T)) / page * page;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    return block;
  }
  void deallocate(T* block, std::size_t count) { std::allocator<T>().deallocate(block, count); }
  bool operator==(const PresentPages&) const = default;
};

class PageImage {
 public:
  // Bytes from one row's start to the next: the pixels, then at least three zero bytes, so that
  // a row's pixels up to the last column followed by its padding are a BMP file's row as it
  // stands (a BMP row is padded to a multiple of four bytes). A multiple of 16 bytes.
  static constexpr std::size_t row_bytes = 3008;
  // The pixels of a row are cleared in segments of this many columns; a segment is cleared when
  // anything was drawn in it.
  static constexpr int segment_width = 16;

  PageImage() : bytes_(row_bytes * page_height, 0xff) {
    for (int y = 0; y < page_height; ++y) {
      std::memset(row(y) + page_width * 3, 0, row_bytes - page_width * 3);
    }
    drawn_.assign(page_height, 0);
  }

  static bool inside(int x, int y) { return x >= 0 && y >= 0 && x < page_width && y < page_height; }

  // Pixel (x, y) as the bytes B, G, R; a row's pixels follow each other.
  const std::uint8_t* pixel(int x, int y) const {
    return bytes_.data() + static_cast<std::size_t>(y) * row_bytes +
           static_cast<std::size_t>(x) * 3;
  }
  Rgb color(int x, int y) const {
    const std::uint8_t* p = pixel(x, y);
    return p[2] | (p[1] << 8) | (p[0] << 16);
  }

  // Every drawing on the image goes through these, on pixels inside it.
  void set(int x, int y, Rgb color) {
    mark(x, x, y);
    std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 3;
    p[0] = blue_of(color);
    p[1] = green_of(color);
    p[2] = red_of(color);
  }
  // Pixels x0..x1 of row y (x0 <= x1) in one colour.
  void fill(int x0, int x1, int y, Rgb color) {
    mark(x0, x1, y);
    std::uint8_t* p = row(y) + static_cast<std::size_t>(x0) * 3;
    for (int x = x0; x <= x1; ++x, p += 3) {
      p[0] = blue_of(color);
      p[1] = green_of(color);
      p[2] = red_of(color);
    }
  }
  // Blends the colour (r, g, b) over pixels x to x + count - 1 of row y, pixel k by coverage[k]
  // of 255 (0 leaves it), rounded: dst + (colour - dst) * coverage / 255.
  void blend_row(int x, int y, int count, const std::uint8_t* coverage, std::uint8_t r,
                 std::uint8_t g, std::uint8_t b) {
    if (count <= 0) return;
    mark(x, x + count - 1, y);
    std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 3;
    for (int k = 0; k < count; ++k, p += 3) {
      const unsigned a = coverage[k];
      if (a == 0) continue;
      p[0] = mix(p[0], b, a), p[1] = mix(p[1], g, a), p[2] = mix(p[2], r, a);
    }
  }

  // The whole page in one colour: only what was drawn since the last clear in the same colour
  // is painted again.
  void clear(Rgb background) {
    background &= 0xffffff;
    const std::uint8_t r = red_of(background), g = green_of(background), b = blue_of(background);
    const bool whole = background != cleared_;
    for (int y = 0; y < page_height; ++y) {
      std::uint64_t segments = whole ? all_segments : drawn_[y];
      drawn_[y] = 0;
      while (segments != 0) {
        const int first = __builtin_ctzll(segments);
        const int after = first + __builtin_ctzll(~(segments >> first));  // a run of segments
        segments &= after >= 64 ? 0u : ~std::uint64_t{0} << after;
        const int x0 = first * segment_width;
        const int x1 = std::min(after * segment_width, page_width);
        std::uint8_t* p = row(y) + static_cast<std::size_t>(x0) * 3;
        if (r == g && g == b) {
          std::memset(p, r, static_cast<std::size_t>(x1 - x0) * 3);
        } else {
          for (int x = x0; x < x1; ++x, p += 3) p[0] = b, p[1] = g, p[2] = r;
        }
      }
    }
    cleared_ = background;
  }

  // The pixels and their padding, row after row from the top.
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

  // The same pixels.
  bool operator==(const PageImage& other) const { return bytes_ == other.bytes_; }

 private:
  static constexpr int segment_count = (page_width + segment_width - 1) / segment_width;
  static_assert(segment_count < 64);
  static constexpr std::uint64_t all_segments = (std::uint64_t{1} << segment_count) - 1;
  static_assert(row_bytes >= page_width * 3 + 3 && row_bytes % 16 == 0);

  // dst + (colour - dst) * coverage / 255, rounded: the same as (dst * (255 - coverage) +
  // colour * coverage) / 255, which needs no sign.
  static std::uint8_t mix(unsigned dst, unsigned colour, unsigned coverage) {
    return static_cast<std::uint8_t>((dst * (255 - coverage) + colour * coverage + 127) / 255);
  }
  std::uint8_t* row(int y) { return bytes_.data() + static_cast<std::size_t>(y) * row_bytes; }
  void mark(int x0, int x1, int y) {
    const int first = x0 / segment_width, last = x1 / segment_width;
    drawn_[static_cast<std::size_t>(y)] |= (all_segments >> (segment_count - 1 - (last - first)))
                                           << first;
  }

  std::vector<std::uint8_t, PresentPages<std::uint8_t>> bytes_;
  std::vector<std::uint64_t> drawn_;  // per row, a bit for each segment drawn since the clear
  Rgb cleared_ = white;               // the colour of the last clear (new images are white)
};

}  // namespace emap::platform
