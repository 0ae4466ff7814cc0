// The colours of a map's bands and the colour bar that explains them.
//
// diverging_colour: white at 0, blue towards -1, red towards +1, evenly spaced in OKLab
// band_colours: the colour of each band between a map's levels
// draw_colour_bar: a slim vertical bar of the bands, labelled with the levels and the unit
// level_text: a level as the bar labels it
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/surface.hpp"

namespace emap::emapsub2 {

// The colour at t in [-1, 1] (held there beyond): a diverging map interpolated in the OKLab
// space, so that equal steps of t are about equal steps of seen colour: white at 0, through light
// blue to a mid blue at -1 and through light red to a mid red at +1, light enough at the ends
// for black lines and labels.
platform::Rgb diverging_colour(double t);

// The colour of band k = 0..n between ascending levels[k - 1] and levels[k] (the end bands one
// interval beyond the first and last level): the diverging colour of the band's middle over
// `extent` (> 0, the largest magnitude of the scale). With `white_within` > 0, bands whose middle
// lies within +-white_within stay white.
std::vector<platform::Rgb> band_colours(std::span<const float> levels, float interval, float extent,
                                        float white_within = 0.0f);

// What the colour bar shows.
struct ColourBar {
  int x = 0, y = 0, width = 8, height = 180;  // the bar in physical pixels
  std::span<const float> levels;              // ascending
  std::span<const platform::Rgb> colours;     // band_colours of the levels
  float interval = 0.0f;
  float label_scale = 1.0f;  // a label is the level times this
  std::string_view unit;
};

// Draws the bar with its physical origin: the bands from the lowest at the bottom to the highest
// at the top in a black frame, a tick and a label at every level (every second, fifth, ... where
// they would crowd, always at 0), the unit above. Leaves the view origin at (0, 0).
void draw_colour_bar(platform::Surface& surface, const ColourBar& bar);

// "12", "-0.5", "0.25": whole numbers without a point, others with at most three decimals.
std::string level_text(double value);

}  // namespace emap::emapsub2
