// One whole cycle, headless, on the pathological example recording, and each of its stages:
// reading the three files, measuring, and drawing and saving the four pages; the pages' part
// split further into drawing alone, encoding the four BMP files, writing them under temporary
// names and renaming them over the older pages.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/example_folder.hpp"
#include "emapsub2/map_grid.hpp"
#include "input/input_step.hpp"
#include "measure/measure_step.hpp"
#include "pages/pages_step.hpp"

namespace {

using namespace emap;
namespace fs = std::filesystem;

// The driver's storage, fresh, with the console writing to /dev/null and the recording's files
// copied into a scratch data folder.
struct Cycle {
  platform::Console console;
  platform::Surface surface;
  bench::ExampleFolder folder;
  std::unique_ptr<input::Recording> recording = std::make_unique<input::Recording>();
  measure::Measurements measurements;
  emapsub2::MapGrid grid;

  explicit Cycle(const std::string& name) : folder(name, "emap-cycle") {
    console.out = std::fopen("/dev/null", "w");
    platform::assign_padded(recording->RECORDING_NAME, name);
  }
  ~Cycle() { std::fclose(console.out); }
  void read() { input::read_recording(console, folder, *recording); }
  void measure() {
    measure::zero_first_six_maps(measurements);
    measure::measure_recording(*recording, measurements, "stemi.se");
  }
  void pages() { pages::draw_map_pages(surface, console, folder, *recording, measurements, grid); }
  // One whole cycle: the recording read and measured, its four pages drawn and saved. The
  // benchmarks run one before timing, so that the windows, fonts and glyphs are made.
  void run() {
    read();
    measure();
    pages();
  }
};

void BM_Read(benchmark::State& state) {
  Cycle cycle("stemi");
  for (auto _ : state) cycle.read();
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Measure(benchmark::State& state) {
  Cycle cycle("stemi");
  cycle.read();
  for (auto _ : state) cycle.measure();
}
BENCHMARK(BM_Measure)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PagesDrawnAndSaved(benchmark::State& state) {
  Cycle cycle("stemi");
  cycle.run();
  for (auto _ : state) cycle.pages();
}
BENCHMARK(BM_PagesDrawnAndSaved)->Unit(benchmark::kMillisecond)->UseRealTime();

// The four pages drawn, none saved.
void BM_StageDraw(benchmark::State& state) {
  Cycle cycle("stemi");
  cycle.run();
  pages::PageFormats none;
  none.bmp = false;
  pages::PagePaths paths;
  pages::MapFiguresTable figures;
  for (auto _ : state) {
    pages::draw_pages(cycle.surface, cycle.console, *cycle.recording, cycle.measurements,
                      cycle.grid, paths, figures, none);
  }
}
BENCHMARK(BM_StageDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The BMP files of the four drawn pages, in memory.
void BM_StageEncode(benchmark::State& state) {
  Cycle cycle("stemi");
  cycle.run();
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    for (const auto& window : cycle.surface.windows) {
      platform::encode_bmp(window->image, 10, 10, 1000, 630, bytes);
      benchmark::DoNotOptimize(bytes.data());
    }
  }
}
BENCHMARK(BM_StageEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The four page files written under temporary names (timed), then renamed over the older pages
// (timed apart: BM_StageRename). The files are written from one buffer each, or (pieces) as the
// saves write them: the header, then the rows straight from the page image.
void stage_write_rename(benchmark::State& state, bool time_rename, bool pieces) {
  Cycle cycle("stemi");
  cycle.run();
  std::vector<std::uint8_t> bytes;
  platform::encode_bmp(cycle.surface.windows.front()->image, 10, 10, 1000, 630, bytes);
  const iovec whole{bytes.data(), bytes.size()};
  platform::BmpHeader header;
  std::vector<iovec> rows;
  platform::bmp_file_pieces(cycle.surface.windows.front()->image, 10, 10, 1000, 630, header, rows);
  const std::span<const iovec> page = pieces ? std::span<const iovec>(rows) : std::span(&whole, 1);
  std::vector<std::string> files;
  for (const char* suffix : {"area", "st1", "st2", "st3"}) {
    files.push_back(cycle.folder.host + "/stemi" + suffix + ".bmp");
  }
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    platform::ReplaceSet set;
    const auto start = Clock::now();
    for (const std::string& file : files) set.stage(file, page);
    const auto written = Clock::now();
    set.commit();
    const auto renamed = Clock::now();
    state.SetIterationTime(
        std::chrono::duration<double>(time_rename ? renamed - written : written - start).count());
  }
}
void BM_StageWrite(benchmark::State& state) {
  stage_write_rename(state, false, false);
}
void BM_StageWritePieces(benchmark::State& state) {
  stage_write_rename(state, false, true);
}
void BM_StageRename(benchmark::State& state) {
  stage_write_rename(state, true, false);
}
BENCHMARK(BM_StageWrite)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_StageWritePieces)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_StageRename)->Unit(benchmark::kMillisecond)->UseManualTime();

double median(const std::vector<double>& v) {
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

// Every later cycle of the same recording: its four pages are replaced. On ext4 each rename
// over an existing file also starts the new file's writeback (the filesystem's guard that a
// replaced file survives a power loss), which the wall time shows.
void BM_WholeCycleReplacingPages(benchmark::State& state) {
  Cycle cycle("stemi");
  cycle.run();
  for (auto _ : state) {
    cycle.run();
  }
}
BENCHMARK(BM_WholeCycleReplacingPages)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("median", median);

// A recording's first cycle, as in a batch of recordings: the four pages are new files.
void BM_WholeCycleNewPages(benchmark::State& state) {
  Cycle cycle("stemi");
  cycle.run();
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"area", "st1", "st2", "st3"}) {
      fs::remove(fs::path(cycle.folder.host) / (std::string("stemi") + suffix + ".bmp"));
    }
    state.ResumeTiming();
    cycle.run();
  }
}
BENCHMARK(BM_WholeCycleNewPages)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("median", median);

}  // namespace
