// Fonts: typefaces matched through fontconfig, sized and rasterised with FreeType, and kept.
//
// parse_font_option: the typeface, cell height and average width of an option text
// decode_utf8: one character of a text: a valid UTF-8 sequence as such, any other byte as U+FFFD
// requested_pattern: a request for a family after fontconfig's rules have filled it in
// match_typeface: the installed scalable font that fontconfig matches to a typeface, if any
// open_font: a font file sized to a cell height and an average width
// rasterise: one glyph's coverage and advance, kept in its font
// blend_glyph: a glyph's coverage blended in the drawing colour over the page, clipped to it
//
// Pen positions and advances are 16.16 fixed-point pixels taken from the font's own advances,
// summed unrounded over a text and rounded once, so that a text's width does not drift with its
// length. Glyph images stand at the pen rounded to a whole pixel.
#include "platform/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace emap::platform {

namespace {

constexpr int default_cell_height = 16;  // pixels
constexpr int largest_size = 1000;       // pixels: a cell or width beyond the page is refused
constexpr std::size_t longest_typeface = 31;
constexpr const char* default_typeface = "Times New Roman";
constexpr const char* fallback_typeface = "serif";
// A family no font or rule knows: what fontconfig gives it is what it gives any unknown name.
constexpr const char* unknown_family = "emap probe: no such family";
constexpr char32_t replacement_character = 0xfffd;
constexpr std::int64_t one_pixel = 65536;  // 16.16 fixed point

// The weights, per thousand characters of text, of the letters a to z and of the blank in the
// average character width.
constexpr std::array<int, 26> letter_weights = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3,  6, 35, 20,
                                                56, 56, 17, 4,  49,  56, 71, 31, 10, 18, 3, 18, 2};
constexpr int blank_weight = 166;

// The font's own hinting keeps small text crisp: stems and the baseline on whole pixels. It
// scales the outlines at the nearest whole pixels-per-em, as TrueType fonts ask; the advances
// stay exact. Embedded bitmaps are never used: they would ignore the horizontal scaling.
constexpr FT_Int32 load_flags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP;

struct FontOption {
  std::string typeface;  // empty: the default font's
  int height = 0;        // cell height in pixels; 0: the default
  int width = 0;         // average width in pixels; 0: the typeface's own proportions
};

struct Decoded {
  char32_t character = 0;
  std::size_t length = 1;
  bool valid = true;
};

Decoded decode_utf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  const Decoded invalid{replacement_character, 1, false};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;  // smaller values would be overlong forms
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, value = lead & 0x1f, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, value = lead & 0x0f, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return invalid;
  }
  if (text.size() - at < length) return invalid;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned next = byte(at + k);
    if ((next & 0xc0) != 0x80) return invalid;
    value = (value << 6) | (next & 0x3f);
  }
  if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return invalid;
  return {value, length, true};
}

bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_utf8(text, at);
    if (!d.valid) return false;
    at += d.length;
  }
  return true;
}

// A size item's digits from `at`, which moves past them: 0 to largest_size, or nothing.
std::optional<int> parse_size(std::string_view text, std::size_t& at) {
  const char* begin = text.data() + at;
  const char* end = text.data() + text.size();
  if (begin == end || *begin < '0' || *begin > '9') return std::nullopt;
  int value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || value > largest_size) return std::nullopt;
  at += static_cast<std::size_t>(stop - begin);
  return value;
}

// The items of an option text (trailing blanks already dropped), or nothing when it is
// malformed: no item, an unknown item, a typeface not closed, empty, longer than 31 bytes or
// not UTF-8, or a size that is not a number from 0 to 1000.
std::optional<FontOption> parse_font_option(std::string_view text) {
  FontOption option;
  bool any = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const char item = text[at++];
    if (item == ' ') continue;
    any = true;
    if (item == 't' || item == 'T') {
      if (at >= text.size() || text[at] != '\'') return std::nullopt;
      const std::size_t close = text.find('\'', at + 1);
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view name = text.substr(at + 1, close - at - 1);
      if (name.empty() || name.size() > longest_typeface || !valid_utf8(name)) {
        return std::nullopt;
      }
      option.typeface = std::string(name);
      at = close + 1;
    } else if (item == 'h' || item == 'H' || item == 'w' || item == 'W') {
      const std::optional<int> size = parse_size(text, at);
      if (!size) return std::nullopt;
      (item == 'h' || item == 'H' ? option.height : option.width) = *size;
    } else {
      return std::nullopt;
    }
  }
  if (!any) return std::nullopt;
  return option;
}

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

