// GlyphCache: ASCII glyphs in a table, the others in a map, all coverage in one store and again
// for each pixel byte in another
#include "platform/glyph_cache.hpp"

namespace emap::platform {

void GlyphCache::rasterise(Glyph& glyph, const FontFace& face, int face_number,
                           char32_t character) {
  glyph.ready = true;
  glyph.face = face_number;
  face.rasterise(character, glyph, store_);
  glyph.byte_offset = byte_store_.size();
  const std::size_t length = byte_row_length(glyph.width);
  byte_store_.resize(byte_store_.size() + length * static_cast<std::size_t>(glyph.rows), 0);
  for (std::int32_t row = 0; row < glyph.rows; ++row) {
    const std::uint8_t* from = coverage(glyph) + static_cast<std::size_t>(row) * glyph.width;
    std::uint8_t* to = byte_store_.data() + glyph.byte_offset + row * length;
    for (std::int32_t k = 0; k < glyph.width; ++k)
      to[3 * k] = to[3 * k + 1] = to[3 * k + 2] = from[k];
  }
  ++rasterised_;
}

}  // namespace emap::platform
