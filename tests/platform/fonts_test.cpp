// Text on the page windows: fonts chosen by option text, their cells and widths, the pen, the
// bytes of a text, clipping, the glyph cache, characters the font lacks drawn from another face,
// and the fallback when Liberation is missing.
#include "platform/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "emapsub2/page_fonts.hpp"
#include "platform/surface.hpp"
#include "tests/support/process.hpp"

namespace emap::platform {
namespace {

// Whether fontconfig lists any installed font that matches `pattern`, which it destroys.
bool lists_a_font(FcPattern* pattern) {
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  const bool found = fonts != nullptr && fonts->nfont > 0;
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

bool liberation_serif_installed() {
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Liberation Serif"));
  return lists_a_font(pattern);
}

#define REQUIRE_LIBERATION() \
  EMAP_REQUIRE_OR_SKIP(liberation_serif_installed(), "needs Liberation Serif (fonts-liberation)")

// The five options the pages and maps select, with their cell height and average width.
struct ProgramFont {
  std::string_view option;
  int height;
  int width;
};
constexpr ProgramFont program_fonts[] = {
    {emapsub2::name_font, 36, 12},  {emapsub2::title_font, 24, 10}, {emapsub2::date_font, 24, 8},
    {emapsub2::letter_font, 16, 6}, {emapsub2::label_font, 10, 4},
};

// A text of 1000 characters in which the letters and the blank stand as often as the weights
// of the average character width say: its advance is 1000 average widths.
std::string weighted_text() {
  static constexpr int weights[26] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3,  6, 35, 20,
                                      56, 56, 17, 4,  49,  56, 71, 31, 10, 18, 3, 18, 2};
  std::string text;
  for (int k = 0; k < 26; ++k) text.append(static_cast<std::size_t>(weights[k]), char('a' + k));
  text.append(166, ' ');
  return text;
}

struct Ink {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;  // bounds, both ends included
  bool any() const { return right >= 0; }
};

bool is_white(const std::uint8_t* p) {
  return p[0] == 0xff && p[1] == 0xff && p[2] == 0xff;
}

Ink ink_of(const PageImage& image) {
  Ink ink;
  for (int y = 0; y < page_height; ++y) {
    for (int x = 0; x < page_width; ++x) {
      if (is_white(image.pixel(x, y))) continue;
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

// Writes the image next to the test output and returns where, for the failure message (gtest
// evaluates what is streamed into a check only when the check fails).
std::string kept_image(const PageImage& image, const std::string& name) {
  std::vector<std::uint8_t> bytes;
  encode_bmp(image, 0, 0, page_width - 1, page_height - 1, bytes);
  const std::filesystem::path file = emap::test::output_dir() / name;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return file.string();
}

// Draws `text` at viewport (x, y) of the current window and returns how far the pen moved.
int draw_at(Surface& surface, std::int16_t x, std::int16_t y, std::string_view text) {
  MOVE_TO(surface, x, y);
  DRAW_TEXT(surface, text);
  return MOVE_TO(surface, 0, 0).x - x;
}

void clear_to_white(Surface& surface) {
  SET_BACKGROUND_COLOR(surface, white);
  CLEAR_PAGE(surface);
}

TEST(DrawText, DefaultFontDrawsBeforeInitOrSelect) {
  Surface surface;
  OPEN_PAGE_WINDOW(surface, 12);
  const int advance = draw_at(surface, 100, 100, "Hello ");
  EXPECT_GT(advance, 0);
  const PageImage& image = surface.current->image;
  const Ink ink = ink_of(image);
  ASSERT_TRUE(ink.any());
  // The default cell is 16 pixels high, its top-left at the pen.
  EXPECT_TRUE(ink.left >= 100 && ink.right < 100 + advance && ink.top >= 100 && ink.bottom < 116)
      << "ink " << ink.left << ".." << ink.right << " x " << ink.top << ".." << ink.bottom
      << "; image: " << kept_image(image, "default_font.bmp");

  const int installed = INIT_FONTS(surface);
  EXPECT_GT(installed, 0);
  EXPECT_EQ(INIT_FONTS(surface), installed);
  EXPECT_FALSE(surface.fonts.family(0).empty());
  if (liberation_serif_installed()) {
    EXPECT_EQ(surface.fonts.family(0), "Liberation Serif");
  }
}

TEST(SelectFont, ProgramOptionsGiveTheirCellAndAverageWidth) {
  REQUIRE_LIBERATION();
  Surface surface;
  OPEN_PAGE_WINDOW(surface, 12);
  INIT_FONTS(surface);
  const std::string weighted = weighted_text();
  std::set<int> numbers;
  for (const ProgramFont& row : program_fonts) {
    SCOPED_TRACE(row.option);
    const int font = SELECT_FONT(surface, row.option);
    ASSERT_GT(font, 0);
    numbers.insert(font);
    EXPECT_EQ(SELECT_FONT(surface, row.option), font) << "the same option, the same font";
    EXPECT_EQ(surface.current->font, font);
    EXPECT_EQ(surface.fonts.family(font), "Liberation Serif");

    // 1000 characters summed unrounded: the average width to a thousandth of a pixel.
    EXPECT_NEAR(surface.fonts.advance(font, weighted), 1000 * row.width, 1);

    // Liberation Serif's cell: usWinAscent 1825 and usWinDescent 443 of 2268 units. The flat
    // foot of "H" stands on the baseline; the parentheses reach the cell's bottom row.
    const int ascent = static_cast<int>(std::lround(row.height * 1825.0 / 2268.0));
    const PageImage& image = surface.current->image;
    clear_to_white(surface);
    draw_at(surface, 100, 100, "H");
    EXPECT_EQ(ink_of(image).bottom, 100 + ascent - 1)
        << "baseline; image: " << kept_image(image, "cell_baseline.bmp");
    clear_to_white(surface);
    draw_at(surface, 100, 100, "()");
    const Ink parentheses = ink_of(image);
    EXPECT_EQ(parentheses.bottom, 100 + row.height - 1)
        << "cell bottom; image: " << kept_image(image, "cell_bottom.bmp");
    EXPECT_GE(parentheses.top, 100) << "cell top; image: " << kept_image(image, "cell_top.bmp");
  }
  EXPECT_EQ(numbers.size(), std::size(program_fonts)) << "one font per option text";
}

TEST(DrawText, GlyphPixelsFallInsideTheCellAtThePen) {
  REQUIRE_LIBERATION();
  // Texts the pages and maps draw; each ends in a blank, so that no glyph's antialiased edge
  // reaches past the rounded advance.
  const char* texts[] = {
      "ST-120(0.1mV) ",       " ASTT ", "R(0.1mV) ", "-12 ", "*** ", "999 ", "example ",
      "Mon Jan 01 12:00:00 ", "a "};
  Surface surface;
  OPEN_PAGE_WINDOW(surface, 13);
  SET_VIEW_ORIGIN(surface, 200, 250);  // a map centre: the pen is in viewport coordinates
  SET_DRAW_COLOR(surface, red);
  for (const ProgramFont& font : program_fonts) {
    SELECT_FONT(surface, font.option);
    int solid = 0;  // pixels of full coverage: exactly the drawing colour
    for (const char* text : texts) {
      for (const auto& [x, y] : {std::pair{-180, -230}, std::pair{37, 101}}) {
        clear_to_white(surface);
        const int advance =
            draw_at(surface, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), text);
        const int left = 200 + x, top = 250 + y;
        int outside = 0, not_red_over_white = 0;
        const PageImage& image = surface.current->image;
        for (int py = 0; py < page_height; ++py) {
          for (int px = 0; px < page_width; ++px) {
            const std::uint8_t* p = image.pixel(px, py);
            if (is_white(p)) continue;
            if (px < left || px >= left + advance || py < top || py >= top + font.height) {
              ++outside;
            }
            // Red blended over white keeps red at 255 and green equal to blue.
            const Rgb c = image.color(px, py);
            if (red_of(c) != 0xff || green_of(c) != blue_of(c)) ++not_red_over_white;
            if (green_of(c) == 0) ++solid;
          }
        }
        if (outside > 0 || not_red_over_white > 0) {
          ADD_FAILURE() << font.option << " '" << text << "' at (" << x << ", " << y
                        << "): " << outside << " pixels outside the cell, " << not_red_over_white
                        << " not red over white; image: "
                        << kept_image(image, "glyphs_in_cell.bmp");
          return;
        }
      }
    }
    EXPECT_GT(solid, 0) << font.option;
  }
}

TEST(DrawText, PenAdvancesByTheWidthTrailingBlanksIncludedUpToNul) {
  REQUIRE_LIBERATION();
  Surface surface;
  OPEN_PAGE_WINDOW(surface, 14);
  const int font = SELECT_FONT(surface, emapsub2::title_font);
  ASSERT_GT(font, 0);
  const auto advance = [&](std::string_view text) { return surface.fonts.advance(font, text); };
  const struct {
    std::string_view text;
    int advance;  // pixels: Liberation Serif's advances at 10 / 821.8 pixels per unit
  } rows[] = {
      {"AQRST", 82},    // 1479 + 1479 + 1366 + 1139 + 1251 units: 81.70 pixels
      {"AQRST  ", 94},  // and two blanks of 512 units: 94.16
      {"   ", 19},      // blanks alone advance too: 18.69
      {"", 0},         {{"AQ\0RST", 6}, 36},  // up to the NUL only: 35.99
  };
  for (const auto& row : rows) {
    EXPECT_EQ(advance(row.text), row.advance) << row.text;
    clear_to_white(surface);
    EXPECT_EQ(draw_at(surface, 100, 100, row.text), row.advance) << row.text;
  }
  // What follows a NUL is not drawn.
  clear_to_white(surface);
  draw_at(surface, 100, 100, std::string_view("AQ\0RST", 6));
  const PageImage cut = surface.current->image;
  clear_to_white(surface);
  draw_at(surface, 100, 100, "AQ");
  EXPECT_TRUE(cut == surface.current->image);
  // The pen after one text is where the next one starts.
  clear_to_white(surface);
  MOVE_TO(surface, 100, 100);
  DRAW_TEXT(surface, "AQ");
  DRAW_TEXT(surface, "RST");
  EXPECT_EQ(MOVE_TO(surface, 0, 0).x, 100 + advance("AQ") + advance("RST"));
}

TEST(DrawText, BytesDecodeAsUtf8OrAsReplacementCharacters) {
  REQUIRE_LIBERATION();
  // The number of distinct glyphs a fresh font rasterises for the text shows how it decodes.
  const struct {
    std::string_view text;
    std::size_t glyphs;
  } rows[] = {
      {"caf\xc3\xa9", 4},           // a two-byte sequence is one character
      {"\xe2\x82\xac", 1},          // three bytes: the euro sign
      {"\xf0\x9f\x98\x80", 1},      // four bytes
      {"\xc3", 1},                  // cut short at the end: U+FFFD
      {"a\xe9\x62", 3},             // a Latin-1 byte amid ASCII: a, U+FFFD, b
      {"\xe9\xe9\xe9", 1},          // each stray byte the same U+FFFD
      {"\xc0\xaf", 1},              // an overlong form: two U+FFFD
      {"\xed\xa0\x80", 1},          // a surrogate: three U+FFFD
      {"\xf4\x90\x80\x80", 1},      // beyond U+10FFFF
      {"\xef\xbf\xbd\xfe\xff", 1},  // U+FFFD itself and two bytes never in UTF-8
  };
  for (const auto& row : rows) {
    Fonts fonts;
    const int font = fonts.select(emapsub2::title_font);
    const std::size_t before = fonts.rasterised();
    fonts.advance(font, row.text);
    EXPECT_EQ(fonts.rasterised() - before, row.glyphs) << testing::PrintToString(row.text);
  }
  // A stray byte draws exactly as U+FFFD does.
  Fonts fonts;
  const int font = fonts.select(emapsub2::title_font);
  PageImage stray, replacement;
  fonts.draw(font, stray, 100, 100, black, "\xe9");
  fonts.draw(font, replacement, 100, 100, black, "\xef\xbf\xbd");
  EXPECT_TRUE(stray == replacement);
  EXPECT_TRUE(ink_of(stray).any());
}

TEST(SelectFont, TypefacesThatMatchAndThoseThatDoNot) {
  REQUIRE_LIBERATION();
  const char* any = "";
  const struct {
    std::string option;
    const char* family;  // nullptr: no match, -1; any: some family
  } rows[] = {
      {"t'Times New Roman'h24w10", "Liberation Serif"},  // its metric-compatible face
      {"t'times new roman'h24", "Liberation Serif"},     // names compare without case
      {"t'Liberation Serif'h24", "Liberation Serif"},    // installed under its own name
      {"t'DejaVu Sans'h24", "DejaVu Sans"},
      {"t'Arial'h24", "Liberation Sans"},
      {"t'Liberation Serif" + std::string(15, ' ') + "'", "Liberation Serif"},  // 31 bytes
      {"t'serif'h24", any},  // the generic class, as fontconfig fills it in
      {"t'No Such Face'h24", nullptr},
      {"t'sans-serif'h24", any},  // the class fontconfig gives any unknown name
      {"t'Liberation Serif" + std::string(16, ' ') + "'", nullptr},  // 32 bytes: too long
  };
  for (const auto& row : rows) {
    Surface surface;
    OPEN_PAGE_WINDOW(surface, 12);
    const int font = SELECT_FONT(surface, row.option);
    if (row.family == nullptr) {
      EXPECT_EQ(font, -1) << row.option << " matched " << surface.fonts.family(font);
    } else {
      ASSERT_GT(font, 0) << row.option;
      if (row.family != any) {
        EXPECT_EQ(surface.fonts.family(font), row.family) << row.option;
      }
    }
  }
}

TEST(SelectFont, MalformedOrUnmatchedOptionKeepsTheFont) {
  REQUIRE_LIBERATION();
  Surface surface;
  OPEN_PAGE_WINDOW(surface, 12);
  const int font = SELECT_FONT(surface, emapsub2::title_font);
  ASSERT_GT(font, 0);
  const std::string_view refused[] = {
      "t'No Such Face'h24",
      "",
      "    ",
      "h",
      "h24x",
      "x24",
      "24",
      "t'Times New Roman",
      "t Times New Roman h24",
      "t''h24",
      "t'Times\xff Roman'h24",  // a typeface name is UTF-8
      "h-3",
      "h+3",
      "w-10",
      "h1001",
      "h99999999999999999999",
      "t'Times New Roman'h24w",
  };
  for (const std::string_view option : refused) {
    EXPECT_EQ(SELECT_FONT(surface, option), -1) << option;
    EXPECT_EQ(surface.current->font, font) << option;
  }
  EXPECT_EQ(SELECT_FONT(surface, "t'Times New Roman'h24w10   "), font) << "trailing blanks dropped";
  const std::string_view accepted[] = {
      "t'Times New Roman' h24 w10",  // blanks between items
      "w10h24t'Times New Roman'",    // items in any order
      "T'Times New Roman'H24W10",
      "h24w0",  // w0: the typeface's own proportions
      "h0",     // h0: the default cell
  };
  for (const std::string_view option : accepted) {
    const int selected = SELECT_FONT(surface, option);
    EXPECT_GT(selected, 0) << option;
    EXPECT_EQ(surface.current->font, selected > 0 ? selected : font) << option;
  }
  // Without a typeface, the default font's.
  const int plain = SELECT_FONT(surface, "h24w10");
  ASSERT_GT(plain, 0);
  EXPECT_EQ(surface.fonts.family(plain), surface.fonts.family(0));
  EXPECT_EQ(surface.fonts.advance(plain, weighted_text()),
            surface.fonts.advance(font, weighted_text()));
}

TEST(GlyphCache, LabelsOfTheNextMapRasteriseNothing) {
  REQUIRE_LIBERATION();
  Surface surface;
  OPEN_PAGE_WINDOW(surface, 12);
  // One map's texts: ten column letters and 60 three-character value labels.
  const auto draw_map = [&](int seed) {
    SELECT_FONT(surface, emapsub2::letter_font);
    for (char letter = 'a'; letter <= 'j'; ++letter) {
      draw_at(surface, static_cast<std::int16_t>(10 * (letter - 'a')), 10, std::string(1, letter));
    }
    SELECT_FONT(surface, emapsub2::label_font);
    for (int k = 0; k < 60; ++k) {
      const int value = (k * 37 + seed * 11) % 1200 - 150;
      char label[8];
      if (value < -99 || value > 999) {
        std::snprintf(label, sizeof label, "***");
      } else {
        std::snprintf(label, sizeof label, "%3d", value);
      }
      draw_at(surface, static_cast<std::int16_t>(16 * (k % 10)),
              static_cast<std::int16_t>(40 + 12 * (k / 10)), label);
    }
  };
  draw_map(1);
  const std::size_t first = surface.fonts.rasterised();
  EXPECT_GT(first, 0u);
  EXPECT_LE(first, 10u + 13u) << "each glyph once: ten letters; digits, '-', '*' and the blank";
  for (int map = 2; map <= 12; ++map) draw_map(map);
  EXPECT_EQ(surface.fonts.rasterised(), first);
  draw_at(surface, 0, 200, "Z");
  EXPECT_EQ(surface.fonts.rasterised(), first + 1);
}

// The glyphs made ahead while the first prompt waits: after a pause, every printable ASCII
// character of each font prepared, once; a font asked for at once (a name fed with the start)
// is ready as well, its glyphs made as they are drawn.
TEST(GlyphCache, PreparedFontsMakeTheirGlyphsAheadAfterAPause) {
  REQUIRE_LIBERATION();
  const std::array<std::string_view, 2> options = {emapsub2::title_font, emapsub2::label_font};
  Fonts waited;
  waited.prepare(options);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(waited.rasterised(), 2u * 95u);
  const int title = waited.select(emapsub2::title_font);
  EXPECT_EQ(waited.advance(title, "AQRST"), waited.advance(title, "AQRST"));
  EXPECT_EQ(waited.rasterised(), 2u * 95u) << "nothing more to rasterise for ASCII text";

  Fonts at_once;
  at_once.prepare(options);
  EXPECT_EQ(at_once.select(emapsub2::title_font), title);
  EXPECT_EQ(at_once.advance(title, "AQRST"), waited.advance(title, "AQRST"));
}

bool font_with_kanji_installed() {
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* characters = FcCharSetCreate();
  FcCharSetAddChar(characters, 0x5fc3);  // 心
  FcPatternAddCharSet(pattern, FC_CHARSET, characters);
  FcCharSetDestroy(characters);  // the pattern holds its own reference
  return lists_a_font(pattern);
}

TEST(MissingGlyphs, CharactersTheFontLacksComeFromAFaceThatHasThemAtTheSameEm) {
  REQUIRE_LIBERATION();
  EMAP_REQUIRE_OR_SKIP(font_with_kanji_installed(), "needs a Japanese font (fonts-ipaexfont)");
  Fonts fonts;
  const int font = fonts.select(emapsub2::name_font);
  const Fonts::Face own = fonts.face(font);
  const std::size_t before = fonts.rasterised();
  const int latin = fonts.advance(font, "AB");
  std::vector<Fonts::PlacedGlyph> glyphs;
  // A, 心, 電, B and a control character.
  fonts.layout(font,
               "A\xe5\xbf\x83\xe9\x9b\xbb"
               "B\x01",
               glyphs);
  ASSERT_EQ(glyphs.size(), 5u);
  EXPECT_EQ(fonts.rasterised() - before, 5u);
  EXPECT_EQ(glyphs[0].face, 0);
  EXPECT_EQ(glyphs[3].face, 0);
  EXPECT_EQ(glyphs[4].face, 0) << "a control has nothing to show and never falls back";
  ASSERT_GT(glyphs[1].face, 0);
  EXPECT_EQ(glyphs[2].face, glyphs[1].face) << "one fallback face for both, opened once";
  EXPECT_NE(glyphs[1].index, 0u);
  EXPECT_NE(glyphs[2].index, glyphs[1].index);
  const Fonts::Face fallback = fonts.face(font, glyphs[1].face);
  EXPECT_FALSE(fallback.path.empty());
  EXPECT_NE(fallback.family, own.family);
  EXPECT_EQ(fallback.em_width, own.em_width);
  EXPECT_EQ(fallback.em_height, own.em_height);
  // A kanji is about an em wide; the Latin letters and the font's own cell are as they were.
  const double kanji = static_cast<double>(glyphs[2].pen - glyphs[1].pen) / 65536.0;
  EXPECT_GT(kanji, 0.8 * own.em_width);
  EXPECT_LT(kanji, 1.2 * own.em_width);
  EXPECT_EQ(fonts.advance(font, "AB"), latin);
  EXPECT_EQ(fonts.face(font).ascent, own.ascent);
  EXPECT_EQ(fonts.face(font).em_height, own.em_height);
  // Drawn, the two kanji are glyphs of their own, inside the cell's rows; cached once.
  PageImage shin, den;
  fonts.draw(font, shin, 100, 100, black, "\xe5\xbf\x83");
  fonts.draw(font, den, 100, 100, black, "\xe9\x9b\xbb");
  EXPECT_FALSE(shin == den);
  const Ink ink = ink_of(shin);
  ASSERT_TRUE(ink.any());
  EXPECT_GE(ink.top, 100);
  EXPECT_LT(ink.bottom, 100 + 36);
  EXPECT_EQ(fonts.rasterised() - before, 5u);
}

TEST(DrawText, ClippedToThePageAndSafeAtAnyPosition) {
  REQUIRE_LIBERATION();
  Fonts fonts;
  const int font = fonts.select(emapsub2::name_font);
  const int advance = fonts.advance(font, "WMW");
  const struct {
    int x, y;
    bool ink;  // some of the text is on the page
  } rows[] = {
      {-20, 300, true},           {990, 300, true},           {500, -20, true},
      {500, 620, true},           {-5000, 300, false},        {1001, 300, false},
      {500, 631, false},          {500, -36, false},          {INT_MIN, INT_MIN, false},
      {INT_MAX, INT_MAX, false},  {INT_MIN, 300, false},      {INT_MAX - 10, 300, false},
      {300, INT_MAX - 10, false}, {300, INT_MIN + 10, false},
  };
  for (const auto& row : rows) {
    PageImage image;
    EXPECT_EQ(fonts.draw(font, image, row.x, row.y, black, "WMW"), advance);
    EXPECT_EQ(ink_of(image).any(), row.ink)
        << row.x << ", " << row.y << "; image: " << kept_image(image, "clipped_text.bmp");
  }
}

// Disabled: it runs only as the child of the test below, whose fontconfig sees the DejaVu fonts
// alone.
TEST(FontFallbackChild, DISABLED_ClosestSerifFontDraws) {
  Surface surface;
  OPEN_PAGE_WINDOW(surface, 12);
  EXPECT_GT(INIT_FONTS(surface), 0);
  EXPECT_EQ(surface.fonts.family(0), "DejaVu Serif");
  const int font = SELECT_FONT(surface, emapsub2::title_font);
  ASSERT_GT(font, 0);
  EXPECT_EQ(surface.fonts.family(font), "DejaVu Serif");
  EXPECT_NEAR(surface.fonts.advance(font, weighted_text()), 10000, 1);
  const int advance = draw_at(surface, 100, 100, "AQRST ");
  const PageImage& image = surface.current->image;
  const Ink ink = ink_of(image);
  ASSERT_TRUE(ink.any());
  // DejaVu's A may reach one pixel left of the pen.
  EXPECT_TRUE(ink.left >= 99 && ink.right < 100 + advance && ink.top >= 100 && ink.bottom < 124)
      << "ink " << ink.left << ".." << ink.right << " x " << ink.top << ".." << ink.bottom
      << "; image: " << kept_image(image, "fallback_font.bmp");
  EXPECT_EQ(SELECT_FONT(surface, "t'No Such Face'h24"), -1);
  EXPECT_EQ(surface.current->font, font);
}

TEST(FontFallback, WithoutLiberationTheClosestSerifFontDraws) {
  const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
  EMAP_REQUIRE_OR_SKIP(std::filesystem::exists(dejavu / "DejaVuSerif.ttf"),
                       "needs the DejaVu fonts (fonts-dejavu-core)");
  const emap::test::ScratchFolder scratch;
  const std::filesystem::path conf =
      scratch.write("fonts.conf",
                    "<?xml version=\"1.0\"?>\n"
                    "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                    "<fontconfig>\n"
                    "  <dir>" +
                        dejavu.string() +
                        "</dir>\n"
                        "  <cachedir>" +
                        (scratch.path() / "cache").string() +
                        "</cachedir>\n"
                        "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                        "</fontconfig>\n");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const emap::test::RunResult child = emap::test::run_program(
      {self, "--gtest_filter=FontFallbackChild.DISABLED_*", "--gtest_also_run_disabled_tests"}, "",
      {"FONTCONFIG_FILE=" + conf.string()});
  EXPECT_EQ(child.status, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out << child.err;
}

}  // namespace
}  // namespace emap::platform
