// The glyphs of one font, rasterised once each and kept, so that the labels of every map after
// the first cost no new rasterising.
//
// GlyphCache::glyph: a character's glyph, rasterised on first use
// GlyphCache::coverage: the first coverage byte of a glyph, its rows one after another
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/font_face.hpp"

namespace emap::platform {

class GlyphCache {
 public:
  // The glyph of `character` in `face`, which must be the face every earlier call named.
  const Glyph& glyph(const FontFace& face, char32_t character);

  const std::uint8_t* coverage(const Glyph& glyph) const { return store_.data() + glyph.offset; }

  // Glyphs rasterised so far.
  std::size_t rasterised() const { return rasterised_; }

 private:
  std::array<Glyph, 128> ascii_{};
  std::unordered_map<char32_t, Glyph> others_;
  std::vector<std::uint8_t> store_;  // the coverage of every glyph rasterised
  std::size_t rasterised_ = 0;
};

}  // namespace emap::platform
