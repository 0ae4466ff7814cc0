// Contour cell tracing: the pieces of one contour line that run through one cell of the map grid.
//
// SMAP: the contour segments of one grid cell at one level, drawn on the current page window
// SP1: whether one cell edge is crossed by the level, and where
// INTPL: the crossing on an edge, by linear interpolation between its two grid values
// trace_cell: SMAP's three passes, handing the moves and draws to any pen
//
// Notation. grid(i, j): column i (angle), row j (ring). Node (i, j) lies at the map coordinates
// x = 100(i - 1) (thousandths of a turn), y = 100(j - 1); column 11 is the closing copy of
// column 1, so the cells i = 10 close the ring. Cell (i, j), i = 1..10, j = 1..5, has the
// corners
//
//        c = grid(i, j+1) --- edge 3 (+1) --- d = grid(i+1, j+1)
//              |                                     |
//          edge 4 (-1)                           edge 2 (-1)
//              |                                     |
//        a = grid(i, j)   --- edge 1 (+1) --- b = grid(i+1, j)
//
// Each edge runs from a first node to a second: edge 1 a -> b, edge 2 b -> d, edge 3 c -> d,
// edge 4 a -> c. Direction +1 marks an edge between two columns (an arc of constant radius),
// -1 an edge between two rows (a radial edge); a crossing is t hundredths of the edge from its
// first node, truncated toward zero to a whole map unit.
#pragma once

#include <cassert>
#include <cstdint>

#include "emapsub2/map_grid.hpp"
#include "platform/surface.hpp"

namespace emap::emapsub2 {

// Edge directions.
inline constexpr std::int32_t along_row = 1;      // between two columns
inline constexpr std::int32_t along_column = -1;  // between two rows
inline constexpr std::int32_t no_crossing = 0;

// Sets x and y to the crossing of the level on the edge from node (i1, j1) to node (i2, j2).
// An edge whose values are equal, or the direction 0, puts the crossing on the first node.
void INTPL(const MapGrid& grid, std::int32_t i1, std::int32_t j1, std::int32_t i2, std::int32_t j2,
           std::int32_t& x, std::int32_t& y, std::int32_t& direction, float level);

// Tests the edge for a crossing: with one, INTPL sets x and y and direction is left as it came
// in; without one, direction becomes 0 and x and y are left as they were. An edge whose two ends
// both lie exactly on the level is not crossed.
void SP1(const MapGrid& grid, std::int32_t i1, std::int32_t j1, std::int32_t i2, std::int32_t j2,
         std::int32_t& x, std::int32_t& y, std::int32_t& direction, float level);

// Hands the segments of cell (i, j) at `level` to `pen` as pen.move(x, y) and pen.draw(x, y) in
// map coordinates, in three passes that always run in this order (each test of an edge is a
// fresh SP1):
//   1. from the crossing of edge 1 to the first crossing of edges 2, 3, 4;
//   2. from the crossing of edge 2 to the first crossing of edges 3, 4;
//   3. from the crossing of edge 3 to the crossing of edge 4, unless a lies on the level:
//      then both crossings of edges 1 and 4 are the node (i, j) itself, and pass 1 has drawn
//      to it already.
// Two crossings give one segment; four give a zig-zag of three.
template <class Pen>
void trace_cell(const MapGrid& grid, float level, std::int32_t i, std::int32_t j, Pen& pen) {
  assert(i >= 1 && i <= grid_columns - 1 && j >= 1 && j <= grid_rows - 1);
  // A level below all four corners or above all four crosses no edge (every edge's two ends lie
  // on one side of it): most cells at most levels.
  const float a = grid(i, j), b = grid(i + 1, j), c = grid(i, j + 1), d = grid(i + 1, j + 1);
  if ((level < a && level < b && level < c && level < d) ||
      (level > a && level > b && level > c && level > d)) {
    return;
  }
  struct Edge {
    std::int32_t i1, j1, i2, j2, direction;
  };
  const Edge edges[5] = {
      {},
      {i, j, i + 1, j, along_row},             // edge 1: a -> b
      {i + 1, j, i + 1, j + 1, along_column},  // edge 2: b -> d
      {i, j + 1, i + 1, j + 1, along_row},     // edge 3: c -> d
      {i, j, i, j + 1, along_column},          // edge 4: a -> c
  };
  std::int32_t x = 0, y = 0;
  // A fresh SP1 of edge e: true when it is crossed, with the crossing in x, y.
  auto crossed = [&](int e) {
    std::int32_t direction = edges[e].direction;
    SP1(grid, edges[e].i1, edges[e].j1, edges[e].i2, edges[e].j2, x, y, direction, level);
    return direction != no_crossing;
  };
  for (int first = 1; first <= 3; ++first) {
    if (!crossed(first)) continue;
    pen.move(x, y);
    if (first == 3) {
      if (crossed(4) && static_cast<float>(grid(i, j)) != level) pen.draw(x, y);
      continue;
    }
    for (int next = first + 1; next <= 4; ++next) {
      if (crossed(next)) {
        pen.draw(x, y);
        break;
      }
    }
  }
}

void SMAP(platform::Surface& surface, const MapGrid& grid, float level, std::int32_t i,
          std::int32_t j);

}  // namespace emap::emapsub2
