// Colour bands: the regions of a map between two neighbouring contour levels, filled cell by
// cell from the same crossings as the contour tracer draws its lines through.
//
// BAND: the polygons of one grid cell where low <= value < high
// fill_map_bands: every cell's bands on the current page window, each in its band's colour
//
// Notation as in contour.hpp: cell (i, j) has the corners a = grid(i, j), b = grid(i + 1, j),
// c = grid(i, j + 1), d = grid(i + 1, j + 1). BAND walks the cell's boundary a -> b -> d -> c -> a
// (edge 1, edge 2, edge 3 backwards, edge 4 backwards); a level crosses an edge when exactly one
// of its ends is >= the level, at the point INTPL gives for the tracer's own edge direction, so a
// band's edge across the cell is the very segment the tracer draws there. The walk's stretches
// inside the band are joined crossing to crossing: with two crossings of a level in the cell, the
// one to the other; with four (a saddle), edge 1's to edge 2's and edge 3's to edge 4's, the pairs
// the tracer's first and third passes join. The inner and outer rings are followed in steps of
// 10 map units, as the frame draws the outer ring; the edges between two rows inside the map and
// the joins are straight on the page, as the tracer draws its segments.
//
// On the page a cell's edges between two columns are arcs and its segments chords, so a long
// segment that starts close along an arc can run a few pixels outside its cell; there the two
// cells' fills part along the arc, not along the line (a sliver of a few pixels). Elsewhere a
// band's colour changes only at a contour line.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "emapsub2/map_grid.hpp"
#include "platform/surface.hpp"

namespace emap::emapsub2 {

struct MapXY {
  std::int32_t x = 0;  // map coordinates: thousandths of a turn, and 100 to a ring
  std::int32_t y = 0;
  bool operator==(const MapXY&) const = default;
};

// The polygons, in map coordinates, of cell (i, j) (i = 1..10, j = 1..5) where
// low <= value < high, linear along each edge; low may be -infinity and high +infinity.
// Replaces `polygons`.
void BAND(const MapGrid& grid, float low, float high, std::int32_t i, std::int32_t j,
          std::vector<std::vector<MapXY>>& polygons);

// Fills the map's bands on the current page window around its view origin: band k (0..n) lies
// between levels[k - 1] and levels[k] (ascending; below the first, above the last at the ends)
// and takes colours[k] (n + 1 colours), band by band; a white band is left as the page's white
// background. Leaves the draw colour at the last filled band's.
void fill_map_bands(platform::Surface& surface, const MapGrid& grid, std::span<const float> levels,
                    std::span<const platform::Rgb> colours);

}  // namespace emap::emapsub2
