// Fonts of the page windows: typefaces found through fontconfig, glyphs drawn with FreeType.
//
// Fonts::init: INIT_FONTS: loads the installed font list and sets the default font
// Fonts::cache_matches: keeps the typefaces matched in a file, for the next run to open directly
// Fonts::prepare: init, the fonts of some option texts and their glyphs, on a thread of its own
// Fonts::select: SELECT_FONT: parses an option text such as "t'Times New Roman'h24w10"
// Fonts::draw: draws a text with its cell's top-left at a point and gives its advance
// Fonts::advance: the advance of a text, without drawing it
// Fonts::family: the family of the installed font a font was made from
// Fonts::rasterised: how many glyphs have been rasterised so far
//
// A font is made once per option text and kept; glyphs are rasterised once per font and kept, so
// the labels of every map after the first cost no new rasterising. A character the font's face
// lacks is drawn from the installed font that fontconfig ranks first among those that have it.
//
// Option texts are read as platform/font_option.hpp describes; fonts are matched through
// fontconfig (platform/font_match.hpp), opened, sized and rasterised with FreeType
// (platform/font_face.hpp) and their glyphs kept (platform/glyph_cache.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/page_image.hpp"

namespace emap::platform {

// The characters of a text as Fonts::draw reads it: up to its first NUL, UTF-8 sequences as
// such, every other byte as U+FFFD.
std::u32string decode_text(std::string_view text);

class Fonts {
 public:
  Fonts();
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // Makes the installed fonts selectable (once; later calls are cheap) and returns how many
  // scalable fonts there are. The default font, number 0, draws even before any option matched:
  // the typeface "Times New Roman" as fontconfig resolves it (else its first serif font), with
  // a cell of 16 pixels and its own proportions.
  int init();

  // Before the fonts start: takes the typefaces fontconfig matched in an earlier run from `file`
  // when nothing that could change its answers has changed since, and records this run's
  // matches there (platform/font_cache.hpp), so that such a run opens its font files without
  // loading fontconfig. The fonts and what they draw are the same either way. "": no file.
  void cache_matches(std::string file);

  // Does init's work on a thread of its own, then selects `options` (option texts, in that
  // order) and, unless another call comes first within 20 ms, rasterises their printable ASCII
  // characters, so that the font list is loaded and the first page's fonts and glyphs are ready
  // while the program waits for its operator. Every other call waits for that work first: for
  // the font list and the fonts always, for the glyphs only up to the one being rasterised (the
  // others are rasterised when first drawn, as without it). So fontconfig and FreeType are used
  // by one thread at a time, and the fonts are the same. Does nothing once the fonts have been
  // started; without a thread they start on first use.
  void prepare(std::span<const std::string_view> options);

  // The font number (from 1) of the font that the option text asks for, or -1 when the text is
  // malformed or names a typeface that fontconfig cannot match to an installed scalable font.
  // The same option text gives the same font number again.
  int select(std::string_view option);

  // Draws `text` (up to its first NUL) in font `font` and colour `color`, the top-left of its
  // first character cell at physical (x, y), blended over the image with a transparent
  // background. Returns the text's advance in whole pixels, trailing blanks included. Bytes that
  // are not valid UTF-8 draw as U+FFFD. A font number that no select gave draws in font 0.
  int draw(int font, PageImage& image, int x, int y, Rgb color, std::string_view text);

  // The advance `draw` would give, without drawing.
  int advance(int font, std::string_view text);

  // The family name of the installed font that font `font` was made from ("" when none is).
  std::string_view family(int font);

  // The number of glyphs rasterised so far, over all fonts.
  std::size_t rasterised() const;

  // A face of a font as the vector pages draw it: the file it was made from (path empty when
  // none), its em in pixels across and down (they differ when the font is scaled horizontally),
  // and the pixels from its cell's top to its baseline. Face 0 is the font's own; faces from 1
  // are the fallbacks that draw the characters it lacks, at the same em. The font's texts stand
  // on the baseline of face 0.
  struct Face {
    std::string_view path;
    int index = 0;
    std::string_view family;
    double em_width = 0.0;
    double em_height = 0.0;
    int ascent = 0;
  };
  Face face(int font, int face_number = 0);

  // The glyphs of `text` as `draw` places them: the glyph's index in the file of its face, the
  // character it stands for (U+FFFD for bytes that are not UTF-8), its pen position from the
  // start of the text in 16.16 fixed-point pixels, and the number of the face it comes from (see
  // `face`). Replaces `glyphs`.
  struct PlacedGlyph {
    unsigned index = 0;
    char32_t character = 0;
    std::int64_t pen = 0;
    int face = 0;
  };
  void layout(int font, std::string_view text, std::vector<PlacedGlyph>& glyphs);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace emap::platform
