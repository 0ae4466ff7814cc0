// The plot primitives: a pen-plotter vocabulary through which the maps and pages place every line
// and text on the current page window.
//
// PLTXY: moves to grid node (ix, iy) of the map grid
// PKABS: moves to a point in polar map coordinates
// PKABSD: draws a line from the current position to a point in polar map coordinates
// PABS: moves to a point in viewport pixels
// LINE: draws a line between two points in viewport pixels
// INTEGER_NUMBER: writes a number as a three-character integer text
// CHART_FEED: opens the page window of a unit and makes it current
// CHA: writes the first n characters of a text
// PUP, PDOWN: pen up and pen down, which do nothing: moves never draw, draws always draw
// ORIGIN: sets the view origin in physical pixels
// map_point: the viewport pixel of a point in map coordinates
//
// Map coordinates: x is the angle, 1000 units to the full turn, x = 0 to the left of the view
// origin and growing counter-clockwise on the screen; y is the radius, -100 at the origin and
// 100 units to 25 pixels, so grid row j (y = 100(j - 1)) lies on the circle of radius 25j.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/surface.hpp"

namespace emap::emapsub2 {

using platform::Surface;

// Radius and angle are held as 32-bit floats; the degree sine and cosine are taken in double
// precision, exact at remainders of 0, 90, 180 and 270 degrees; each pixel coordinate is the
// product truncated toward zero (held at the 16-bit limits beyond them).
platform::Point map_point(std::int32_t x, std::int32_t y);
// The same point before truncation, in viewport pixels: where a vector page draws it.
platform::ExactPoint exact_map_point(std::int32_t x, std::int32_t y);

void PLTXY(Surface& surface, std::int32_t ix, std::int32_t iy);
void PKABS(Surface& surface, std::int32_t x, std::int32_t y);
void PKABSD(Surface& surface, std::int32_t x, std::int32_t y);
void PABS(Surface& surface, std::int16_t x, std::int16_t y);
void LINE(Surface& surface, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void INTEGER_NUMBER(Surface& surface, std::int16_t n);
void CHART_FEED(Surface& surface, std::int16_t unit);
// Draws the first n characters of `text`: none when n <= 0, the whole text when n is longer; of
// its first 22 bytes, the most the routine holds. A character is a UTF-8 sequence or any other
// byte, as DRAW_TEXT reads them, so a name typed in Japanese counts its characters, not bytes.
void CHA(Surface& surface, std::string_view text, std::int16_t n);
void PUP();
void PDOWN();
void ORIGIN(Surface& surface, std::int16_t x, std::int16_t y);

// The three-character text INTEGER_NUMBER draws: right-aligned, "***" below -99 or above 999.
using NumberText = std::array<char, 3>;
NumberText integer_number_text(std::int16_t n);

}  // namespace emap::emapsub2
