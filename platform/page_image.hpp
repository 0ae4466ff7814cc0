// The off-screen image of one page window: the one source of truth of what a page shows.
//
// PageImage: 1001 x 631 pixels of 24-bit colour, each pixel as the bytes B, G, R, laid out in
//            memory as the page's BMP file holds them (see below); the parts of the page drawn
//            since its last clear are tracked, so that a clear repaints only them
// BlendColour: a colour as the bytes of 16 pixels, for blending rows 16 bytes at a time
// LineSteps: the pixels of a stepped line, as PageImage::step_line sets them
// KeptPixels: what a drawing put on a cleared page, whole segments of rows, to be put down again
// rgb_number: the colour of an RGB number (red in the low byte, blue in the high byte)
// PresentPages: an allocator whose memory comes with all its pages already present
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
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

// A colour as the bytes B, G, R of 16 pixels one after the other: the colour of each byte of a
// run of pixels, 16 bytes from any multiple of 16 in the run at offset 16 * (block % 3).
struct BlendColour {
  explicit BlendColour(Rgb color) {
    for (int k = 0; k < 16; ++k) {
      bytes[3 * k] = blue_of(color), bytes[3 * k + 1] = green_of(color);
      bytes[3 * k + 2] = red_of(color);
    }
  }
  alignas(16) std::uint8_t bytes[48];
};

// The pixels of a line stepped Bresenham's way: `count` pixels from (x, y), each the one before
// moved by (major_dx, major_dy), and also by (minor_dx, minor_dy) where the remainder, which
// grows by `rise` a pixel, reaches `run` (and drops by `run` again). Every pixel lies on the
// image; (last_x, last_y) is the last one.
struct LineSteps {
  int x = 0, y = 0, count = 0, last_x = 0, last_y = 0;
  int major_dx = 0, major_dy = 0, minor_dx = 0, minor_dy = 0;
  std::int64_t remainder = 0, rise = 0, run = 1;
};