const FcChar8* fc_text(const std::string& text) {
  return reinterpret_cast<const FcChar8*>(text.c_str());
}

// Family names compare as fontconfig compares them: blanks and the case of letters ignored.
bool same_family(std::string_view a, std::string_view b) {
  const auto folded = [](std::string_view name) {
    std::string text;
    for (const char c : name) {
      if (c != ' ') text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
  };
  return folded(a) == folded(b);
}

std::string_view text_of(const FcChar8* text) {
  return reinterpret_cast<const char*>(text);
}

Pattern requested_pattern(const std::string& family) {
  Pattern pattern(FcPatternCreate());
  if (!pattern) return pattern;
  FcPatternAddString(pattern.get(), FC_FAMILY, fc_text(family));
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

std::vector<std::string> families_of(const FcPattern* pattern) {
  std::vector<std::string> families;
  FcChar8* family = nullptr;
  for (int k = 0; FcPatternGetString(pattern, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
    families.emplace_back(reinterpret_cast<const char*>(family));
  }
  return families;
}

struct FontFile {
  std::string path;
  int index = 0;
  std::string family;
};

// The installed scalable font that fontconfig matches to `typeface`, when it is a match:
// fontconfig always offers some font, so the offer counts only when its family is the typeface
// itself or one of the families that the configuration's rules put in front of the typeface's
// request (aliases and metric-compatible faces such as Liberation Serif for Times New Roman,
// the generic class the typeface belongs to), not one of those that close the request of any
// unknown name (`unknown_families`). A typeface that is itself one of those (sans-serif, or a
// face the sans-serif class lists) takes what they offer. With `unknown_families` null any
// scalable offer counts.
std::optional<FontFile> match_typeface(const std::string& typeface,
                                       const std::vector<std::string>* unknown_families) {
  const Pattern request = requested_pattern(typeface);
  if (!request) return std::nullopt;
  const std::vector<std::string> families = families_of(request.get());
  std::size_t specific = families.size();
  if (unknown_families != nullptr) {
    const auto named = [&](const std::string& family) { return same_family(family, typeface); };
    const bool known_to_all =
        unknown_families->size() > 1 &&
        std::any_of(unknown_families->begin() + 1, unknown_families->end(), named);
    std::size_t common = unknown_families->size();
    while (!known_to_all && specific > 0 && common > 0 &&
           same_family(families[specific - 1], (*unknown_families)[common - 1])) {
      --specific;
      --common;
    }
  }
  FcResult result = FcResultNoMatch;
  const Pattern offer(FcFontMatch(nullptr, request.get(), &result));
  if (!offer) return std::nullopt;
  FcBool scalable = FcFalse;
  FcChar8* path = nullptr;
  if (FcPatternGetBool(offer.get(), FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable ||
      FcPatternGetString(offer.get(), FC_FILE, 0, &path) != FcResultMatch) {
    return std::nullopt;
  }
  FontFile file;
  file.path = reinterpret_cast<const char*>(path);
  if (FcPatternGetInteger(offer.get(), FC_INDEX, 0, &file.index) != FcResultMatch) file.index = 0;
  FcChar8* family = nullptr;
  for (int k = 0; FcPatternGetString(offer.get(), FC_FAMILY, k, &family) == FcResultMatch; ++k) {
    if (k == 0) file.family = reinterpret_cast<const char*>(family);
    if (unknown_families == nullptr || same_family(text_of(family), typeface)) return file;
    for (std::size_t f = 0; f < specific; ++f) {
      if (same_family(text_of(family), families[f])) return file;
    }
  }
  return std::nullopt;
}

int count_scalable_fonts() {
  const FcFontSet* set = FcConfigGetFonts(nullptr, FcSetSystem);
  if (set == nullptr) return 0;
  int count = 0;
  for (int k = 0; k < set->nfont; ++k) {
    FcBool scalable = FcFalse;
    if (FcPatternGetBool(set->fonts[k], FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable) {
      ++count;
    }
  }
  return count;
}

struct Glyph {
  bool ready = false;
  std::int32_t left = 0;     // columns from the pen to the first column of coverage
  std::int32_t top = 0;      // rows from the baseline up to the first row of coverage
  std::int32_t width = 0;    // columns of coverage
  std::int32_t rows = 0;     // rows of coverage
  std::int64_t advance = 0;  // 16.16 pixels
  std::size_t offset = 0;    // of its first coverage byte in the font's store
};

struct Font {
  FT_Face face = nullptr;
  FontFile file;
  double x_scale = 0.0;  // pixels per font unit, horizontally
  double y_scale = 0.0;  // and vertically
  int ascent = 0;        // pixels from the cell's top to the baseline
  std::array<Glyph, 128> ascii{};
  std::unordered_map<char32_t, Glyph> others;
  std::vector<std::uint8_t> coverage;  // of every glyph rasterised, row by row, 0 to 255

  Font() = default;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

// The cell's ascender and descender in font units: the Windows metrics where the font has
// them, else the horizontal header's (or what FreeType derives for fonts without one).
std::pair<double, double> cell_units(FT_Face face) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->version != 0xffff && os2->usWinAscent + os2->usWinDescent > 0) {
    return {os2->usWinAscent, os2->usWinDescent};
  }
  return {face->ascender, -face->descender};
}

// The weighted average width of the letters and the blank, in font units; 0 when a glyph's
// advance cannot be read.
double average_width_units(FT_Face face) {
  double sum = 0.0;
  const auto add = [&](FT_ULong character, int weight) {
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, FT_Get_Char_Index(face, character), FT_LOAD_NO_SCALE, &advance)) {
      return false;
    }
    sum += static_cast<double>(weight) * static_cast<double>(advance);
    return true;
  };
  for (std::size_t k = 0; k < letter_weights.size(); ++k) {
    if (!add('a' + k, letter_weights[k])) return 0.0;
  }
  if (!add(' ', blank_weight)) return 0.0;
  return sum / 1000.0;
}

// Opens `file` into `font` with a cell of `height` pixels and, when `width` is not 0, an
// average character width of `width` pixels.
bool open_font(FT_Library library, Font& font, const FontFile& file, int height, int width) {
  if (FT_New_Face(library, file.path.c_str(), file.index, &font.face) != 0) {
    font.face = nullptr;
    return false;
  }
  FT_Face face = font.face;
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;
  const auto [ascender, descender] = cell_units(face);
  if (ascender + descender <= 0.0) return false;
  const double y_scale = height / (ascender + descender);
  double x_scale = y_scale;
  if (width > 0) {
    const double average = average_width_units(face);
    if (average <= 0.0) return false;
    x_scale = width / average;
  }
  // The scales as FreeType takes them: 16.16 factors from font units to 26.6 pixels.
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_SCALES;
  request.width = static_cast<FT_Long>(std::llround(x_scale * 64.0 * 65536.0));
  request.height = static_cast<FT_Long>(std::llround(y_scale * 64.0 * 65536.0));
  if (request.width <= 0 || request.height <= 0 || FT_Request_Size(face, &request) != 0) {
    return false;
  }
  font.file = file;
  font.x_scale = x_scale;
  font.y_scale = y_scale;
  font.ascent = static_cast<int>(std::lround(ascender * y_scale));
  return true;
}

void rasterise(Font& font, char32_t character, Glyph& glyph) {
  glyph.ready = true;
  FT_Face face = font.face;
  if (face == nullptr) return;
  const FT_UInt index = FT_Get_Char_Index(face, character);
  FT_Fixed units = 0;
  if (FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &units) == 0) {
    glyph.advance =
        std::llround(static_cast<double>(units) * font.x_scale * static_cast<double>(one_pixel));
  }
  if (FT_Load_Glyph(face, index, load_flags) != 0 ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    return;
  }
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) return;
  glyph.left = face->glyph->bitmap_left;
  glyph.top = face->glyph->bitmap_top;
  glyph.width = static_cast<std::int32_t>(bitmap.width);
  glyph.rows = static_cast<std::int32_t>(bitmap.rows);
  glyph.offset = font.coverage.size();
  // A negative pitch means the rows are stored from the bottom up.
  const std::ptrdiff_t pitch = bitmap.pitch;
  const unsigned char* top_row =
      pitch >= 0 ? bitmap.buffer
                 : bitmap.buffer - (static_cast<std::ptrdiff_t>(bitmap.rows) - 1) * pitch;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* from = top_row + static_cast<std::ptrdiff_t>(row) * pitch;
    font.coverage.insert(font.coverage.end(), from, from + bitmap.width);
  }
}

