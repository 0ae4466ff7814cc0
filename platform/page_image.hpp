// The off-screen image of one page window: the one source of truth of what a page shows.
//
// PageImage: 1001 x 631 pixels of 24-bit RGB, rows top-down
// rgb_number: the colour of an RGB number (red in the low byte, blue in the high byte)
#pragma once

#include <cstdint>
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

struct PageImage {
  // page_width * page_height pixels, row by row from the top, each as the bytes R, G, B.
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(page_width * page_height * 3, 0xff);

  std::uint8_t* pixel(int x, int y) {
    return rgb.data() + (static_cast<std::size_t>(y) * page_width + x) * 3;
  }
  const std::uint8_t* pixel(int x, int y) const {
    return rgb.data() + (static_cast<std::size_t>(y) * page_width + x) * 3;
  }
  static bool inside(int x, int y) { return x >= 0 && y >= 0 && x < page_width && y < page_height; }

  // Blends the colour (r, g, b) over pixels x to x + count - 1 of row y, pixel k by coverage[k]
  // of 255 (0 leaves it), rounded: dst + (colour - dst) * coverage / 255.
  void blend_row(int x, int y, int count, const std::uint8_t* coverage, std::uint8_t r,
                 std::uint8_t g, std::uint8_t b) {
    const auto mix = [](unsigned dst, unsigned colour, unsigned a) {
      return static_cast<std::uint8_t>((dst * (255 - a) + colour * a + 127) / 255);
    };
    std::uint8_t* p = pixel(x, y);
    for (int k = 0; k < count; ++k, p += 3) {
      const unsigned a = coverage[k];
      if (a == 0) continue;
      p[0] = mix(p[0], r, a), p[1] = mix(p[1], g, a), p[2] = mix(p[2], b, a);
    }
  }
};

inline std::uint8_t red_of(Rgb color) {
  return static_cast<std::uint8_t>(color & 0xff);
}
inline std::uint8_t green_of(Rgb color) {
  return static_cast<std::uint8_t>((color >> 8) & 0xff);
}
inline std::uint8_t blue_of(Rgb color) {
  return static_cast<std::uint8_t>((color >> 16) & 0xff);
}

}  // namespace emap::platform
