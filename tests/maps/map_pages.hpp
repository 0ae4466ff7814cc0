// Test support for the map options: scratch folders with the example recordings or with a
// hand-made recording whose map grids are known, and the saved pages read back.
//
// ExampleFolder: a scratch folder holding copies of the example recordings
// write_grid_recording: a recording whose ST and R grids equal a chosen grid
// Page: a saved BMP page read back, its pixels at page coordinates
// svg_texts: the texts of an SVG page with their places
// Ppm: a page rendered by pdftoppm, its pixels at page coordinates
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace emap::test {

struct ExampleFolder : ScratchFolder {
  ExampleFolder();
};

// Grid value g(i, j) (column i = 1..10, ring j = 1..6) of every ST map and the R map.
using GridValues = std::function<int(int i, int j)>;

// Writes NAME.ds, NAME.id and NAME.se: every sample of lead 6(i - 1) + j is 10 g(i, j) raw units
// (gain 32), so that each ST map's grid, and the R map's where g >= 0, is g.
void write_grid_recording(const ScratchFolder& folder, const std::string& name,
                          const GridValues& g);

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << '(' << c.r << ", " << c.g << ", " << c.b << ')';
}

// A page as its BMP file holds it: 991 x 621 pixels, page pixel (x, y) at (x - 10, y - 10).
class Page {
 public:
  explicit Page(const std::filesystem::path& bmp);
  bool ok() const { return ok_; }
  Rgb at(int x, int y) const;  // page coordinates; white outside the saved rectangle

 private:
  bool ok_ = false;
  std::string bytes_;
};

}  // namespace emap::test

namespace emap::test {

// The texts of an SVG page with the page x of their cell's left edge, as the SVG holds them.
struct SvgText {
  double x = 0.0;  // page coordinates
  double baseline = 0.0;
  std::string text;
};
std::vector<SvgText> svg_texts(const std::string& svg);

// A PPM (P6) image as pdftoppm writes it, pixels at page coordinates of a 991 x 621 page.
class Ppm {
 public:
  explicit Ppm(const std::filesystem::path& file);
  bool ok() const { return ok_; }
  Rgb at(int x, int y) const;

 private:
  bool ok_ = false;
  int width_ = 0, height_ = 0;
  std::string pixels_;
};

}  // namespace emap::test
