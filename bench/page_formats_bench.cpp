// The pages in their other formats, on the example recordings' real pages: one PNG page
// encoded and saved, one SVG page, the PDF of the four pages, and the whole pages step with BMP
// files only against the same step with every format.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/example_folder.hpp"
#include "emapsub2/map_grid.hpp"
#include "input/input_step.hpp"
#include "measure/measure_step.hpp"
#include "pages/pages_step.hpp"
#include "platform/png.hpp"
#include "platform/vector_page.hpp"

namespace {

using namespace emap;
namespace fs = std::filesystem;

std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

const char* const examples[] = {"normal", "stemi"};

// A recording read and measured in a scratch data folder, its pages drawn once in every format.
struct Pages {
  platform::Console console;
  platform::Surface surface;
  bench::ExampleFolder folder;
  std::unique_ptr<input::Recording> recording = std::make_unique<input::Recording>();
  measure::Measurements measurements;
  emapsub2::MapGrid grid;
  pages::PageFormats every{true, true, true, true};

  explicit Pages(const std::string& name) : folder(name, "emap-formats") {
    console.out = std::fopen("/dev/null", "w");
    platform::assign_padded(recording->RECORDING_NAME, name);
    input::read_recording(console, folder, *recording);
    measure::measure_recording(*recording, measurements, name + ".se");
    draw(every);
  }
  ~Pages() { std::fclose(console.out); }
  void draw(const pages::PageFormats& formats) {
    pages::draw_map_pages(surface, console, folder, *recording, measurements, grid, formats);
  }
  std::string file(const std::string& name) const {
    return (fs::path(folder.host) / name).string();
  }
};

void BM_PngPage(benchmark::State& state) {
  Pages pages(examples[state.range(0)]);
  const platform::PageImage& image = pages.surface.windows[0]->image;
  std::vector<std::uint8_t> bytes;
  const std::string file = pages.file("page.png");
  for (auto _ : state) {
    platform::encode_png(image, 10, 10, 1000, 630, bytes);
    platform::save_page_file(pages.surface, file, text_of(bytes));
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_PngPage)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SvgPage(benchmark::State& state) {
  Pages pages(examples[state.range(0)]);
  const platform::VectorPage& page = *pages.surface.windows[0]->vector;
  std::vector<std::uint8_t> bytes;
  const std::string file = pages.file("page.svg");
  for (auto _ : state) {
    platform::encode_svg(page, pages.surface.fonts, platform::PageRect{}, bytes);
    platform::save_page_file(pages.surface, file, text_of(bytes));
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SvgPage)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfOfFourPages(benchmark::State& state) {
  Pages pages(examples[state.range(0)]);
  const platform::VectorPage* four[4];
  for (int k = 0; k < 4; ++k) four[k] = pages.surface.windows[k]->vector.get();
  std::vector<std::uint8_t> bytes;
  std::string reason;
  const std::string file = pages.file("maps.pdf");
  for (auto _ : state) {
    platform::encode_pdf(four, pages.surface.fonts, platform::PageRect{}, "normal", bytes, reason);
    platform::save_page_file(pages.surface, file, text_of(bytes));
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_PdfOfFourPages)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The documents alone, in memory: what the encoders cost without the file system.
void BM_PngPageEncodeOnly(benchmark::State& state) {
  Pages pages(examples[state.range(0)]);
  const platform::PageImage& image = pages.surface.windows[0]->image;
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    platform::encode_png(image, 10, 10, 1000, 630, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_PngPageEncodeOnly)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SvgPageEncodeOnly(benchmark::State& state) {
  Pages pages(examples[state.range(0)]);
  const platform::VectorPage& page = *pages.surface.windows[0]->vector;
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    platform::encode_svg(page, pages.surface.fonts, platform::PageRect{}, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_SvgPageEncodeOnly)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfOfFourPagesEncodeOnly(benchmark::State& state) {
  Pages pages(examples[state.range(0)]);
  const platform::VectorPage* four[4];
  for (int k = 0; k < 4; ++k) four[k] = pages.surface.windows[k]->vector.get();
  std::vector<std::uint8_t> bytes;
  std::string reason;
  for (auto _ : state) {
    platform::encode_pdf(four, pages.surface.fonts, platform::PageRect{}, "normal", bytes, reason);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_PdfOfFourPagesEncodeOnly)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole pages step: drawing, the console reports and the saves.
void BM_PagesStepBmpOnly(benchmark::State& state) {
  Pages pages(examples[state.range(0)]);
  for (auto _ : state) pages.draw({});
}
BENCHMARK(BM_PagesStepBmpOnly)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PagesStepEveryFormat(benchmark::State& state) {
  Pages pages(examples[state.range(0)]);
  for (auto _ : state) pages.draw(pages.every);
}
BENCHMARK(BM_PagesStepEveryFormat)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
