// From a signal set to the program's recording: units, resampling, the lead map's placement,
// the amplifier code, the window, the marks, and the faults of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "formats/recording_conversion.hpp"
#include "formats/resample.hpp"
#include "measure/measure_step.hpp"
#include "platform/error.hpp"
#include "tests/support/failure_of.hpp"

namespace emap::formats {
namespace {

using test::failure_of;

// `count` channels at `rate`, channel c holding c x `scale` + i x 0.001 (in `unit`).
SignalSet ramp_set(std::size_t count, double rate, std::size_t samples, const std::string& unit,
                   double scale = 1.0) {
  SignalSet set;
  set.source = "s.edf";
  set.rate_hz = rate;
  for (std::size_t c = 0; c < count; ++c) {
    Channel channel{"E" + std::to_string(c + 1), unit, rate, 0.0, {}};
    for (std::size_t i = 0; i < samples; ++i) {
      channel.values.push_back(static_cast<double>(c + 1) * scale + static_cast<double>(i) * 0.001);
    }
    set.channels.push_back(std::move(channel));
  }
  return set;
}

// A window of a long record is resampled from the source samples around it alone, with the
// whole record's resampled values: at rates whose samples fall on a whole millisecond
// every sample (250, 500 Hz) or every 9 or 16 samples (360, 128 Hz), for windows at the start,
// in the middle, on an odd millisecond and at the end, and at a rate of fractional hertz
// (resampled whole). A slow rate that would make a record of a billion samples at 1 kHz is
// refused, naming the channel and the rate, instead of being resampled whole.
TEST(Conversion, AWindowIsResampledFromItsSurroundingsAlone) {
  for (const double rate : {250.0, 360.0, 500.0, 128.0, 256.5}) {
    const auto samples = static_cast<std::size_t>(rate * 30.0);  // 30 s
    SignalSet set = ramp_set(64, rate, samples, "uV");
    for (Channel& channel : set.channels) {
      for (std::size_t i = 0; i < channel.values.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        channel.values[i] = 800.0 * std::sin(2.0 * std::numbers::pi * 1.3 * t) +
                            300.0 * std::sin(2.0 * std::numbers::pi * 17.0 * t) +
                            static_cast<double>(i % 7) * 3.0;
      }
    }
    const std::vector<double> whole = resample(set.channels[1].values, rate, 1000.0);
    for (const std::int64_t start : {0, 3001, 12345, 28976}) {
      const MicrovoltChannels window = map_channels(set, nullptr, start);
      EXPECT_EQ(window.length, whole.size()) << rate;
      const std::vector<double>& got = window.values[1];
      ASSERT_EQ(got.size(), 1024u) << rate << " " << start;
      double worst = 0.0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        worst = std::max(worst, std::abs(got[i] - whole[static_cast<std::size_t>(start) + i]));
      }
      // Within a hundred-thousandth of a microvolt, far below a raw step: the resampler's own
      // phase arithmetic differs in the last digits when its stretch begins elsewhere.
      EXPECT_LT(worst, 1e-5) << rate << " Hz, window at " << start << " ms";
    }
  }
  SignalSet slow = ramp_set(64, 0.01, 5000, "uV");
  EXPECT_NE(failure_of([&] { map_channels(slow, nullptr, 0); })
                .find("unsupported recording format: s.edf: channel 1 (E1), rate over "
                      "500000000 ms: found \"0.01 Hz, not whole hertz\""),
            std::string::npos);
}

TEST(Conversion, VoltageUnits) {
  const std::vector<std::pair<std::string, double>> rows = {
      {"V", 1e6},   {"mV", 1e3}, {"uV", 1.0},   {"\xC2\xB5V", 1.0}, {"\xCE\xBCV", 1.0},
      {"nV", 1e-3}, {"", 0.0},   {"mmHg", 0.0}, {"MV", 0.0}};
  for (const auto& [unit, factor] : rows) EXPECT_EQ(microvolts_per_unit(unit), factor) << unit;
  const std::string report =
      failure_of([] { map_channels(ramp_set(64, 1000, 2000, "mmHg"), nullptr); });
  EXPECT_NE(report.find("unsupported recording format: s.edf: channel 1 (E1), unit: found "
                        "\"mmHg is not a voltage\""),
            std::string::npos)
      << report;
}

TEST(Conversion, ResamplingKeepsTheWaveAndItsTime) {
  // A 40 ms wide Gaussian wave peaking at 412.3 ms, sampled at 500 Hz and at 2 kHz.
  const auto wave = [](double t) { return std::exp(-std::pow((t - 0.4123) / 0.02, 2)); };
  for (double rate : {500.0, 2000.0}) {
    SCOPED_TRACE(rate);
    std::vector<double> values;
    for (int n = 0; n < static_cast<int>(rate); ++n) values.push_back(wave(n / rate));
    const std::vector<double> out = resample(values, rate, 1000.0);
    ASSERT_EQ(out.size(), 1000u);
    double worst = 0.0;
    for (int k = 0; k < 1000; ++k) worst = std::max(worst, std::abs(out[k] - wave(k / 1000.0)));
    EXPECT_LT(worst, 1e-3);
    EXPECT_EQ(std::max_element(out.begin(), out.end()) - out.begin(), 412);
  }
  const std::vector<double> same = {1.0, 2.0, 3.0};
  EXPECT_EQ(resample(same, 1000.0, 1000.0), same);
}

TEST(Conversion, ChannelsInOrderOrByTheLeadMap) {
  // Without a map: 64 channels in order, mV to uV.
  const MicrovoltChannels direct = map_channels(ramp_set(64, 1000, 1500, "mV"), nullptr);
  EXPECT_EQ(direct.length, 1500u);
  EXPECT_DOUBLE_EQ(direct.values[9][0], 10000.0);
  EXPECT_DOUBLE_EQ(direct.values[9][7], 10007.0);
  EXPECT_NE(failure_of([] { map_channels(ramp_set(63, 1000, 1500, "mV"), nullptr); })
                .find("inconsistent recording header: s.edf: number of channels: found \"63 "
                      "channels, not 64 in the program's order: give --leads FILE\""),
            std::string::npos);

  // With a map: lead k from source channel k + 5; lead 1 a weighted sum. Lead 25 is channel 26.
  const SignalSet set = ramp_set(70, 1000, 1200, "uV", 100.0);
  LeadMap map;
  for (int lead = 1; lead <= map_leads; ++lead) {
    map.leads[lead - 1].terms = {LeadTerm{"", true, 1.0, static_cast<std::size_t>(lead + 4)}};
  }
  map.leads[0].terms = {LeadTerm{"", true, 0.5, 0}, LeadTerm{"", true, -2.0, 1}};
  const MicrovoltChannels mapped = map_channels(set, &map);
  EXPECT_DOUBLE_EQ(mapped.values[0][0], 0.5 * 100.0 - 2.0 * 200.0 - 1.5 * 0.0);
  EXPECT_DOUBLE_EQ(mapped.values[measure::channel_of_lead(25) - 1][0], 3000.0);  // source 30
  EXPECT_EQ(measure::channel_of_lead(25), 26);
  for (int c : {25, 32, 39, 46}) EXPECT_TRUE(mapped.values[c - 1].empty()) << c;
  EXPECT_EQ(mapped.source[0], "E1 + E2");
}

TEST(Conversion, AmplifierCode) {
  // Raw unit of code n: 10 / 2^n uV; a value fits when it rounds to at most 32767 raw units.
  MicrovoltChannels channels;
  channels.length = 1024;
  const auto with_peak = [&](double peak, double step) {
    for (auto& values : channels.values) values.assign(1024, 0.0);
    for (auto& r : channels.resolution) r = step;
    channels.values[3][500] = -peak;
  };
  struct Row {
    double peak, step;
    std::optional<int> given;
    int code;
  };
  const std::vector<Row> rows = {
      {2559.9, 0.0, {}, 7},                          // 32766.7 raw units at code 7
      {2560.0, 0.0, {}, 6},                          // 32768 at code 7: one code coarser
      {327670.0, 0.0, {}, 0}, {1000.0, 2.5, {}, 2},  // the file's own step is code 2's raw unit
      {100000.0, 2.5, {}, 1},  // ... but code 2 would overflow: the most sensitive fit
      {1000.0, 2.4, {}, 7},    // a step that is no code's raw unit
      {1000.0, 0.0, 3, 3},
  };
  for (const Row& row : rows) {
    with_peak(row.peak, row.step);
    EXPECT_EQ(choose_gain_code(channels, 0, row.given, "s.edf"), row.code) << row.peak;
  }
  with_peak(400000.0, 0.0);
  EXPECT_NE(failure_of([&] {
              choose_gain_code(channels, 0, std::nullopt, "s.edf");
            }).find("exceeds 16 bits at every code"),
            std::string::npos);
  with_peak(3000.0, 0.0);
  EXPECT_NE(failure_of([&] {
              choose_gain_code(channels, 0, 7, "s.edf");
            }).find("invalid option value: --gain-code: s.edf: found \"7: the largest value"),
            std::string::npos);
  // Only the window counts.
  EXPECT_EQ(choose_gain_code(channels, 501, std::nullopt, "s.edf"), 7);
}

TEST(Conversion, WindowSamplesAndHeader) {
  const MicrovoltChannels channels = map_channels(ramp_set(64, 1000, 1500, "uV", 1000.0), nullptr);
  input::Recording recording;
  fill_recording(channels, 200, 2, {true, 2031, 7, 4, 9, 5, 59.0}, "s.edf", recording);
  // Code 2: 2.5 uV a raw unit. Channel 3, row 1 is 3000 + 0.2 uV at 200 ms.
  EXPECT_EQ(recording.SAMPLES(1, 3), std::round(3000.2 / 2.5));
  EXPECT_EQ(recording.SAMPLES(1024, 64), std::round((64000.0 + 1.223) / 2.5));
  EXPECT_EQ(recording.AMP_CODE, 2);
  EXPECT_EQ(recording.GAIN, 8.0f);
  EXPECT_EQ(std::string(platform::view(recording.HEADER_DATE_TIME)), "2031:07:04 time@09:05     ");

  EXPECT_NE(failure_of([&] { fill_recording(channels, 477, 2, {}, "s.edf", recording); })
                .find("recording shorter than the window: s.edf: window 477 to 1501 ms: found "
                      "\"the recording lasts 1500 ms at 1 kHz\""),
            std::string::npos);
  // Channels kept only over the window give the same recording, at 1 kHz and resampled; a
  // window past the end is still refused with the recording's whole length.
  for (const double rate : {1000.0, 500.0}) {
    SignalSet set = ramp_set(64, rate, 1500, "uV", 1000.0);
    for (Channel& channel : set.channels) {
      for (std::size_t i = 0; i < channel.values.size(); ++i) {
        channel.values[i] += 300.0 * std::sin(static_cast<double>(i) * 0.05);
      }
    }
    const MicrovoltChannels whole = map_channels(set, nullptr);
    const MicrovoltChannels window = map_channels(set, nullptr, 200);
    EXPECT_EQ(window.length, whole.length) << rate;
    EXPECT_EQ(window.values[9].size(), 1024u) << rate;
    input::Recording from_whole, from_window;
    fill_recording(whole, 200, 2, {}, "s.edf", from_whole);
    fill_recording(window, 200, 2, {}, "s.edf", from_window);
    EXPECT_TRUE(from_whole.samples == from_window.samples) << rate;
    EXPECT_EQ(choose_gain_code(window, 200, std::nullopt, "s.edf"),
              choose_gain_code(whole, 200, std::nullopt, "s.edf"));
  }
  const MicrovoltChannels late = map_channels(ramp_set(64, 1000, 1500, "uV"), nullptr, 700);
  EXPECT_NE(failure_of([&] {
              fill_recording(late, 700, 2, {}, "s.edf", recording);
            }).find("window 700 to 1724 ms: found \"the recording lasts 1500 ms at 1 kHz\""),
            std::string::npos);

  MicrovoltChannels holed = channels;
  holed.values[4][700] = std::nan("");
  EXPECT_NE(failure_of([&] {
              fill_recording(holed, 0, 2, {}, "s.edf", recording);
            }).find("sample not a finite number: s.edf: channel 5 (E5), 700 ms"),
            std::string::npos);
}

TEST(Conversion, MarksAndBeatsFromEvents) {
  SignalSet set;
  set.rate_hz = 500;  // event positions count at 500 Hz: 2 ms a sample
  // Two beats as waveform boundaries, as a WFDB annotator writes them, and a lone beat label.
  set.events = {{40, 0, "N", 0},  {200, 0, "(", 0}, {220, 0, "N", 0}, {250, 0, ")", 0},
                {300, 0, "(", 0}, {340, 0, "t", 0}, {380, 0, ")", 0}, {600, 0, "(", 0},
                {620, 0, "V", 0}, {660, 0, ")", 0}, {700, 0, "(", 0}, {740, 0, "t", 0},
                {790, 0, ")", 0}};
  const std::vector<BeatPosition> beats = annotated_beats(set);
  ASSERT_EQ(beats.size(), 3u);
  EXPECT_EQ(beats[0].qrs_onset_ms, -1);
  EXPECT_EQ(beats[1].fiducial_ms, 440);
  EXPECT_EQ(beats[1].qrs_onset_ms, 400);
  EXPECT_EQ(window_start_for_beat(beats, 2, "r.hea"), 300);  // onset 100 ms in
  EXPECT_EQ(window_start_for_beat(beats, 3, "r.hea"), 1100);
  EXPECT_NE(failure_of([&] { window_start_for_beat(beats, 1, "r.hea"); })
                .find("recording shorter than the window: r.hea: beat 1: found \"its window "
                      "would begin 70 ms before the recording\""),
            std::string::npos);
  EXPECT_NE(failure_of([&] {
              window_start_for_beat(beats, 4, "r.hea");
            }).find("no marks for the window: r.hea: beat 4: found \"the recording marks 3 beats"),
            std::string::npos);

  // Rows of the window: the first complete beat inside it.
  const std::optional<FoundMarks> first = marks_from_events(set, 300);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->qrs_onset, 101);
  EXPECT_EQ(first->mark_2, 141);
  EXPECT_EQ(first->j_point, 201);
  EXPECT_EQ(first->t_end, 461);
  const std::optional<FoundMarks> second = marks_from_events(set, 1000);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->qrs_onset, 201);
  EXPECT_EQ(second->t_end, 581);
  EXPECT_FALSE(marks_from_events(set, 1300));  // the second beat's onset lies before it

  // Named marks, as an exported file holds them.
  SignalSet named;
  named.rate_hz = 1000;
  named.events = {{299, 0, "QRS onset", 0},
                  {341, 0, "mark 2", 0},
                  {394, 0, "J point", 0},
                  {699, 0, "T end", 0}};
  const std::optional<FoundMarks> marks = marks_from_events(named, 0);
  ASSERT_TRUE(marks);
  EXPECT_EQ(marks->qrs_onset, 300);
  EXPECT_EQ(marks->mark_2, 342);
  EXPECT_EQ(marks->j_point, 395);
  EXPECT_EQ(marks->t_end, 700);
}

}  // namespace
}  // namespace emap::formats
