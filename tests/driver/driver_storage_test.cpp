// The driver's cycles on fresh storage: what the typed name leaves in RECORDING_NAME, and the
// zeroing of the measurement table at the start of each cycle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "driver/driver.hpp"
#include "platform/error.hpp"
#include "tests/support/recording_files.hpp"

namespace emap::driver {
namespace {

// Fresh instances of all the driver's storage, with the console reading `input` and the data
// folder holding the fixture recording under each of `names`.
struct DriverRun {
  test::ScratchFolder data;
  platform::Console console;
  platform::Surface surface;
  platform::DataFolder folder;
  input::Recording recording;
  measure::Measurements measurements;
  emapsub2::MapGrid grid;
  char* output = nullptr;
  std::size_t output_size = 0;

  explicit DriverRun(const std::string& input, std::initializer_list<const char*> names = {"abc"},
                     const test::RecordingFiles& files = {}) {
    for (const char* name : names) test::write_recording(data, name, files);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    console.in_fd = fds[0];
    console.out = open_memstream(&output, &output_size);
    folder.host = data.str();
  }
  ~DriverRun() {
    close(console.in_fd);
    std::fclose(console.out);
    std::free(output);
  }
  void go() { main_driver(console, surface, folder, recording, measurements, grid); }
  std::string name() const { return std::string(platform::view(recording.RECORDING_NAME)); }
  std::string out() {
    std::fflush(console.out);
    return std::string(output, output_size);
  }
};

TEST(RecordingName, AsTheOperatorTypedIt) {
  const struct {
    const char* typed;
    const char* name;
    const char* stem;  // the recording the input step then reads
  } rows[] = {
      {"abc", "abc         ", "abc"},
      {"abcdefghijkl", "abcdefghijkl", "abcdefghijkl"},
      {"abcdefghijklm", "abcdefghijkl", "abcdefghijkl"},
      {"abcdefghijklmnopq", "abcdefghijkl", "abcdefghijkl"},
      {"ab cd", "ab          ", "ab"},
      {"'ab cd'", "ab cd       ", "ab"},
      {"'it''s'", "it's        ", "it's"},
      {"  \t abc", "abc         ", "abc"},
      {"\n\n  abc", "abc         ", "abc"},
      {"abc,def", "abc         ", "abc"},
      {"abc\r", "abc         ", "abc"},
      {"日本", "日本      ", "日本"},
  };
  for (const auto& row : rows) {
    DriverRun run(std::string(row.typed) + "\n0\n", {row.stem});
    run.go();
    EXPECT_EQ(run.name(), row.name) << row.typed;
    EXPECT_NE(run.out().find(":d:\\data\\map\\" + std::string(row.stem) + ".ds "),
              std::string::npos)
        << row.typed;
  }
}

TEST(RecordingName, CommaOrSlashKeepsThePreviousName) {
  for (const char* none : {",", "/", "  ,", ",other"}) {
    DriverRun run(std::string("first\n1\n") + none + "\n0\n", {"first"});
    run.go();
    EXPECT_EQ(run.name(), "first       ") << none;
    // Both cycles read the recording first.
    const std::string out = run.out();
    const std::string echoed = ":d:\\data\\map\\first.ds ";
    const std::size_t at = out.find(echoed);
    ASSERT_NE(at, std::string::npos) << none;
    EXPECT_NE(out.find(echoed, at + 1), std::string::npos) << none;
  }
  DriverRun run("first\n1\nsecond\n0\n", {"first", "second"});
  run.go();
  EXPECT_EQ(run.name(), "second      ");
  // The window of unit 0 is opened before the second cycle, and only once.
  int unit_0_windows = 0;
  for (const auto& window : run.surface.windows) unit_0_windows += window->unit == 0 ? 1 : 0;
  EXPECT_EQ(unit_0_windows, 1);
}

TEST(Measurements, FirstSixMapsZeroedEachCycle) {
  // With samples of 0 every area stays at the value it starts from, and every potential is 0.
  std::string zeros;
  for (int i = 1; i <= 1024; ++i) zeros += "64*0\n";
  DriverRun run("abc\n0\n", {"abc"}, {.samples = zeros});
  for (float& value : run.measurements.values) value = 7.0f;
  run.go();
  for (int k = 1; k <= measure::table_rows; ++k) {
    for (int m = 1; m <= 6; ++m) EXPECT_EQ(run.measurements.MEASUREMENTS(k, m), 0.0f);
  }
  // Rows 61 to 64 are no lead's: their columns 7 to 12 are touched by nothing.
  for (int k = 61; k <= measure::table_rows; ++k) {
    for (int m = 7; m <= 12; ++m) EXPECT_EQ(run.measurements.MEASUREMENTS(k, m), 7.0f);
  }
}

TEST(Failures, RaisedNotReturned) {
  DriverRun run("abc\nno\n");
  try {
    run.go();
    FAIL() << "the answer no was accepted";
  } catch (const platform::Failure& failure) {
    EXPECT_STREQ(failure.what(),
                 "emap: error: input conversion error: console: answer, columns 1-3: found \"no\"");
  }
}

}  // namespace
}  // namespace emap::driver
