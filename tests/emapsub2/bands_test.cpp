// Colour bands cell by cell: BAND's polygons on small cells against hand-checked ones, and on
// seeded random grids the filled bands against the traced lines: every pixel of the map filled,
// the seam between columns j and a included, and a band's colour changing only at a contour line.
#include "emapsub2/bands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "emapsub2/colour_scale.hpp"
#include "emapsub2/contour.hpp"
#include "emapsub2/map1.hpp"
#include "emapsub2/plot.hpp"

namespace emap::emapsub2 {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

void set_cell(MapGrid& grid, int i, int j, int a, int b, int c, int d) {
  grid(i, j) = static_cast<std::int16_t>(a);
  grid(i + 1, j) = static_cast<std::int16_t>(b);
  grid(i, j + 1) = static_cast<std::int16_t>(c);
  grid(i + 1, j + 1) = static_cast<std::int16_t>(d);
}

using Polygons = std::vector<std::vector<MapXY>>;

// The area on the page of the polygons, their points mapped exactly.
double area_of(const Polygons& polygons) {
  double area = 0.0;
  for (const auto& polygon : polygons) {
    double twice = 0.0;
    for (std::size_t k = 0; k < polygon.size(); ++k) {
      const MapXY a = polygon[k], b = polygon[(k + 1) % polygon.size()];
      const platform::ExactPoint p = exact_map_point(a.x, a.y);
      const platform::ExactPoint q = exact_map_point(b.x, b.y);
      twice += p.x * q.y - q.x * p.y;
    }
    area += std::abs(twice) / 2.0;
  }
  return area;
}

TEST(Band, PolygonsOfSmallCells) {
  // Cell (3, 2), inside the map: the quadrilateral of its corners, at radii 50 and 75 of columns
  // c and d.
  MapGrid whole;
  set_cell(whole, 3, 2, 5, 5, 5, 5);
  Polygons polygons;
  BAND(whole, 0.0f, 10.0f, 3, 2, polygons);
  ASSERT_EQ(polygons.size(), 1u);
  const double cell = area_of(polygons);
  // Two triangles of sides 50, 75 and 25 across 36 degrees: (75^2 - 50^2) sin 36 / 2.
  EXPECT_NEAR(cell, (75.0 * 75.0 - 50.0 * 50.0) * std::sin(M_PI / 5.0) / 2.0, 0.01);
  // Its outline: the four corners alone (its arcs lie inside the map).
  EXPECT_EQ(polygons[0].size(), 4u);
  // A cell on the outer ring follows it every 10 map units.
  MapGrid outer;
  for (int i = 3; i <= 4; ++i) {
    for (int j = 5; j <= 6; ++j) outer(i, j) = 5;
  }
  BAND(outer, 0.0f, 10.0f, 3, 5, polygons);
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0].size(), 4u + 9u);
  BAND(whole, 0.0f, 10.0f, 3, 2, polygons);

  const struct {
    int a, b, c, d;
    float low, high;
    std::size_t polygons;
    double share;  // of the cell's area
  } rows[] = {
      {5, 5, 5, 5, 10, 20, 0, 0.0},
      {0, 20, 0, 20, -infinity, 10, 1, 0.5},  // the radial chord x = 250 halves the sector
      {0, 20, 0, 20, 10, infinity, 1, 0.5},
      {0, 40, 0, 40, 10, 30, 1, 0.5},  // the stripe x = 225..275
      {0, 40, 0, 40, 30, infinity, 1, 0.25},
      // A saddle (a and d above 10): above, one polygon joined 1 to 2 and 3 to 4; below, the
      // corners b and c, apart.
      {20, 0, 0, 20, 10, infinity, 1, -1.0},
      {20, 0, 0, 20, -infinity, 10, 2, -1.0},
      // Corner b alone below: a triangle-like corner cut by the chord (250, 100) - (300, 150).
      {20, 0, 20, 20, -infinity, 10, 1, -1.0},
  };
  for (const auto& row : rows) {
    MapGrid grid;
    set_cell(grid, 3, 2, row.a, row.b, row.c, row.d);
    BAND(grid, row.low, row.high, 3, 2, polygons);
    SCOPED_TRACE(std::to_string(row.a) + ' ' + std::to_string(row.b) + ' ' + std::to_string(row.c) +
                 ' ' + std::to_string(row.d) + " in " + std::to_string(row.low) + ".." +
                 std::to_string(row.high));
    EXPECT_EQ(polygons.size(), row.polygons);
    // Shares of the cell to the crossings on its arcs, which stand on the arcs, off the
    // straight edges between its corners.
    if (row.share >= 0.0) {
      EXPECT_NEAR(area_of(polygons) / cell, row.share, 0.04);
    }
  }
  // The saddle's polygons as the tracer's segments part them: the corners b and c cut off by
  // (250, 100) - (300, 150) and (250, 200) - (200, 150).
  MapGrid saddle;
  set_cell(saddle, 3, 2, 20, 0, 0, 20);
  BAND(saddle, -infinity, 10.0f, 3, 2, polygons);
  ASSERT_EQ(polygons.size(), 2u);
  for (const MapXY corner : {MapXY{300, 100}, MapXY{200, 200}}) {
    bool held = false;
    for (const auto& polygon : polygons) {
      held = held || std::find(polygon.begin(), polygon.end(), corner) != polygon.end();
    }
    EXPECT_TRUE(held) << corner.x << ' ' << corner.y;
  }
}

