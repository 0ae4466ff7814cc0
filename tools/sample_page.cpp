// sample_page: draws one page with everything the map pages use (rings as chords, chords across
// them, texts in the five font options, black, red and blue) and saves it as a BMP file, to look
// at the drawing surface without a recording.
//
//   sample_page OUT.bmp
#include <cstdio>
#include <string>

#include "emapsub2/map1.hpp"
#include "emapsub2/page_fonts.hpp"
#include "emapsub2/plot.hpp"
#include "platform/surface.hpp"

namespace {

using namespace emap;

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

  const platform::Rgb colors[] = {platform::black, platform::red, platform::blue};
  std::int16_t y = 20;
  for (std::size_t k = 0; k < emapsub2::page_fonts.size(); ++k) {
    platform::SET_DRAW_COLOR(surface, colors[k % 3]);
    platform::SELECT_FONT(surface, emapsub2::page_fonts[k]);
    emapsub2::PABS(surface, 20, y);
    const std::string text =
        std::string(emapsub2::page_fonts[k]) + "  AQRST ST-240(0.1mV) -12 999 ***";
    platform::DRAW_TEXT(surface, text);
    y = static_cast<std::int16_t>(y + 40);
  }

  // A map frame at (500, 420): two rings, column letters, chords, labels.
  emapsub2::ORIGIN(surface, 500, 420);
  emapsub2::draw_map_frame(surface);
  for (int k = 0; k < 10; ++k) {
    emapsub2::PKABS(surface, 100 * k, 100);
    emapsub2::PKABSD(surface, 100 * k + 350, 450);
  }
  platform::SET_DRAW_COLOR(surface, platform::blue);
  platform::SELECT_FONT(surface, emapsub2::label_font);
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 6; ++j) {
      emapsub2::PLTXY(surface, i, j);
      emapsub2::INTEGER_NUMBER(surface, static_cast<std::int16_t>(i * 37 - j * 51));
    }
  }
  emapsub2::ORIGIN(surface, 0, 0);
  return platform::SAVE_PAGE_IMAGE(surface, argv[1], 10, 10, 1000, 630) == 0 ? 0 : 1;
}
