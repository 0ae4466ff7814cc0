// The measurement step on a real-size recording: 60 leads, a 100 ms QRS and a 350 ms ST-T.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "measure/measure_step.hpp"

namespace {

void BM_MeasureRecording(benchmark::State& state) {
  auto rec = std::make_unique<emap::input::Recording>();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> raw(-2000.0f, 2000.0f);
  for (float& sample : rec->samples) sample = raw(random);
  rec->QRS_ONSET = 200;
  rec->J_POINT = 300;
  rec->T_END = 650;
  rec->GAIN = 4.0f;
  emap::measure::Measurements table;
  for (auto _ : state) {
    emap::measure::zero_first_six_maps(table);
    emap::measure::measure_recording(*rec, table, "bench.se");
    benchmark::DoNotOptimize(table.values.data());
  }
}
BENCHMARK(BM_MeasureRecording)->Unit(benchmark::kMicrosecond);

}  // namespace
