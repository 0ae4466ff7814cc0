// A WFDB record read a stretch of frames at a time: the stretches put together are the record
// read whole, and a file too short for the record is refused before any stretch is handed on.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

TEST(WfdbStretches, StretchesPutTogetherAreTheWholeRecord) {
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

TEST(WfdbStretches, AShortFileIsRefusedBeforeAnyStretch) {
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
