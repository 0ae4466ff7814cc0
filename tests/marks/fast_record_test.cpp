// Records sampled faster than the detector's 1 kHz: what lies above 500 Hz is filtered out
// before the leads are taken at 1 kHz, so that it cannot fold into their band and move the
// marks. An LUDB record (12 leads, 500 Hz) upsampled to 2 and 10 kHz, with tones above 500 Hz
// added (40 microvolts each, as mains harmonics or a stimulator's carrier; small enough that
// no step between samples looks like a pacemaker's spike), keeps the marks of the clean
// upsampled record; taken at 1 kHz without the filter (every 2nd or 10th sample, as a cubic
// interpolation takes them) the same content moves them by tens of ms or loses them. Through
// the program, the 10 kHz record written as a WFDB record is printed with the clean marks.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/resample.hpp"
#include "formats/wfdb_signal.hpp"
#include "marks/detector.hpp"
#include "marks/record_signals.hpp"
#include "tests/support/process.hpp"
#include "tools/wfdb_writer.hpp"

namespace emap::marks {
namespace {

std::string data(const std::string& name) {
  return (test::source_dir() / "tests" / "marks" / "data" / name).string();
}

struct Record {
  double rate_hz = 0.0;
  std::vector<std::vector<float>> leads;  // microvolts
};

// The LUDB record's leads at `rate_hz`, with `tones` (Hz) of `amplitude` microvolts added,
// each lead at a phase of its own.
Record upsampled(double rate_hz, const std::vector<double>& tones, double amplitude) {
  const formats::SignalSet set = formats::read_wfdb_record(data("7.hea"));
  std::vector<std::size_t> chosen;
  EXPECT_FALSE(select_leads(set, "", chosen));
  Record record;
  record.rate_hz = rate_hz;
  for (std::size_t l = 0; l < chosen.size(); ++l) {
    const formats::Channel& channel = set.channels[chosen[l]];
    const std::vector<double> values = formats::resample(channel.values, channel.rate_hz, rate_hz);
    std::vector<float>& lead = record.leads.emplace_back(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
      double x = values[k] * 1000.0;  // mV
      for (std::size_t t = 0; t < tones.size(); ++t) {
        const double phase = 0.7 * static_cast<double>(l + 1) * static_cast<double>(t + 1);
        x += amplitude *
             std::sin(2.0 * std::numbers::pi * tones[t] * static_cast<double>(k) / rate_hz + phase);
      }
      lead[k] = static_cast<float>(x);
    }
  }
  return record;
}

// Every `n`th sample: the record at 1 kHz with nothing filtered out.
Record every_nth(const Record& record, std::size_t n) {
  Record taken;
  taken.rate_hz = record.rate_hz / static_cast<double>(n);
  for (const auto& lead : record.leads) {
    std::vector<float>& out = taken.leads.emplace_back();
    for (std::size_t k = 0; k < lead.size(); k += n) out.push_back(lead[k]);
  }
  return taken;
}

std::vector<BeatMarks> detect(const Record& record) {
  LeadSignals signals;
  signals.rate_hz = record.rate_hz;
  for (const auto& lead : record.leads) signals.leads.emplace_back(lead);
  Workspace workspace;
  return detect_marks(signals, workspace).beats;
}

// The largest distance of a mark of `got` from the same mark of `want`, over beats paired by
// their R peaks (within 20 ms); a beat or a mark of one missing from the other counts as
// infinitely far.
double farthest(const std::vector<BeatMarks>& got, const std::vector<BeatMarks>& want) {
  if (got.size() != want.size()) return INFINITY;
  double largest = 0.0;
  const auto take = [&](std::optional<double> x, std::optional<double> y) {
    largest = std::max(largest, x && y ? std::abs(*x - *y) : (x || y) ? INFINITY : 0.0);
  };
  for (std::size_t b = 0; b < got.size(); ++b) {
    take(got[b].r_peak_ms, want[b].r_peak_ms);
    take(got[b].qrs_onset_ms, want[b].qrs_onset_ms);
    take(got[b].j_point_ms, want[b].j_point_ms);
    take(got[b].t_end_ms, want[b].t_end_ms);
  }
  return largest;
}

TEST(FastRecords, ContentAbove500HzLeavesTheMarksWhereTheyWere) {
  struct Case {
    double rate_hz;
    std::vector<double> tones;
  };
  // Each tone folds, taken at 1 kHz unfiltered, to 50 Hz or below 300 Hz.
  const Case cases[] = {
      {2000.0, {950.0, 700.0, 1050.0}},
      {10000.0, {1050.0, 2950.0, 4020.0, 950.0}},
      {1500.0, {950.0, 700.0}},  // interpolated between samples
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate_hz);
    const Record clean = upsampled(c.rate_hz, {}, 0.0);
    const Record noisy = upsampled(c.rate_hz, c.tones, 40.0);
    const std::vector<BeatMarks> reference = detect(clean);
    ASSERT_GE(reference.size(), 10u);
    EXPECT_LE(farthest(detect(noisy), reference), 1.0);
    const auto n = static_cast<std::size_t>(c.rate_hz / 1000.0);
    if (static_cast<double>(n) * 1000.0 != c.rate_hz) continue;
    const std::vector<BeatMarks> unfiltered = detect(every_nth(noisy, n));
    EXPECT_GT(farthest(unfiltered, detect(every_nth(clean, n))), 5.0);
  }
}

// Louder tones at 10 kHz step by more than a pacemaker's spike between samples, thousands of
// times a second: no pacemaker fires so often, so none is taken for a stimulus (bridged, they
// moved the marks by up to 136 ms).
TEST(FastRecords, DenseSpikesOfFastActivityAreNoStimuli) {
  const std::vector<BeatMarks> reference = detect(upsampled(10000.0, {}, 0.0));
  ASSERT_GE(reference.size(), 10u);
  for (const double amplitude : {80.0, 100.0}) {
    SCOPED_TRACE(amplitude);
    const Record noisy = upsampled(10000.0, {1050.0, 2950.0, 4020.0, 950.0}, amplitude);
    EXPECT_LE(farthest(detect(noisy), reference), 1.0);
  }
}

// `record` as a WFDB record in whole microvolts (format 16) in `folder`; its header's path.
std::string write_record(const test::ScratchFolder& folder, const std::string& name,
                         const Record& record) {
  std::vector<tools::WfdbWriterSignal> signals;
  for (std::size_t l = 0; l < record.leads.size(); ++l) {
    tools::WfdbWriterSignal& signal = signals.emplace_back();
    signal.file_name = name + ".dat";
    signal.gain = "1/uV";
    signal.label = "V" + std::to_string(l + 1);
    for (float x : record.leads[l]) signal.adc.push_back(static_cast<std::int32_t>(std::lround(x)));
  }
  const auto frames = static_cast<std::int64_t>(record.leads[0].size());
  folder.write(name + ".dat", tools::wfdb_signal_bytes(name + ".dat", frames, signals));
  return folder.write(name + ".hea", tools::wfdb_header_text(name, record.rate_hz, frames, signals))
      .string();
}

// The marks `emap marks` prints for a record, beat by beat, an empty mark as -1.
std::vector<std::vector<double>> printed_marks(const std::string& header) {
  const test::RunResult run = test::emap({"marks", header}, "");
  EXPECT_LE(run.status, 1) << run.err;
  std::vector<std::vector<double>> beats;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::vector<double>& marks = beats.emplace_back();
    std::istringstream cells(line + ",");
    std::string cell;
    for (int field = 0; std::getline(cells, cell, ','); ++field) {
      if (field >= 2) marks.push_back(cell.empty() ? -1.0 : std::stod(cell));
    }
  }
  return beats;
}

// Through the program: the record at 10 kHz with the tones, as a WFDB record, is printed with
// the clean record's marks.
TEST(FastRecords, TheProgramPrintsTheCleanRecordsMarks) {
  const test::ScratchFolder folder;
  const auto clean = printed_marks(write_record(folder, "clean", upsampled(10000.0, {}, 0.0)));
  const auto noisy = printed_marks(
      write_record(folder, "noisy", upsampled(10000.0, {1050.0, 2950.0, 4020.0, 950.0}, 40.0)));
  ASSERT_GE(clean.size(), 10u);
  ASSERT_EQ(noisy.size(), clean.size());
  for (std::size_t b = 0; b < clean.size(); ++b) {
    ASSERT_EQ(noisy[b].size(), 4u);
    ASSERT_EQ(clean[b].size(), 4u);
    for (std::size_t m = 0; m < 4; ++m) {
      EXPECT_NEAR(noisy[b][m], clean[b][m], 1.0) << "beat " << b + 1 << ", mark " << m + 1;
    }
  }
}

}  // namespace
}  // namespace emap::marks
