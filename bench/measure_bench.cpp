// The measurement step on a real-size recording: 60 leads, a 100 ms QRS and a 350 ms ST-T.
#include <benchmark/benchmark.h>

#include "bench/noise_recording.hpp"
#include "measure/measure_step.hpp"

namespace {

void BM_MeasureRecording(benchmark::State& state) {
  const auto rec = noise_recording();
  emap::measure::Measurements table;
  for (auto _ : state) {
    emap::measure::zero_first_six_maps(table);
    emap::measure::measure_recording(*rec, table, "bench.se");
    benchmark::DoNotOptimize(table.values.data());
  }
}
BENCHMARK(BM_MeasureRecording)->Unit(benchmark::kMicrosecond);

}  // namespace
