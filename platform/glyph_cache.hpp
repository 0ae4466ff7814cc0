// The glyphs of one font, rasterised once each and kept, so that the labels of every map after
// the first cost no new rasterising.
//
// GlyphCache::slot: a character's glyph, ready once it has been rasterised
// GlyphCache::rasterise: a character's glyph rasterised into its slot from the face that draws it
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
  // The glyph of `character`: not ready until `rasterise` has filled it.
  Glyph& slot(char32_t character) {
    return character < ascii_.size() ? ascii_[character] : others_[character];
  }

  // Fills `glyph`, the slot of `character`, from `face`, the font's face number `face_number`.
  void rasterise(Glyph& glyph, const FontFace& face, int face_number, char32_t character);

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
