// GlyphCache: ASCII glyphs in a table, the others in a map
#include "platform/glyph_cache.hpp"

namespace emap::platform {

const Glyph& GlyphCache::glyph(const FontFace& face, char32_t character) {
  Glyph& glyph = character < ascii_.size() ? ascii_[character] : others_[character];
  if (!glyph.ready) {
    glyph.ready = true;
    face.rasterise(character, glyph, store_);
    ++rasterised_;
  }
  return glyph;
}

}  // namespace emap::platform
