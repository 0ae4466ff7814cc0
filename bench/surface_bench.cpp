// The drawing surface: a page like a real map page, saving it, and lines far off the page.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "emapsub2/map1.hpp"
#include "emapsub2/page_fonts.hpp"
#include "emapsub2/plot.hpp"
#include "platform/surface.hpp"

namespace {

using namespace emap;

// Three maps: two rings, ten letters, about 500 contour chords and 60 labels each, plus the
// page's heading and titles.
void draw_page_like_a_map_page(platform::Surface& surface, std::mt19937& random) {
  // Both ranges are inclusive: each chord starts at an x in 0..1000 and a y in 0..500, drawn in
  // that order from the shared generator.
  std::uniform_int_distribution<int> angle(0, 1000), radius(0, 500);
  emapsub2::CHART_FEED(surface, 12);
  platform::SET_BACKGROUND_COLOR(surface, platform::white);
  platform::CLEAR_PAGE(surface);
  platform::INIT_FONTS(surface);
  platform::SET_DRAW_COLOR(surface, platform::black);
  platform::SELECT_FONT(surface, emapsub2::name_font);
  emapsub2::PABS(surface, 450, 30);
  emapsub2::CHA(surface, "normal      ", 7);
  platform::SET_DRAW_COLOR(surface, platform::red);
  platform::SELECT_FONT(surface, emapsub2::title_font);
  // Titles sit at three fixed spots, and the maps are centred at (200, 250), (500, 450) and (800,
  // 250).
  const std::int16_t title_x[3] = {130, 450, 780}, title_y[3] = {20, 220, 20};
  const std::int16_t cx[3] = {200, 500, 800}, cy[3] = {250, 450, 250};
  for (int m = 0; m < 3; ++m) {
    emapsub2::PABS(surface, title_x[m], title_y[m]);
    emapsub2::CHA(surface, "ST-240(0.1mV)", 13);
  }
  for (int m = 0; m < 3; ++m) {
    emapsub2::ORIGIN(surface, cx[m], cy[m]);
    emapsub2::draw_map_frame(surface);
    for (int s = 0; s < 500; ++s) {
      const int x = angle(random), y = radius(random);
      emapsub2::PKABS(surface, x, y);
      // The end point is 30 further on both axes, with y clamped to 500: a start of (990, 490)
      // ends at (1020, 500), so x may pass the 1000 of the range.
      emapsub2::PKABSD(surface, x + 30, std::min(500, y + 30));
    }
    platform::SELECT_FONT(surface, emapsub2::label_font);
    platform::SET_DRAW_COLOR(surface, platform::blue);
    // That gives 10 × 6 = 60 labels per map, with values from 13 − 42 = −29 (i = 1, j = 6) to 130
    // − 7 = 123 (i = 10, j = 1), well inside int16.
    for (int i = 1; i <= 10; ++i) {
      for (int j = 1; j <= 6; ++j) {
        emapsub2::PLTXY(surface, i, j);
        emapsub2::INTEGER_NUMBER(surface, static_cast<std::int16_t>(i * 13 - j * 7));
      }
    }
  }
  // The origin goes back to (0, 0), so a later call on the same surface places the heading and
  // titles as the first call did.
  emapsub2::ORIGIN(surface, 0, 0);
}

void BM_DrawMapLikePage(benchmark::State& state) {
  platform::Surface surface;
  std::mt19937 random(1);
  draw_page_like_a_map_page(surface, random);  // fonts and glyphs made once
  for (auto _ : state) {
    // Reseeding makes every iteration draw the same 1500 chords as the untimed first call, so each
    // timing covers identical work.
    random.seed(1);
    draw_page_like_a_map_page(surface, random);
    benchmark::DoNotOptimize(surface.current->image.data());
  }
}
BENCHMARK(BM_DrawMapLikePage)->Unit(benchmark::kMicrosecond);

std::filesystem::path scratch() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "emap-bench-XXXXXX").string();
    return std::filesystem::path(mkdtemp(pattern.data()));
  }();
  return dir;
}

void BM_SavePageImage(benchmark::State& state) {
  platform::Surface surface;
  std::mt19937 random(1);
  draw_page_like_a_map_page(surface, random);
  const std::string file = (scratch() / "pagearea.bmp").string();
  // Each iteration overwrites the same file with the same region, 10, 10, 1000, 630, that the
  // plain write below encodes once.
  for (auto _ : state) platform::SAVE_PAGE_IMAGE(surface, file, 10, 10, 1000, 630);
  // The bytes per iteration are the size of the file the last save left.
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(file)));
}
// Real time is used because the work is file I/O, and waits on the disk would be missed by CPU
// time.
BENCHMARK(BM_SavePageImage)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same bytes written with one plain open, write and close: the floor for a save.
void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
  platform::Surface surface;
  std::mt19937 random(1);
  draw_page_like_a_map_page(surface, random);
  std::vector<std::uint8_t> bytes;
  // Encoding happens once, outside the loop, so only open, write and close are timed.
  platform::encode_bmp(surface.current->image, 10, 10, 1000, 630, bytes);
  const std::string file = (scratch() / "plain.bmp").string();
  for (auto _ : state) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
    close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PlainWriteOfTheSameBytes)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EncodeBmp(benchmark::State& state) {
  // The image is never drawn on, so only encoding is timed, and bytes holds the last encoding for
  // the size below.
  platform::PageImage image;
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    platform::encode_bmp(image, 10, 10, 1000, 630, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_EncodeBmp)->Unit(benchmark::kMicrosecond);

// A line across the whole 16-bit plane costs what its visible diagonal does.
void BM_Line(benchmark::State& state) {
  platform::PageImage image;
  // The arguments 630, 32768 and 65535 give lines from (−far, −far) to (far, far), from one near
  // the page to ones ending past the 16-bit range on both sides.
  const int far = static_cast<int>(state.range(0));
  for (auto _ : state) {
    platform::draw_line(image, -far, -far, far, far, platform::black);
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(BM_Line)->Arg(630)->Arg(32768)->Arg(65535)->Unit(benchmark::kNanosecond);

}  // namespace
