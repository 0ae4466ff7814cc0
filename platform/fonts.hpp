// Fonts of the page windows: typefaces found through fontconfig, glyphs drawn with FreeType.
//
// Fonts::init: INIT_FONTS: loads the installed font list and sets the default font
// Fonts::select: SELECT_FONT: parses an option text such as "t'Times New Roman'h24w10"
// Fonts::draw: draws a text with its cell's top-left at a point and gives its advance
//
// A font is made once per option text and kept; glyphs are rasterised once per font and kept, so
// the labels of every map after the first cost no new rasterising.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/page_image.hpp"

namespace emap::platform {

class Fonts {
 public:
  Fonts();
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // Makes the installed fonts selectable (once; later calls are cheap) and returns how many
  // there are. The default font, number 0, draws even before any option matched.
  int init();

  // The font number (from 1) of the font that the option text asks for, or -1 when the text is
  // malformed or names a typeface that fontconfig cannot match to an installed scalable font.
  int select(std::string_view option);

  // Draws `text` (up to its first NUL) in font `font` and colour `color`, the top-left of its
  // first character cell at physical (x, y), blended over the image with a transparent
  // background. Returns the text's advance in whole pixels, trailing blanks included.
  int draw(int font, PageImage& image, int x, int y, Rgb color, std::string_view text);

  // The advance `draw` would give, without drawing.
  int advance(int font, std::string_view text);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace emap::platform
