// BAND: one cell's band polygons from its boundary walk
// fill_map_bands: the bands of every cell, mapped through the polar point rule and filled
#include "emapsub2/bands.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>

#include "emapsub2/contour.hpp"
#include "emapsub2/plot.hpp"

namespace emap::emapsub2 {

namespace {

constexpr std::int32_t arc_step = 10;  // map units between the points that follow an arc

// A point of the boundary walk: a corner, or a crossing of level 0 (low) or 1 (high) on edge
// 1..4 that enters or leaves the band.
struct WalkPoint {
  MapXY at;
  bool crossing = false;
  int level = 0;
  int edge = 0;
  bool entry = false;
};

// An edge as the walk takes it and as the tracer orients it.
struct WalkEdge {
  std::int32_t i1, j1, i2, j2, direction;  // the tracer's edge, first node to second
  bool reversed;                           // the walk runs from the second node to the first
};

bool in_band(float v, float low, float high) {
  return v >= low && v < high;
}

// Appends `to` to the polygon, first the points every 10 map units of an arc between the last
// point and `to` when both lie on the inner or the outer ring, which the frame draws. Between two
// rows inside the map an edge is straight on the page between its corners and crossings: both
// cells that share it take it so, and a band covers both sides of it.
void append_along(std::vector<MapXY>& polygon, MapXY to) {
  if (!polygon.empty()) {
    const MapXY from = polygon.back();
    const bool framed = from.y == 0 || from.y == 100 * (grid_rows - 1);
    if (from.y == to.y && framed && from.x != to.x) {
      if (from.x < to.x) {
        for (std::int32_t x = (from.x / arc_step + 1) * arc_step; x < to.x; x += arc_step) {
          polygon.push_back({x, to.y});
        }
      } else {
        for (std::int32_t x = ((from.x + arc_step - 1) / arc_step - 1) * arc_step; x > to.x;
             x -= arc_step) {
          polygon.push_back({x, to.y});
        }
      }
    }
  }
  if (polygon.empty() || !(polygon.back() == to)) polygon.push_back(to);
}

}  // namespace

void BAND(const MapGrid& grid, float low, float high, std::int32_t i, std::int32_t j,
          std::vector<std::vector<MapXY>>& polygons) {
  assert(i >= 1 && i <= grid_columns - 1 && j >= 1 && j <= grid_rows - 1);
  polygons.clear();
  const WalkEdge edges[4] = {
      {i, j, i + 1, j, along_row, false},             // edge 1: a -> b
      {i + 1, j, i + 1, j + 1, along_column, false},  // edge 2: b -> d
      {i, j + 1, i + 1, j + 1, along_row, true},      // edge 3: d -> c
      {i, j, i, j + 1, along_column, true},           // edge 4: c -> a
  };
  const float levels[2] = {low, high};

  std::array<WalkPoint, 12> walk;  // 4 corners and at most 2 crossings an edge
  std::size_t count = 0;
  int crossings_of[2][5] = {};  // [level][edge]: 1 where the level crosses the edge
  for (int e = 0; e < 4; ++e) {
    const WalkEdge& edge = edges[e];
    const std::int32_t si = edge.reversed ? edge.i2 : edge.i1;
    const std::int32_t sj = edge.reversed ? edge.j2 : edge.j1;
    const float start = grid(si, sj);
    const float end = edge.reversed ? grid(edge.i1, edge.j1) : grid(edge.i2, edge.j2);
    walk[count++] = {{100 * (si - 1), 100 * (sj - 1)}};
    // In the order the value passes them on the walk: rising, low first.
    for (int k = 0; k < 2; ++k) {
      const int level = start <= end ? k : 1 - k;
      const float l = levels[level];
      if ((start >= l) == (end >= l)) continue;
      std::int32_t x = 0, y = 0, direction = edge.direction;
      INTPL(grid, edge.i1, edge.j1, edge.i2, edge.j2, x, y, direction, l);
      walk[count++] = {{x, y}, true, level, e + 1};
      crossings_of[level][e + 1] = 1;
    }
  }

  const bool a_inside = in_band(grid(i, j), low, high);
  bool inside = a_inside;
  bool any_crossing = false;
  for (std::size_t k = 0; k < count; ++k) {
    if (!walk[k].crossing) continue;
    any_crossing = true;
    inside = !inside;  // each crossing of low or high goes into or out of the band
    walk[k].entry = inside;
  }
  if (!any_crossing) {
    if (a_inside) {
      std::vector<MapXY>& polygon = polygons.emplace_back();
      for (std::size_t k = 0; k < count; ++k) append_along(polygon, walk[k].at);
    }
    return;
  }

  // The crossing an exit is joined to across the cell: the entry of the same level on the
  // partner edge.
  const auto partner = [&](std::size_t exit) -> std::size_t {
    const int level = walk[exit].level, edge = walk[exit].edge;
    int crossed = 0;
    for (int e = 1; e <= 4; ++e) crossed += crossings_of[level][e];
    int other = 0;
    if (crossed == 4) {
      other = edge == 1 ? 2 : edge == 2 ? 1 : edge == 3 ? 4 : 3;
    } else {
      for (int e = 1; e <= 4; ++e) {
        if (e != edge && crossings_of[level][e]) other = e;
      }
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (walk[k].crossing && walk[k].entry && walk[k].level == level && walk[k].edge == other) {
        return k;
      }
    }
    // Not reached for a consistent walk; the next entry keeps the polygon closed.
    for (std::size_t step = 1; step <= count; ++step) {
      const std::size_t k = (exit + step) % count;
      if (walk[k].crossing && walk[k].entry) return k;
    }
    return exit;
  };

  std::array<bool, 12> used{};
  for (std::size_t first = 0; first < count; ++first) {
    if (!walk[first].crossing || !walk[first].entry || used[first]) continue;
    std::vector<MapXY>& polygon = polygons.emplace_back();
    std::size_t entry = first;
    while (!used[entry]) {
      used[entry] = true;
      // The join from the last exit is the tracer's straight segment; then along the boundary
      // from the entry to the next crossing, the exit.
      std::size_t k = entry;
      if (polygon.empty() || !(polygon.back() == walk[k].at)) polygon.push_back(walk[k].at);
      do {
        k = (k + 1) % count;
        append_along(polygon, walk[k].at);
      } while (!walk[k].crossing);
      entry = partner(k);
    }
    if (polygon.size() > 1 && polygon.back() == polygon.front()) polygon.pop_back();
    if (polygon.size() < 3) polygons.pop_back();
  }
}

void fill_map_bands(platform::Surface& surface, const MapGrid& grid, std::span<const float> levels,
                    std::span<const platform::Rgb> colours) {
  assert(colours.size() == levels.size() + 1);
  constexpr float infinity = std::numeric_limits<float>::infinity();
  // The bands each cell's values reach: from the one holding its lowest corner to the one
  // holding its highest.
  struct Reach {
    std::size_t first, last;
  };
  std::array<Reach, (grid_columns - 1) * (grid_rows - 1)> reach{};
  for (std::int32_t i = 1; i <= grid_columns - 1; ++i) {
    for (std::int32_t j = 1; j <= grid_rows - 1; ++j) {
      const float corners[4] = {static_cast<float>(grid(i, j)), static_cast<float>(grid(i + 1, j)),
                                static_cast<float>(grid(i, j + 1)),
                                static_cast<float>(grid(i + 1, j + 1))};
      const float lo = *std::min_element(corners, corners + 4);
      const float hi = *std::max_element(corners, corners + 4);
      reach[static_cast<std::size_t>((i - 1) * (grid_rows - 1) + (j - 1))] = {
          static_cast<std::size_t>(std::upper_bound(levels.begin(), levels.end(), lo) -
                                   levels.begin()),
          static_cast<std::size_t>(std::upper_bound(levels.begin(), levels.end(), hi) -
                                   levels.begin())};
    }
  }
  // Band by band, so that a band's polygons follow each other and a vector page can fill them
  // as one shape.
  std::vector<std::vector<MapXY>> polygons;
  std::vector<platform::Point> pixels;
  std::vector<platform::ExactPoint> exact;
  for (std::size_t band = 0; band <= levels.size(); ++band) {
    // White bands (a departure map's within +-2 SD) are the page's own background: not filled.
    if (colours[band] == platform::white) continue;
    const float low = band == 0 ? -infinity : levels[band - 1];
    const float high = band < levels.size() ? levels[band] : infinity;
    bool coloured = false;
    for (std::int32_t i = 1; i <= grid_columns - 1; ++i) {
      for (std::int32_t j = 1; j <= grid_rows - 1; ++j) {
        const Reach& cell = reach[static_cast<std::size_t>((i - 1) * (grid_rows - 1) + (j - 1))];
        if (band < cell.first || band > cell.last) continue;
        BAND(grid, low, high, i, j, polygons);
        if (!coloured) platform::SET_DRAW_COLOR(surface, colours[band]);
        coloured = true;
        for (const std::vector<MapXY>& polygon : polygons) {
          pixels.clear();
          exact.clear();
          for (const MapXY& p : polygon) {
            exact.push_back(exact_map_point(p.x, p.y));
            pixels.push_back(map_point(p.x, p.y));
          }
          platform::fill_polygon(surface, pixels, exact);
        }
      }
    }
  }
}

}  // namespace emap::emapsub2
