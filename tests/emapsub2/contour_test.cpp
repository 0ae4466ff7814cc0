// Contour cell tracing: the segments of small cells, and the end points of every segment on
// seeded random grids against an independent computation of the crossings.
#include "emapsub2/contour.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "emapsub2/map1.hpp"

namespace emap::emapsub2 {
namespace {

struct Segment {
  std::int32_t x1, y1, x2, y2;
  bool operator==(const Segment&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Segment& s) {
  return out << "(" << s.x1 << ", " << s.y1 << ") to (" << s.x2 << ", " << s.y2 << ")";
}

// A pen that keeps the segments, as offsets from a chosen node.
struct RecordingPen {
  std::int32_t x0 = 0, y0 = 0;
  std::int32_t x = 0, y = 0;
  std::vector<Segment> segments;
  void move(std::int32_t mx, std::int32_t my) {
    x = mx;
    y = my;
  }
  void draw(std::int32_t dx, std::int32_t dy) {
    segments.push_back({x - x0, y - y0, dx - x0, dy - y0});
    x = dx;
    y = dy;
  }
};

void set_cell(MapGrid& grid, int i, int j, int a, int b, int c, int d) {
  grid(i, j) = static_cast<std::int16_t>(a);
  grid(i + 1, j) = static_cast<std::int16_t>(b);
  grid(i, j + 1) = static_cast<std::int16_t>(c);
  grid(i + 1, j + 1) = static_cast<std::int16_t>(d);
}

TEST(Smap, CellSegments) {
  const struct {
    int a, b, c, d;
    float level;
    std::vector<Segment> segments;
  } rows[] = {
      {0, 20, 0, 20, 10, {{50, 0, 50, 100}}},
      {0, 0, 20, 20, 10, {{100, 50, 0, 50}}},  // drawn by pass 2
      {0, 30, 0, 0, 10, {{33, 0, 100, 66}}},   // 33.3 and 66.7 truncated
      {20, 0, 0, 20, 10, {{50, 0, 100, 50}, {100, 50, 50, 100}, {50, 100, 0, 50}}},
      {10, 20, 30, 40, 10, {{0, 0, 0, 0}}},    // zero length at the node (i, j)
      {10, 20, 0, 20, 10, {{0, 0, 50, 100}}},  // pass 3 leaves out the line back to a
      {10, 10, 10, 10, 10, {}},
      {-5, 5, 0, 0, 0, {{50, 0, 100, 100}, {100, 100, 0, 100}}},  // edge 3 on the level
      {0, 0, 0, 0, 0, {}},
      {-30, -10, -30, -10, -20, {{50, 0, 50, 100}}},  // negative values and level
  };
  for (const auto& row : rows) {
    // At cell (3, 2), so the offsets from its node (200, 100) are what the table gives.
    MapGrid grid;
    set_cell(grid, 3, 2, row.a, row.b, row.c, row.d);
    RecordingPen pen;
    pen.x0 = 200;
    pen.y0 = 100;
    trace_cell(grid, row.level, 3, 2, pen);
    EXPECT_EQ(pen.segments, row.segments)
        << row.a << ' ' << row.b << ' ' << row.c << ' ' << row.d << " at " << row.level;
  }
}

TEST(Smap, CrossingTestAndItsSafeFallback) {
  MapGrid grid;
  grid(4, 3) = 10;
  grid(5, 3) = 10;
  std::int32_t x = -1, y = -1, direction = along_row;
  SP1(grid, 4, 3, 5, 3, x, y, direction, 10.0f);  // both ends on the level: no crossing
  EXPECT_EQ(direction, no_crossing);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  direction = along_row;
  INTPL(grid, 4, 3, 5, 3, x, y, direction, 10.0f);  // equal values: the first node
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 200);
  grid(5, 3) = 30;
  direction = no_crossing;
  INTPL(grid, 4, 3, 5, 3, x, y, direction, 20.0f);  // direction 0: the first node too
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 200);
  direction = along_column;
  grid(4, 4) = -10;
  SP1(grid, 4, 3, 4, 4, x, y, direction, 0.0f);
  EXPECT_EQ(direction, along_column);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 250);
}

std::string describe(const MapGrid& grid) {
  std::ostringstream out;
  for (int j = grid_rows; j >= 1; --j) {
    out << "row " << j << ':';
    for (int i = 1; i <= grid_columns; ++i) out << ' ' << grid(i, j);
    out << '\n';
  }
  return out.str();
}

