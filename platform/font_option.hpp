// Font option texts: what SELECT_FONT is asked for, as items in any order.
//
// parse_font_option: the typeface, cell height and average width of an option text
//
// Items, blanks between them ignored, letters in either case:
//   t'name'  typeface, 1 to 31 bytes of UTF-8 (none: the default font's typeface)
//   hN       cell height, ascender plus descender, in pixels, 0 to 1000 (0 or none: 16)
//   wN       average character width in pixels by horizontal scaling, 0 to 1000 (0 or none:
//            the typeface's own proportions)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace emap::platform {

inline constexpr int default_cell_height = 16;       // pixels
inline constexpr int largest_font_size = 1000;       // pixels: a cell or width beyond the page
inline constexpr std::size_t longest_typeface = 31;  // bytes

struct FontOption {
  std::string typeface;  // empty: the default font's
  int height = 0;        // cell height in pixels; 0: the default
  int width = 0;         // average width in pixels; 0: the typeface's own proportions

  bool operator==(const FontOption&) const = default;
};

// The items of an option text whose trailing blanks are already dropped, or nothing when it is
// malformed: no item, an unknown item, a typeface not closed, empty, too long or not UTF-8, or a
// size that is not a number from 0 to 1000.
std::optional<FontOption> parse_font_option(std::string_view text);

}  // namespace emap::platform
