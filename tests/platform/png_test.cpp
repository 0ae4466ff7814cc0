#include "platform/png.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <random>
#include <vector>

#include "platform/surface.hpp"

namespace emap::platform {
namespace {

// The file read back by libpng as 8-bit RGB, row by row from the top; empty when it cannot be
// read.
std::vector<std::uint8_t> decoded(const std::vector<std::uint8_t>& file, int& width, int& height) {
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&read, file.data(), file.size()) == 0) return {};
  read.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(read));
  if (png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr) == 0) return {};
  width = static_cast<int>(read.width);
  height = static_cast<int>(read.height);
  return pixels;
}

// The PNG files decode, through libpng's reader, to the rectangle's pixels exactly, the image's
// B, G, R rows and their padding taken as R, G, B pixels: on a page of noise (every byte value),
// on a white page, and on a page of thin lines and stripes; on rectangles on the page of every
// shape, the whole page and a single pixel.
TEST(PagePng, DecodesToTheRectanglesPixels) {
  std::mt19937 random(2026);
  PageImage noise, white, lines;
  for (int y = 0; y < page_height; ++y) {
    for (int x = 0; x < page_width; ++x) noise.set(x, y, static_cast<Rgb>(random() & 0xffffff));
  }
  for (int y = 0; y < page_height; y += 3) {
    const int length = 250 + y % 20;  // runs of 250 to 269 equal pixels
    lines.fill(0, std::min(length, page_width - 1), y, static_cast<Rgb>(y * 977 & 0xffffff));
    draw_line(lines, 0, y, page_width - 1, page_height - 1 - y, black);
  }
  const struct {
    int x1, y1, x2, y2;
  } rectangles[] = {{10, 10, 1000, 630},   {0, 0, 1000, 630}, {5, 7, 5, 7},
                    {1000, 630, 990, 600}, {3, 0, 11, 630},   {0, 300, 1000, 301}};
  std::vector<std::uint8_t> file;
  for (const PageImage* image : {&noise, &white, &lines}) {
    for (const auto& r : rectangles) {
      ASSERT_TRUE(encode_png(*image, r.x1, r.y1, r.x2, r.y2, file));
      int width = 0, height = 0;
      const std::vector<std::uint8_t> pixels = decoded(file, width, height);
      const int left = std::min(r.x1, r.x2), top = std::min(r.y1, r.y2);
      ASSERT_EQ(width, std::abs(r.x2 - r.x1) + 1);
      ASSERT_EQ(height, std::abs(r.y2 - r.y1) + 1);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
          ASSERT_EQ((p[0] | p[1] << 8 | p[2] << 16), image->color(left + x, top + y))
              << "pixel (" << left + x << ", " << top + y << ")";
        }
      }
    }
  }
  // Off the page, the file is made too, white outside the image.
  ASSERT_TRUE(encode_png(lines, -5, -5, 20, 20, file));
  int width = 0, height = 0;
  const std::vector<std::uint8_t> pixels = decoded(file, width, height);
  ASSERT_EQ(width, 26);
  EXPECT_EQ(pixels[0], 0xff);
}

}  // namespace
}  // namespace emap::platform
