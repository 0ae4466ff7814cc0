// The map options' drawing through the real binary, on a hand-made recording whose ST maps are
// rings of known values and on the example recordings: band colours at chosen points, the seam
// between columns j and a, the colour bar's labels, the extrema marks at their leads, dashed
// negative levels, and the same drawing in the SVG and PDF pages.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "emapsub2/colour_scale.hpp"
#include "emapsub2/plot.hpp"
#include "tests/maps/map_pages.hpp"
#include "tests/support/process.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

// Rings 1 to 6 of every ST map: -25, -15, -5, 5, 15, 25 (0.1 mV). With the interval 10 the
// levels -20, -10, 0, 10 and 20 are circles halfway between two rings: radius 37.5, 62.5, 87.5,
// 112.5 and 137.5 pixels.
int ring_value(int, int j) {
  return 10 * j - 35;
}

// The st1 page's left map (ST-0) is centred at (200, 250).
constexpr int cx = 200, cy = 250;

// The page pixel at radius r, at map angle x (thousandths of a turn, as the maps count them).
std::pair<int, int> at_radius(double r, double x) {
  const double a = (-(x / 1000.0 * 360.0) - 180.0) * M_PI / 180.0;
  return {static_cast<int>(std::floor(cx + std::cos(a) * r)),
          static_cast<int>(std::floor(cy + std::sin(a) * r))};
}

Rgb rgb_of(platform::Rgb c) {
  return {c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff};
}

bool is_black(Rgb c) {
  return c.r == 0 && c.g == 0 && c.b == 0;
}

void keep_on_failure(const fs::path& file) {
  if (::testing::Test::HasFailure() && fs::exists(file)) {
    fs::copy_file(file, output_dir() / file.filename(), fs::copy_options::overwrite_existing);
  }
}

// Points of each band and the band's expected colour: the band's middle over the scale's largest
// magnitude, 25. In the middle of a column a level's line (a chord) runs at cos 18 degrees of
// its radius, on the seam (a radial edge) at its radius.
struct BandPoint {
  double middle_r;
  double seam_r;
  double t;
};
constexpr BandPoint band_points[] = {{31, 31, -1.0}, {48, 50, -0.6},  {71, 75, -0.2},
                                     {95, 100, 0.2}, {119, 125, 0.6}, {142, 144, 1.0}};

