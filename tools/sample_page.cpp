// sample_page: draws one page with everything the map pages use (rings as chords, chords across
// them, texts in the five font options, black, red and blue) and saves it as a BMP file, to look
// at the drawing surface without a recording.
//
//   sample_page OUT.bmp
#include <cstdio>
#include <string>

#include "emapsub2/plot.hpp"
#include "platform/surface.hpp"

namespace {

using namespace emap;

void ring(platform::Surface& surface, std::int32_t radius_y, int sides) {
  emapsub2::PKABS(surface, 0, radius_y);
  for (int k = 0; k <= sides; ++k) emapsub2::PKABSD(surface, 1000 * k / sides, radius_y);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage = "Usage: sample_page OUT.bmp\nDraws a sample page and saves it.\n";
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(usage.c_str(), stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  platform::Surface surface;
  emapsub2::CHART_FEED(surface, 12);
  platform::SET_BACKGROUND_COLOR(surface, platform::white);
  platform::CLEAR_PAGE(surface);
  platform::INIT_FONTS(surface);

  const char* options[] = {"t'Times New Roman'h36w12", "t'Times New Roman'h24w10",
                           "t'Times New Roman'h24w8", "t'Times New Roman'h16w6",
                           "t'Times New Roman'h10w4"};
  const platform::Rgb colors[] = {platform::black, platform::red, platform::blue};
  std::int16_t y = 20;
  for (int k = 0; k < 5; ++k) {
    platform::SET_DRAW_COLOR(surface, colors[k % 3]);
    platform::SELECT_FONT(surface, options[k]);
    emapsub2::PABS(surface, 20, y);
    const std::string text = std::string(options[k]) + "  AQRST ST-240(0.1mV) -12 999 ***";
    platform::DRAW_TEXT(surface, text);
    y = static_cast<std::int16_t>(y + 40);
  }

  // A map frame at (500, 420): two rings, column letters, chords, labels.
  emapsub2::ORIGIN(surface, 500, 420);
  platform::SET_DRAW_COLOR(surface, platform::black);
  platform::SELECT_FONT(surface, "t'Times New Roman'h16w6");
  const char* letters = "abcdefghij";
  for (int k = 0; k <= 9; ++k) {
    emapsub2::PKABS(surface, 100 * k, 550);
    emapsub2::CHA(surface, std::string_view(letters + k, 1), 1);
  }
  ring(surface, 0, 50);
  ring(surface, 500, 100);
  for (int k = 0; k < 10; ++k) {
    emapsub2::PKABS(surface, 100 * k, 100);
    emapsub2::PKABSD(surface, 100 * k + 350, 450);
  }
  platform::SET_DRAW_COLOR(surface, platform::blue);
  platform::SELECT_FONT(surface, "t'Times New Roman'h10w4");
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 6; ++j) {
      emapsub2::PLTXY(surface, i, j);
      emapsub2::INTEGER_NUMBER(surface, static_cast<std::int16_t>(i * 37 - j * 51));
    }
  }
  emapsub2::ORIGIN(surface, 0, 0);
  return platform::SAVE_PAGE_IMAGE(surface, argv[1], 10, 10, 1000, 630) == 0 ? 0 : 1;
}