// The levels MAP1 traces, ascending.
std::vector<float> levels_of(float interval, float max, float min) {
  std::vector<float> levels;
  for_each_contour_level(interval, max, min, [&](float level) { levels.push_back(level); });
  std::sort(levels.begin(), levels.end());
  return levels;
}

// Band k in a colour of its own, none of them white or black.
platform::Rgb band_colour(std::size_t k) {
  return static_cast<platform::Rgb>(40 + 9 * k) | (120 << 8) |
         (static_cast<int>(200 - 7 * k) << 16);
}

TEST(Band, FilledBandsTileTheMapAndChangeOnlyAtContourLines) {
  constexpr int cx = 200, cy = 250;
  std::mt19937 random(20261217);
  for (int round = 0; round < 40; ++round) {
    // No node exactly on a level (none is 0, and the levels are not whole numbers): there the
    // tracer leaves out a saddle's last segment where the node (i, j) lies on the level, while
    // the bands still part at it.
    std::uniform_int_distribution<int> value(-60, 60);
    MapGrid grid;
    for (int i = 1; i <= 10; ++i) {
      for (int j = 1; j <= 6; ++j) {
        const int v = value(random);
        grid(i, j) = static_cast<std::int16_t>(v == 0 ? 1 : v);
      }
    }
    for (int j = 1; j <= 6; ++j) grid(11, j) = grid(1, j);
    const float interval = round % 2 == 0 ? 9.7f : 7.3f;
    const MapSummary extent = grid_extent(grid, interval);
    const std::vector<float> levels = levels_of(interval, extent.max, extent.min);
    std::vector<platform::Rgb> colours;
    for (std::size_t k = 0; k <= levels.size(); ++k) colours.push_back(band_colour(k));

    platform::Surface surface;
    CHART_FEED(surface, 12);
    ORIGIN(surface, cx, cy);
    fill_map_bands(surface, grid, levels, colours);
    platform::SET_DRAW_COLOR(surface, platform::black);
    for (int i = 1; i <= 10; ++i) {
      for (int j = 1; j <= 5; ++j) {
        for (const float level : levels) SMAP(surface, grid, level, i, j);
      }
    }
    const platform::PageImage& image = surface.current->image;
    const auto colour = [&](int x, int y) { return image.color(x, y); };
    const auto black_near = [&](int x, int y) {
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          if (colour(x + dx, y + dy) == platform::black) return true;
        }
      }
      return false;
    };
    int unfilled = 0, unexplained = 0;
    for (int y = cy - 150; y <= cy + 150; ++y) {
      for (int x = cx - 150; x <= cx + 150; ++x) {
        const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        if (r < 27.0 || r > 148.0) continue;
        // Within two pixels of an inner ring, a long segment may run outside its cell and the
        // fills part along the ring (see bands.hpp); the tiling is checked there all the same.
        const double ring = std::fmod(r, 25.0);
        const bool near_ring = ring < 2.5 || ring > 22.5;
        const int here = colour(x, y);
        if (here == platform::black) continue;
        if (here == platform::white) ++unfilled;
        const int right = colour(x + 1, y), below = colour(x, y + 1);
        for (const int next : {right, below}) {
          if (next != platform::black && next != here && !near_ring && !black_near(x, y)) {
            if (++unexplained <= 3) {
              // The map coordinates of the pixel, to find its cell.
              const double angle = std::atan2(y + 0.5 - cy, x + 0.5 - cx) * 180.0 / M_PI;
              const double mx = std::fmod(-(angle + 180.0) + 720.0, 360.0) / 360.0 * 1000.0;
              ADD_FAILURE() << "colour change away from a line at (" << x << ", " << y
                            << "): map x " << mx << ", y " << r * 4.0 - 100.0;
            }
          }
        }
      }
    }
    EXPECT_EQ(unfilled, 0) << "round " << round;
    EXPECT_EQ(unexplained, 0) << "round " << round;
    if (unfilled + unexplained > 0) {
      std::string grid_text;
      for (int i = 1; i <= 10; ++i) {
        for (int j = 1; j <= 6; ++j) grid_text += std::to_string(grid(i, j)) + ' ';
        grid_text += '\n';
      }
      ADD_FAILURE() << "grid (column by column):\n" << grid_text;
    }
  }
}