// A map that is zero everywhere (the normal example's ST maps in 0.1 mV are) stays white, the
// colour of zero, while a map beside it with values is filled.
TEST(MapColour, AMapOfZerosStaysWhite) {
  ScratchFolder folder;
  write_grid_recording(folder, "zeros", [](int, int) { return 0; });
  const RunResult run = emap({"--data-dir", folder.str(), "--colour"}, "zeros\n0\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const Page page(folder.path() / "zerosst1.bmp");
  ASSERT_TRUE(page.ok());
  for (const BandPoint& point : band_points) {
    for (const double x : {50.0, 950.0}) {
      const auto [px, py] = at_radius(point.middle_r, x);
      EXPECT_EQ(page.at(px, py), (Rgb{255, 255, 255})) << "radius " << point.middle_r;
    }
  }
  keep_on_failure(folder.path() / "zerosst1.bmp");
}

TEST(MapColour, BandColoursAtKnownPointsInEveryFormat) {
  ScratchFolder folder;
  write_grid_recording(folder, "rings", ring_value);
  const RunResult run =
      emap({"--data-dir", folder.str(), "--colour", "--pages", "svg,pdf"}, "rings\n0\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const Page page(folder.path() / "ringsst1.bmp");
  ASSERT_TRUE(page.ok());
  // Halfway between the columns a and b, and on the seam between j and a (map x 0): no contour
  // line crosses there, so every pixel is its band's colour.
  for (const double x : {50.0, 950.0}) {
    for (const BandPoint& point : band_points) {
      const auto [px, py] = at_radius(point.middle_r, x);
      EXPECT_EQ(page.at(px, py), rgb_of(emapsub2::diverging_colour(point.t)))
          << "radius " << point.middle_r << " at map x " << x << " (" << px << ", " << py << ")";
    }
  }
  // Two pixels above the seam, clear of the node labels below it.
  for (const BandPoint& point : band_points) {
    const int px = static_cast<int>(cx - point.seam_r), py = cy - 2;
    EXPECT_EQ(page.at(px, py), rgb_of(emapsub2::diverging_colour(point.t)))
        << "seam at radius " << point.seam_r;
  }
  // Along the whole seam, from the inner to the outer ring, no pixel is left white.
  for (int r = 27; r <= 148; ++r) {
    const Rgb seam = page.at(cx - r, cy);
    EXPECT_FALSE(seam == (Rgb{255, 255, 255})) << "seam at radius " << r;
  }
  // Inside the inner ring nothing is coloured.
  EXPECT_EQ(page.at(cx, cy), (Rgb{255, 255, 255}));

  // The PDF page rendered at one pixel a unit shows the same colours (to its antialiasing).
  if (have_program("pdftoppm")) {
    const fs::path pdf = folder.path() / "ringsmaps.pdf";
    const RunResult render = run_program({"pdftoppm", "-r", "72", "-f", "2", "-l", "2",
                                          pdf.string(), (folder.path() / "st1").string()},
                                         "");
    ASSERT_EQ(render.status, 0) << render.err;
    fs::path ppm;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      if (entry.path().extension() == ".ppm") ppm = entry.path();
    }
    const Ppm rendered(ppm);
    ASSERT_TRUE(rendered.ok()) << ppm;
    for (const BandPoint& point : band_points) {
      const auto [px, py] = at_radius(point.middle_r, 50.0);
      const Rgb want = rgb_of(emapsub2::diverging_colour(point.t));
      const Rgb got = rendered.at(px, py);
      EXPECT_LE(std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b), 6)
          << "PDF at radius " << point.middle_r << ": " << got << " for " << want;
    }
  }
  // The SVG page fills the same colours.
  const std::string svg = read_file_bytes(folder.path() / "ringsst1.svg");
  for (const BandPoint& point : band_points) {
    const Rgb c = rgb_of(emapsub2::diverging_colour(point.t));
    char fill[32];
    std::snprintf(fill, sizeof fill, "fill=\"#%02x%02x%02x\"", c.r, c.g, c.b);
    EXPECT_NE(svg.find(fill), std::string::npos) << fill;
  }
  keep_on_failure(folder.path() / "ringsst1.bmp");
}

