// The map grid: one measurement map laid out for drawing, the one element type and layout that
// the pages step fills and the map routines read.
//
// MapGrid: grid(i, j), column i = 1..11 (angular position, column 11 the closing copy of
//          column 1), row j = 1..6 (ring, innermost first), signed 16-bit values in 1/10000 of
//          an area (microvolt-ms) or in 0.1 mV (potentials and R)
#pragma once

#include <array>
#include <cstdint>

namespace emap::emapsub2 {

inline constexpr int grid_columns = 11;
inline constexpr int grid_rows = 6;

struct MapGrid {
  std::array<std::int16_t, grid_columns * grid_rows> cells{};  // column by column

  std::int16_t& operator()(int i, int j) { return cells[(i - 1) * grid_rows + (j - 1)]; }
  std::int16_t operator()(int i, int j) const { return cells[(i - 1) * grid_rows + (j - 1)]; }
};

}  // namespace emap::emapsub2
