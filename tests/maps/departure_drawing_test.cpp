// Departure maps and bad-lead crosses on the pages step itself, with hand-made map options: a
// departure grid of known SD values coloured only beyond +-2 SD, the console report that of the
// measured values, and a small cross at each bad lead.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "emapsub2/colour_scale.hpp"
#include "emapsub2/plot.hpp"
#include "pages/pages_step.hpp"
#include "tests/maps/map_pages.hpp"
#include "tests/support/process.hpp"

namespace emap::test {
namespace {

Rgb rgb_of(platform::Rgb c) {
  return {c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff};
}

bool is_black(Rgb c) {
  return c.r == 0 && c.g == 0 && c.b == 0;
}

TEST(DepartureMaps, ColouredOnlyBeyondTwoSdAndReportedAsMeasured) {
  // Measured values: anything; departures by ring: -4.5, -2.5, -0.5, 1.5, 3.5, 5.5 SD in every
  // map, so that rings 1, 2, 5 and 6 lie in bands beyond 2 SD and rings 3 and 4 within.
  measure::Measurements measured, departures;
  for (int k = 1; k <= 60; ++k) {
    const int ring = (k - 1) % 6 + 1;
    for (int m = 1; m <= 12; ++m) {
      measured.MEASUREMENTS(k, m) = static_cast<float>(1000 * k + 37 * m);
      departures.MEASUREMENTS(k, m) = 2.0f * static_cast<float>(ring) - 6.5f;
    }
  }
  const input::Recording recording;
  emapsub2::MapGrid grid;
  ScratchFolder folder;
  pages::PagePaths paths, plain_paths;
  for (int n = 0; n < pages::page_count; ++n) {
    paths[n] = (folder.path() / ("d" + std::to_string(n) + ".bmp")).string();
    plain_paths[n] = (folder.path() / ("p" + std::to_string(n) + ".bmp")).string();
  }
  platform::Console quiet;
  quiet.out = nullptr;
  pages::MapOptions options;
  options.colour = true;
  options.departure = &departures;
  options.bad_leads.set(16 - 1);  // c4
  options.bad_leads.set(57 - 1);  // j3
  platform::Surface surface;
  pages::MapFiguresTable figures, plain_figures;
  ASSERT_EQ(
      pages::draw_pages(surface, quiet, recording, measured, grid, paths, figures, {}, options), 0);
  ASSERT_EQ(
      pages::draw_pages(surface, quiet, recording, measured, grid, plain_paths, plain_figures), 0);
  // The figures (and the report) are those of the measured values.
  for (std::size_t m = 0; m < figures.size(); ++m) {
    EXPECT_EQ(figures[m].summary.max, plain_figures[m].summary.max) << m;
    EXPECT_EQ(figures[m].summary.min, plain_figures[m].summary.min) << m;
    EXPECT_EQ(figures[m].summary.interval, plain_figures[m].summary.interval) << m;
  }

  // The st1 page's left map, centred at (200, 250), in the middle of column a (map x 50): the
  // levels every 1 SD run halfway between two SD values, each a chord at cos 18 degrees of its
  // radius there. The colours: the band's middle over the largest magnitude, 5.5 SD.
  const Page page(paths[1]);
  ASSERT_TRUE(page.ok());
  const struct {
    double r;
    double middle;  // of the band, in SD; 0 for white
  } points[] = {{26, -4.5}, {50, -2.5}, {72, 0}, {95, 0}, {119, 3.5}, {145, 5.5}};
  const double a = (-(50.0 / 1000.0 * 360.0) - 180.0) * M_PI / 180.0;
  for (const auto& point : points) {
    const int x = static_cast<int>(std::floor(200 + std::cos(a) * point.r));
    const int y = static_cast<int>(std::floor(250 + std::sin(a) * point.r));
    const Rgb want = point.middle == 0 ? Rgb{255, 255, 255}
                                       : rgb_of(emapsub2::diverging_colour(point.middle / 5.5));
    EXPECT_EQ(page.at(x, y), want) << "radius " << point.r;
  }

  // A cross at each bad lead's node on every map: its four arms' ends; none at another node.
  const auto node = [](int i, int j, int cx, int cy) {
    const platform::Point p = emapsub2::map_point(100 * (i - 1), 100 * (j - 1));
    return std::pair<int, int>{cx + p.x, cy + p.y};
  };
  for (const auto& [cx, cy] : {std::pair{200, 250}, std::pair{500, 450}, std::pair{800, 250}}) {
    for (const auto& [i, j] : {std::pair{3, 4}, std::pair{10, 3}}) {
      const auto [x, y] = node(i, j, cx, cy);
      EXPECT_TRUE(is_black(page.at(x - 3, y - 3))) << i << ' ' << j << " at " << cx;
      EXPECT_TRUE(is_black(page.at(x + 3, y - 3))) << i << ' ' << j << " at " << cx;
      EXPECT_TRUE(is_black(page.at(x - 3, y + 3))) << i << ' ' << j << " at " << cx;
    }
    const auto [x, y] = node(5, 4, cx, cy);
    EXPECT_FALSE(is_black(page.at(x - 3, y - 3)));
  }
}

}  // namespace
}  // namespace emap::test