// The labels standing right of a map's colour bar (whose right edge is at page x `bar_right`),
// from the top down, and the texts above it.
std::vector<std::string> bar_labels(const std::vector<SvgText>& texts, double bar_right, double top,
                                    double bottom) {
  std::vector<std::pair<double, std::string>> found;
  for (const SvgText& text : texts) {
    if (std::abs(text.x - (bar_right + 5.0)) < 0.5 && text.baseline > top &&
        text.baseline < bottom) {
      found.emplace_back(text.baseline, text.text);
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> labels;
  for (const auto& [y, text] : found) labels.push_back(text);
  return labels;
}

TEST(MapColour, ColourBarLabelsTheLevelsAndTheUnit) {
  ScratchFolder folder;
  write_grid_recording(folder, "rings", ring_value);
  ASSERT_EQ(emap({"--data-dir", folder.str(), "--colour", "--pages", "svg"}, "rings\n0\n").status,
            0);
  const std::vector<SvgText> st1 = svg_texts(read_file_bytes(folder.path() / "ringsst1.svg"));
  // The three ST maps' bars: right of the left map, of the middle one (lower), of the right one.
  const struct {
    double bar_right, top, bottom;
  } bars[] = {{381, 100, 300}, {681, 400, 600}, {979, 100, 300}};
  for (const auto& bar : bars) {
    EXPECT_EQ(bar_labels(st1, bar.bar_right, bar.top, bar.bottom),
              (std::vector<std::string>{"20", "10", "0", "-10", "-20"}))
        << "bar at " << bar.bar_right;
    bool unit = false;
    for (const SvgText& text : st1) {
      unit = unit || (text.text == "0.1 mV" && text.x > bar.bar_right - 40 &&
                      text.x < bar.bar_right && text.baseline < bar.top + 12);
    }
    EXPECT_TRUE(unit) << "no unit above the bar at " << bar.bar_right;
  }

  // On the examples: a label on every level where they fit, the area maps' unit, and nothing
  // of a bar outside the saved page.
  ExampleFolder examples;
  ASSERT_EQ(emap({"--data-dir", examples.str(), "--colour", "--levels", "10", "--pages", "svg"},
                 "stemi\n0\n")
                .status,
            0);
  const std::vector<SvgText> area = svg_texts(read_file_bytes(examples.path() / "stemiarea.svg"));
  // AQRST: 159 .. -50, interval 20: the levels -40 .. 140.
  EXPECT_EQ(
      bar_labels(area, 381, 100, 300),
      (std::vector<std::string>{"140", "120", "100", "80", "60", "40", "20", "0", "-20", "-40"}));
  int units = 0;
  for (const SvgText& text : area) {
    units += text.text == "10 mV\u00b7ms" ? 1 : 0;
    EXPECT_LE(text.x, 1000.0) << text.text;
  }
  EXPECT_EQ(units, 3);
}

TEST(MapColour, ExtremaMarkedAtTheirLeads) {
  ScratchFolder folder;
  // One lead above all others (column c, ring 5) and one below (column h, ring 2).
  write_grid_recording(folder, "peaks", [](int i, int j) {
    if (i == 3 && j == 5) return 40;
    if (i == 8 && j == 2) return -40;
    return ring_value(i, j);
  });
  const RunResult run =
      emap({"--data-dir", folder.str(), "--extrema", "--pages", "svg"}, "peaks\n0\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const Page page(folder.path() / "peaksst1.bmp");
  ASSERT_TRUE(page.ok());
  const auto node = [](int i, int j) {
    const platform::Point p = emapsub2::map_point(100 * (i - 1), 100 * (j - 1));
    return std::pair<int, int>{cx + p.x, cy + p.y};
  };
  const auto [max_x, max_y] = node(3, 5);
  const auto [min_x, min_y] = node(8, 2);
  // A + at the maximum: its left and upper arms; a - at the minimum: a left arm, nothing above.
  EXPECT_TRUE(is_black(page.at(max_x - 3, max_y)));
  EXPECT_TRUE(is_black(page.at(max_x, max_y - 3)));
  EXPECT_TRUE(is_black(page.at(min_x - 3, min_y)));
  EXPECT_FALSE(is_black(page.at(min_x, min_y - 3)));
  // Elsewhere no mark: a node of the same ring as the maximum.
  const auto [other_x, other_y] = node(5, 5);
  EXPECT_FALSE(is_black(page.at(other_x - 3, other_y)));
  // The values, written above their marks: to the right on the map's left half (column c), to
  // the left on its right half (column h), away from the colour bar.
  const std::vector<SvgText> texts = svg_texts(read_file_bytes(folder.path() / "peaksst1.svg"));
  int marked = 0;
  for (const SvgText& text : texts) {
    if (text.text == "40" && std::abs(text.x - (max_x + 7)) < 1) ++marked;
    if (text.text == "-40" && text.x < min_x - 9 && text.x > min_x - 40) ++marked;
  }
  EXPECT_EQ(marked, 2);
  keep_on_failure(folder.path() / "peaksst1.bmp");
}

// The share of 720 directions in which a black pixel lies within 2 pixels of the level line
// between two rings at radius r, and the mean number of black pixels across it there. The line
// is a decagon: in each column a chord between the radial edges, 36 degrees apart.
struct RingLine {
  double coverage = 0.0;
  double thickness = 0.0;
};

RingLine ring_line(const Page& page, double r) {
  int covered = 0, black = 0, directions = 0;
  for (int k = 0; k < 720; ++k) {
    const double x = k * 1000.0 / 720.0;
    // Away from the node labels (around every column) and the seam's column letters.
    if (std::fmod(x, 100.0) < 25.0) continue;
    ++directions;
    const double off_middle = (x - (std::floor(x / 100.0) * 100.0 + 50.0)) * 0.36 * M_PI / 180.0;
    const double chord = r * std::cos(18.0 * M_PI / 180.0) / std::cos(off_middle);
    int here = 0;
    for (double d = -2.0; d <= 2.0; d += 0.25) {
      const auto [px, py] = at_radius(chord + d, x);
      here += is_black(page.at(px, py)) ? 1 : 0;
    }
    covered += here > 0 ? 1 : 0;
    black += here;
  }
  return {static_cast<double>(covered) / directions, static_cast<double>(black) / directions};
}

TEST(MapLines, NegativeLevelsDashedAndZeroThicker) {
  ScratchFolder folder;
  write_grid_recording(folder, "rings", ring_value);
  ASSERT_EQ(emap({"--data-dir", folder.str()}, "rings\n0\n").status, 0);
  const Page plain(folder.path() / "ringsst1.bmp");
  ScratchFolder dashed_folder;
  write_grid_recording(dashed_folder, "rings", ring_value);
  ASSERT_EQ(emap({"--data-dir", dashed_folder.str(), "--negative", "dashed", "--pages", "svg"},
                 "rings\n0\n")
                .status,
            0);
  const Page dashed(dashed_folder.path() / "ringsst1.bmp");
  ASSERT_TRUE(plain.ok() && dashed.ok());
  for (const double r : {37.5, 62.5, 87.5, 112.5, 137.5}) {
    EXPECT_GT(ring_line(plain, r).coverage, 0.85) << "plain level at radius " << r;
  }
  for (const double r : {37.5, 62.5}) {  // -20 and -10
    const RingLine line = ring_line(dashed, r);
    EXPECT_GT(line.coverage, 0.35) << r;
    EXPECT_LT(line.coverage, 0.75) << r;
  }
  for (const double r : {112.5, 137.5}) {  // 10 and 20 stay solid
    EXPECT_GT(ring_line(dashed, r).coverage, 0.85) << r;
  }
  const RingLine zero = ring_line(dashed, 87.5), ten = ring_line(dashed, 112.5);
  EXPECT_GT(zero.coverage, 0.85);
  EXPECT_GT(zero.thickness, ten.thickness + 0.5);
  EXPECT_NEAR(ring_line(plain, 87.5).thickness, ten.thickness, 0.4);
  // The SVG page keeps the dashes and the width.
  const std::string svg = read_file_bytes(dashed_folder.path() / "ringsst1.svg");
  EXPECT_NE(svg.find("stroke-dasharray=\"4 3\""), std::string::npos);
  EXPECT_NE(svg.find("stroke-width=\"2\""), std::string::npos);
  keep_on_failure(dashed_folder.path() / "ringsst1.bmp");
}

}  // namespace
}  // namespace emap::test

namespace emap::test {
namespace {

TEST(MapOptionsPages, BatchDrawsTheDialoguesPagesWithTheSameOptions) {
  ExampleFolder folder;
  const std::vector<std::string> options = {"--colour",   "--extrema", "--levels",   "10",
                                            "--negative", "dashed",    "--interval", "r=25"};
  std::vector<std::string> dialogue = {"--data-dir", folder.str()};
  dialogue.insert(dialogue.end(), options.begin(), options.end());
  ASSERT_EQ(emap(dialogue, "stemi\n0\n").status, 0);
  ScratchFolder out;
  std::vector<std::string> batch = {"batch", "--quiet", "--out", out.str()};
  batch.insert(batch.end(), options.begin(), options.end());
  batch.push_back((folder.path() / "stemi.ds").string());
  const RunResult run = emap(batch, "");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* page : {"stemiarea.bmp", "stemist1.bmp", "stemist2.bmp", "stemist3.bmp"}) {
    EXPECT_TRUE(read_file_bytes(folder.path() / page) == read_file_bytes(out.path() / page))
        << page;
  }
  // And the plain pages differ from them.
  ScratchFolder plain;
  ASSERT_EQ(
      emap({"batch", "--quiet", "--out", plain.str(), (folder.path() / "stemi.ds").string()}, "")
          .status,
      0);
  EXPECT_FALSE(read_file_bytes(plain.path() / "stemiarea.bmp") ==
               read_file_bytes(out.path() / "stemiarea.bmp"));
}

}  // namespace
}  // namespace emap::test
