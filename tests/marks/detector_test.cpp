// The detector on plain arrays: the example recording at lower rates, a train of beats, and the
// bad inputs (flat, clipped, no beat, a beat cut at either edge), which give empty marks and a
// note, never a guessed mark.
#include "marks/detector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "input/recording.hpp"
#include "input/sample_reader.hpp"
#include "tests/support/process.hpp"

namespace emap::marks {
namespace {

constexpr double microvolts_per_unit = 8.0 * 0.3125;  // the normal example's amplifier code 2

// The normal example's 64 channels, raw units at 1 kHz.
std::vector<std::vector<float>> example_channels() {
  static input::Recording recording;
  const std::string path = (test::source_dir() / "examples" / "normal.ds").string();
  input::read_samples(test::read_file_bytes(path), path, recording);
  std::vector<std::vector<float>> channels(input::channels);
  for (int c = 1; c <= input::channels; ++c) {
    for (int i = 1; i <= input::sample_rows; ++i)
      channels[c - 1].push_back(recording.SAMPLES(i, c));
  }
  return channels;
}

Detection detect(const std::vector<std::vector<float>>& channels, double rate_hz,
                 double scale = microvolts_per_unit) {
  LeadSignals signals;
  signals.rate_hz = rate_hz;
  signals.microvolts_per_unit = scale;
  for (const auto& channel : channels) signals.leads.emplace_back(channel);
  Workspace workspace;
  return detect_marks(signals, workspace);
}

bool has_note(const Detection& detection, const std::string& text) {
  return std::any_of(detection.notes.begin(), detection.notes.end(),
                     [&](const std::string& note) { return note.find(text) != std::string::npos; });
}

std::string all_notes(const Detection& detection) {
  std::string text;
  for (const auto& note : detection.notes) text += note + "\n";
  return text;
}

TEST(Detector, SameMarksAtEveryRateFrom250Hz) {
  const auto full = example_channels();
  const Detection reference = detect(full, 1000.0);
  ASSERT_EQ(reference.beats.size(), 1u) << all_notes(reference);
  const BeatMarks& expected = reference.beats[0];
  for (int step : {2, 3, 4}) {  // 500, 333 and 250 Hz
    std::vector<std::vector<float>> thinned(full.size());
    for (std::size_t c = 0; c < full.size(); ++c) {
      for (std::size_t i = 0; i < full[c].size(); i += static_cast<std::size_t>(step)) {
        thinned[c].push_back(full[c][i]);
      }
    }
    const Detection detection = detect(thinned, 1000.0 / step);
    ASSERT_EQ(detection.beats.size(), 1u) << step << "\n" << all_notes(detection);
    const BeatMarks& beat = detection.beats[0];
    ASSERT_TRUE(beat.qrs_onset_ms && beat.j_point_ms && beat.t_end_ms) << all_notes(detection);
    EXPECT_NEAR(*beat.qrs_onset_ms, *expected.qrs_onset_ms, 5.0) << "step " << step;
    EXPECT_NEAR(*beat.j_point_ms, *expected.j_point_ms, 5.0) << "step " << step;
    EXPECT_NEAR(*beat.t_end_ms, *expected.t_end_ms, 6.0) << "step " << step;
    EXPECT_NEAR(beat.r_peak_ms, expected.r_peak_ms, 5.0) << "step " << step;
  }
}

TEST(Detector, EveryBeatOfATrainWithTheSameMarks) {
  // The example's beat, from 100 ms before the onset to its T end + 150 ms, repeated eight times
  // (RR 750 ms) with a baseline drifting through the train.
  const auto full = example_channels();
  constexpr int from = 199, length = 750, beats = 8;
  std::vector<std::vector<float>> train(full.size());
  for (std::size_t c = 0; c < full.size(); ++c) {
    for (int b = 0; b < beats; ++b) {
      for (int i = 0; i < length; ++i) {
        const double t = (b * length + i) / 1000.0;
        const float drift =
            static_cast<float>(60.0 * std::sin(2.0 * 3.14159 * 0.15 * t + static_cast<double>(c)));
        train[c].push_back(full[c][from + i] + drift);
      }
    }
  }
  const Detection single = detect(full, 1000.0);
  const Detection detection = detect(train, 1000.0);
  ASSERT_EQ(detection.beats.size(), static_cast<std::size_t>(beats)) << all_notes(detection);
  for (int b = 0; b < beats; ++b) {
    const BeatMarks& beat = detection.beats[b];
    const double shift = b * length - from;
    ASSERT_TRUE(beat.qrs_onset_ms && beat.j_point_ms) << b << all_notes(detection);
    EXPECT_NEAR(*beat.qrs_onset_ms - shift, *single.beats[0].qrs_onset_ms, 2.0) << b;
    EXPECT_NEAR(*beat.j_point_ms - shift, *single.beats[0].j_point_ms, 2.0) << b;
    if (b + 1 < beats) {  // the last T wave has no next beat to bound its window: still found
      ASSERT_TRUE(beat.t_end_ms) << b << all_notes(detection);
    }
    if (beat.t_end_ms) {
      EXPECT_NEAR(*beat.t_end_ms - shift, *single.beats[0].t_end_ms, 4.0) << b;
    }
  }
}

// A pacemaker's stimulus 20 ms before the QRS onset, 2 ms long and 1 to 4 mV on every
// channel, at 1 kHz and thinned to 500 and 250 Hz: the marks of the beat without it.
TEST(Detector, PacingSpikeLeavesTheMarksAsTheyWere) {
  const auto full = example_channels();
  for (int step : {1, 2, 4}) {
    std::vector<std::vector<float>> plain(full.size()), paced(full.size());
    for (std::size_t c = 0; c < full.size(); ++c) {
      for (std::size_t i = 0; i < full[c].size(); i += static_cast<std::size_t>(step)) {
        plain[c].push_back(full[c][i]);
      }
      paced[c] = plain[c];
      const float height =
          static_cast<float>((c % 2 == 0 ? 1.0 : -1.0) * (400.0 + 40.0 * static_cast<double>(c)));
      for (int i = 276; i < 278; ++i) {
        if (i % step == 0) paced[c][static_cast<std::size_t>(i / step)] += height;
      }
    }
    const double rate = 1000.0 / step;
    const Detection expected = detect(plain, rate), detection = detect(paced, rate);
    ASSERT_EQ(expected.beats.size(), 1u) << all_notes(expected);
    ASSERT_EQ(detection.beats.size(), 1u) << step << "\n" << all_notes(detection);
    const BeatMarks &want = expected.beats[0], &got = detection.beats[0];
    ASSERT_TRUE(got.qrs_onset_ms && got.j_point_ms && got.t_end_ms) << all_notes(detection);
    EXPECT_NEAR(*got.qrs_onset_ms, *want.qrs_onset_ms, 1.0) << "step " << step;
    EXPECT_NEAR(got.r_peak_ms, want.r_peak_ms, 1.0) << "step " << step;
    EXPECT_NEAR(*got.j_point_ms, *want.j_point_ms, 1.0) << "step " << step;
    EXPECT_NEAR(*got.t_end_ms, *want.t_end_ms, 1.0) << "step " << step;
  }
}

// A stimulus right before the complex, its second sample decaying to a fifth and the leads
// stepping 40 microvolts off their level behind it, as a pacemaker's output leaves them: the
// onset falls between the stimulus's end and the onset of the beat without it, never on the
// stimulus or its step. A stimulus that falls inside a complex already under way (a fusion
// beat) leaves its onset where it was; at 250 Hz the slopes are smoothed over so long (24 ms
// either side) that a stimulus 15 ms into the complex cannot be told from one before it.
TEST(Detector, PacedComplexBeginsAfterItsStimulus) {
  const auto full = example_channels();
  const double plain_onset = *detect(full, 1000.0).beats.at(0).qrs_onset_ms;
  for (const bool fusion : {false, true}) {
    // ms, 4 ms long; the fusion's stimulus is taller than the upstroke it falls on moves.
    const int stimulus = static_cast<int>(plain_onset) + (fusion ? 15 : -8);
    const double height = fusion ? 4000.0 : 1500.0;
    for (int step : {1, 2, 4}) {
      if (fusion && step == 4) continue;
      std::vector<std::vector<float>> paced(full.size());
      for (std::size_t c = 0; c < full.size(); ++c) {
        const double sign = c % 2 == 0 ? 1.0 : -1.0;
        for (std::size_t i = 0; i < full[c].size(); i += static_cast<std::size_t>(step)) {
          const int ms = static_cast<int>(i);
          double add = 0.0;
          if (ms >= stimulus && ms < stimulus + 4) {
            add = sign * (ms < stimulus + 2 ? height : height / 5.0);
          } else if (ms >= stimulus + 4) {
            add = sign * 40.0;
          }
          paced[c].push_back(full[c][i] + static_cast<float>(add / microvolts_per_unit));
        }
      }
      const Detection detection = detect(paced, 1000.0 / step);
      SCOPED_TRACE((fusion ? "fusion, step " : "paced, step ") + std::to_string(step));
      ASSERT_EQ(detection.beats.size(), 1u) << all_notes(detection);
      ASSERT_TRUE(detection.beats[0].qrs_onset_ms) << all_notes(detection);
      const double onset = *detection.beats[0].qrs_onset_ms;
      if (fusion) {
        EXPECT_NEAR(onset, plain_onset, 2.0);
      } else {
        EXPECT_GE(onset, stimulus + 4 - 1.0);
        EXPECT_LE(onset, plain_onset + 1.0);
      }
    }
  }
}

// The last limb of every channel's T wave replaced, from 660 ms on, by a slow tail coming down
// to the channel's PR level with a time constant of `tau` ms: the T end is where the tail has
// come down, between the time it is within a tenth of the T wave's height of that level and the
// time it is within a fiftieth, on the largest T wave.
TEST(Detector, ASlowTailEndsWhereItHasComeDown) {
  const auto full = example_channels();
  constexpr int from = 660;
  for (const double tau : {10.0, 20.0, 40.0}) {
    std::vector<std::vector<float>> channels = full;
    double largest = 0.0, ratio = 0.0;  // the largest T height and its tail's start over it
    for (std::size_t c = 0; c < full.size(); ++c) {
      double level = 0.0, height = 0.0;
      for (int i = 250; i < 270; ++i) level += full[c][i] / 20.0;
      for (int i = 500; i < 700; ++i) height = std::max(height, std::abs(full[c][i] - level));
      const double start = full[c][from] - level;
      for (std::size_t i = from; i < full[c].size(); ++i) {
        channels[c][i] =
            static_cast<float>(level + start * std::exp(-(static_cast<double>(i) - from) / tau));
      }
      if (height > largest) {
        largest = height;
        ratio = std::abs(start) / height;
      }
    }
    const Detection detection = detect(channels, 1000.0);
    ASSERT_EQ(detection.beats.size(), 1u) << all_notes(detection);
    ASSERT_TRUE(detection.beats[0].t_end_ms) << all_notes(detection);
    const double tenth = from + tau * std::log(ratio / 0.1);
    const double fiftieth = from + tau * std::log(ratio / 0.02);
    EXPECT_GE(*detection.beats[0].t_end_ms, tenth) << "tau " << tau;
    EXPECT_LE(*detection.beats[0].t_end_ms, fiftieth) << "tau " << tau;
  }
}

// Baseline wander after the T wave, rising from 800 ms to twice the channel's T height by the
// record's end, on one channel at a time: the channel's T wave is still the one whose end counts,
// and the beat's T end stays where it was.
TEST(Detector, WanderAfterTheTWaveLeavesItsEndWhereItWas) {
  const auto full = example_channels();
  const Detection plain = detect(full, 1000.0);
  ASSERT_EQ(plain.beats.size(), 1u);
  ASSERT_TRUE(plain.beats[0].t_end_ms);
  for (std::size_t c = 0; c < full.size(); ++c) {
    double level = 0.0, height = 0.0;  // the PR level and the T wave's signed peak off it
    for (int i = 250; i < 270; ++i) level += full[c][i] / 20.0;
    for (int i = 500; i < 700; ++i) {
      if (std::abs(full[c][i] - level) > std::abs(height)) height = full[c][i] - level;
    }
    std::vector<std::vector<float>> channels = full;
    const std::size_t n = full[c].size();
    for (std::size_t i = 800; i < n; ++i) {
      channels[c][i] += static_cast<float>(2.0 * height * static_cast<double>(i - 800) /
                                           static_cast<double>(n - 800));
    }
    const Detection detection = detect(channels, 1000.0);
    ASSERT_EQ(detection.beats.size(), 1u) << all_notes(detection);
    ASSERT_TRUE(detection.beats[0].t_end_ms) << "channel " << c + 1 << "\n" << all_notes(detection);
    EXPECT_NEAR(*detection.beats[0].t_end_ms, *plain.beats[0].t_end_ms, 1.0) << "channel " << c + 1;
  }
}

// One channel whose T wave is about 0.4 of the largest, stretched in time after the J point so
// that it ends `later` ms after the others: a lead that repolarises late moves the global T end
// with it, while a few ms, within the scatter of a smaller lead's end, leave it where it was.
TEST(Detector, ALateSmallerTWaveMovesTheTEndBeyondTheScatterOnly) {
  const auto full = example_channels();
  const Detection plain = detect(full, 1000.0);
  ASSERT_EQ(plain.beats.size(), 1u);
  ASSERT_TRUE(plain.beats[0].t_end_ms);
  const double t_end = *plain.beats[0].t_end_ms;

  // Each channel's T wave height over its PR level, in raw units.
  std::vector<double> height(full.size());
  for (std::size_t c = 0; c < full.size(); ++c) {
    double level = 0.0;
    for (int i = 250; i < 270; ++i) level += full[c][i] / 20.0;
    for (int i = 500; i < 700; ++i) height[c] = std::max(height[c], std::abs(full[c][i] - level));
  }
  const double largest = *std::max_element(height.begin(), height.end());
  std::size_t chosen = 0;
  for (std::size_t c = 0; c < full.size(); ++c) {
    if (std::abs(height[c] / largest - 0.4) < std::abs(height[chosen] / largest - 0.4)) chosen = c;
  }

  constexpr int j = 400, end = 700;  // past the J point; the model's T wave stops at 700 ms
  for (const double later : {40.0, 5.0}) {
    std::vector<std::vector<float>> channels = full;
    const double stretch = (end - j + later) / (end - j);
    for (std::size_t i = j; i < full[chosen].size(); ++i) {
      const double from = j + (static_cast<double>(i) - j) / stretch;
      const auto k = static_cast<std::size_t>(from);
      const double f = from - static_cast<double>(k);
      channels[chosen][i] =
          static_cast<float>((1.0 - f) * full[chosen][k] + f * full[chosen][k + 1]);
    }
    const Detection detection = detect(channels, 1000.0);
    ASSERT_EQ(detection.beats.size(), 1u) << all_notes(detection);
    ASSERT_TRUE(detection.beats[0].t_end_ms) << all_notes(detection);
    const double moved = *detection.beats[0].t_end_ms - t_end;
    // The stretched lead's own end, a little before the model's, moves by most of `later`.
    if (later > 10.0) {
      EXPECT_GE(moved, later - 12.0) << "channel " << chosen + 1;
      EXPECT_LE(moved, later + 4.0) << "channel " << chosen + 1;
    } else {
      EXPECT_NEAR(moved, 0.0, 1.0) << "channel " << chosen + 1;
    }
  }
}

// A rhythm at RR 600 ms whose every fourth complex is too small for the detector's threshold,
// so that each is found only by the search back over the 1200 ms gap it leaves; then RR 400 ms
// for eight beats, and one more small complex. The search back goes by the mean of the last
// eight RR intervals, 400 ms, so the last gap of 800 ms is searched and the small complex found:
// after many searches back the intervals kept are still eight.
TEST(Detector, SearchBackGoesByTheLastEightIntervals) {
  std::vector<double> at, height;
  double t = 500.0;
  for (int b = 0; b < 52; ++b, t += 600.0) {
    at.push_back(t);
    height.push_back(b % 4 == 3 ? 0.45 : 1.0);
  }
  for (int b = 0; b < 8; ++b, t += 400.0) {
    at.push_back(t);
    height.push_back(1.0);
  }
  const double small = t;
  for (int b = 0; b < 3; ++b, t += 400.0) {
    at.push_back(t);
    height.push_back(b == 0 ? 0.45 : 1.0);
  }
  const auto length = static_cast<std::size_t>(t + 500.0);
  std::vector<std::vector<float>> leads(2, std::vector<float>(length, 0.0f));
  for (std::size_t i = 0; i < at.size(); ++i) {
    for (std::size_t k = static_cast<std::size_t>(at[i] - 40.0);
         static_cast<double>(k) < at[i] + 40.0; ++k) {
      const double u = (static_cast<double>(k) - at[i]) / 8.0;
      leads[0][k] += static_cast<float>(2000.0 * height[i] * std::exp(-u * u));
      leads[1][k] += static_cast<float>(-1000.0 * height[i] * std::exp(-u * u));
    }
  }
  const Detection detection = detect(leads, 1000.0, 1.0);
  std::vector<double> found;
  for (const BeatMarks& beat : detection.beats) found.push_back(beat.r_peak_ms);
  ASSERT_EQ(found.size(), at.size()) << all_notes(detection);
  EXPECT_NEAR(found[found.size() - 3], small, 2.0);
}

// Two leads at 1 kHz, a complex peaking at 1000 ms: lead 1 large and clean; lead 2 with mains
// interference (50 Hz, 300 microvolts) over the PR segment and a small deflection 45 ms after
// lead 1's peak, steep enough to count among the leads but not steeper than the interference
// by the noise factor. That deflection does not stand out of its lead's noise, so it ends no
// complex: the J point is the one without it.
TEST(Detector, ADeflectionUnderItsLeadsNoiseEndsNoComplex) {
  constexpr int length = 2000, peak = 1000;
  auto two_leads = [&](double deflection_uv) {
    std::vector<std::vector<float>> leads(2, std::vector<float>(length));
    for (int k = 0; k < length; ++k) {
      const double t = k - peak, u = (t - 45.0) / 8.0;
      const double mains =
          t >= -300 && t < -60 ? 300.0 * std::sin(2.0 * 3.14159265 * t / 20.0) : 0.0;
      leads[0][k] = static_cast<float>(3000.0 * std::exp(-(t / 10.0) * (t / 10.0)));
      leads[1][k] = static_cast<float>(deflection_uv * std::exp(-u * u) + mains);
    }
    return leads;
  };
  const Detection plain = detect(two_leads(0.0), 1000.0, 1.0);
  const Detection with = detect(two_leads(565.0), 1000.0, 1.0);
  ASSERT_EQ(plain.beats.size(), 1u) << all_notes(plain);
  ASSERT_EQ(with.beats.size(), 1u) << all_notes(with);
  ASSERT_TRUE(plain.beats[0].j_point_ms && with.beats[0].j_point_ms) << all_notes(with);
  EXPECT_NEAR(*with.beats[0].j_point_ms, *plain.beats[0].j_point_ms, 1.0);
}

// Four leads with one complex, two of them with a slow start: a rise of 8 uV/ms at most over
// 30 ms before the upstroke. In v, the large leads' slopes set a threshold that the slow start
// stays under, while in each of the two leads it rises far out of the lead's own noise. The
// onset is where the slow start begins when two leads show it, and v's own when one lead does
// (one lead's drift or noise), when mains interference over the PR segment of the two leads
// buries it, or when the rise takes longer than the initial part of a complex does (an earlier
// wave running into it). A pacing stimulus on the slow start: the complex begins after it.
TEST(Detector, ASlowStartInTwoLeadsBeginsTheComplex) {
  constexpr int length = 2000, peak = 1000;
  struct Case {
    const char* what;
    int leads_with_start;
    double rise_ms;   // the slow start's length, ending 20 ms before the peak
    double mains_uv;  // on the leads with the slow start, 300 to 60 ms before the peak
    bool earlier;
    int stimulus = 0;  // ms from the peak, 4 ms long on every lead; 0: none
  };
  const Case cases[] = {
      {"two leads", 2, 30.0, 0.0, true},
      {"one lead", 1, 30.0, 0.0, false},
      {"two leads under mains", 2, 30.0, 40.0, false},
      {"two leads, a rise too long", 2, 90.0, 0.0, false},
      {"two leads, paced", 2, 30.0, 0.0, false, -44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto onset = [&](bool with_start) {
      std::vector<std::vector<float>> leads(4, std::vector<float>(length));
      const double heights[] = {3000.0, -2500.0, 2000.0, 1500.0};
      const double from = -20.0 - c.rise_ms;
      for (int l = 0; l < 4; ++l) {
        const bool slow = l >= 4 - c.leads_with_start;
        for (int k = 0; k < length; ++k) {
          const double t = k - peak;
          double y = heights[l] * std::exp(-(t / 12.0) * (t / 12.0));
          if (slow && with_start && t > from) {
            // A smooth step of 2/3 x 8 uV/ms x rise_ms, taken back after the peak.
            const double u = std::min(1.0, (t - from) / c.rise_ms);
            const double w = std::clamp((t - 10.0) / 30.0, 0.0, 1.0);
            y += (16.0 / 3.0) * c.rise_ms * u * u * (3.0 - 2.0 * u) *
                 (1.0 - w * w * (3.0 - 2.0 * w));
          }
          if (slow && t >= -300 && t < -60) {
            y += c.mains_uv * std::sin(2.0 * 3.14159265 * t / 20.0);
          }
          if (c.stimulus != 0 && t >= c.stimulus && t < c.stimulus + 4) {
            y += t < c.stimulus + 2 ? 1500.0 : 300.0;
          }
          leads[l][k] = static_cast<float>(y);
        }
      }
      const Detection d = detect(leads, 1000.0, 1.0);
      EXPECT_EQ(d.beats.size(), 1u) << all_notes(d);
      return d.beats.empty() || !d.beats[0].qrs_onset_ms ? 0.0 : *d.beats[0].qrs_onset_ms - peak;
    };
    // v alone finds the upstroke 29 ms before the peak; the slow start begins 20 + rise_ms ms
    // before it, and a lead's slope passes its threshold within the first 5 ms of it.
    EXPECT_NEAR(onset(false), -28.6, 1.0);
    const double with = onset(true);
    if (c.earlier) {
      EXPECT_LE(with, -15.0 - c.rise_ms);
      EXPECT_GE(with, -20.0 - c.rise_ms);
    } else if (c.stimulus == 0) {
      EXPECT_GT(with, -40.0);
    } else {
      EXPECT_GE(with, c.stimulus + 4 - 1.0);
    }
  }
}

// Seeded random records (two runs of 50), far from any real electrocardiogram on purpose: 1 to
// 12 leads at rates from 100 Hz to 10 kHz, each lead with its own rhythm, complexes from 4 to
// 80 ms wide, noise, and leads flat, clipped, spiked (taken for pacing stimuli), wandering, in
// coarse steps, holding a NaN or cut short. Whatever the detector makes of them, a beat's marks are
// in order: the onset at or before the R peak, the J point at or after it, the T end after the J
// point, all inside the record.
TEST(Detector, MarksOfEveryBeatAreInOrderOnRandomRecords) {
  for (const unsigned seed : {4u, 68u}) {
    std::mt19937_64 r(seed);
    Workspace workspace;
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(r); };
    for (int trial = 0; trial < 50; ++trial) {
      const double rates[] = {100, 128, 250,  256,  300,  360,  499.9, 500,
                              512, 977, 1000, 1024, 2000, 4000, 8000};
      const double rate = r() % 4 == 0 ? uni(100, 10000) : rates[r() % 15];
      const std::size_t lead_count = 1 + r() % 12;
      const double seconds = r() % 5 == 0 ? uni(0, 0.5) : uni(0.5, 12);
      const auto n = static_cast<std::size_t>(seconds * rate);
      std::vector<std::vector<float>> x(lead_count, std::vector<float>(n, 0.0f));
      const double rr = uni(0.25, 2.0), qrs = uni(0.004, 0.08), amp = uni(-3000, 3000);
      const double noise = r() % 3 == 0 ? uni(0, 500) : uni(0, 30);
      std::normal_distribution<float> g(0.0f, 1.0f);
      for (std::size_t l = 0; l < lead_count; ++l) {
        const double a = amp * uni(-1, 1), ta = uni(-600, 600), phase = uni(0, rr);
        const int kind = static_cast<int>(r() % 10);
        for (std::size_t k = 0; k < n; ++k) {
          const double t = static_cast<double>(k) / rate;
          const double u = std::fmod(t + phase, rr) - rr / 3, w = (u - 0.3 * rr) / 0.05;
          double v = a * std::exp(-(u / qrs) * (u / qrs)) + ta * std::exp(-w * w) + noise * g(r);
          if (kind == 0) v = 12.0;
          if (kind == 1) v = std::clamp(v, -200.0, 200.0);
          if (kind == 2 && k % 997 == 0) v += 5000.0;
          if (kind == 3) v += 200.0 * std::sin(6.28 * 0.3 * t);
          if (kind == 4) v = std::round(v / 50.0) * 50.0;
          x[l][k] = static_cast<float>(v);
        }
        if (kind == 5 && n > 10) x[l][r() % n] = std::nanf("");
        if (kind == 6) x[l].resize(n / 2);
      }
      LeadSignals signals;
      signals.rate_hz = rate;
      signals.microvolts_per_unit = r() % 4 == 0 ? uni(0.1, 10) : 1.0;
      for (const auto& lead : x) signals.leads.emplace_back(lead);
      const Detection detection = detect_marks(signals, workspace);
      const double end = static_cast<double>(n) * 1000.0 / rate;
      for (const BeatMarks& beat : detection.beats) {
        const double r_peak = beat.r_peak_ms;
        const std::string where = "seed " + std::to_string(seed) + " trial " +
                                  std::to_string(trial) + ", " + std::to_string(lead_count) +
                                  " leads at " + std::to_string(rate) + " Hz, R peak at " +
                                  std::to_string(r_peak) + " ms";
        EXPECT_TRUE(r_peak >= 0.0 && r_peak <= end) << where;
        if (beat.qrs_onset_ms) {
          EXPECT_TRUE(*beat.qrs_onset_ms >= 0.0 && *beat.qrs_onset_ms <= r_peak) << where;
        }
        if (beat.j_point_ms) {
          EXPECT_GE(*beat.j_point_ms, r_peak) << where;
        }
        if (beat.j_point_ms && beat.t_end_ms) {
          EXPECT_GT(*beat.t_end_ms, *beat.j_point_ms) << where;
        }
        if (beat.t_end_ms) {
          EXPECT_LE(*beat.t_end_ms, end) << where;
        }
      }
    }
  }
}

TEST(Detector, BadInputsGiveEmptyMarksAndANote) {
  const auto full = example_channels();
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0.0f, 4.0f);