// dst + (colour - dst) * coverage / 255, rounded: the same as (dst * (255 - coverage) + colour *
// coverage) / 255, which needs no sign.
std::uint8_t mix(unsigned dst, unsigned colour, unsigned coverage) {
  return static_cast<std::uint8_t>((dst * (255 - coverage) + colour * coverage + 127) / 255);
}

void blend_glyph(PageImage& image, const Glyph& glyph, const std::uint8_t* coverage,
                 std::int64_t left, std::int64_t top, Rgb color) {
  const std::int64_t x0 = std::max<std::int64_t>(left, 0);
  const std::int64_t x1 = std::min<std::int64_t>(left + glyph.width, page_width);
  const std::int64_t y0 = std::max<std::int64_t>(top, 0);
  const std::int64_t y1 = std::min<std::int64_t>(top + glyph.rows, page_height);
  if (x0 >= x1 || y0 >= y1) return;
  const std::uint8_t r = red_of(color), g = green_of(color), b = blue_of(color);
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::uint8_t* c = coverage + (y - top) * glyph.width + (x0 - left);
    std::uint8_t* p = image.pixel(static_cast<int>(x0), static_cast<int>(y));
    for (std::int64_t x = x0; x < x1; ++x, ++c, p += 3) {
      const unsigned a = *c;
      if (a == 0) continue;
      p[0] = mix(p[0], r, a), p[1] = mix(p[1], g, a), p[2] = mix(p[2], b, a);
    }
  }
}