// The segments of rows a drawing changed on a page cleared in `background`, with their pixels:
// the same drawing made on the same background puts down the same bytes. `id` tells one taking
// of the pixels from another (0: none taken yet).
struct KeptPixels {
  static constexpr std::size_t segment_bytes = 16 * 3;  // a segment's pixels, B, G, R each
  std::uint64_t id = 0;
  Rgb background = 0;
  // The rows from first_row on, one after the other down to the last that holds a segment:
  // each row's segments (0 for none), and where its first segment's bytes start in `bytes`.
  int first_row = 0;
  std::vector<std::uint64_t> segments;
  std::vector<std::size_t> offsets;
  std::vector<std::uint8_t> bytes;
};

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
  // The page as its BMP file shows it is columns margin_width.. and rows margin_width.. of the
  // image. Each row's part from column margin_width to the right edge is laid out as that file's
  // row (B, G, R pixels, then zero bytes to a multiple of four), and these parts follow each
  // other bottom-up, the last row first, as the file's rows do: the file's pixels are one block of
  // memory, written with one piece. The first margin_width columns of every row are kept apart.
  static constexpr int margin_width = 10;
  static constexpr std::size_t row_bytes = ((page_width - margin_width) * 3 + 3) / 4 * 4;
  static constexpr std::size_t margin_bytes = margin_width * 3;
  // The pixels of a row are cleared in segments of this many columns; a segment is cleared when
  // anything was drawn in it.
  static constexpr int segment_width = 16;
  static_assert(KeptPixels::segment_bytes == segment_width * 3);

  // An image with no pixels yet, to be replaced by a made one before anything draws on it or
  // reads it.
  struct Unmade {};
  explicit PageImage(Unmade) {}
  bool made() const { return !bytes_.empty(); }

  PageImage() : bytes_((row_bytes + margin_bytes) * page_height, 0xff) {
    for (int y = 0; y < page_height; ++y) {
      std::memset(right_part(y) + right_pixel_bytes, 0, row_bytes - right_pixel_bytes);
    }
    drawn_.assign(page_height, 0);
    kept_.assign(page_height, 0);
    held_.assign(page_height, 0);
    drawn_over_.assign(page_height, 0);
    stale_.assign(page_height, 0);
  }

  static bool inside(int x, int y) { return x >= 0 && y >= 0 && x < page_width && y < page_height; }

  // Pixel (x, y) as the bytes B, G, R. The pixels of a row from column margin_width on follow
  // each other, and so do those left of it; copy_row gives any run of a row.
  const std::uint8_t* pixel(int x, int y) const {
    settle();
    return at(x, y);
  }
  Rgb color(int x, int y) const {
    const std::uint8_t* p = pixel(x, y);
    return p[2] | (p[1] << 8) | (p[0] << 16);
  }
  // Pixels x0..x1 of row y (x0 <= x1), B, G, R each, one after the other from `out`.
  void copy_row(int x0, int x1, int y, std::uint8_t* out) const {
    settle();
    if (x0 < margin_width) {
      const int last = std::min(x1, margin_width - 1);
      std::memcpy(out, at(x0, y), static_cast<std::size_t>(last - x0 + 1) * 3);
      out += static_cast<std::size_t>(last - x0 + 1) * 3;
      x0 = last + 1;
    }
    if (x0 <= x1) std::memcpy(out, at(x0, y), static_cast<std::size_t>(x1 - x0 + 1) * 3);
  }
  // Rows `top` to `bottom` (top <= bottom) from column margin_width on, each with its padding,
  // bottom-up: (bottom - top + 1) * row_bytes bytes, the pixels of a BMP file of that part.
  const std::uint8_t* file_rows(int bottom) const {
    settle();
    return right_part(bottom);
  }

  // Every drawing on the image goes through these, on pixels inside it.
  void set(int x, int y, Rgb color) {
    mark(x, x, y);
    std::uint8_t* p = at(x, y);
    p[0] = blue_of(color);
    p[1] = green_of(color);
    p[2] = red_of(color);
  }
  // Pixels x0..x1 of row y (x0 <= x1) in one colour.
  void fill(int x0, int x1, int y, Rgb color) {
    mark(x0, x1, y);
    for_runs(x0, x1, y, [color](std::uint8_t* p, int, int count) {
      for (int k = 0; k < count; ++k, p += 3) {
        p[0] = blue_of(color);
        p[1] = green_of(color);
        p[2] = red_of(color);
      }
    });
  }
  // Blends the colour (r, g, b) over pixels x to x + count - 1 of row y, pixel k by coverage[k]
  // of 255 (0 leaves it), rounded: dst + (colour - dst) * coverage / 255.
  void blend_row(int x, int y, int count, const std::uint8_t* coverage, std::uint8_t r,
                 std::uint8_t g, std::uint8_t b) {
    if (count <= 0) return;
    mark(x, x + count - 1, y);
    for_runs(x, x + count - 1, y, [=](std::uint8_t* p, int first, int run) {
      const std::uint8_t* a = coverage + (first - x);
      for (int k = 0; k < run; ++k, p += 3) {
        if (a[k] == 0) continue;
        p[0] = mix(p[0], b, a[k]), p[1] = mix(p[1], g, a[k]), p[2] = mix(p[2], r, a[k]);
      }
    });
  }

  // The same blend with the coverage given for each byte of the pixels (B, G and R of pixel k
  // all coverage[3k]..coverage[3k + 2]), readable and 0 for at least 16 bytes past the last
  // pixel's, and the colour as BlendColour bytes. The bytes go 16 at a time.
  void blend_row(int x, int y, int count, const std::uint8_t* byte_coverage,
                 const BlendColour& colour) {
    if (count <= 0) return;
    mark(x, x + count - 1, y);
    const int last = x + count - 1;
    if (x < margin_width) {
      // The margin's pixels lie apart from the rest of the row, and the coverage after them is
      // the rest's: byte by byte.
      const int margin_last = std::min(last, margin_width - 1);
      const int bytes = 3 * (margin_last - x + 1);
      blend_bytes(at(x, y), byte_coverage, bytes, colour);
      byte_coverage += bytes;
      x = margin_last + 1;
    }
    if (x > last) return;
    std::uint8_t* p = at(x, y);
    const int bytes = 3 * (last - x + 1);
    const int blocks = (bytes + 15) / 16;
    if (bytes_.data() + bytes_.size() - p < 16 * blocks) {
      blend_bytes(p, byte_coverage, bytes, colour);
      return;
    }
    // The bytes of the last block past the pixels have coverage 0 and keep their value.
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    using Words = std::uint16_t __attribute__((vector_size(32)));
    for (int block = 0; block < blocks; ++block) {
      Bytes dst, c, a;
      std::memcpy(&dst, p + 16 * block, 16);
      std::memcpy(&c, colour.bytes + 16 * (block % 3), 16);
      std::memcpy(&a, byte_coverage + 16 * block, 16);
      const Words a16 = __builtin_convertvector(a, Words);
      Words t = __builtin_convertvector(dst, Words) * (255 - a16) +
                __builtin_convertvector(c, Words) * a16 + 128;
      t = (t + (t >> 8)) >> 8;
      dst = __builtin_convertvector(t, Bytes);
      std::memcpy(p + 16 * block, &dst, 16);
    }
  }

  // The pixels of a stepped line, in one colour: as set() pixel by pixel, but a line right of
  // the margin is stepped through the bytes with no branch a pixel.
  void step_line(const LineSteps& line, Rgb color) {
    if (line.count <= 0) return;
    int x = line.x, y = line.y;
    std::int64_t remainder = line.remainder;
    if (std::min(x, line.last_x) < margin_width) {
      for (int k = 0; k < line.count; ++k) {
        set(x, y, color);
        remainder += line.rise;
        const bool minor = remainder >= line.run;
        remainder -= minor ? line.run : 0;
        x += line.major_dx + (minor ? line.minor_dx : 0);
        y += line.major_dy + (minor ? line.minor_dy : 0);
      }
      return;
    }
    const std::uint8_t b = blue_of(color), g = green_of(color), r = red_of(color);
    // Rows lie bottom-up: a step down the page is a row's bytes back.
    const auto bytes_of = [](int dx, int dy) {
      return 3 * static_cast<std::ptrdiff_t>(dx) - static_cast<std::ptrdiff_t>(row_bytes) * dy;
    };
    const std::ptrdiff_t major_bytes = bytes_of(line.major_dx, line.major_dy);
    const std::ptrdiff_t minor_bytes = bytes_of(line.minor_dx, line.minor_dy);
    std::uint8_t* p = at(x, y);
    std::uint64_t* const drawn = drawn_.data();
    const bool near_kept = holds_kept(line);
    for (int k = 1;; ++k) {
      const std::uint64_t segment = std::uint64_t{1} << (static_cast<unsigned>(x) / segment_width);
      if (near_kept && ((kept_[static_cast<std::size_t>(y)] | held_[static_cast<std::size_t>(y)]) &
                        segment) != 0) {
        touch_kept(y, segment);
      }
      drawn[y] |= segment;
      p[0] = b, p[1] = g, p[2] = r;
      if (k >= line.count) break;  // no step off the image after the last pixel
      remainder += line.rise;
      const bool minor = remainder >= line.run;
      remainder -= minor ? line.run : 0;
      x += line.major_dx + (minor ? line.minor_dx : 0);
      y += line.major_dy + (minor ? line.minor_dy : 0);
      p += major_bytes + (minor ? minor_bytes : 0);
    }
  }

  // The whole page in one colour: only what was drawn since the last clear in the same colour
  // is painted again. The segments of kept pixels put down since (put_kept) are held as they
  // stand: the page after may put the same pixels down again; any other use paints them first.
  // So are those of kept pixels drawn over since (stale: put_kept writes them whole again).
  void clear(Rgb background) {
    background &= 0xffffff;
    const bool whole = background != cleared_;
    unsettled_ = false;
    for (int y = 0; y < page_height; ++y) {
      const std::uint64_t segments =
          whole ? all_segments : (drawn_[y] & ~drawn_over_[y]) | held_[y];
      held_[y] = whole ? 0 : kept_[y] | drawn_over_[y];
      stale_[y] = whole ? 0 : drawn_over_[y];
      unsettled_ = unsettled_ || held_[y] != 0;
      drawn_[y] = kept_[y] = drawn_over_[y] = 0;
      paint_segments(y, segments, background);
    }
    cleared_ = background;
    held_from_.swap(put_since_clear_);
    put_since_clear_.clear();
    if (whole) held_from_.clear();
  }

  // The drawing made between begin_keeping and end_keeping, taken as kept pixels: true, with
  // `kept` filled, when every segment it touched was clear of anything drawn before it since the
  // clear, so that its segments hold its pixels on the background alone; then they are held
  // like put-down pixels. False when it drew over what was there; it stays drawn either way.
  void begin_keeping() {
    keeping_before_.swap(drawn_);
    drawn_.assign(page_height, 0);
    kept_touched_ = false;
  }
  bool end_keeping(KeptPixels& kept, std::uint64_t id) {
    bool clear = !kept_touched_;
    for (int y = 0; y < page_height && clear; ++y) clear = (drawn_[y] & keeping_before_[y]) == 0;
    if (!clear) {
      for (int y = 0; y < page_height; ++y) drawn_[y] |= keeping_before_[y];
      return false;
    }
    kept.id = id;
    kept.background = cleared_;
    int first = 0, last = -1;
    std::size_t segments = 0;
    for (int y = 0; y < page_height; ++y) {
      if (drawn_[y] == 0) continue;
      if (last < 0) first = y;
      last = y;
      segments += segments_in(drawn_[y]);
    }
    kept.first_row = first;
    kept.segments.assign(drawn_.begin() + first, drawn_.begin() + (last + 1));
    kept.offsets.resize(kept.segments.size());
    kept.bytes.resize(KeptPixels::segment_bytes * segments);  // one block, sized once
    std::size_t offset = 0;
    for (int y = first; y <= last; ++y) {
      kept.offsets[static_cast<std::size_t>(y - first)] = offset;
      offset += KeptPixels::segment_bytes * segments_in(drawn_[y]);
      for_segment_runs(y, drawn_[y], drawn_[y],
                       kept.bytes.data() + kept.offsets[static_cast<std::size_t>(y - first)],
                       [](std::uint8_t* image, std::uint8_t* store, std::size_t size) {
                         std::memcpy(store, image, size);
                       });
      kept_[y] |= drawn_[y];
    }
    drawn_.swap(keeping_before_);
    put_since_clear_.push_back(id);
    return true;
  }

  // Puts kept pixels down, as the drawing they were taken from would draw them: false, with
  // nothing changed, unless the page was cleared in the same background and nothing was drawn on
  // their segments since. Segments still holding these very pixels from before the clear are
  // left as they are.
  bool put_kept(const KeptPixels& kept) {
    if (!made() || kept.id == 0 || kept.background != cleared_) return false;
    const std::size_t rows = kept.segments.size();
    const std::uint64_t* const segments = kept.segments.data();
    const auto first = static_cast<std::size_t>(kept.first_row);
    std::uint64_t* const drawn = drawn_.data() + first;
    std::uint64_t* const held = held_.data() + first;
    std::uint64_t* const stale = stale_.data() + first;
    std::uint64_t* const put = kept_.data() + first;
    std::uint64_t taken = 0;  // the rows' one pass over plain arrays
    for (std::size_t k = 0; k < rows; ++k) taken |= segments[k] & (drawn[k] | put[k]);
    if (taken != 0) return false;
    const bool held_here =
        std::find(held_from_.begin(), held_from_.end(), kept.id) != held_from_.end();
    for (std::size_t k = 0; k < rows; ++k) {
      const std::uint64_t copy = held_here ? segments[k] & ~(held[k] & ~stale[k]) : segments[k];
      if (copy != 0) {
        for_segment_runs(static_cast<int>(first + k), segments[k], copy,
                         const_cast<std::uint8_t*>(kept.bytes.data()) + kept.offsets[k],
                         [](std::uint8_t* image, std::uint8_t* store, std::size_t size) {
                           std::memcpy(image, store, size);
                         });
      }
      held[k] &= ~segments[k];
      stale[k] &= ~segments[k];
      put[k] |= segments[k];
    }
    put_since_clear_.push_back(kept.id);
    return true;
  }

 private:
  // Paints `segments` of row y in the background.
  void paint_segments(int y, std::uint64_t segments, Rgb background) {
    const std::uint8_t r = red_of(background), g = green_of(background), b = blue_of(background);
    {
      while (segments != 0) {
        const int first = __builtin_ctzll(segments);
        const int after = first + __builtin_ctzll(~(segments >> first));  // a run of segments
        segments &= after >= 64 ? 0u : ~std::uint64_t{0} << after;
        int x0 = first * segment_width;
        const int x1 = std::min(after * segment_width, page_width) - 1;
        if (x0 < margin_width) {
          paint(at(x0, y), margin_width - x0, r, g, b);
          x0 = margin_width;
        }
        paint(at(x0, y), x1 - x0 + 1, r, g, b);
      }
    }
  }

 public:
  // All the image's bytes, in the layout above.
  const std::uint8_t* data() const {
    settle();
    return bytes_.data();
  }
  std::size_t size() const { return bytes_.size(); }

  // The same pixels.
  bool operator==(const PageImage& other) const {
    settle();
    other.settle();
    return bytes_ == other.bytes_;
  }

 private:
  static constexpr int segment_count = (page_width + segment_width - 1) / segment_width;
  static_assert(segment_count < 64);
  static constexpr std::uint64_t all_segments = (std::uint64_t{1} << segment_count) - 1;
  static constexpr std::size_t right_pixel_bytes = (page_width - margin_width) * 3;
  static_assert(row_bytes % 4 == 0 && row_bytes >= right_pixel_bytes);

  // dst + (colour - dst) * coverage / 255, rounded: the same as (dst * (255 - coverage) +
  // colour * coverage) / 255, which needs no sign.
  // The 16-bit form the blocks of blend_row use, (t + t / 256) / 256 with t = dst * (255 -
  // coverage) + colour * coverage + 128, is the same number for every dst, colour and coverage.
  static std::uint8_t mix(unsigned dst, unsigned colour, unsigned coverage) {
    return static_cast<std::uint8_t>((dst * (255 - coverage) + colour * coverage + 127) / 255);
  }
  static void blend_bytes(std::uint8_t* p, const std::uint8_t* byte_coverage, int bytes,
                          const BlendColour& colour) {
    for (int k = 0; k < bytes; ++k) p[k] = mix(p[k], colour.bytes[k % 3], byte_coverage[k]);
  }
  // Row y's part from column margin_width on (the bottom row first), and its first columns.
  const std::uint8_t* right_part(int y) const {
    return bytes_.data() + static_cast<std::size_t>(page_height - 1 - y) * row_bytes;
  }
  const std::uint8_t* margin(int y) const {
    return bytes_.data() + row_bytes * page_height + static_cast<std::size_t>(y) * margin_bytes;
  }
  std::uint8_t* right_part(int y) {
    return const_cast<std::uint8_t*>(std::as_const(*this).right_part(y));
  }
  // Pixel (x, y) as it stands, held segments and all.
  const std::uint8_t* at(int x, int y) const {
    return x < margin_width ? margin(y) + static_cast<std::size_t>(x) * 3
                            : right_part(y) + static_cast<std::size_t>(x - margin_width) * 3;
  }
  std::uint8_t* at(int x, int y) {
    return const_cast<std::uint8_t*>(std::as_const(*this).at(x, y));
  }
  // The held segments read as the background: painted before anything reads the bytes.
  void settle() const {
    if (!unsettled_) return;
    // The rows' bits and bytes are heap elements, never const objects themselves.
    auto& self = const_cast<PageImage&>(*this);
    for (int y = 0; y < page_height; ++y) {
      self.paint_segments(y, held_[y], cleared_);
      self.held_[y] = self.stale_[y] = 0;
    }
    unsettled_ = false;
  }
  // The number of segments in a row's bits.
  static std::size_t segments_in(std::uint64_t bits) {
    bits = bits - ((bits >> 1) & 0x5555555555555555ull);
    bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<std::size_t>((bits * 0x0101010101010101ull) >> 56);
  }
  // Whether some segment in the rectangle of the line's ends holds kept pixels.
  bool holds_kept(const LineSteps& line) const {
    const int first = std::min(line.x, line.last_x) / segment_width;
    const int last = std::max(line.x, line.last_x) / segment_width;
    const std::uint64_t segments = (all_segments >> (segment_count - 1 - (last - first))) << first;
    const int top = std::min(line.y, line.last_y), bottom = std::max(line.y, line.last_y);
    std::uint64_t kept = 0;
    for (int y = top; y <= bottom; ++y) {
      kept |= kept_[static_cast<std::size_t>(y)] | held_[static_cast<std::size_t>(y)];
    }
    return (kept & segments) != 0;
  }
  // A drawing is about to write on `segments` of row y, which hold kept pixels: held ones are
  // painted first, and put-down ones are kept no longer.
  [[gnu::noinline, gnu::cold]] void touch_kept(int y, std::uint64_t segments) {
    const auto row = static_cast<std::size_t>(y);
    if ((held_[row] & segments) != 0) {
      paint_segments(y, held_[row] & segments, cleared_);
      held_[row] &= ~segments;
      stale_[row] &= ~segments;
    }
    if ((kept_[row] & segments) != 0) {
      drawn_over_[row] |= kept_[row] & segments;
      kept_[row] &= ~segments;
      kept_touched_ = true;
    }
  }
  // Calls move(image bytes, stored bytes, size) for the runs of `segments` of row y (a part of
  // `stored`, the segments whose bytes follow each other from `store`, segment_bytes each) that
  // lie together in memory.
  template <class Move>
  void for_segment_runs(int y, std::uint64_t stored, std::uint64_t segments, std::uint8_t* store,
                        Move move) {
    while (segments != 0) {
      int first = __builtin_ctzll(segments);
      const int after = first + __builtin_ctzll(~(segments >> first));
      segments &= after >= 64 ? 0u : ~std::uint64_t{0} << after;
      std::uint8_t* from = store + KeptPixels::segment_bytes *
                                       segments_in(stored & ((std::uint64_t{1} << first) - 1));
      if (first == 0) {  // the first segment: the margin's pixels, then the rest's
        move(at(0, y), from, margin_bytes);
        move(at(margin_width, y), from + margin_bytes, KeptPixels::segment_bytes - margin_bytes);
        from += KeptPixels::segment_bytes;
        if (++first == after) continue;
      }
      const int x0 = first * segment_width, x1 = std::min(after * segment_width, page_width) - 1;
      move(at(x0, y), from, static_cast<std::size_t>(x1 - x0 + 1) * 3);
    }
  }
  // `count` pixels from `p` in the colour (r, g, b).
  static void paint(std::uint8_t* p, int count, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (r == g && g == b) {
      std::memset(p, r, static_cast<std::size_t>(count) * 3);
    } else {
      for (int k = 0; k < count; ++k, p += 3) p[0] = b, p[1] = g, p[2] = r;
    }
  }
  // Calls run(pixels, first column, count) for the parts of pixels x0..x1 of row y that lie
  // together in memory: at most two, the margin's and the rest.
  template <class Run>
  void for_runs(int x0, int x1, int y, Run run) {
    if (x0 < margin_width) {
      const int last = std::min(x1, margin_width - 1);
      run(at(x0, y), x0, last - x0 + 1);
      x0 = last + 1;
    }
    if (x0 <= x1) run(at(x0, y), x0, x1 - x0 + 1);
  }
  void mark(int x0, int x1, int y) {
    const int first = x0 / segment_width, last = x1 / segment_width;
    const auto row = static_cast<std::size_t>(y);
    const std::uint64_t segments = (all_segments >> (segment_count - 1 - (last - first))) << first;
    if (((kept_[row] | held_[row]) & segments) != 0) touch_kept(y, segments);
    drawn_[row] |= segments;
  }

  std::vector<std::uint8_t, PresentPages<std::uint8_t>> bytes_;
  // Per row, a bit for each segment: drawn on since the clear (to be painted at the next), holding
  // kept pixels put down since the clear and nothing else, and holding kept pixels put down before
  // it (background in meaning: painted before any other use). Of the drawn ones, those that held
  // kept pixels put down since the clear; of the held ones, those whose kept pixels were drawn
  // over before the clear, which hold no pixels to be left as they are.
  std::vector<std::uint64_t> drawn_, kept_, held_;
  std::vector<std::uint64_t> drawn_over_, stale_;
  std::vector<std::uint64_t> keeping_before_;  // drawn_ before the drawing being kept
  bool kept_touched_ = false;  // the drawing being kept touched kept pixels put down before it
  // Some segments are held. Mutable: settling from a const read paints pixels that already read
  // as the background, so the image's meaning does not change.
  mutable bool unsettled_ = false;
  std::vector<std::uint64_t> put_since_clear_, held_from_;  // ids of the kept pixels put down
  Rgb cleared_ = white;  // the colour of the last clear (new images are white)
};

}  // namespace emap::platform
