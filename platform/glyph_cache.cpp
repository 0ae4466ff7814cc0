// GlyphCache: ASCII glyphs in a table, the others in a map, all coverage in one store
#include "platform/glyph_cache.hpp"

namespace emap::platform {

void GlyphCache::rasterise(Glyph& glyph, const FontFace& face, int face_number,
                           char32_t character) {
  glyph.ready = true;
  glyph.face = face_number;
  face.rasterise(character, glyph, store_);
  ++rasterised_;
}

}  // namespace emap::platform
