// Recordings read a stretch of frames at a time: the stretches put together are the recording
// read whole (WFDB records, EDF, BDF and GDF files in several stretches), the
// records of a discontinuous EDF or BDF file at their own times, and a WFDB file too short for
// the record is refused before any stretch is handed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "formats/biosig_file.hpp"
#include "formats/lead_map.hpp"
#include "formats/recording_conversion.hpp"
#include "formats/source_file.hpp"
#include "formats/wfdb_signal.hpp"
#include "tests/support/failure_of.hpp"
#include "tests/support/process.hpp"
#include "tools/wfdb_writer.hpp"

namespace emap::formats {
namespace {

using tools::WfdbWriterSignal;

// Two files: two format-212 signals, one of them two samples a frame, and a format-16 one; an
// odd number of frames, several stretches long, so that the last stretch ends inside a 212 pair.
constexpr std::int64_t frames = 120'001;

std::vector<WfdbWriterSignal> record_signals() {
  std::mt19937 random(3);
  std::uniform_int_distribution<std::int32_t> value(-2047, 2047);
  std::vector<WfdbWriterSignal> signals = {
      {"x.dat", 212, 1, "200(5)/mV", 0, "I", {}},
      {"x.dat", 212, 2, "100/mV", 0, "II", {}},
      {"y.dat", 16, 1, "1000/uV", 0, "V1", {}},
  };
  for (WfdbWriterSignal& signal : signals) {
    signal.adc.resize(static_cast<std::size_t>(frames * signal.samples_per_frame));
    for (std::int32_t& v : signal.adc) v = value(random);
  }
  return signals;
}

TEST(Stretches, StretchesPutTogetherAreTheWholeRecord) {
  const test::ScratchFolder folder;
  const std::vector<WfdbWriterSignal> signals = record_signals();
  folder.write("x.dat", tools::wfdb_signal_bytes("x.dat", frames, signals));
  folder.write("y.dat", tools::wfdb_signal_bytes("y.dat", frames, signals));
  const std::string header =
      folder.write("r.hea", tools::wfdb_header_text("r", 250, frames, signals)).string();

  const SignalSet whole = read_wfdb_record(header);
  std::vector<std::vector<double>> joined(3);
  std::vector<std::int64_t> firsts;
  SignalSet part;
  read_wfdb_record(
      header,
      [&](const SignalSet& set, std::int64_t first_frame, std::int64_t length) {
        EXPECT_EQ(length, frames);
        EXPECT_EQ(set.channels[1].label, "II");
        EXPECT_EQ(set.channels[1].rate_hz, 500.0);
        firsts.push_back(first_frame);
        for (std::size_t s = 0; s < 3; ++s) {
          const auto& values = set.channels[s].values;
          joined[s].insert(joined[s].end(), values.begin(), values.end());
        }
      },
      part);
  ASSERT_GE(firsts.size(), 3u);
  EXPECT_EQ(firsts.front(), 0);
  for (std::size_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(joined[s], whole.channels[s].values);
  }
}

// Every stretch of `path` as the sink gets it, put together channel by channel; the number of
// stretches in `count`.
std::vector<std::vector<double>> joined_stretches(const std::string& path, int& count) {
  std::vector<std::vector<double>> joined;
  std::int64_t next = 0;
  count = 0;
  SignalSet part;
  read_source_file(
      path,
      [&](const SignalSet& set, std::int64_t first_frame, std::int64_t) {
        EXPECT_EQ(first_frame, next);
        next += static_cast<std::int64_t>(set.channels[0].values.size());
        joined.resize(set.channels.size());
        for (std::size_t c = 0; c < set.channels.size(); ++c) {
          const auto& values = set.channels[c].values;
          joined[c].insert(joined[c].end(), values.begin(), values.end());
        }
        ++count;
      },
      part);
  return joined;
}

// Three channels of 5 minutes at 500 Hz, each a saw of its own phase in half microvolts.
SignalSet five_minutes_of_three_channels() {
  SignalSet set;
  set.rate_hz = 500;
  for (int c = 0; c < 3; ++c) {
    Channel channel{"E" + std::to_string(c + 1), "uV", 500, 0.5, {}};
    for (std::size_t i = 0; i < 300 * 500; ++i) {
      channel.values.push_back(
          static_cast<double>((i * 37 + static_cast<std::size_t>(c) * 101) % 2001) * 0.5);
    }
    set.channels.push_back(std::move(channel));
  }
  return set;
}

// EDF, BDF and GDF files come in several stretches, which put together are the file read whole
// and libbiosig's own decoding of it, events and all.
TEST(Stretches, EdfBdfAndGdfComeInStretches) {
  for (const ExportFormat format : {ExportFormat::edf, ExportFormat::bdf, ExportFormat::gdf}) {
    const char* extension = format == ExportFormat::edf   ? "edf"
                            : format == ExportFormat::bdf ? "bdf"
                                                          : "gdf";
    SCOPED_TRACE(extension);
    const test::ScratchFolder folder;
    SignalSet written = five_minutes_of_three_channels();
    written.events.push_back({123'457, 0, "late", 0});
    // In GDF, a value at the end of its 32-bit range, which libbiosig takes for an overflow.
    const bool gdf = format == ExportFormat::gdf;
    if (gdf) written.channels[1].values[77'777] = -1024e6 * written.channels[1].resolution;
    const std::string path = (folder.path() / (std::string("x.") + extension)).string();
    write_biosig_file(path, format, written);
    SignalSet whole = read_biosig_file(path);
    SignalSet by_library = read_biosig_file(path, BiosigDecoding::library);
    int count = 0;
    auto joined = joined_stretches(path, count);
    if (gdf) {
      ASSERT_EQ(joined.size(), 3u);
      for (double* overflow : {&whole.channels[1].values.at(77'777),
                               &by_library.channels[1].values.at(77'777), &joined[1].at(77'777)}) {
        EXPECT_TRUE(std::isnan(*overflow));
        *overflow = written.channels[1].values[77'777];
      }
    }
    EXPECT_GT(count, 1);
    ASSERT_EQ(joined.size(), 3u);
    ASSERT_EQ(whole.channels.size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_EQ(joined[c], whole.channels[c].values);
      EXPECT_EQ(whole.channels[c].values, by_library.channels[c].values);
      EXPECT_EQ(whole.channels[c].values, written.channels[c].values);
    }
    ASSERT_EQ(whole.events.size(), by_library.events.size());
    const auto late = std::find_if(whole.events.begin(), whole.events.end(),
                                   [](const Event& event) { return event.text == "late"; });
    ASSERT_NE(late, whole.events.end());
    EXPECT_EQ(late->sample, 123'457);
  }
}

// An EDF+D or BDF+D file (discontinuous records): the records from 200 s on start 60 s late,
// as their annotation signal says, and an event in them with them; the minute between holds
// non-numbers, read whole, in stretches or decoded by libbiosig. A record that starts before the
// one before it ends, or implausibly late, is refused.
TEST(Stretches, DiscontinuousRecordsStandAtTheirOwnTimes) {
  for (const ExportFormat format : {ExportFormat::edf, ExportFormat::bdf}) {
    const bool bdf = format == ExportFormat::bdf;
    SCOPED_TRACE(bdf ? "bdf" : "edf");
    const test::ScratchFolder folder;
    SignalSet written = five_minutes_of_three_channels();
    written.events.push_back({10 * 500, 0, "room for longer onsets", 0});
    written.events.push_back({250 * 500 + 7, 0, "late", 0});
    const std::string path = (folder.path() / (bdf ? "x.bdf" : "x.edf")).string();
    write_biosig_file(path, format, written);
    std::string bytes = test::read_file_bytes(path);
    // 1-s records after a header of 5 signals; each record's annotations follow its 3 x 500
    // samples and open with its onset, "+R".
    const std::size_t width = bdf ? 3 : 2, header_bytes = 256 * 5;
    const std::size_t record_bytes = (bytes.size() - header_bytes) / 300;
    const auto set_onset = [&](std::string& file, std::size_t record, std::size_t seconds) {
      const std::size_t at = header_bytes + record * record_bytes + 3 * 500 * width;
      const std::string old_onset = "+" + std::to_string(record) + "\x14\x14";
      ASSERT_EQ(file.compare(at, old_onset.size(), old_onset), 0);
      const std::string onset = "+" + std::to_string(seconds) + "\x14\x14" + '\0';
      ASSERT_LE(onset.size(), record_bytes - 3 * 500 * width);
      file.replace(at, onset.size(), onset);
    };
    bytes.replace(192, 5, bdf ? "BDF+D" : "EDF+D");
    std::string overlapping = bytes;
    for (std::size_t r = 200; r < 300; ++r) set_onset(bytes, r, r + 60);
    // The event in record 250 at its own time too, 310.014 s.
    const std::size_t event_at = bytes.find("+250.014\x14late");
    ASSERT_NE(event_at, std::string::npos);
    bytes.replace(event_at, 8, "+310.014");
    folder.write(bdf ? "x.bdf" : "x.edf", bytes);

    const SignalSet whole = read_biosig_file(path);
    const SignalSet by_library = read_biosig_file(path, BiosigDecoding::library);
    ASSERT_EQ(by_library.channels.size(), 3u);
    for (const SignalSet* set : {&whole, &by_library}) {
      const auto late = std::find_if(set->events.begin(), set->events.end(),
                                     [](const Event& event) { return event.text == "late"; });
      ASSERT_NE(late, set->events.end());
      EXPECT_EQ(late->sample, 310 * 500 + 7);
    }
    int count = 0;
    const auto joined = joined_stretches(path, count);
    ASSERT_EQ(joined.size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) {
      SCOPED_TRACE(c);
      const std::vector<double>& values = whole.channels[c].values;
      const std::vector<double>& source = written.channels[c].values;
      ASSERT_EQ(values.size(), 360u * 500);
      for (std::size_t i = 0; i < values.size(); ++i) {
        const bool gap = i >= 200 * 500 && i < 260 * 500;
        const double expected = gap ? NAN : source[i < 200 * 500 ? i : i - 60 * 500];
        if (gap ? !std::isnan(values[i]) : values[i] != expected) {
          ADD_FAILURE() << "sample " << i << ": " << values[i] << ", not " << expected;
          break;
        }
        for (const double other : {joined[c][i], by_library.channels[c].values[i]}) {
          if (std::isnan(values[i]) != std::isnan(other) || (!gap && other != values[i])) {
            ADD_FAILURE() << "stretches or libbiosig's decoding differ at sample " << i;
            break;
          }
        }
      }
    }

    // A start before the end of the record before, and one too late to be a gap.
    std::string late = overlapping;
    set_onset(overlapping, 150, 149);
    const std::string cut = folder.write(bdf ? "y.bdf" : "y.edf", overlapping).string();
    EXPECT_NE(test::failure_of([&] { read_biosig_file(cut); })
                  .find(cut + ": data record 151: found \"it starts at 149 s, before the end of "
                              "the one before\""),
              std::string::npos);
    set_onset(late, 299, 9000000);
    const std::string far = folder.write(bdf ? "z.bdf" : "z.edf", late).string();
    EXPECT_NE(test::failure_of([&] {
                read_biosig_file(far);
              }).find(far + ": data record 300: found \"it starts at 9e+06 s, more than 14 days"),
              std::string::npos);
  }
}

TEST(Stretches, AShortFileIsRefusedBeforeAnyStretch) {
  const test::ScratchFolder folder;
  const std::vector<WfdbWriterSignal> signals = record_signals();
  folder.write("x.dat", tools::wfdb_signal_bytes("x.dat", frames, signals));
  const std::string y = tools::wfdb_signal_bytes("y.dat", frames, signals);
  folder.write("y.dat", y.substr(0, y.size() - 2));
  const std::string header =
      folder.write("r.hea", tools::wfdb_header_text("r", 250, frames, signals)).string();
  int stretches = 0;
  SignalSet part;
  const std::string failure = test::failure_of([&] {
    read_wfdb_record(
        header, [&](const SignalSet&, std::int64_t, std::int64_t) { ++stretches; }, part);
  });
  EXPECT_NE(failure.find("y.dat"), std::string::npos) << failure;
  EXPECT_NE(failure.find("the file holds 120000"), std::string::npos) << failure;
  EXPECT_EQ(stretches, 0);
}

// The window of an import read in part (each channel only around the window, from stretch
// after stretch) maps to the very values of the record read whole: windows at the start, inside
// a stretch, across stretches, at the end and past it; channels two samples a frame; frame
// rates whose second signal is at 1 kHz (taken without resampling) or 360 Hz, and one of
// fractional hertz (held whole, for it is resampled whole). Away from the start a channel holds
// seconds of its samples, not the record.
TEST(Stretches, AWindowReadInPartIsTheWholeRecordsWindow) {
  std::string lead_file;
  for (int lead = 1; lead <= map_leads; ++lead) {
    lead_file += position_name(lead) + "," +
                 (lead % 4 == 0 ? std::string("I:0.5;V1:-2") : std::to_string(lead % 3 + 1)) + "\n";
  }
  for (const double rate : {250.0, 500.0, 180.0, 128.25}) {
    SCOPED_TRACE(rate);
    const test::ScratchFolder folder;
    const std::vector<WfdbWriterSignal> signals = record_signals();
    folder.write("x.dat", tools::wfdb_signal_bytes("x.dat", frames, signals));
    folder.write("y.dat", tools::wfdb_signal_bytes("y.dat", frames, signals));
    const std::string header =
        folder.write("r.hea", tools::wfdb_header_text("r", rate, frames, signals)).string();
    const SignalSet whole = read_source_file(header);
    LeadMap map = parse_lead_map(lead_file, "map.csv");
    resolve_lead_map(map, whole);
    const auto length_ms = static_cast<std::int64_t>(static_cast<double>(frames) * 1000 / rate);
    for (const std::int64_t start :
         {std::int64_t{0}, std::int64_t{3001}, std::int64_t{200'000}, std::int64_t{344'987},
          length_ms - 1024, length_ms - 1000, length_ms + 5000}) {
      SCOPED_TRACE(start);
      std::vector<HeldPart> held;
      const SignalSet part = read_source_window(header, "", start, held);
      ASSERT_EQ(held.size(), 3u);
      const MicrovoltChannels expected = map_channels(whole, &map, start);
      const MicrovoltChannels got = map_channels(part, &map, start, held);
      EXPECT_EQ(got.length, expected.length);
      EXPECT_EQ(got.first_ms, expected.first_ms);
      EXPECT_EQ(got.values, expected.values);
      EXPECT_EQ(got.resolution, expected.resolution);
      for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(held[c].total, static_cast<std::int64_t>(whole.channels[c].values.size()));
        if (start > 20'000 && rate != 128.25) {
          EXPECT_LT(part.channels[c].values.size(), 10 * whole.channels[c].rate_hz) << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace emap::formats