  struct Case {
    const char* what;
    std::vector<std::vector<float>> channels;
    std::size_t beats;           // expected beats
    const char* note;            // a note that must be there
    bool onset, j_point, t_end;  // which marks the one beat keeps
  };
  std::vector<Case> cases;

  cases.push_back({"flat", std::vector<std::vector<float>>(8, std::vector<float>(2000, 12.0f)), 0,
                   "no lead is usable", false, false, false});

  std::vector<std::vector<float>> noisy(8, std::vector<float>(5000));
  for (auto& channel : noisy) {
    for (float& x : channel) x = noise(random);
  }
  cases.push_back({"noise only", noisy, 0, "no QRS complex stands out", false, false, false});

  // Every channel clipped at a third of its largest excursion: the whole beat is flattened at
  // the limits, so every lead is clipped across it.
  std::vector<std::vector<float>> clipped = full;
  for (auto& channel : clipped) {
    float top = 0.0f;
    for (float x : channel) top = std::max(top, std::abs(x));
    for (float& x : channel) x = std::clamp(x, -top / 3.0f, top / 3.0f);
  }
  cases.push_back({"clipped", clipped, 1, "clipped", false, false, false});

  // The window starts inside the QRS complex (at 330 ms) or ends inside the T wave (at 600 ms).
  std::vector<std::vector<float>> cut_start(full.size()), cut_end(full.size());
  for (std::size_t c = 0; c < full.size(); ++c) {
    cut_start[c].assign(full[c].begin() + 330, full[c].end());
    cut_end[c].assign(full[c].begin(), full[c].begin() + 600);
  }
  cases.push_back({"cut at the start", cut_start, 1, "no QRS onset", false, true, false});
  cases.push_back({"cut at the end", cut_end, 1, "no T end", true, true, false});