std::int64_t whole_pixels(std::int64_t fixed) {
  return (fixed + one_pixel / 2) >> 16;
}

int clamp_to_int(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

}  // namespace

struct Fonts::State {
  bool started = false;
  FT_Library library = nullptr;
  int installed = 0;                          // scalable fonts fontconfig lists
  std::vector<std::string> unknown_families;  // what fontconfig's rules give an unknown name
  std::vector<std::unique_ptr<Font>> fonts;   // [0] the default font, then one per option
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> by_option;
  // The options of a page name one typeface in several sizes: it is matched once.
  std::unordered_map<std::string, std::optional<FontFile>> by_typeface;
  std::size_t rasterised = 0;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    fonts.clear();
    if (library != nullptr) FT_Done_FreeType(library);
  }

  void start() {
    started = true;
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
    if (FcInit()) {
      installed = count_scalable_fonts();
      if (const Pattern probe = requested_pattern(unknown_family)) {
        unknown_families = families_of(probe.get());
      }
    }
    auto font = std::make_unique<Font>();
    if (library != nullptr) {
      std::optional<FontFile> file = matched(default_typeface);
      if (!file || !open_font(library, *font, *file, default_cell_height, 0)) {
        font = std::make_unique<Font>();
        file = match_typeface(fallback_typeface, nullptr);
        if (!file || !open_font(library, *font, *file, default_cell_height, 0)) {
          font = std::make_unique<Font>();  // nothing installed: text draws nothing
        }
      }
    }
    fonts.push_back(std::move(font));
  }

  State& started_state() {
    if (!started) start();
    return *this;
  }

  const std::optional<FontFile>& matched(const std::string& typeface) {
    const auto known = by_typeface.find(typeface);
    if (known != by_typeface.end()) return known->second;
    return by_typeface.emplace(typeface, match_typeface(typeface, &unknown_families)).first->second;
  }

  int make(std::string_view text) {
    const std::optional<FontOption> option = parse_font_option(text);
    if (!option || library == nullptr) return -1;
    std::optional<FontFile> file;
    if (option->typeface.empty()) {
      if (fonts[0]->face != nullptr) file = fonts[0]->file;
    } else {
      file = matched(option->typeface);
    }
    if (!file) return -1;
    auto font = std::make_unique<Font>();
    const int height = option->height > 0 ? option->height : default_cell_height;
    if (!open_font(library, *font, *file, height, option->width)) return -1;
    fonts.push_back(std::move(font));
    return static_cast<int>(fonts.size()) - 1;
  }

  Font& font(int number) {
    if (number < 0 || static_cast<std::size_t>(number) >= fonts.size()) number = 0;
    return *fonts[static_cast<std::size_t>(number)];
  }

  const Glyph& glyph(Font& font, char32_t character) {
    Glyph& glyph = character < font.ascii.size() ? font.ascii[character] : font.others[character];
    if (!glyph.ready) {
      rasterise(font, character, glyph);
      ++rasterised;
    }
    return glyph;
  }

  // Draws `text` when `image` is not null; returns its advance in 16.16 pixels.
  std::int64_t run(int number, PageImage* image, int x, int y, Rgb color, std::string_view text) {
    Font& f = font(number);
    text = text.substr(0, text.find('\0'));
    const std::int64_t baseline = std::int64_t{y} + f.ascent;
    std::int64_t pen = 0;
    for (std::size_t at = 0; at < text.size();) {
      const Decoded d = decode_utf8(text, at);
      at += d.length;
      const Glyph& g = glyph(f, d.character);
      if (image != nullptr && g.width > 0) {
        blend_glyph(*image, g, f.coverage.data() + g.offset, x + whole_pixels(pen) + g.left,
                    baseline - g.top, color);
      }
      pen += g.advance;
    }
    return pen;
  }
};

