// Text drawing: the texts of one map and the titles of one page, with the glyphs cached as on
// every map after the first, and a first page that opens its fonts and rasterises its glyphs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "emapsub2/page_fonts.hpp"
#include "platform/surface.hpp"

namespace {

using namespace emap::platform;

struct Label {
  std::int16_t x, y;
  std::string text;
};

// A map's 60 value labels at its grid nodes around the centre (500, 450), with values that
// use every digit, the sign and the asterisks.
std::vector<Label> map_labels() {
  std::vector<Label> labels;
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 6; ++j) {
      const double angle = -(i - 1) * 36.0 * std::numbers::pi / 180.0 - std::numbers::pi;
      const int value = ((i * 7 + j * 13) * 29) % 1150 - 120;
      char text[8];
      std::snprintf(text, sizeof text, value < -99 || value > 999 ? "***" : "%3d", value);
      labels.push_back({static_cast<std::int16_t>(500 + std::cos(angle) * 25 * j),
                        static_cast<std::int16_t>(450 + std::sin(angle) * 25 * j), text});
    }
  }
  return labels;
}

void draw_map_texts(Surface& surface, const std::vector<Label>& labels) {
  SELECT_FONT(surface, emap::emapsub2::letter_font);
  SET_DRAW_COLOR(surface, black);
  for (int k = 0; k < 10; ++k) {
    const double angle = -k * 36.0 * std::numbers::pi / 180.0 - std::numbers::pi;
    MOVE_TO(surface, static_cast<std::int16_t>(500 + std::cos(angle) * 162.5),
            static_cast<std::int16_t>(450 + std::sin(angle) * 162.5));
    const char letter[2] = {static_cast<char>('a' + k), '\0'};
    DRAW_TEXT(surface, letter);
  }
  SELECT_FONT(surface, emap::emapsub2::label_font);
  SET_DRAW_COLOR(surface, blue);
  for (const Label& label : labels) {
    MOVE_TO(surface, label.x, label.y);
    DRAW_TEXT(surface, label.text);
  }
}

void draw_page_titles(Surface& surface) {
  SET_DRAW_COLOR(surface, black);
  SELECT_FONT(surface, emap::emapsub2::name_font);
  MOVE_TO(surface, 450, 30);
  DRAW_TEXT(surface, "example");
  SELECT_FONT(surface, emap::emapsub2::date_font);
  MOVE_TO(surface, 450, 60);
  DRAW_TEXT(surface, "Mon Jan 01 12:00:00 2024");
  SET_DRAW_COLOR(surface, red);
  SELECT_FONT(surface, emap::emapsub2::title_font);
  MOVE_TO(surface, 130, 20);
  DRAW_TEXT(surface, "ST-120(0.1mV)");
  MOVE_TO(surface, 450, 220);
  DRAW_TEXT(surface, "ST-160(0.1mV)");
  MOVE_TO(surface, 780, 20);
  DRAW_TEXT(surface, "ST-200(0.1mV)");
}

// The 10 column letters and 60 value labels of one map, glyphs cached.
void BM_MapTexts(benchmark::State& state) {
  Surface surface;
  OPEN_PAGE_WINDOW(surface, 12);
  INIT_FONTS(surface);
  const std::vector<Label> labels = map_labels();
  draw_map_texts(surface, labels);
  for (auto _ : state) {
    draw_map_texts(surface, labels);
    benchmark::ClobberMemory();
  }
  state.counters["rasterised"] = static_cast<double>(surface.fonts.rasterised());
}
BENCHMARK(BM_MapTexts)->Unit(benchmark::kMicrosecond);

// The name, date and three titles of one page, glyphs cached.
void BM_PageTitles(benchmark::State& state) {
  Surface surface;
  OPEN_PAGE_WINDOW(surface, 12);
  INIT_FONTS(surface);
  draw_page_titles(surface);
  for (auto _ : state) {
    draw_page_titles(surface);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PageTitles)->Unit(benchmark::kMicrosecond);

// A whole page's texts as on the first page of a run: fonts opened and sized, every glyph
// rasterised once.
void BM_FirstPageTexts(benchmark::State& state) {
  const std::vector<Label> labels = map_labels();
  for (auto _ : state) {
    Surface surface;
    OPEN_PAGE_WINDOW(surface, 12);
    INIT_FONTS(surface);
    draw_page_titles(surface);
    for (int map = 0; map < 3; ++map) draw_map_texts(surface, labels);
    benchmark::DoNotOptimize(surface.current->image.data());
  }
}
BENCHMARK(BM_FirstPageTexts)->Unit(benchmark::kMillisecond);

}  // namespace