TEST(ColourScale, WhiteAtZeroBlueBelowRedAboveAndEvenlyLighter) {
  EXPECT_EQ(diverging_colour(0.0), platform::white);
  const auto channels = [](platform::Rgb c) {
    return std::array<int, 3>{c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff};
  };
  double last_lightness = 256.0;
  for (int k = 1; k <= 10; ++k) {
    const auto neg = channels(diverging_colour(-k / 10.0));
    const auto pos = channels(diverging_colour(k / 10.0));
    EXPECT_GT(neg[2], neg[0]) << k;  // blue over red
    EXPECT_GT(pos[0], pos[2]) << k;
    const double lightness = (pos[0] + pos[1] + pos[2]) / 3.0;
    EXPECT_LT(lightness, last_lightness) << k;
    last_lightness = lightness;
  }
  EXPECT_EQ(diverging_colour(2.0), diverging_colour(1.0));
  EXPECT_EQ(diverging_colour(-5.0), diverging_colour(-1.0));
  EXPECT_EQ(diverging_colour(std::nan("")), platform::white);
  // Band middles: the end bands half an interval beyond the last levels; within +-white_within
  // white.
  const float levels[] = {-10, 0, 10};
  const std::vector<platform::Rgb> colours = band_colours(levels, 10.0f, 20.0f);
  ASSERT_EQ(colours.size(), 4u);
  EXPECT_EQ(colours[0], diverging_colour(-0.75));
  EXPECT_EQ(colours[1], diverging_colour(-0.25));
  EXPECT_EQ(colours[2], diverging_colour(0.25));
  EXPECT_EQ(colours[3], diverging_colour(0.75));
  const std::vector<platform::Rgb> beyond = band_colours(levels, 10.0f, 20.0f, 10.0f);
  EXPECT_EQ(beyond[1], platform::white);
  EXPECT_EQ(beyond[2], platform::white);
  EXPECT_EQ(beyond[3], diverging_colour(0.75));
  for (const auto& [value, text] : {std::pair{12.0, "12"},
                                    {-0.5, "-0.5"},
                                    {0.25, "0.25"},
                                    {-0.0, "0"},
                                    {100.0, "100"},
                                    {1.125, "1.125"}}) {
    EXPECT_EQ(level_text(value), text);
  }
}

}  // namespace
}  // namespace emap::emapsub2
