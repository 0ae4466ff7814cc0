// One whole cycle, headless, on the pathological example recording, and each of its stages:
// reading the three files, measuring, and drawing and saving the four pages.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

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
  platform::DataFolder folder;
  std::unique_ptr<input::Recording> recording = std::make_unique<input::Recording>();
  measure::Measurements measurements;
  emapsub2::MapGrid grid;

  explicit Cycle(const std::string& name) {
    std::string pattern = (fs::temp_directory_path() / "emap-cycle-XXXXXX").string();
    folder.host = mkdtemp(pattern.data());
    for (const char* ext : {".ds", ".id", ".se"}) {
      fs::copy_file(fs::path(EMAP_SOURCE_DIR) / "examples" / (name + ext),
                    fs::path(folder.host) / (name + ext));
    }
    console.out = std::fopen("/dev/null", "w");
    platform::assign_padded(recording->RECORDING_NAME, name);
  }
  ~Cycle() {
    std::fclose(console.out);
    fs::remove_all(folder.host);
  }
  void read() { input::read_recording(console, folder, *recording); }
  void measure() {
    measure::zero_first_six_maps(measurements);
    measure::measure_recording(*recording, measurements, "stemi.se");
  }
  void pages() { pages::draw_map_pages(surface, console, folder, *recording, measurements, grid); }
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
  cycle.read();
  cycle.measure();
  cycle.pages();  // the windows, fonts and glyphs of the first cycle
  for (auto _ : state) cycle.pages();
}
BENCHMARK(BM_PagesDrawnAndSaved)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  cycle.read();
  cycle.measure();
  cycle.pages();
  for (auto _ : state) {
    cycle.read();
    cycle.measure();
    cycle.pages();
  }
}
BENCHMARK(BM_WholeCycleReplacingPages)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("median", median);

// A recording's first cycle, as in a batch of recordings: the four pages are new files.
void BM_WholeCycleNewPages(benchmark::State& state) {
  Cycle cycle("stemi");
  cycle.read();
  cycle.measure();
  cycle.pages();
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"area", "st1", "st2", "st3"}) {
      fs::remove(fs::path(cycle.folder.host) / (std::string("stemi") + suffix + ".bmp"));
    }
    state.ResumeTiming();
    cycle.read();
    cycle.measure();
    cycle.pages();
  }
}
BENCHMARK(BM_WholeCycleNewPages)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("median", median);

}  // namespace
