// INTPL: the crossing point on an edge
// SP1: the crossing test of an edge
// SMAP: one cell's segments, drawn through the polar plot primitives
#include "emapsub2/contour.hpp"

#include <cmath>

#include "emapsub2/plot.hpp"

namespace emap::emapsub2 {

namespace {

// Draws the traced segments as chords in pixel space: PKABSD converts only the end point.
struct PlotterPen {
  platform::Surface& surface;
  void move(std::int32_t x, std::int32_t y) {
    PUP();
    PKABS(surface, x, y);
  }
  void draw(std::int32_t x, std::int32_t y) {
    PDOWN();
    PKABSD(surface, x, y);
  }
};

}  // namespace

void INTPL(const MapGrid& grid, std::int32_t i1, std::int32_t j1, std::int32_t i2, std::int32_t j2,
           std::int32_t& x, std::int32_t& y, std::int32_t& direction, float level) {
  const std::int32_t p = grid(i1, j1);
  const std::int32_t q = grid(i2, j2);
  const std::int32_t dv = p - q;
  x = 100 * (i1 - 1);
  y = 100 * (j1 - 1);
  if (dv == 0 || direction == no_crossing) return;
  // Hundredths of the edge from its first node, in 32-bit reals.
  const float t = (static_cast<float>(p) - level) * 100.0f / static_cast<float>(dv);
  assert(t >= 0.0f && t <= 100.0f);
  // Truncation toward zero puts the crossing on the whole map unit at or below the exact point.
  if (direction == along_row) {
    x = static_cast<std::int32_t>(std::trunc(static_cast<float>(100 * (i1 - 1)) + t));
  } else {
    y = static_cast<std::int32_t>(std::trunc(static_cast<float>(100 * (j1 - 1)) + t));
  }
}

void SP1(const MapGrid& grid, std::int32_t i1, std::int32_t j1, std::int32_t i2, std::int32_t j2,
         std::int32_t& x, std::int32_t& y, std::int32_t& direction, float level) {
  const float dp = static_cast<float>(grid(i1, j1)) - level;
  const float dq = static_cast<float>(grid(i2, j2)) - level;
  const bool crossed =
      (dp < 0.0f && dq >= 0.0f) || (dp > 0.0f && dq <= 0.0f) || (dp == 0.0f && dq != 0.0f);
  if (crossed) {
    INTPL(grid, i1, j1, i2, j2, x, y, direction, level);
  } else {
    direction = no_crossing;
  }
}

void SMAP(platform::Surface& surface, const MapGrid& grid, float level, std::int32_t i,
          std::int32_t j) {
  PlotterPen pen{surface};
  trace_cell(grid, level, i, j, pen);
}

}  // namespace emap::emapsub2
