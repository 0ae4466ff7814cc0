// FontFace: the cell and average-width scales of a face, and its glyphs' coverage
#include "platform/font_face.hpp"

#include FT_ADVANCES_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <array>
#include <cmath>
#include <utility>

namespace emap::platform {

namespace {

// The weights, per thousand characters of text, of the letters a to z and of the blank in the
// average character width.
constexpr std::array<int, 26> letter_weights = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3,  6, 35, 20,
                                                56, 56, 17, 4,  49,  56, 71, 31, 10, 18, 3, 18, 2};
constexpr int blank_weight = 166;

// The font's own hinting keeps small text crisp: stems and the baseline on whole pixels. It
// scales the outlines at the nearest whole pixels-per-em, as TrueType fonts ask; the advances
// stay exact. Embedded bitmaps are never used: they would ignore the horizontal scaling.
constexpr FT_Int32 load_flags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP;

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

}  // namespace

void FreeTypeLibrary::start() {
  if (library_ == nullptr && FT_Init_FreeType(&library_) != 0) library_ = nullptr;
}

FreeTypeLibrary::~FreeTypeLibrary() {
  // The faces and their sizes go with the library.
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

FT_Face FreeTypeLibrary::face(const std::string& path, int index) {
  if (library_ == nullptr) return nullptr;
  const auto key = std::make_pair(path, index);
  if (const auto known = faces_.find(key); known != faces_.end()) return known->second;
  FT_Face face = nullptr;
  if (FT_New_Face(library_, path.c_str(), index, &face) != 0) face = nullptr;
  faces_.emplace(key, face);
  return face;
}

FontFace::~FontFace() {
  if (size_ != nullptr) FT_Done_Size(size_);
}

bool FontFace::load(FreeTypeLibrary& library, const FontFile& file) {
  face_ = library.face(file.path, file.index);
  if (face_ == nullptr) return false;
  if (FT_New_Size(face_, &size_) != 0) {
    size_ = nullptr;
    face_ = nullptr;
    return false;
  }
  return FT_IS_SCALABLE(face_) && face_->units_per_EM != 0;
}

bool FontFace::set_scales(const FontFile& file, double x_scale, double y_scale, double ascender) {
  // The scales as FreeType takes them: 16.16 factors from font units to 26.6 pixels.
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_SCALES;
  request.width = static_cast<FT_Long>(std::llround(x_scale * 64.0 * 65536.0));
  request.height = static_cast<FT_Long>(std::llround(y_scale * 64.0 * 65536.0));
  if (request.width <= 0 || request.height <= 0 || FT_Activate_Size(size_) != 0 ||
      FT_Request_Size(face_, &request) != 0) {
    return false;
  }
  file_ = file;
  x_scale_ = x_scale;
  y_scale_ = y_scale;
  ascent_ = static_cast<int>(std::lround(ascender * y_scale));
  return true;
}

bool FontFace::open(FreeTypeLibrary& library, const FontFile& file, int height, int width) {
  if (!load(library, file)) return false;
  const auto [ascender, descender] = cell_units(face_);
  if (ascender + descender <= 0.0) return false;
  const double y_scale = height / (ascender + descender);
  double x_scale = y_scale;
  if (width > 0) {
    const double average = average_width_units(face_);
    if (average <= 0.0) return false;
    x_scale = width / average;
  }
  return set_scales(file, x_scale, y_scale, ascender);
}

bool FontFace::open_at_em(FreeTypeLibrary& library, const FontFile& file, double em_width,
                          double em_height) {
  if (!load(library, file)) return false;
  const double units = face_->units_per_EM;
  return set_scales(file, em_width / units, em_height / units, cell_units(face_).first);
}

double FontFace::em_width() const {
  return face_ != nullptr ? x_scale_ * face_->units_per_EM : 0.0;
}

double FontFace::em_height() const {
  return face_ != nullptr ? y_scale_ * face_->units_per_EM : 0.0;
}

unsigned FontFace::glyph_index(char32_t character) const {
  return face_ != nullptr ? FT_Get_Char_Index(face_, character) : 0;
}

void FontFace::rasterise(char32_t character, Glyph& glyph,
                         std::vector<std::uint8_t>& coverage) const {
  if (face_ == nullptr) return;
  const FT_UInt index = FT_Get_Char_Index(face_, character);
  glyph.index = index;
  FT_Fixed units = 0;
  if (FT_Get_Advance(face_, index, FT_LOAD_NO_SCALE, &units) == 0) {
    glyph.advance =
        std::llround(static_cast<double>(units) * x_scale_ * static_cast<double>(one_pixel));
  }
  if (FT_Activate_Size(size_) != 0 || FT_Load_Glyph(face_, index, load_flags) != 0 ||
      FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    return;
  }
  const FT_Bitmap& bitmap = face_->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) return;
  glyph.left = face_->glyph->bitmap_left;
  glyph.top = face_->glyph->bitmap_top;
  glyph.width = static_cast<std::int32_t>(bitmap.width);
  glyph.rows = static_cast<std::int32_t>(bitmap.rows);
  glyph.offset = coverage.size();
  // A negative pitch means the rows are stored from the bottom up.
  const std::ptrdiff_t pitch = bitmap.pitch;
  const unsigned char* top_row =
      pitch >= 0 ? bitmap.buffer
                 : bitmap.buffer - (static_cast<std::ptrdiff_t>(bitmap.rows) - 1) * pitch;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* from = top_row + static_cast<std::ptrdiff_t>(row) * pitch;
    coverage.insert(coverage.end(), from, from + bitmap.width);
  }
}

}  // namespace emap::platform
