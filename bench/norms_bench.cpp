// The lead norms step beside the measurement step it follows, on the same real-size recording:
// the suspect-lead scan, the bad leads' replacement and the departures, alone and together.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/noise_recording.hpp"
#include "measure/measure_step.hpp"
#include "norms/bad_leads.hpp"
#include "norms/lead_norms.hpp"

namespace {

struct Fixture {
  std::unique_ptr<emap::input::Recording> rec = noise_recording();
  emap::measure::Measurements table;
  emap::measure::Measurements departures;
  emap::norms::NormSettings settings;

  Fixture() {
    emap::measure::measure_recording(*rec, table, "bench.se");
    settings.bad_leads = emap::norms::parse_lead_list("16,22,a1");
    emap::norms::TemplateBuilder builder;
    for (int k = 0; k < 10; ++k) builder.add("r", table);
    settings.departure_template =
        std::make_shared<const emap::norms::NormTemplate>(builder.finish());
  }
};

void BM_MeasureRecording(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    emap::measure::zero_first_six_maps(f.table);
    emap::measure::measure_recording(*f.rec, f.table, "bench.se");
    benchmark::DoNotOptimize(f.table.values.data());
  }
}
BENCHMARK(BM_MeasureRecording)->Unit(benchmark::kMicrosecond);

void BM_FindSuspectLeads(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    const emap::norms::Suspicions found = emap::norms::find_suspect_leads(*f.rec);
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_FindSuspectLeads)->Unit(benchmark::kMicrosecond);

void BM_ReplaceBadLeads(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    emap::norms::replace_bad_leads(f.table, f.settings.bad_leads);
    benchmark::DoNotOptimize(f.table.values.data());
  }
}
BENCHMARK(BM_ReplaceBadLeads)->Unit(benchmark::kMicrosecond);

void BM_LeadNormsStep(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    const emap::norms::LeadFindings findings =
        emap::norms::apply_lead_norms(*f.rec, f.table, f.settings, f.departures);
    benchmark::DoNotOptimize(findings.suspicions.data());
    benchmark::DoNotOptimize(f.departures.values.data());
  }
}
BENCHMARK(BM_LeadNormsStep)->Unit(benchmark::kMicrosecond);

}  // namespace
