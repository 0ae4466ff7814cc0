// MAP1 on small grids: its 14-record report, and the contour levels it traces, found in the drawn
// page by comparison with contours drawn apart from MAP1 for the expected levels.
#include "emapsub2/map1.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "emapsub2/contour.hpp"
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

struct Pen {
  PageImage& image;
  platform::Point at;
  void move(std::int32_t x, std::int32_t y) { at = map_point(x, y); }
  void draw(std::int32_t x, std::int32_t y) {
    const platform::Point to = map_point(x, y);
    platform::draw_line(image, at.x + centre_x, at.y + centre_y, to.x + centre_x, to.y + centre_y,
                        platform::black);
    at = to;
  }
};

using Pixel = std::pair<int, int>;

std::set<Pixel> black_pixels(const PageImage& image) {
  std::set<Pixel> pixels;
  for (int y = 0; y < platform::page_height; ++y) {
    for (int x = 0; x < platform::page_width; ++x) {
      const std::uint8_t* p = image.pixel(x, y);
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) pixels.insert({x, y});
    }
  }
  return pixels;
}

// Black pixels that only the contours of these levels make, drawn cell by cell with the
// tracer's segments but through the test's own pen.
std::set<Pixel> contour_pixels(const MapGrid& closed, const std::vector<float>& levels) {
  PageImage image;
  Pen pen{image, {}};
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 5; ++j) {
      for (float level : levels) trace_cell(closed, level, i, j, pen);
    }
  }
  return black_pixels(image);
}

// Pixels that the labels, the letters and the rings may cover: a contour pixel there need not
// stay black, and a black pixel there need not be a contour.
bool near_frame_or_text(const Pixel& p) {
  const double r = std::hypot(p.first - centre_x, p.second - centre_y);
  if (r < 27.5 || r > 147.5) return true;  // the inner ring and what lies outside the outer one
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 6; ++j) {
      const platform::Point node = map_point(100 * (i - 1), 100 * (j - 1));
      const int x = node.x + centre_x, y = node.y + centre_y;
      if (p.first >= x - 1 && p.first < x + 16 && p.second >= y - 1 && p.second < y + 13) {
        return true;
      }
    }
  }
  for (int k = 0; k <= 9; ++k) {
    const platform::Point letter = map_point(100 * k, 550);
    const int x = letter.x + centre_x, y = letter.y + centre_y;
    if (p.first >= x - 1 && p.first < x + 12 && p.second >= y - 1 && p.second < y + 18) {
      return true;
    }
  }
  return false;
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

TEST(Map1, ReportAndTracedLevels) {
  const struct {
    const char* name;
    std::function<int(int i, int j)> value;
    float interval;
    const char* summary;
    std::vector<float> levels;  // traced; any black pixel of the map's disc must be theirs
  } rows[] = {
      {"all zeros",
       [](int, int) { return 0; },
       20,
       " int.:  20.      max:   0.      min:   0.",
       {0}},
      {"all positive",
       [](int i, int j) { return 4 * i + 3 * j; },
       20,
       " int.:  20.      max:  58.      min:   7.",
       {0, 20, 40}},
      {"interval beyond the range",
       [](int i, int j) { return (i * 7 + j * 5) % 31 - 15; },
       20,
       " int.:  20.      max:  15.      min: -15.",
       {0}},
      {"maximum a multiple of the interval",
       [](int i, int j) { return i == 6 && j == 3   ? 40
                                 : (i + j) % 2 == 0 ? -12
                                                    : 5; },
       20,
       " int.:  20.      max:  40.      min: -12.",
       {0, 20, 40}},
      {"maximum only in column 1",
       [](int i, int j) { return i == 1 && j == 4 ? 45 : (i * j) % 7 - 3; },
       10,
       " int.:  10.      max:  45.      min:  -3.",
       {0, 10, 20, 30, 40}},
      {"negative levels",
       [](int i, int j) { return -9 * i - j * j; },
       20,
       " int.:  20.      max: -10.      min:-126.",
       {0, -20, -40, -60, -80, -100, -120}},
      {"interval not positive (level 0 only)",
       [](int i, int) { return 30 * i - 150; },
       0,
       " int.:   0.      max: 150.      min:-120.",
       {0}},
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

    MapGrid closed = grid;
    for (int j = 1; j <= 6; ++j) closed(11, j) = grid(1, j);
    const std::set<Pixel> drawn = black_pixels(drawing.image);
    const std::set<Pixel> expected = contour_pixels(closed, row.levels);
    for (const Pixel& p : expected) {
      if (near_frame_or_text(p)) continue;
      ASSERT_TRUE(drawn.count(p)) << "contour pixel (" << p.first << ", " << p.second
                                  << ") of the expected levels is not drawn";
    }
    for (const Pixel& p : drawn) {
      if (!near_frame_or_text(p)) {
        ASSERT_TRUE(expected.count(p))
            << "black pixel (" << p.first << ", " << p.second << ") belongs to no expected contour";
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
  // An interval too small to move the level on ends the levels instead of looping for ever.
  std::size_t count = 0;
  for_each_contour_level(1e-3f, 32767, 0, [&](float) { ++count; });
  EXPECT_LT(count, 40000000u);
  EXPECT_GT(count, 1000u);
}

}  // namespace
}  // namespace emap::emapsub2
