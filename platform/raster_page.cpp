// RasterPage: the surface's drawing on the page image, pixel by pixel.
#include <cstring>

#include "platform/page_sink.hpp"
#include "platform/surface.hpp"

namespace emap::platform {

void RasterPage::clear(Rgb background) {
  const std::uint8_t r = red_of(background), g = green_of(background), b = blue_of(background);
  std::uint8_t* p = image_.rgb.data();
  std::uint8_t* end = p + image_.rgb.size();
  if (r == g && g == b) {
    std::memset(p, r, image_.rgb.size());
  } else {
    for (; p != end; p += 3) {
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
}

void RasterPage::line(const PenPoint& from, const PenPoint& to, Rgb color) {
  draw_line(image_, from.x, from.y, to.x, to.y, color);
}

int RasterPage::text(int font, int x, int y, Rgb color, std::string_view text) {
  return fonts_.draw(font, image_, x, y, color, text);
}

}  // namespace emap::platform
