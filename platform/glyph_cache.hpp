// The glyphs of one font, rasterised once each and kept, so that the labels of every map after
// the first cost no new rasterising.
//
// GlyphCache::slot: a character's glyph, ready once it has been rasterised
// GlyphCache::rasterise: a character's glyph rasterised into its slot from the face that draws it
// GlyphCache::coverage: the first coverage byte of a glyph, its rows one after another
// GlyphCache::byte_coverage: the same coverage for each byte B, G, R of the pixels, each row
//                            followed by zeros, as PageImage::blend_row takes it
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

  // Row `row` of the glyph's coverage three times over, a byte for each of B, G and R, and zeros
  // after it to the next row: at least 16 past its last pixel's bytes.
  const std::uint8_t* byte_coverage(const Glyph& glyph, std::int64_t row) const {
    return byte_store_.data() + glyph.byte_offset +
           static_cast<std::size_t>(row) * byte_row_length(glyph.width);
  }
  static std::size_t byte_row_length(std::int32_t width) {
    return (3 * static_cast<std::size_t>(width) + 15) / 16 * 16 + 16;
  }

  // Glyphs rasterised so far.
  std::size_t rasterised() const { return rasterised_; }

 private:
  std::array<Glyph, 128> ascii_{};
  std::unordered_map<char32_t, Glyph> others_;
  std::vector<std::uint8_t> store_;       // the coverage of every glyph rasterised
  std::vector<std::uint8_t> byte_store_;  // the same for each pixel byte, rows padded
  std::size_t rasterised_ = 0;
};

}  // namespace emap::platform
