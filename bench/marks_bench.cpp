// The beat-mark detector: a 15-minute 2-lead record at 250 Hz (QT Database sel100, about 1070
// beats), one recording of the program's own (64 channels, 1024 ms, one beat), 10 s of
// 2 leads at 10 kHz holding only wideband noise of 1 mV, where nearly every sample steps as far
// as a pacing stimulus does, and an hour made of sel100 four times, searched whole (/0) and in
// the windows a record of more than 30 minutes is searched in (/1); each with a workspace
// reused from run to run as a batch worker reuses its own.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/wfdb_signal.hpp"
#include "input/recording.hpp"
#include "input/sample_reader.hpp"
#include "marks/detector.hpp"
#include "marks/record_signals.hpp"
#include "marks/recording_marks.hpp"

namespace {

using namespace emap;

// sel100's leads, as floats in `storage`.
marks::LeadSignals sel100_signals(std::vector<std::vector<float>>& storage) {
  const formats::SignalSet set =
      formats::read_wfdb_record(EMAP_SOURCE_DIR "/tests/marks/data/sel100.hea");
  std::vector<std::size_t> chosen;
  marks::select_leads(set, "", chosen);
  return marks::record_signals(set, chosen, storage);
}

void BM_MarksLongRecord(benchmark::State& state) {
  std::vector<std::vector<float>> storage;
  const marks::LeadSignals signals = sel100_signals(storage);
  marks::Workspace workspace;
  std::size_t beats = 0;
  for (auto _ : state) {
    const marks::Detection detection = marks::detect_marks(signals, workspace);
    beats = detection.beats.size();
    benchmark::DoNotOptimize(detection.beats.data());
  }
  state.counters["beats"] = static_cast<double>(beats);
}
BENCHMARK(BM_MarksLongRecord)->Unit(benchmark::kMillisecond);

void BM_MarksOwnRecording(benchmark::State& state) {
  auto recording = std::make_unique<input::Recording>();
  std::string buffer;
  const std::string path = EMAP_SOURCE_DIR "/examples/normal.ds";
  input::read_sample_file(path, path, *recording, buffer);
  recording->GAIN = 8.0f;
  marks::Workspace workspace;
  for (auto _ : state) {
    const marks::RecordingMarks found = marks::detect_recording_marks(*recording, workspace);
    benchmark::DoNotOptimize(found.T_END);
  }
}
BENCHMARK(BM_MarksOwnRecording)->Unit(benchmark::kMicrosecond);

void BM_MarksNoiseAt10kHz(benchmark::State& state) {
  constexpr double rate_hz = 10000.0;
  std::mt19937 random(1);
  std::normal_distribution<float> noise(0.0f, 1000.0f);
  std::vector<std::vector<float>> leads(2,
                                        std::vector<float>(static_cast<std::size_t>(10 * rate_hz)));
  for (auto& lead : leads) {
    for (float& x : lead) x = noise(random);
  }
  marks::LeadSignals signals;
  signals.rate_hz = rate_hz;
  for (const auto& lead : leads) signals.leads.emplace_back(lead);
  marks::Workspace workspace;
  for (auto _ : state) {
    const marks::Detection detection = marks::detect_marks(signals, workspace);
    benchmark::DoNotOptimize(detection.notes.data());
  }
}
BENCHMARK(BM_MarksNoiseAt10kHz)->Unit(benchmark::kMillisecond);

void BM_MarksHourRecord(benchmark::State& state) {
  std::vector<std::vector<float>> once;
  const marks::LeadSignals one = sel100_signals(once);
  std::vector<std::vector<float>> hour(once.size());
  marks::LeadSignals signals;
  signals.rate_hz = one.rate_hz;
  for (std::size_t l = 0; l < once.size(); ++l) {
    for (int copy = 0; copy < 4; ++copy)
      hour[l].insert(hour[l].end(), once[l].begin(), once[l].end());
    signals.leads.emplace_back(hour[l]);
  }
  const marks::Windows windows =
      state.range(0) == 0 ? marks::Windows{2 * 3'600'000, 60'000} : marks::Windows{};
  marks::Workspace workspace;
  for (auto _ : state) {
    const marks::Detection detection = marks::detect_marks(signals, workspace, windows);
    benchmark::DoNotOptimize(detection.beats.data());
  }
}
BENCHMARK(BM_MarksHourRecord)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
