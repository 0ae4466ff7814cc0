// Font files opened, sized and rasterised with FreeType.
//
// FreeTypeLibrary: the FreeType instance that every face of a Fonts belongs to, and the font
//   files it has opened: each face of a file is opened once, and every FontFace made from it
//   has a size of its own
// FontFace::open: a font file sized to a cell height and an average width
// FontFace::open_at_em: a font file sized to the em of another face, for the characters that
//   face lacks
// FontFace::rasterise: one glyph's coverage, placement and advance
//
// The cell's ascender and descender are the font's Windows metrics (OS/2 usWinAscent and
// usWinDescent), else its horizontal header's. The average width is the weighted one of the
// lower-case letters and the blank, measured from the font's own advances.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/font_match.hpp"

namespace emap::platform {

inline constexpr std::int64_t one_pixel = 65536;  // 16.16 fixed point

struct Glyph {
  bool ready = false;           // rasterised
  std::int32_t left = 0;        // columns from the pen to the first column of coverage
  std::int32_t top = 0;         // rows from the baseline up to the first row of coverage
  std::int32_t width = 0;       // columns of coverage
  std::int32_t rows = 0;        // rows of coverage
  std::int64_t advance = 0;     // 16.16 pixels
  std::size_t offset = 0;       // of its first coverage byte in its font's store
  std::size_t byte_offset = 0;  // of its coverage for each pixel byte (GlyphCache::byte_coverage)
  std::uint32_t index = 0;      // of the glyph in the file of the face it came from
  std::int32_t face = 0;        // that face: 0 the font's own, k its k-th fallback face
};

class FreeTypeLibrary {
 public:
  FreeTypeLibrary() = default;
  ~FreeTypeLibrary();
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
  // Starts FreeType, once the font libraries are loaded (platform/font_libraries.hpp).
  void start();
  FT_Library get() const { return library_; }  // null until started, or when it cannot start
  // Face `index` of the font file `path`, opened on first use and kept as long as the library;
  // null when it cannot be opened.
  FT_Face face(const std::string& path, int index);

 private:
  FT_Library library_ = nullptr;
  std::map<std::pair<std::string, int>, FT_Face> faces_;  // freed with the library
};

class FontFace {
 public:
  FontFace() = default;
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // Opens `file` with a cell of `height` pixels and, when `width` is not 0, an average
  // character width of `width` pixels. False when the file is not a usable scalable font.
  bool open(FreeTypeLibrary& library, const FontFile& file, int height, int width);

  // Opens `file` with an em of `em_width` by `em_height` pixels, the em of the face whose
  // missing characters it draws, so that both stand at one size on one baseline.
  bool open_at_em(FreeTypeLibrary& library, const FontFile& file, double em_width,
                  double em_height);

  bool is_open() const { return face_ != nullptr; }
  const FontFile& file() const { return file_; }
  int ascent() const { return ascent_; }  // pixels from the cell's top to the baseline
  // The em in pixels across and down (they differ when the font is scaled horizontally).
  double em_width() const;
  double em_height() const;
  // The index in the font file of the glyph that stands for `character` (0: none).
  unsigned glyph_index(char32_t character) const;

  // Sets `glyph`'s placement, advance and index and appends its coverage to `coverage` row by row,
  // 0 to 255 a pixel. A glyph that does not render keeps no coverage; one without a readable
  // advance advances by 0.
  void rasterise(char32_t character, Glyph& glyph, std::vector<std::uint8_t>& coverage) const;

 private:
  bool load(FreeTypeLibrary& library, const FontFile& file);
  bool set_scales(const FontFile& file, double x_scale, double y_scale, double ascender);

  FT_Face face_ = nullptr;  // the library's, shared with the other faces of its file
  FT_Size size_ = nullptr;  // this face's own, made active before each use
  FontFile file_;
  double x_scale_ = 0.0;  // pixels per font unit, horizontally
  double y_scale_ = 0.0;  // and vertically
  int ascent_ = 0;
};

}  // namespace emap::platform
