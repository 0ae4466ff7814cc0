// Page windows, lines and saved page images, the images read back by an independent reader.
#include "platform/surface.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/process.hpp"

namespace emap::platform {
namespace {

using emap::test::ScratchFolder;

bool is_set(const PageImage& image, int x, int y, Rgb color) {
  return image.color(x, y) == (color & 0xffffff);
}

std::size_t pixels_not_white(const PageImage& image) {
  std::size_t n = 0;
  for (int y = 0; y < page_height; ++y) {
    for (int x = 0; x < page_width; ++x) n += image.color(x, y) != white;
  }
  return n;
}

// The line rule stepped pixel by pixel over its whole length, each pixel set if it is on the
// image: the reference that the clipped line must match exactly.
void reference_line(PageImage& image, long x0, long y0, long x1, long y1, Rgb color) {
  const long dx = x1 - x0, dy = y1 - y0;
  const long n = std::max(std::labs(dx), std::labs(dy));
  const bool x_major = std::labs(dx) >= std::labs(dy);
  const long m = x_major ? std::labs(dy) : std::labs(dx);
  for (long k = 0; k <= n; ++k) {
    const long q = n == 0 ? 0 : (2 * k * m + n) / (2 * n);
    long x, y;
    if (x_major) {
      x = x0 + (dx < 0 ? -k : k);
      y = y0 + (dy < 0 ? -q : q);
    } else {
      y = y0 + (dy < 0 ? -k : k);
      x = x0 + (dx < 0 ? -q : q);
    }
    if (PageImage::inside(static_cast<int>(x), static_cast<int>(y)) && x == static_cast<int>(x) &&
        y == static_cast<int>(y)) {
      image.set(static_cast<int>(x), static_cast<int>(y), color);
    }
  }
}

void keep_image_on_failure(const PageImage& image, const std::string& name) {
  if (!::testing::Test::HasFailure()) return;
  std::vector<std::uint8_t> bytes;
  encode_bmp(image, 0, 0, page_width - 1, page_height - 1, bytes);
  const auto path = emap::test::output_dir() / (name + ".bmp");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  ADD_FAILURE() << "image written to " << path;
}

TEST(PageWindows, OpenedByUnitEachWithItsOwnState) {
  Surface surface;
  EXPECT_EQ(LINE_TO(surface, 5, 5), 0);  // no window yet: nothing to draw on
  OPEN_PAGE_WINDOW(surface, 12);
  PageWindow* twelve = surface.current;
  SET_DRAW_COLOR(surface, red);
  SET_VIEW_ORIGIN(surface, 100, 50);
  MOVE_TO(surface, 1, 2);
  OPEN_PAGE_WINDOW(surface, 13);
  EXPECT_NE(surface.current, twelve);
  EXPECT_EQ(surface.current->draw_color, black);
  EXPECT_EQ(surface.current->origin.x, 0);
  OPEN_PAGE_WINDOW(surface, 12);  // reused, with the state it had
  EXPECT_EQ(surface.current, twelve);
  EXPECT_EQ(surface.windows.size(), 2u);
  EXPECT_EQ(twelve->draw_color, red);
  EXPECT_EQ(twelve->position.x, 1);
  EXPECT_EQ(twelve->origin.y, 50);
  // Previous values come back as results.
  EXPECT_EQ(SET_DRAW_COLOR(surface, blue), red);
  EXPECT_EQ(SET_BACKGROUND_COLOR(surface, 0x123456), white);
  CLEAR_PAGE(surface);
  EXPECT_TRUE(is_set(twelve->image, 0, 0, 0x123456));
  EXPECT_TRUE(is_set(twelve->image, page_width - 1, page_height - 1, 0x123456));
  EXPECT_EQ(SET_VIEW_ORIGIN(surface, 0, 0).x, 100);
}

// Windows drawing in one shared image give each page as windows with their own images do: each
// page cleared to its own background, with only its own drawing on it, round after round.
TEST(PageWindows, SharedImageGivesEachWindowsOwnPages) {
  const auto pages_drawn = [](bool shared) {
    Surface surface;
    surface.shared_page_image = shared;
    std::vector<std::vector<std::uint8_t>> pages;
    for (std::int16_t round = 0; round < 3; ++round) {
      for (const int unit : {12, 13, 14}) {
        OPEN_PAGE_WINDOW(surface, unit);
        SET_BACKGROUND_COLOR(surface, unit == 13 ? 0x123456 : white);
        CLEAR_PAGE(surface);
        SET_DRAW_COLOR(surface, unit == 14 ? red : blue);
        MOVE_TO(surface, static_cast<std::int16_t>(10 * unit), static_cast<std::int16_t>(round));
        LINE_TO(surface, static_cast<std::int16_t>(900 - 50 * round), 600);
        pages.emplace_back();
        encode_bmp(surface.current->image, 0, 0, page_width - 1, page_height - 1, pages.back());
      }
    }
    return pages;
  };
  const auto own = pages_drawn(false), shared = pages_drawn(true);
  ASSERT_EQ(own.size(), shared.size());
  for (std::size_t k = 0; k < own.size(); ++k) EXPECT_TRUE(own[k] == shared[k]) << "page " << k;

  // A window never cleared, or one that has handed the image on, is drawn on a page of its own.
  Surface surface;
  surface.shared_page_image = true;
  const struct {
    int unit;
    bool cleared;
  } steps[] = {{0, false}, {12, true}, {13, true}, {12, false}};
  for (const auto& [unit, cleared] : steps) {
    OPEN_PAGE_WINDOW(surface, unit);
    if (cleared) CLEAR_PAGE(surface);
    MOVE_TO(surface, 5, 5);
    LINE_TO(surface, 5, 9);
    EXPECT_TRUE(is_set(surface.current->image, 5, 9, black)) << unit;
    EXPECT_TRUE(is_set(surface.current->image, 6, 9, white)) << unit;
  }
}

TEST(Lines, BothEndsSetInEveryDirection) {
  const struct {
    std::int16_t x0, y0, x1, y1;
  } rows[] = {
      {10, 10, 30, 10},  {30, 10, 10, 10},  {10, 10, 10, 30}, {10, 30, 10, 10}, {10, 10, 30, 17},
      {30, 17, 10, 10},  {10, 10, 17, 30},  {17, 30, 10, 10}, {10, 30, 30, 23}, {5, 5, 5, 5},
      {0, 0, 1000, 630}, {1000, 0, 0, 630}, {20, 20, 25, 25},
  };
  for (const auto& row : rows) {
    Surface surface;
    OPEN_PAGE_WINDOW(surface, 1);
    MOVE_TO(surface, row.x0, row.y0);
    EXPECT_NE(LINE_TO(surface, row.x1, row.y1), 0);
    const PageImage& image = surface.current->image;
    EXPECT_TRUE(is_set(image, row.x0, row.y0, black)) << row.x0 << ',' << row.y0;
    EXPECT_TRUE(is_set(image, row.x1, row.y1, black)) << row.x1 << ',' << row.y1;
    const int n = std::max(std::abs(row.x1 - row.x0), std::abs(row.y1 - row.y0));
    EXPECT_EQ(pixels_not_white(image), static_cast<std::size_t>(n + 1));
    EXPECT_EQ(surface.current->position.x, row.x1);
    EXPECT_EQ(surface.current->position.y, row.y1);
  }
}

TEST(Lines, ClippedLinesMatchTheFullReference) {
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> near(-1500, 2500);
  std::uniform_int_distribution<int> far(-32768, 32767);
  // Every fifth line has both ends on the page, as the maps' lines do, and every fifth both
  // ends on the page near its left edge, where the pixels of a row lie in two places.
  std::uniform_int_distribution<int> across(0, page_width - 1), down(0, page_height - 1);
  std::uniform_int_distribution<int> left_edge(0, 3 * PageImage::margin_width);
  PageImage clipped, reference;
  for (int n = 0; n < 5000; ++n) {
    const bool extreme = n % 5 == 0, on_page = n % 5 == 1, at_left = n % 5 == 2;
    const auto x_of = [&] {
      return extreme   ? far(random)
             : on_page ? across(random)
             : at_left ? left_edge(random)
                       : near(random);
    };
    const auto y_of = [&] {
      return extreme ? far(random) : on_page || at_left ? down(random) : near(random);
    };
    const int x0 = x_of(), y0 = y_of();
    const int x1 = x_of(), y1 = y_of();
    const Rgb color = static_cast<Rgb>(random() & 0xffffff);
    draw_line(clipped, x0, y0, x1, y1, color);
    reference_line(reference, x0, y0, x1, y1, color);
    if (!(clipped == reference)) {
      ADD_FAILURE() << "line " << n << " from (" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1
                    << ") differs from the reference";
      keep_image_on_failure(clipped, "clipped-line");
      return;
    }
  }
}

TEST(Lines, ExtremeCoordinatesThroughTheViewport) {
  Surface surface;
  OPEN_PAGE_WINDOW(surface, 1);
  const struct {
    std::int16_t ox, oy, x0, y0, x1, y1;
  } rows[] = {
      {0, 0, -32768, -32768, 32767, 32767},      {32767, 32767, 32767, 32767, -32768, -32768},
      {-32768, 0, -32768, -32768, 32767, 32767}, {500, 300, -32768, 0, 32767, 0},
      {0, 0, 32767, -32768, -32768, 32767},
  };
  for (const auto& row : rows) {
    PageImage reference;
    SET_BACKGROUND_COLOR(surface, white);
    CLEAR_PAGE(surface);
    SET_VIEW_ORIGIN(surface, row.ox, row.oy);
    MOVE_TO(surface, row.x0, row.y0);
    LINE_TO(surface, row.x1, row.y1);
    reference_line(reference, row.x0 + row.ox, row.y0 + row.oy, row.x1 + row.ox, row.y1 + row.oy,
                   black);
    EXPECT_TRUE(surface.current->image == reference) << row.x0 << ',' << row.y0;
  }
  // The full diagonal from the far corner crosses the page.
  SET_VIEW_ORIGIN(surface, 0, 0);
  CLEAR_PAGE(surface);
  MOVE_TO(surface, -32768, -32768);
  LINE_TO(surface, 32767, 32767);
  EXPECT_TRUE(is_set(surface.current->image, 0, 0, black));
  EXPECT_TRUE(is_set(surface.current->image, 630, 630, black));
  EXPECT_EQ(pixels_not_white(surface.current->image), 631u);
}

// A page with no symmetry: distinct colours at distinct places near the corners of the saved
// rectangle, so that a flip, a shift, padding or a red-blue swap shows.
void draw_marker_page(Surface& surface) {
  OPEN_PAGE_WINDOW(surface, 12);
  SET_BACKGROUND_COLOR(surface, white);
  CLEAR_PAGE(surface);
  const struct {
    std::int16_t x, y;
    Rgb color;
  } marks[] = {{10, 10, red},         {1000, 10, blue}, {10, 630, 0x00ff00},
               {1000, 630, 0x336699}, {13, 11, black},  {500, 300, 0x102030}};
  for (const auto& mark : marks) {
    SET_DRAW_COLOR(surface, mark.color);
    MOVE_TO(surface, mark.x, mark.y);
    LINE_TO(surface, mark.x, mark.y);
  }
}

TEST(SavedPageImage, ReadBackByAnIndependentReader) {
  const std::string python = emap::test::python_with_pillow();
  EMAP_REQUIRE_OR_SKIP(!python.empty(), "Pillow is not installed");
  ScratchFolder folder;
  Surface surface;
  draw_marker_page(surface);
  const std::string file = (folder.path() / "pagearea.bmp").string();
  EXPECT_EQ(SAVE_PAGE_IMAGE(surface, file, 10, 10, 1000, 630), 0);

  const emap::test::RunResult read = emap::test::run_program(
      {python, (emap::test::source_dir() / "tests/platform/check_bmp.py").string(), file, "0,0",
       "990,0", "0,620", "990,620", "3,1", "490,290", "1,0", "0,1", "989,620"},
      "");
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out,
            "BMP 991 621 RGB 24\n"
            "0 0 255 0 0\n"    // red stays red: the low byte of the RGB number is red
            "990 0 0 0 255\n"  // blue stays blue
            "0 620 0 255 0\n"
            "990 620 153 102 51\n"  // 0x336699: red 0x99, green 0x66, blue 0x33
            "3 1 0 0 0\n"
            "490 290 48 32 16\n"
            "1 0 255 255 255\n"
            "0 1 255 255 255\n"
            "989 620 255 255 255\n");
  EXPECT_EQ(std::filesystem::file_size(file), 54u + (991u * 3 + 3) * 621u);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(SavedPageImage, ViewportRectangleAndPixelsOffThePage) {
  Surface surface;
  draw_marker_page(surface);
  SET_VIEW_ORIGIN(surface, 10, 10);
  std::vector<std::uint8_t> bytes;
  // Viewport (0, 0) is physical (10, 10): the red mark.
  encode_bmp(surface.current->image, 10 - 20, 10 - 20, 10 + 5, 10 + 5, bytes);
  ASSERT_EQ(bytes.size(), 54u + 26u * 3 * 26u + 2u * 26u);  // rows of 78 bytes padded to 80
  auto pixel = [&](int x, int y) {  // x, y from the top-left of the saved rectangle
    const std::size_t at =
        54 + static_cast<std::size_t>(25 - y) * 80 + static_cast<std::size_t>(x) * 3;
    return (bytes[at + 2] << 16) | (bytes[at + 1] << 8) | bytes[at];  // stored B, G, R
  };
  EXPECT_EQ(pixel(20, 20), 0xff0000);  // the red mark, as 0xRRGGBB
  EXPECT_EQ(pixel(0, 0), 0xffffff);    // off the page: white
  EXPECT_EQ(bytes[54 + 78], 0);        // row padding
  // Saving through the viewport gives the same file as the physical rectangle.
  ScratchFolder folder;
  const std::string file = (folder.path() / "viewport.bmp").string();
  SAVE_PAGE_IMAGE(surface, file, 0, 0, 990, 620);
  std::vector<std::uint8_t> physical;
  encode_bmp(surface.current->image, 10, 10, 1000, 630, physical);
  EXPECT_EQ(emap::test::read_file_bytes(file), std::string(physical.begin(), physical.end()));
}

// The encoder against a plain one, pixel by pixel, on a random image and rectangles of every
// small width, on and off the page, so that the fast row copy is checked at all its ends.
TEST(SavedPageImage, EncoderMatchesAPlainOne) {
  std::mt19937 random(991621);
  PageImage image;
  for (int y = 0; y < page_height; ++y) {
    for (int x = 0; x < page_width; ++x) image.set(x, y, static_cast<Rgb>(random() & 0xffffff));
  }
  std::uniform_int_distribution<int> corner(-40, 1040);
  std::vector<std::uint8_t> bytes;
  for (int n = 0; n < 300; ++n) {
    const int x1 = corner(random), y1 = corner(random) % 700;
    const int x2 = n < 60 ? x1 + n : corner(random), y2 = y1 + n % 7;
    encode_bmp(image, x1, y1, x2, y2, bytes);
    const int left = std::min(x1, x2), top = std::min(y1, y2);
    const int width = std::abs(x2 - x1) + 1, height = std::abs(y2 - y1) + 1;
    const int row_bytes = (width * 3 + 3) / 4 * 4;
    ASSERT_EQ(bytes.size(), 54u + static_cast<std::size_t>(row_bytes * height));
    for (int row = 0; row < height; ++row) {
      const int y = top + height - 1 - row;
      for (int k = 0; k < row_bytes; ++k) {
        const int x = left + k / 3;
        std::uint8_t expected = 0;
        if (k < width * 3) {
          const Rgb c = PageImage::inside(x, y) ? image.color(x, y) : white;
          expected = k % 3 == 0 ? blue_of(c) : k % 3 == 1 ? green_of(c) : red_of(c);
        }
        ASSERT_EQ(bytes[54 + static_cast<std::size_t>(row * row_bytes + k)], expected)
            << "rectangle (" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << "), row " << row
            << ", byte " << k;
      }
    }
  }
}

// The rows written straight from the image make the file the encoder makes, for rectangles of
// every padding, at the image's edges and in its middle; a file of more pieces than one write
// takes (two a row, 631 rows) is saved whole.
TEST(SavedPageImage, RowsStraightFromTheImageMakeTheEncodersFile) {
  std::mt19937 random(20261217);
  Surface surface;
  OPEN_PAGE_WINDOW(surface, 1);
  PageImage& image = surface.current->image;
  for (int y = 0; y < page_height; ++y) {
    for (int x = 0; x < page_width; ++x) image.set(x, y, static_cast<Rgb>(random() & 0xffffff));
  }
  const struct {
    int x1, y1, x2, y2;
  } rectangles[] = {
      {10, 10, 1000, 630}, {0, 0, 1000, 630},    {0, 0, 999, 630},
      {3, 5, 998, 7},      {500, 300, 500, 300}, {1000, 0, 999, 1},
      {20, 9, 10, 1},      {0, 630, 4, 630},     {7, 0, 1000, 0},
  };
  BmpHeader header;
  std::vector<iovec> pieces;
  std::vector<std::uint8_t> encoded;
  for (const auto& r : rectangles) {
    ASSERT_TRUE(bmp_file_pieces(image, r.x1, r.y1, r.x2, r.y2, header, pieces));
    std::string joined;
    for (const iovec& piece : pieces)
      joined.append(static_cast<const char*>(piece.iov_base), piece.iov_len);
    encode_bmp(image, r.x1, r.y1, r.x2, r.y2, encoded);
    EXPECT_EQ(joined, std::string(encoded.begin(), encoded.end()))
        << r.x1 << ',' << r.y1 << ' ' << r.x2 << ',' << r.y2;
  }
  EXPECT_FALSE(bmp_file_pieces(image, -1, 0, 10, 10, header, pieces));
  EXPECT_FALSE(bmp_file_pieces(image, 0, 0, 10, 631, header, pieces));
  EXPECT_TRUE(pieces.empty());

  ScratchFolder folder;
  const std::string file = (folder.path() / "pieces.bmp").string();
  ASSERT_EQ(SAVE_PAGE_IMAGE(surface, file, 0, 0, 998, 630), 0);
  encode_bmp(image, 0, 0, 998, 630, encoded);
  EXPECT_EQ(emap::test::read_file_bytes(file), std::string(encoded.begin(), encoded.end()));
}

// Pages drawn with kept drawings give the pixels of the same pages drawn plainly, round after
// round: kept drawings alone, after other drawing that lies under them or not, drawn over,
// overlapping each other, at the margin and the right edge, two different ones at one place in
// turn, with a change of background, a page without them, a fill in the middle of one, and one
// seen once and then again on a page of another background.
TEST(PageWindows, KeptDrawingsGiveThePlainPixels) {
  std::mt19937 random(1001);
  const auto any = [&random](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  // Each kept drawing: a closed path of lines around a centre.
  struct Path {
    int x, y, radius, corners;
  };
  const Path pool[] = {{200, 250, 150, 100}, {5, 300, 40, 12}, {995, 100, 30, 9},
                       {500, 30, 20, 6},     {505, 30, 22, 7}, {200, 250, 25, 50}};
  struct PageSteps {
    int unit;
    Rgb background;
    bool line_before, fill_inside;
    std::vector<int> kept;
    int lines_after;
  };
  // A drawing seen once, then on a page of another background, then on one of the first.
  std::vector<PageSteps> pages = {{12, white, false, false, {1}, 0},
                                  {12, black, false, false, {1}, 0},
                                  {12, white, false, false, {1}, 0}};
  for (int n = 0; n < 60; ++n) {
    PageSteps page{12 + any(3), any(8) == 0 ? black : white, any(4) == 0, any(10) == 0, {}, any(6)};
    for (int k : {0, 1, 2, 5}) {
      if (any(5) != 0) page.kept.push_back(k);
    }
    if (any(3) != 0) page.kept.push_back(3 + any(2));  // one of two at the same place
    std::shuffle(page.kept.begin(), page.kept.end(), random);
    if (n % 13 == 12) page.kept.clear();
    pages.push_back(page);
  }
  const auto draw_pages = [&pages, &pool](bool shared, bool keep) {
    std::mt19937 lines(7);
    const auto coordinate = [&lines](int limit) {
      return static_cast<std::int16_t>(lines() % static_cast<unsigned>(limit));
    };
    Surface surface;
    surface.shared_page_image = shared;
    std::vector<PageImage> images;
    for (const PageSteps& page : pages) {
      OPEN_PAGE_WINDOW(surface, page.unit);
      SET_BACKGROUND_COLOR(surface, page.background);
      CLEAR_PAGE(surface);
      SET_DRAW_COLOR(surface, blue);
      if (page.line_before) {
        MOVE_TO(surface, coordinate(page_width), coordinate(page_height));
        LINE_TO(surface, coordinate(page_width), coordinate(page_height));
      }
      for (const int k : page.kept) {
        const Path& path = pool[k];
        if (keep) begin_kept_drawing(surface);
        SET_DRAW_COLOR(surface, k % 2 == 0 ? blue : red);
        for (int c = 0; c <= path.corners; ++c) {
          const double angle = 2 * 3.14159265358979 * c / path.corners;
          const auto x = static_cast<std::int16_t>(path.x + path.radius * std::cos(angle));
          const auto y = static_cast<std::int16_t>(path.y + path.radius * std::sin(angle));
          if (c == 0) {
            MOVE_TO(surface, x, y);
          } else {
            LINE_TO(surface, x, y);
          }
          if (page.fill_inside && c == path.corners / 2) {
            const Point triangle[3] = {{x, y},
                                       {static_cast<std::int16_t>(x + 9), y},
                                       {x, static_cast<std::int16_t>(y + 9)}};
            const ExactPoint exact[3] = {
                {x * 1.0, y * 1.0}, {x + 9.0, y * 1.0}, {x * 1.0, y + 9.0}};
            fill_polygon(surface, triangle, exact);
          }
        }
        if (keep) end_kept_drawing(surface);
      }
      SET_DRAW_COLOR(surface, 0x00ff00);
      for (int n = 0; n < page.lines_after; ++n) {
        const std::int16_t x = coordinate(page_width), y = coordinate(page_height);
        MOVE_TO(surface, x, y);
        LINE_TO(surface, static_cast<std::int16_t>(x + coordinate(61) - 30),
                static_cast<std::int16_t>(y + coordinate(61) - 30));
      }
      // Across the ring of each kept path, out from its centre.
      for (const int k : page.kept) {
        const Path& path = pool[k];
        MOVE_TO(surface, static_cast<std::int16_t>(path.x), static_cast<std::int16_t>(path.y));
        LINE_TO(surface, static_cast<std::int16_t>(path.x + path.radius + 5 - coordinate(11)),
                static_cast<std::int16_t>(path.y + coordinate(2 * path.radius) - path.radius));
      }
      images.push_back(surface.current->image);
    }
    return images;
  };
  for (const bool shared : {false, true}) {
    const std::vector<PageImage> plain = draw_pages(shared, false), kept = draw_pages(shared, true);
    for (std::size_t n = 0; n < plain.size(); ++n) {
      EXPECT_TRUE(plain[n] == kept[n]) << "page " << n << (shared ? " shared" : "");
    }
  }
}

// A clear repaints only what was drawn since the last one, and the page comes out as a page
// cleared whole: every way of drawing marks what it changes, up to the edges of the image.
TEST(PageImages, ClearRepaintsEverythingDrawn) {
  std::mt19937 random(631);
  std::uniform_int_distribution<int> x_of(0, page_width - 1), y_of(0, page_height - 1);
  const auto draw_anything = [&](PageImage& image) {
    for (int n = 0; n < 300; ++n) {
      const Rgb color = static_cast<Rgb>(random() & 0xffffff);
      const int x = x_of(random), y = y_of(random);
      switch (n % 4) {
        case 0:
          image.set(x, y, color);
          break;
        case 1:
          image.fill(std::min(x, x_of(random)), std::max(x, x_of(random)), y, color);
          break;
        case 2: {
          const std::uint8_t coverage[5] = {0, 10, 255, 128, 1};
          const int start = std::min(x, page_width - 5);
          image.blend_row(start, y, 5, coverage, red_of(color), green_of(color), blue_of(color));
          break;
        }
        default:
          draw_line(image, x, y, x_of(random), y_of(random), color);
          draw_line(image, x % 30, y, x_of(random) % 30, y_of(random), color);  // at the margin
      }
    }
    image.set(0, 0, black);
    image.set(page_width - 1, page_height - 1, black);
    image.fill(0, page_width - 1, page_height / 2, black);
  };
  const PageImage fresh;
  PageImage image, coloured;
  for (int y = 0; y < page_height; ++y) coloured.fill(0, page_width - 1, y, 0x123456);
  for (int round = 0; round < 3; ++round) {
    draw_anything(image);
    image.clear(white);
    EXPECT_TRUE(image == fresh) << round;  // pixels and the rows' zero padding
  }
  draw_anything(image);
  image.clear(0x123456);
  EXPECT_TRUE(image == coloured);
  draw_anything(image);
  image.clear(0x123456);
  EXPECT_TRUE(image == coloured);
  image.clear(white);
  EXPECT_TRUE(image == fresh);
}

// The blend of a row 16 bytes at a time, from coverage given for each pixel byte, gives the
// pixels of the blend pixel by pixel: on a page of random colours, at the margin, the page's
// edges and its first and last rows, with coverage 0, 255 and between.
TEST(PageImages, ByteCoverageBlendMatchesThePixelBlend) {
  std::mt19937 random(991);
  PageImage blocks, pixels;
  for (int y = 0; y < page_height; ++y) {
    for (int x = 0; x < page_width; ++x) {
      const Rgb color = static_cast<Rgb>(random() & 0xffffff);
      blocks.set(x, y, color);
      pixels.set(x, y, color);
    }
  }
  std::uniform_int_distribution<int> count_of(1, 40), y_of(0, page_height - 1);
  std::vector<std::uint8_t> coverage, byte_coverage;
  for (int n = 0; n < 3000; ++n) {
    const int count = count_of(random);
    const int y = n % 5 == 0 ? (n % 2 == 0 ? 0 : page_height - 1) : y_of(random);
    int x = std::uniform_int_distribution<int>(0, page_width - count)(random);
    if (n % 7 == 0) x = std::min(static_cast<int>(random() % 12), page_width - count);
    if (n % 7 == 1) x = page_width - count;
    coverage.assign(static_cast<std::size_t>(count), 0);
    for (std::uint8_t& a : coverage) {
      const unsigned pick = random() % 4;
      a = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<std::uint8_t>(random());
    }
    byte_coverage.assign(coverage.size() * 3 + 16, 0);
    for (std::size_t k = 0; k < coverage.size(); ++k) {
      byte_coverage[3 * k] = byte_coverage[3 * k + 1] = byte_coverage[3 * k + 2] = coverage[k];
    }
    const Rgb color = static_cast<Rgb>(random() & 0xffffff);
    blocks.blend_row(x, y, count, byte_coverage.data(), BlendColour(color));
    pixels.blend_row(x, y, count, coverage.data(), red_of(color), green_of(color), blue_of(color));
    if (!(blocks == pixels)) {
      ADD_FAILURE() << "blend " << n << " of " << count << " pixels at (" << x << ", " << y
                    << ") differs";
      keep_image_on_failure(blocks, "byte-coverage-blend");
      return;
    }
  }
}

TEST(SavedPageImage, FailedSaveWarnsAndKeepsTheOlderFile) {
  ScratchFolder folder;
  Surface surface;
  draw_marker_page(surface);
  const std::string file = (folder.path() / "abcarea.bmp").string();
  ASSERT_EQ(SAVE_PAGE_IMAGE(surface, file, 10, 10, 1000, 630), 0);
  const std::string older = emap::test::read_file_bytes(file);

  MOVE_TO(surface, 0, 0);
  LINE_TO(surface, 1000, 630);  // the new page differs from the saved one

  // A write that fails part way (the file size limit stands for a full disk; root ignores
  // folder permissions, so this works for every user).
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit small{100000, limit.rlim_max};
  signal(SIGXFSZ, SIG_IGN);
  int result = 0;
  std::string warning = emap::test::capture_stderr([&] {
    setrlimit(RLIMIT_FSIZE, &small);
    result = SAVE_PAGE_IMAGE(surface, file, 10, 10, 1000, 630);
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(warning, "emap: warning: page image not saved: " + file + ": File too large\n");
  EXPECT_EQ(emap::test::read_file_bytes(file), older);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

  // A folder that does not exist, and a name that is a folder.
  const std::string missing = (folder.path() / "no-such-folder" / "x.bmp").string();
  warning = emap::test::capture_stderr(
      [&] { result = SAVE_PAGE_IMAGE(surface, missing, 10, 10, 1000, 630); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(warning,
            "emap: warning: page image not saved: " + missing + ": No such file or directory\n");
  std::filesystem::create_directory(folder.path() / "taken.bmp");
  const std::string taken = (folder.path() / "taken.bmp").string();
  warning = emap::test::capture_stderr(
      [&] { result = SAVE_PAGE_IMAGE(surface, taken, 10, 10, 1000, 630); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(warning, "emap: warning: page image not saved: " + taken + ": Is a directory\n");
  EXPECT_TRUE(std::filesystem::is_directory(taken));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

}  // namespace
}  // namespace emap::platform
