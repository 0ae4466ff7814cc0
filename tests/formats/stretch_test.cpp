// Recordings read a stretch of frames at a time: the stretches put together are the recording
// read whole (WFDB records, EDF and BDF files in several stretches, a GDF file in one), and a
// WFDB file too short for the record is refused before any stretch is handed on.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "formats/biosig_file.hpp"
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

TEST(Stretches, EdfAndBdfComeInStretchesAndGdfWhole) {
  struct Row {
    ExportFormat format;
    const char* extension;
    bool several;
  };
  for (const Row row : {Row{ExportFormat::edf, "edf", true}, Row{ExportFormat::bdf, "bdf", true},
                        Row{ExportFormat::gdf, "gdf", false}}) {
    SCOPED_TRACE(row.extension);
    const test::ScratchFolder folder;
    SignalSet written;
    written.rate_hz = 500;
    for (int c = 0; c < 3; ++c) {
      Channel channel{"E" + std::to_string(c + 1), "uV", 500, 0.5, {}};
      for (std::size_t i = 0; i < 300 * 500; ++i) {
        channel.values.push_back(
            static_cast<double>((i * 37 + static_cast<std::size_t>(c) * 101) % 2001) * 0.5);
      }
      written.channels.push_back(std::move(channel));
    }
    const std::string path = (folder.path() / (std::string("x.") + row.extension)).string();
    write_biosig_file(path, row.format, written);
    const SignalSet whole = read_biosig_file(path);
    int count = 0;
    const auto joined = joined_stretches(path, count);
    EXPECT_EQ(count > 1, row.several) << count;
    ASSERT_EQ(joined.size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(joined[c], whole.channels[c].values);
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

}  // namespace
}  // namespace emap::formats