// Where the level crosses the edge from value p at (x1, y1) to q at (x2, y2), computed apart from
// the tracer: the crossing rule, and the exact point truncated to the whole map unit below it.
bool crossing(int p, int q, float level, std::int32_t x1, std::int32_t y1, std::int32_t x2,
              std::int32_t y2, std::int32_t& x, std::int32_t& y) {
  const double dp = p - static_cast<double>(level), dq = q - static_cast<double>(level);
  if (!((dp < 0 && dq >= 0) || (dp > 0 && dq <= 0) || (dp == 0 && dq != 0))) return false;
  const double t = dp * 100.0 / (p - q);
  x = x1 == x2 ? x1 : x1 + static_cast<std::int32_t>(std::floor(t));
  y = y1 == y2 ? y1 : y1 + static_cast<std::int32_t>(std::floor(t));
  return true;
}

TEST(Smap, EveryEndPointIsAnEdgeCrossingOfItsLevel) {
  std::mt19937 random(4242);
  for (int n = 0; n < 300; ++n) {
    // Coarse values on some grids, so that many nodes lie exactly on a level.
    const int spread = n % 3 == 0 ? 3 : 120;
    const int step = n % 3 == 0 ? 10 : 1;
    std::uniform_int_distribution<int> value(-spread, spread);
    MapGrid grid;
    for (int i = 1; i <= 10; ++i) {
      for (int j = 1; j <= grid_rows; ++j)
        grid(i, j) = static_cast<std::int16_t>(value(random) * step);
    }
    for (int j = 1; j <= grid_rows; ++j) grid(11, j) = grid(1, j);
    const float interval = n % 2 == 0 ? 10.0f : 20.0f;
    for (int i = 1; i <= 10; ++i) {
      for (int j = 1; j <= 5; ++j) {
        for_each_contour_level(interval, 400.0f, -400.0f, [&](float level) {
          RecordingPen pen;
          trace_cell(grid, level, i, j, pen);
          const std::int32_t x0 = 100 * (i - 1), y0 = 100 * (j - 1);
          const struct {
            int p, q;
            std::int32_t x1, y1, x2, y2;
          } edges[4] = {
              {grid(i, j), grid(i + 1, j), x0, y0, x0 + 100, y0},
              {grid(i + 1, j), grid(i + 1, j + 1), x0 + 100, y0, x0 + 100, y0 + 100},
              {grid(i, j + 1), grid(i + 1, j + 1), x0, y0 + 100, x0 + 100, y0 + 100},
              {grid(i, j), grid(i, j + 1), x0, y0, x0, y0 + 100},
          };
          std::vector<std::pair<std::int32_t, std::int32_t>> crossings;
          bool edge_crossed[4] = {};
          for (int e = 0; e < 4; ++e) {
            std::int32_t x, y;
            edge_crossed[e] = crossing(edges[e].p, edges[e].q, level, edges[e].x1, edges[e].y1,
                                       edges[e].x2, edges[e].y2, x, y);
            if (edge_crossed[e]) crossings.push_back({x, y});
          }
          for (const Segment& s : pen.segments) {
            for (auto point : {std::pair{s.x1, s.y1}, std::pair{s.x2, s.y2}}) {
              const bool on_edge =
                  std::find(crossings.begin(), crossings.end(), point) != crossings.end();
              ASSERT_TRUE(on_edge) << "cell (" << i << ", " << j << ") level " << level
                                   << ": end point (" << point.first << ", " << point.second
                                   << ") is no crossing of the cell's edges; grid\n"
                                   << describe(grid);
            }
          }
          // Two crossings give the one segment between them, but for the crossings of edges 3
          // and 4 with the corner a on the level: the contour then runs along edges 1 and 2.
          const bool along_the_level = edge_crossed[2] && edge_crossed[3] && grid(i, j) == level;
          if (crossings.size() == 2 && !along_the_level) {
            ASSERT_EQ(pen.segments.size(), 1u)
                << "cell (" << i << ", " << j << ") level " << level << "; grid\n"
                << describe(grid);
          }
          if (crossings.empty()) {
            ASSERT_TRUE(pen.segments.empty());
          }
        });
      }
    }
  }
}

}  // namespace
}  // namespace emap::emapsub2
