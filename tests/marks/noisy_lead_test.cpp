// Interference on a few electrodes after the complex, from the J point on: mains (50 and 60 Hz)
// of 10 to 200 microvolts and a burst of broadband noise, on 1, 4 and 16 of the 64 channels,
// and mains on every channel. A lead that cannot tell its own end in its noise must not move
// the beat's marks: each mark stays within 2 ms of the clean recording's, or is left empty where
// the noise keeps the complex from coming quiet at all; it is never moved. Mains strong enough
// to hide the complex from the beat finder, through the whole record or from the J point on, is
// cancelled in the leads that carry it: the beat is found and its marks stay where they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "input/recording.hpp"
#include "input/sample_reader.hpp"
#include "marks/detector.hpp"
#include "tests/support/process.hpp"

namespace emap::marks {
namespace {

struct Source {
  std::string name;
  std::vector<std::vector<float>> channels;  // raw units at 1 kHz
  double microvolts_per_unit = 0.0;
};

Source read_recording(const std::string& name, const std::string& path, int amp_code) {
  input::Recording recording;
  input::read_samples(test::read_file_bytes(path), path, recording);
  Source source{name, std::vector<std::vector<float>>(input::channels),
                32.0 / std::pow(2.0, amp_code) * 0.3125};
  for (int c = 1; c <= input::channels; ++c) {
    for (int i = 1; i <= input::sample_rows; ++i)
      source.channels[c - 1].push_back(recording.SAMPLES(i, c));
  }
  return source;
}

// The two example recordings and two generated ones, a normal beat and a pathological one (wide
// QRS, large ST elevation), moved off the examples' timing.
std::vector<Source> sources() {
  std::vector<Source> list;
  for (const std::string name : {"normal", "stemi"}) {
    list.push_back(
        read_recording(name, (test::source_dir() / "examples" / (name + ".ds")).string(), 2));
  }
  const test::ScratchFolder folder;
  struct Made {
    const char* name;
    std::vector<std::string> options;
    int amp_code;
  };
  const Made made[] = {{"generated", {"--seed", "5", "--shift", "-120"}, 2},
                       {"pathological", {"--pathological", "--seed", "9", "--shift", "90"}, 0}};
  for (const Made& m : made) {
    std::vector<std::string> argv{EMAP_MAKE_RECORDING, "--out", folder.str(), "--name", m.name};
    argv.insert(argv.end(), m.options.begin(), m.options.end());
    EXPECT_EQ(test::run_program(argv, "").status, 0) << m.name;
    list.push_back(read_recording(m.name, (folder.path() / (std::string(m.name) + ".ds")).string(),
                                  m.amp_code));
  }
  return list;
}

Detection detect(const Source& source, const std::vector<std::vector<float>>& channels) {
  LeadSignals signals;
  signals.rate_hz = 1000.0;
  signals.microvolts_per_unit = source.microvolts_per_unit;
  for (const auto& channel : channels) signals.leads.emplace_back(channel);
  Workspace workspace;
  return detect_marks(signals, workspace);
}

std::string all_notes(const Detection& detection) {
  std::string text;
  for (const auto& note : detection.notes) text += note + "\n";
  return text;
}

struct Noise {
  double hz;          // a sine of this frequency; 0: broadband noise
  double microvolts;  // the sine's amplitude, or the noise's RMS
  double lasting_ms;
  double phase = 0.0;  // the sine's, radians
};

// `noise` on `count` channels spread over the 64 (every 64 / count-th from channel 0) from
// `from_ms` on.
std::vector<std::vector<float>> with_noise(const Source& source, const Noise& noise, int count,
                                           double from_ms) {
  std::vector<std::vector<float>> channels = source.channels;
  std::mt19937_64 random(7);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const int every = static_cast<int>(channels.size()) / count;
  for (int n = 0; n < count; ++n) {
    std::vector<float>& channel = channels[static_cast<std::size_t>(n * every)];
    for (std::size_t k = 0; k < channel.size(); ++k) {
      const double t = static_cast<double>(k) - from_ms;
      if (t < 0.0 || t >= noise.lasting_ms) continue;
      const double uv =
          noise.hz > 0.0
              ? noise.microvolts *
                    std::sin(2.0 * std::numbers::pi * noise.hz * t / 1000.0 + noise.phase)
              : noise.microvolts * gauss(random);
      channel[k] += static_cast<float>(uv / source.microvolts_per_unit);
    }
  }
  return channels;
}

void expect_unmoved(std::optional<double> mark, std::optional<double> clean, bool required,
                    const char* what) {
  if (required) {
    EXPECT_TRUE(mark) << what << " left empty";
  }
  if (mark) {
    EXPECT_NEAR(*mark, *clean, 2.0) << what;
  }
}

// Rows: the noise, the leads it is on, and the amplitudes up to which the J point (and so the T
// end) must be found; above them the complex may not come quiet in v, and the J point may be
// left empty. Mains of 200 microvolts on a quarter of the leads outweighs the complex in the
// beat finder (no beat), so 16 leads go to 100. The T end is held on up to 4 leads: on 16 its
// own search moves with the noise by 3 to 14 ms. Broadband noise on every lead that stops
// within the J point's search still ends the complex where it stops: not a row here.
TEST(NoisyLeads, InterferenceOnAFewLeadsAfterTheComplexLeavesTheMarks) {
  struct Row {
    double hz;
    int leads;
    std::vector<double> microvolts;
    double found_up_to;  // the J point is found at up to this amplitude
  };
  const std::vector<double> mains = {10, 25, 35, 50, 70, 100, 200};
  const std::vector<double> bursts = {10, 30, 60};
  const std::vector<double> mains_to_100 = {10, 25, 35, 50, 70, 100};
  const Row rows[] = {
      {50, 1, mains, 200},        {60, 1, mains, 200},        {0, 1, bursts, 60},
      {50, 4, mains, 100},        {60, 4, mains, 100},        {0, 4, bursts, 60},
      {50, 16, mains_to_100, 50}, {60, 16, mains_to_100, 50}, {0, 16, bursts, 60},
      {50, 64, {10, 25, 50}, 25}, {60, 64, {10, 25, 50}, 25},
  };
  for (const Source& source : sources()) {
    const Detection clean = detect(source, source.channels);
    ASSERT_EQ(clean.beats.size(), 1u) << source.name << "\n" << all_notes(clean);
    const BeatMarks& truth = clean.beats[0];
    ASSERT_TRUE(truth.qrs_onset_ms && truth.j_point_ms && truth.t_end_ms) << source.name;
    for (const Row& row : rows) {
      for (const double uv : row.microvolts) {
        const Noise noise{row.hz, uv, row.hz > 0 ? 2000.0 : 150.0};
        const Detection noisy =
            detect(source, with_noise(source, noise, row.leads, std::round(*truth.j_point_ms)));
        SCOPED_TRACE(source.name + ": " +
                     (row.hz > 0 ? std::to_string(static_cast<int>(row.hz)) + " Hz of "
                                 : std::string("a 150 ms burst of ")) +
                     std::to_string(static_cast<int>(uv)) + " uV on " + std::to_string(row.leads) +
                     " leads\n" + all_notes(noisy));
        ASSERT_EQ(noisy.beats.size(), 1u);
        const BeatMarks& beat = noisy.beats[0];
        EXPECT_NEAR(beat.r_peak_ms, truth.r_peak_ms, 2.0);
        expect_unmoved(beat.qrs_onset_ms, truth.qrs_onset_ms, true, "QRS onset");
        const bool found = uv <= row.found_up_to;
        expect_unmoved(beat.j_point_ms, truth.j_point_ms, found, "J point");
        if (row.leads <= 4) expect_unmoved(beat.t_end_ms, truth.t_end_ms, found, "T end");
      }
    }
  }
}

// Mains of 100 to 300 microvolts, as steep as a QRS complex, on a quarter of the leads or on all
// of them, through the whole record, at the supply's frequency or a little off it: the beat is
// found and every mark stays within 2 ms. The normal recording's T end has two candidates 11 ms
// apart (697 and 708 ms): the microvolt the cancelled 50 Hz sine leaves in its T wave (and the
// record's own 50 Hz content it takes with it) tips it to the later one, so there it is held to
// that. Mains that starts at the J point (an electrode come loose there) starts inside a span
// and is not cancelled: the test above holds for it, and 200 microvolts of it on 16 leads still
// hides the complex from the beat finder.
constexpr double normal_t_end_candidates_apart = 11.0;

double t_end_slack(const Source& source, double hz) {
  return source.name == "normal" && hz < 55.0 ? normal_t_end_candidates_apart : 2.0;
}

TEST(NoisyLeads, StrongMainsIsCancelledAndTheMarksStay) {
  struct Row {
    double hz;
    int leads;
  };
  const Row rows[] = {{50, 16}, {60, 16}, {50, 64}, {60, 64}, {49.9, 64}, {60.1, 16}};
  for (const Source& source : sources()) {
    const Detection clean = detect(source, source.channels);
    ASSERT_EQ(clean.beats.size(), 1u) << source.name << "\n" << all_notes(clean);
    const BeatMarks& truth = clean.beats[0];
    for (const Row& row : rows) {
      for (const double uv : {100.0, 200.0, 300.0}) {
        const Noise noise{row.hz, uv, 2000.0, 0.7};
        const Detection noisy = detect(source, with_noise(source, noise, row.leads, 0.0));
        SCOPED_TRACE(source.name + ": " + std::to_string(row.hz) + " Hz of " +
                     std::to_string(static_cast<int>(uv)) + " uV on " + std::to_string(row.leads) +
                     " leads\n" + all_notes(noisy));
        ASSERT_EQ(noisy.beats.size(), 1u);
        const BeatMarks& beat = noisy.beats[0];
        EXPECT_NEAR(beat.r_peak_ms, truth.r_peak_ms, 2.0);
        expect_unmoved(beat.qrs_onset_ms, truth.qrs_onset_ms, true, "QRS onset");
        expect_unmoved(beat.j_point_ms, truth.j_point_ms, true, "J point");
        ASSERT_TRUE(beat.t_end_ms) << "T end left empty";
        EXPECT_NEAR(*beat.t_end_ms, *truth.t_end_ms, t_end_slack(source, row.hz)) << "T end";
      }
    }
  }
}

// A record of several seconds (the normal recording eight times over) is judged span by span,
// and the phase of a supply a little off 50 Hz turns from one to the next: with 200 microvolts
// on every lead each beat keeps its marks.
TEST(NoisyLeads, MainsOffItsFrequencyIsFollowedAcrossALongRecord) {
  const Source one = sources().front();
  Source tiled{one.name, {}, one.microvolts_per_unit};
  for (const auto& channel : one.channels) {
    std::vector<float>& lead = tiled.channels.emplace_back();
    for (int copy = 0; copy < 8; ++copy) lead.insert(lead.end(), channel.begin(), channel.end());
  }
  const Detection clean = detect(tiled, tiled.channels);
  ASSERT_GE(clean.beats.size(), 6u) << all_notes(clean);
  for (const double hz : {50.0, 50.15, 59.85}) {
    const Detection noisy = detect(tiled, with_noise(tiled, {hz, 200.0, 1e9}, 64, 0.0));
    SCOPED_TRACE(std::to_string(hz) + " Hz\n" + all_notes(noisy));
    ASSERT_EQ(noisy.beats.size(), clean.beats.size());
    for (std::size_t b = 0; b < clean.beats.size(); ++b) {
      const BeatMarks& beat = noisy.beats[b];
      const BeatMarks& truth = clean.beats[b];
      EXPECT_NEAR(beat.r_peak_ms, truth.r_peak_ms, 2.0) << "beat " << b;
      for (const auto& [mark, clean_mark, what] :
           {std::tuple{beat.qrs_onset_ms, truth.qrs_onset_ms, "QRS onset"},
            std::tuple{beat.j_point_ms, truth.j_point_ms, "J point"},
            std::tuple{beat.t_end_ms, truth.t_end_ms, "T end"}}) {
        ASSERT_EQ(mark.has_value(), clean_mark.has_value()) << what << ", beat " << b;
        const double slack = std::string(what) == "T end" ? t_end_slack(tiled, hz) : 2.0;
        if (mark) {
          EXPECT_NEAR(*mark, *clean_mark, slack) << what << ", beat " << b;
        }
      }
    }
  }
}

}  // namespace
}  // namespace emap::marks
