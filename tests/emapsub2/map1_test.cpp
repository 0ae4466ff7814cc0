// MAP1 on small grids: its 14-record report, the segments it draws against a hand-checked table,
// and the contour levels it traces.
#include "emapsub2/map1.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "emapsub2/plot.hpp"

namespace emap::emapsub2 {
namespace {

using platform::PageImage;

constexpr int centre_x = 200, centre_y = 250;

struct MapDrawing {
  PageImage image;
  std::string report;
};

MapDrawing draw_map(MapGrid grid, float interval) {
  platform::Console console;
  char* text = nullptr;
  std::size_t size = 0;
  console.out = open_memstream(&text, &size);
  platform::Surface surface;
  CHART_FEED(surface, 12);
  platform::INIT_FONTS(surface);
  MAP1(surface, console, grid, interval, centre_x, centre_y);
  std::fclose(console.out);
  MapDrawing drawing{surface.current->image, std::string(text, size)};
  std::free(text);
  return drawing;
}

using Pixel = std::pair<int, int>;

// A chord between two pixels, relative to the map centre.
struct Chord {
  Pixel from, to;
};

// How far pixel p lies from the chord, in pixels.
double distance_to(const Chord& chord, const Pixel& p) {
  const double ax = chord.from.first, ay = chord.from.second;
  const double dx = chord.to.first - ax, dy = chord.to.second - ay;
  const double px = p.first - ax, py = p.second - ay;
  const double length2 = dx * dx + dy * dy;
  const double t = length2 == 0 ? 0 : std::clamp((px * dx + py * dy) / length2, 0.0, 1.0);
  return std::hypot(px - t * dx, py - t * dy);
}

bool is_black(const std::uint8_t* p) {
  return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

bool is_white(const std::uint8_t* p) {
  return p[0] == 0xff && p[1] == 0xff && p[2] == 0xff;
}

std::string expected_report(const MapGrid& grid, const char* summary) {
  std::string report;
  char field[16];
  for (int i = 1; i <= 11; ++i) {
    report += ' ';
    for (int j = 1; j <= 6; ++j) {
      std::snprintf(field, sizeof field, "%10d", grid(i == 11 ? 1 : i, j));
      report += field;
    }
    report += '\n';
  }
  const std::string rule = " " + std::string(42, '*') + "\n";
  return report + rule + summary + "\n" + rule;
}

TEST(Map1, ReportOfTheGridAndItsRange) {
  const struct {
    const char* name;
    std::function<int(int i, int j)> value;
    float interval;
    const char* summary;
  } rows[] = {
      {"all zeros", [](int, int) { return 0; }, 20, " int.:  20.      max:   0.      min:   0."},
      {"all positive", [](int i, int j) { return 4 * i + 3 * j; }, 20,
       " int.:  20.      max:  58.      min:   7."},
      {"interval beyond the range", [](int i, int j) { return (i * 7 + j * 5) % 31 - 15; }, 20,
       " int.:  20.      max:  15.      min: -15."},
      {"maximum a multiple of the interval",
       [](int i, int j) { return i == 6 && j == 3   ? 40
                                 : (i + j) % 2 == 0 ? -12
                                                    : 5; }, 20,
       " int.:  20.      max:  40.      min: -12."},
      {"maximum only in column 1",
       [](int i, int j) { return i == 1 && j == 4 ? 45 : (i * j) % 7 - 3; }, 10,
       " int.:  10.      max:  45.      min:  -3."},
      {"negative levels", [](int i, int j) { return -9 * i - j * j; }, 20,
       " int.:  20.      max: -10.      min:-126."},
      {"interval not positive (level 0 only)", [](int i, int) { return 30 * i - 150; }, 0,
       " int.:   0.      max: 150.      min:-120."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MapGrid grid;
    for (int i = 1; i <= 10; ++i) {
      for (int j = 1; j <= 6; ++j) grid(i, j) = static_cast<std::int16_t>(row.value(i, j));
    }
    for (int j = 1; j <= 6; ++j) grid(11, j) = 999;  // stale: MAP1 replaces it with column 1
    const MapDrawing drawing = draw_map(grid, row.interval);
    EXPECT_EQ(drawing.report, expected_report(grid, row.summary));
  }
}

// The contours of one peak (or one trough) at node (3, 3), 40 above (below) the other nodes,
// with the interval 20: levels 0 and 20 (-20) cross every edge from the node at 3/4 and 1/4 of
// the way out, so that each of the node's four cells holds one segment of each level. The map
// points of the crossings, worked out by hand from the polar rule (radius (y + 100) / 4 pixels,
// angle -(x / 1000 x 360) - 180 degrees, each coordinate truncated toward zero):
//   level 0:  (200, 125) (-17, 53)   (125, 200) (-53, 53)   (275, 200) (11, 74)
//             (200, 275) (-28, 89)
//   level 20: (200, 175) (-21, 65)   (175, 200) (-34, 66)   (225, 200) (-11, 74)
//             (200, 225) (-25, 77)
const Chord peak_chords[] = {
    {{-17, 53}, {-53, 53}}, {{11, 74}, {-17, 53}},  {{-53, 53}, {-28, 89}}, {{11, 74}, {-28, 89}},
    {{-21, 65}, {-34, 66}}, {{-11, 74}, {-21, 65}}, {{-34, 66}, {-25, 77}}, {{-11, 74}, {-25, 77}},
};

TEST(Map1, DrawsTheHandCheckedSegments) {
  for (const int sign : {1, -1}) {
    SCOPED_TRACE(sign > 0 ? "peak" : "trough");
    MapGrid grid;
    for (int i = 1; i <= 10; ++i) {
      for (int j = 1; j <= 6; ++j) grid(i, j) = static_cast<std::int16_t>(-10 * sign);
    }
    grid(3, 3) = static_cast<std::int16_t>(30 * sign);
    const PageImage image = draw_map(grid, 20).image;

    // Between the rings every black pixel is on an expected chord (the blue labels are never
    // pure black) ...
    for (int y = 0; y < platform::page_height; ++y) {
      for (int x = 0; x < platform::page_width; ++x) {
        const Pixel p{x - centre_x, y - centre_y};
        const double r = std::hypot(p.first, p.second);
        if (r < 27.5 || r > 147.5 || !is_black(image.pixel(x, y))) continue;
        const bool on_chord = std::any_of(std::begin(peak_chords), std::end(peak_chords),
                                          [&](const Chord& c) { return distance_to(c, p) <= 1.0; });
        ASSERT_TRUE(on_chord) << "black pixel (" << p.first << ", " << p.second
                              << ") from the centre lies on no expected segment";
      }
    }
    // ... and every expected chord is drawn: each point along it has ink within a pixel (a
    // label drawn over a line leaves blue on it).
    for (const Chord& c : peak_chords) {
      for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        const int x = centre_x +
                      static_cast<int>(std::lround(c.from.first + t * (c.to.first - c.from.first)));
        const int y =
            centre_y +
            static_cast<int>(std::lround(c.from.second + t * (c.to.second - c.from.second)));
        bool inked = false;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) inked |= !is_white(image.pixel(x + dx, y + dy));
        }
        ASSERT_TRUE(inked) << "segment (" << c.from.first << ", " << c.from.second << ") - ("
                           << c.to.first << ", " << c.to.second << ") is not drawn near ("
                           << x - centre_x << ", " << y - centre_y << ")";
      }
    }
  }
}

TEST(Map1, ContourLevelsByRepeatedAddition) {
  const struct {
    float interval, max, min;
    std::vector<float> levels;
  } rows[] = {
      {20, 0, 0, {0}},
      {20, 40, -12, {0, 20, 40}},  // a level equal to max is traced
      {20, 39, -20, {0, 20, -20}},
      {10, 25, -31, {0, 10, 20, -10, -20, -30}},
      {50, -60, -160, {0, -50, -100, -150}},
      {0, 100, -100, {0}},
      {-20, 100, -100, {0}},
      {std::nanf(""), 100, -100, {0}},
      {0.1f,
       0.35f,
       0,
       {0, 0.1f, 0.2f, 0.1f + 0.1f + 0.1f}},  // built by addition: 0.3 is not 3 x 0.1
  };
  for (const auto& row : rows) {
    std::vector<float> levels;
    for_each_contour_level(row.interval, row.max, row.min,
                           [&](float level) { levels.push_back(level); });
    EXPECT_EQ(levels, row.levels) << row.interval << ' ' << row.max << ' ' << row.min;
  }
  // An interval too small to move the level on ends the levels instead of looping for ever:
  // level 0, then levels rising by 2e-4 until a level plus the interval rounds back to itself.
  std::size_t count = 0;
  float last = 0;
  for_each_contour_level(2e-4f, 32767, 0, [&](float level) {
    ++count;
    last = level;
  });
  EXPECT_EQ(last + 2e-4f, last) << "stopped before the level stood still";
  EXPECT_EQ(count, 17866580u);  // level 0 and the levels up to 4096
}

}  // namespace
}  // namespace emap::emapsub2
