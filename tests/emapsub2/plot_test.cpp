// The plot primitives: polar map points, the three-character numbers, CHA's counts, and the pen
// markers that draw nothing.
#include "emapsub2/plot.hpp"
#include "emapsub2/page_fonts.hpp"

#include <gtest/gtest.h>

namespace emap::emapsub2 {
namespace {

using platform::Surface;

TEST(MapPoints, PolarToViewportPixels) {
  const struct {
    std::int32_t x, y;
    std::int16_t px, py;
  } rows[] = {
      {0, -100, 0, 0},       // the centre
      {500, 0, 25, 0},       // right of the centre on the inner ring
      {0, 550, -162, 0},     // radius 162.5 truncated toward zero
      {250, 500, 0, 150},    // below the centre (the window's y grows downward)
      {750, 500, 0, -150},   // above it
      {0, 0, -25, 0},        // column 1, ring 1: left of the centre
      {500, 500, 150, 0},    // column 6, ring 6
      {100, 550, -131, 95},  // the letter "b"
      {1000, 500, -150, 0},  // a full turn is x = 0 again
      {-250, 500, 0, -150},  // negative angles go clockwise
      {200, 400, -38, 118},  // column 3, ring 5: cos 252 deg x 125, sin 252 deg x 125, truncated
      {1000000, 0, -25, 0},  // a thousand turns
      {0, 2147483647, -32768, 0},  // held at the 16-bit limit
  };
  Surface surface;
  CHART_FEED(surface, 12);
  for (const auto& row : rows) {
    PKABS(surface, row.x, row.y);
    EXPECT_EQ(surface.current->position.x, row.px) << row.x << ',' << row.y;
    EXPECT_EQ(surface.current->position.y, row.py) << row.x << ',' << row.y;
    const platform::Point p = map_point(row.x, row.y);
    EXPECT_EQ(p.x, row.px);
    EXPECT_EQ(p.y, row.py);
  }
  // PLTXY(i, j) is grid node (i, j): PKABS(100(i - 1), 100(j - 1)).
  const struct {
    std::int32_t i, j;
    std::int16_t px, py;
  } nodes[] = {{1, 1, -25, 0}, {6, 6, 150, 0}, {1, 6, -150, 0}, {11, 1, -25, 0}, {3, 5, -38, 118}};
  for (const auto& node : nodes) {
    PLTXY(surface, node.i, node.j);
    EXPECT_EQ(surface.current->position.x, node.px) << node.i << ',' << node.j;
    EXPECT_EQ(surface.current->position.y, node.py) << node.i << ',' << node.j;
  }
}

TEST(PlotLines, MovesNeverDrawAndDrawsAlwaysDraw) {
  Surface surface;
  CHART_FEED(surface, 12);
  ORIGIN(surface, 200, 250);
  PKABS(surface, 0, 0);
  PUP();
  PDOWN();
  PKABS(surface, 500, 0);
  PABS(surface, 40, 40);
  EXPECT_TRUE(surface.current->image == platform::PageImage());

  // A draw from the inner ring's left to its right: physical (175, 250) to (225, 250).
  PKABS(surface, 0, 0);
  PKABSD(surface, 500, 0);
  const platform::PageImage& image = surface.current->image;
  for (int x = 175; x <= 225; ++x) EXPECT_EQ(image.pixel(x, 250)[0], 0) << x;
  EXPECT_EQ(image.pixel(174, 250)[0], 0xff);
  EXPECT_EQ(image.pixel(226, 250)[0], 0xff);

  LINE(surface, -200, -250, -190, -250);  // viewport, from the page's top-left corner
  EXPECT_EQ(image.pixel(0, 0)[0], 0);
  EXPECT_EQ(image.pixel(10, 0)[0], 0);
  EXPECT_EQ(surface.current->position.x, -190);
}

TEST(TextPrimitives, NumbersAndCounts) {
  const struct {
    std::int16_t n;
    const char* text;
  } numbers[] = {{5, "  5"},    {-12, "-12"},  {0, "  0"},     {999, "999"},   {-99, "-99"},
                 {1000, "***"}, {-100, "***"}, {32767, "***"}, {-32768, "***"}};
  for (const auto& row : numbers) {
    const NumberText text = integer_number_text(row.n);
    EXPECT_EQ(std::string_view(text.data(), text.size()), row.text) << row.n;
  }

  // CHA draws what DRAW_TEXT draws for the first n characters.
  const struct {
    const char* text;
    std::int16_t n;
    const char* drawn;
  } counts[] = {
      {"AQRST", 10, "AQRST"},
      {"AQRST", 5, "AQRST"},
      {"AQRST", 3, "AQR"},
      {" ASTT", 6, " ASTT"},
      {"abc    ", 7, "abc    "},
      {"AQRST", 0, ""},
      {"AQRST", -4, ""},
      {"ST-240(0.1mV)", 13, "ST-240(0.1mV)"},
      // A UTF-8 sequence is one character, a stray byte another.
      {"\xe5\xbf\x83\xe9\x9b\xbb\xe5\x9b\xb3   ", 7, "\xe5\xbf\x83\xe9\x9b\xbb\xe5\x9b\xb3   "},
      {"\xe5\xbf\x83\xe9\x9b\xbb\xe5\x9b\xb3", 2, "\xe5\xbf\x83\xe9\x9b\xbb"},
      {"M\xc3\xbcllers", 7, "M\xc3\xbcllers"},
      {"a\xe9"
       "bc",
       2, "a\xe9"}};
  for (const auto& row : counts) {
    Surface by_cha, by_text;
    for (Surface* s : {&by_cha, &by_text}) {
      CHART_FEED(*s, 12);
      platform::INIT_FONTS(*s);
      platform::SELECT_FONT(*s, title_font);
      PABS(*s, 100, 100);
    }
    CHA(by_cha, row.text, row.n);
    platform::DRAW_TEXT(by_text, row.drawn);
    EXPECT_TRUE(by_cha.current->image == by_text.current->image) << row.text << ' ' << row.n;
    EXPECT_EQ(by_cha.current->position.x, by_text.current->position.x) << row.text << ' ' << row.n;
    if (row.n <= 0) {
      EXPECT_EQ(by_cha.current->position.x, 100);
    }
  }
}

}  // namespace
}  // namespace emap::emapsub2