  for (const Case& c : cases) {
    const Detection detection = detect(c.channels, 1000.0);
    EXPECT_TRUE(has_note(detection, c.note)) << c.what << ":\n" << all_notes(detection);
    ASSERT_EQ(detection.beats.size(), c.beats) << c.what << ":\n" << all_notes(detection);
    if (c.beats == 0) continue;
    const BeatMarks& beat = detection.beats[0];
    EXPECT_EQ(beat.qrs_onset_ms.has_value(), c.onset) << c.what;
    EXPECT_EQ(beat.j_point_ms.has_value(), c.j_point) << c.what;
    EXPECT_EQ(beat.t_end_ms.has_value(), c.t_end) << c.what;
  }

  // Empty and degenerate inputs.
  EXPECT_TRUE(detect({}, 1000.0).beats.empty());
  EXPECT_TRUE(detect({{1.0f}}, 1000.0).beats.empty());
  for (double rate : {0.0, -1000.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    const Detection detection = detect(full, rate);
    EXPECT_TRUE(detection.beats.empty()) << rate;
    EXPECT_TRUE(has_note(detection, "the sampling rate is not a positive number")) << rate;
  }
  for (double scale : {0.0, -2.5, std::numeric_limits<double>::infinity(), std::nan("")}) {
    const Detection detection = detect(full, 1000.0, scale);
    EXPECT_TRUE(detection.beats.empty()) << scale;
    EXPECT_TRUE(has_note(detection, "the leads' unit is not a positive number")) << scale;
  }
  // A value that is not a number anywhere in a lead, its first sample, its middle or its very
  // last (of a length that is not a multiple of eight), sets that lead aside.
  const struct {
    std::size_t at, length;
    float value;
  } bad_values[] = {{0, 1024, std::nanf("")},
                    {500, 1024, std::nanf("")},
                    {1020, 1021, std::nanf("")},
                    {777, 1023, std::numeric_limits<float>::infinity()}};
  for (const auto& bad : bad_values) {
    std::vector<std::vector<float>> with_bad = full;
    for (auto& channel : with_bad) channel.resize(bad.length);
    with_bad[1][bad.at] = bad.value;
    const Detection detection = detect(with_bad, 1000.0);
    EXPECT_TRUE(has_note(detection, "lead 2 set aside")) << bad.at << "\n" << all_notes(detection);
    EXPECT_FALSE(has_note(detection, "lead 1 set aside")) << bad.at << "\n" << all_notes(detection);
    EXPECT_EQ(detection.beats.size(), 1u) << bad.at;
  }
  // So does a lead scaled wrongly by far (its values 10^28 times what they are), whose squared
  // slopes would overflow the spatial velocity of all the leads; the others give the beat.
  std::vector<std::vector<float>> wrong_scale = full;
  for (float& x : wrong_scale[1]) x *= 1e28f;
  const Detection detection = detect(wrong_scale, 1000.0);
  EXPECT_TRUE(has_note(detection, "lead 2 set aside: it reaches")) << all_notes(detection);
  ASSERT_EQ(detection.beats.size(), 1u) << all_notes(detection);
  EXPECT_TRUE(detection.beats[0].t_end_ms) << all_notes(detection);
}

}  // namespace
}  // namespace emap::marks