Fonts::Fonts() : state_(std::make_unique<State>()) {}
Fonts::~Fonts() = default;

int Fonts::init() {
  return state_->started_state().installed;
}

int Fonts::select(std::string_view option) {
  State& s = state_->started_state();
  // Option texts lose their trailing blanks.
  while (!option.empty() && option.back() == ' ') option.remove_suffix(1);
  if (const auto known = s.by_option.find(option); known != s.by_option.end()) {
    return known->second;
  }
  const int number = s.make(option);
  s.by_option.emplace(std::string(option), number);
  return number;
}

int Fonts::draw(int font, PageImage& image, int x, int y, Rgb color, std::string_view text) {
  return clamp_to_int(whole_pixels(state_->started_state().run(font, &image, x, y, color, text)));
}

int Fonts::advance(int font, std::string_view text) {
  return clamp_to_int(whole_pixels(state_->started_state().run(font, nullptr, 0, 0, 0, text)));
}

std::string_view Fonts::family(int font) {
  return state_->started_state().font(font).file.family;
}

std::size_t Fonts::rasterised() const {
  return state_->rasterised;
}

std::u32string decode_text(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::u32string characters;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_utf8(text, at);
    at += d.length;
    characters += d.character;
  }
  return characters;
}

Fonts::Face Fonts::face(int font) {
  const Font& f = state_->started_state().font(font);
  if (f.face == nullptr) return {};
  const double em = f.face->units_per_EM;
  return {f.file.path, f.file.index, f.file.family, f.x_scale * em, f.y_scale * em, f.ascent};
}

void Fonts::layout(int font, std::string_view text, std::vector<PlacedGlyph>& glyphs) {
  State& s = state_->started_state();
  Font& f = s.font(font);
  glyphs.clear();
  text = text.substr(0, text.find('\0'));
  std::int64_t pen = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_utf8(text, at);
    at += d.length;
    const unsigned index = f.face != nullptr ? FT_Get_Char_Index(f.face, d.character) : 0;
    glyphs.push_back({index, d.character, pen});
    pen += s.glyph(f, d.character).advance;
  }
}

}  // namespace emap::platform
