// RasterPage: the surface's drawing on the page image, pixel by pixel.
#include "platform/page_sink.hpp"
#include "platform/surface.hpp"

namespace emap::platform {

void RasterPage::clear(Rgb background) {
  image_.clear(background);
}

void RasterPage::line(const PenPoint& from, const PenPoint& to, Rgb color) {
  draw_line(image_, from.x, from.y, to.x, to.y, color);
}

int RasterPage::text(int font, int x, int y, Rgb color, std::string_view text) {
  return fonts_.draw(font, image_, x, y, color, text);
}

}  // namespace emap::platform
