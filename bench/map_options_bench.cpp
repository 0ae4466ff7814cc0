// The pages step with the map options against the plain pages, on the example recordings: a
// recording's four pages saved as BMP files (and in every format), plain, with every drawing
// option on (--colour --extrema --negative dashed --levels 10 --scale shared, two bad leads),
// and with every option and departure maps.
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
#include "pages/map_options.hpp"
#include "pages/pages_step.hpp"

namespace {

using namespace emap;
namespace fs = std::filesystem;

const char* const examples[] = {"normal", "stemi"};
const char* const option_sets[] = {"plain", "all options", "all + departure"};

// A recording read and measured in a scratch data folder.
struct Recording {
  platform::Console console;
  platform::Surface surface;
  bench::ExampleFolder folder;
  std::unique_ptr<input::Recording> recording = std::make_unique<input::Recording>();
  measure::Measurements measurements;
  measure::Measurements departures;
  emapsub2::MapGrid grid;

  explicit Recording(const std::string& name) : folder(name, "emap-maps") {
    console.out = std::fopen("/dev/null", "w");
    platform::assign_padded(recording->RECORDING_NAME, name);
    input::read_recording(console, folder, *recording);
    measure::measure_recording(*recording, measurements, name + ".se");
    // Departures of a few SD, as against a real normal group: each value over a tenth of the
    // map's largest magnitude.
    for (int m = 1; m <= measure::map_count; ++m) {
      float largest = 1.0f;
      for (int k = 1; k <= measure::lead_count; ++k) {
        largest = std::max(largest, std::abs(measurements.MEASUREMENTS(k, m)));
      }
      for (int k = 1; k <= measure::lead_count; ++k) {
        departures.MEASUREMENTS(k, m) = measurements.MEASUREMENTS(k, m) / (largest / 10.0f);
      }
    }
  }
  ~Recording() { std::fclose(console.out); }
  pages::MapOptions options(int set) const {
    pages::MapOptions options;
    if (set == 0) return options;
    options.colour = true;
    options.extrema = true;
    options.dashed_negative = true;
    options.levels = 10;
    options.shared_scale = true;
    options.bad_leads.set(15);
    options.bad_leads.set(39);
    if (set == 2) options.departure = &departures;
    return options;
  }
};

void BM_MapPages(benchmark::State& state) {
  Recording r(examples[state.range(0)]);
  const pages::MapOptions options = r.options(static_cast<int>(state.range(1)));
  pages::PageFormats formats;
  if (state.range(2) == 1) formats = {true, true, true, true};
  for (auto _ : state) {
    pages::draw_map_pages(r.surface, r.console, r.folder, *r.recording, r.measurements, r.grid,
                          formats, options);
  }
  state.SetLabel(std::string(examples[state.range(0)]) + ", " + option_sets[state.range(1)] +
                 (state.range(2) == 1 ? ", every format" : ", BMP"));
}
BENCHMARK(BM_MapPages)
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
