// The driver's cycles on fresh storage: what the typed name leaves in RECORDING_NAME, and the
// zeroing of the measurement table at the start of each cycle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "driver/driver.hpp"
#include "platform/error.hpp"

namespace emap::driver {
namespace {

// Fresh instances of all the driver's storage, with the console reading `input`.
struct DriverRun {
  platform::Console console;
  platform::Surface surface;
  platform::DataFolder folder;
  input::Recording recording;
  measure::Measurements measurements;
  emapsub2::MapGrid grid;
  char* output = nullptr;
  std::size_t output_size = 0;

  explicit DriverRun(const std::string& input) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    console.in_fd = fds[0];
    console.out = open_memstream(&output, &output_size);
    folder.host = "/nonexistent-emap-folder";
  }
  ~DriverRun() {
    close(console.in_fd);
    std::fclose(console.out);
    std::free(output);
  }
  void go() { main_driver(console, surface, folder, recording, measurements, grid); }
  std::string name() const { return std::string(platform::view(recording.RECORDING_NAME)); }
};

TEST(RecordingName, AsTheOperatorTypedIt) {
  const struct {
    const char* typed;
    const char* name;
  } rows[] = {
      {"abc", "abc         "},           {"abcdefghijkl", "abcdefghijkl"},
      {"abcdefghijklm", "abcdefghijkl"}, {"abcdefghijklmnopq", "abcdefghijkl"},
      {"ab cd", "ab          "},         {"'ab cd'", "ab cd       "},
      {"'it''s'", "it's        "},       {"  \t abc", "abc         "},
      {"\n\n  abc", "abc         "},     {"abc,def", "abc         "},
      {"abc\r", "abc         "},         {"日本", "日本      "},
  };
  for (const auto& row : rows) {
    DriverRun run(std::string(row.typed) + "\n0\n");
    run.go();
    EXPECT_EQ(run.name(), row.name) << row.typed;
  }
}

TEST(RecordingName, CommaOrSlashKeepsThePreviousName) {
  for (const char* none : {",", "/", "  ,", ",other"}) {
    DriverRun run(std::string("first\n1\n") + none + "\n0\n");
    run.go();
    EXPECT_EQ(run.name(), "first       ") << none;
  }
  DriverRun run("first\n1\nsecond\n0\n");
  run.go();
  EXPECT_EQ(run.name(), "second      ");
  // The window of unit 0 is opened before the second cycle, and only once.
  ASSERT_EQ(run.surface.windows.size(), 1u);
  EXPECT_EQ(run.surface.windows[0]->unit, 0);
}

TEST(Measurements, FirstSixMapsZeroedEachCycle) {
  DriverRun run("abc\n0\n");
  for (float& value : run.measurements.values) value = 7.0f;
  run.go();
  for (int k = 1; k <= measure::table_rows; ++k) {
    for (int m = 1; m <= 6; ++m) EXPECT_EQ(run.measurements.MEASUREMENTS(k, m), 0.0f);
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
