// The whole job through the real binary on the example recordings: the transcript against the
// checked-in one and against an expectation derived from the recording's files apart from the
// program, the four saved pages read back by an independent reader, later cycles, and
// recordings at the edges.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/pages/example_folder.hpp"
#include "tests/support/dialogue.hpp"
#include "tests/support/process.hpp"
#include "tests/support/recording_files.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

// The lines of one cycle from the sample-file line to the last map report, as the test's own
// script derives them from the recording's files.
std::string expected_cycle(const ScratchFolder& folder, const std::string& name) {
  const RunResult run =
      run_program({python(), (source_dir() / "tests/pages/expected_transcript.py").string(),
                   folder.str(), name},
                  "");
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void check_page(const fs::path& bmp, const char* suffix) {
  const RunResult run =
      run_program({python(), (source_dir() / "tests/pages/check_pages.py").string(), bmp.string(),
                   std::string(suffix) == "area" ? "area" : "st"},
                  "");
  EXPECT_EQ(run.out, "ok\n") << bmp << '\n' << run.err;
  if (run.out != "ok\n") {
    const fs::path kept = output_dir() / bmp.filename();
    fs::copy_file(bmp, kept, fs::copy_options::overwrite_existing);
    ADD_FAILURE() << "page kept as " << kept;
  }
}

TEST(WholeJob, TranscriptAndPagesOfBothExamples) {
  EMAP_REQUIRE_OR_SKIP(!python().empty(), "Pillow is not installed");
  for (const std::string name : {"normal", "stemi"}) {
    SCOPED_TRACE(name);
    ExampleFolder folder;
    const RunResult run = emap({"--data-dir", folder.str()}, name + "\n0\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string cycle = expected_cycle(folder, name);
    EXPECT_EQ(count_lines(cycle), 4u + 180u);  // the echo lines, then 180 map lines
    EXPECT_EQ(run.out, banner + name_prompt + cycle + closing_prompt);
    for (const char* suffix : page_suffixes) {
      const fs::path bmp = folder.path() / (name + suffix + ".bmp");
      ASSERT_TRUE(fs::exists(bmp)) << bmp;
      EXPECT_EQ(fs::file_size(bmp), 54u + 2976u * 621u);
      check_page(bmp, suffix);
    }
  }
}

// The whole console output of each example against the transcript checked in under tests/data;
// a difference is shown as a diff of the two.
TEST(WholeJob, TranscriptsMatchTheCheckedInOnes) {
  EMAP_REQUIRE_OR_SKIP(have_program("diff"), "needs diff (diffutils)");
  for (const std::string name : {"normal", "stemi"}) {
    SCOPED_TRACE(name);
    ExampleFolder folder;
    const RunResult run = emap({"--data-dir", folder.str()}, name + "\n0\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const fs::path expected = source_dir() / "tests/data" / (name + ".transcript");
    ASSERT_TRUE(fs::exists(expected)) << expected;
    if (run.out != read_file_bytes(expected)) {
      const fs::path actual = output_dir() / (name + ".transcript");
      std::ofstream(actual, std::ios::binary) << run.out;
      const RunResult diff = run_program({"diff", "-u", expected.string(), actual.string()}, "");
      ADD_FAILURE() << "the output differs from " << expected << ":\n" << diff.out;
    }
  }
}

TEST(WholeJob, LaterCyclesReplaceOrAddPages) {
  EMAP_REQUIRE_OR_SKIP(!python().empty(), "Pillow is not installed");
  ExampleFolder alone;
  ASSERT_EQ(emap({"--data-dir", alone.str()}, "normal\n0\n").status, 0);

  // A lone comma processes the same recording again; its four files are replaced.
  ExampleFolder again;
  for (const char* suffix : page_suffixes) {
    again.write(std::string("normal") + suffix + ".bmp", "an older page");
  }
  const RunResult twice = emap({"--data-dir", again.str()}, "normal\n1\n,\n0\n");
  EXPECT_EQ(twice.status, 0) << twice.err;
  const std::string cycle = expected_cycle(again, "normal");
  EXPECT_EQ(twice.out,
            banner + name_prompt + cycle + closing_prompt + name_prompt + cycle + closing_prompt);
  for (const char* suffix : page_suffixes) {
    const std::string file = std::string("normal") + suffix + ".bmp";
    EXPECT_EQ(read_file_bytes(again.path() / file), read_file_bytes(alone.path() / file)) << file;
  }

  // A second name gives four files of its own; the first recording's stay as they were.
  ExampleFolder both;
  const RunResult two = emap({"--data-dir", both.str()}, "normal\n1\nstemi\n0\n");
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out, banner + name_prompt + cycle + closing_prompt + name_prompt +
                         expected_cycle(both, "stemi") + closing_prompt);
  std::size_t bitmaps = 0;
  for (const auto& entry : fs::directory_iterator(both.path())) {
    bitmaps += entry.path().extension() == ".bmp";
  }
  EXPECT_EQ(bitmaps, 8u);
  for (const char* suffix : page_suffixes) {
    const std::string file = std::string("normal") + suffix + ".bmp";
    EXPECT_EQ(read_file_bytes(both.path() / file), read_file_bytes(alone.path() / file)) << file;
  }
}

// The second of two recordings gets the same areas as when it is processed alone: the areas
// start from zero in every cycle.
TEST(WholeJob, SecondRecordingAsIfAlone) {
  ExampleFolder folder;
  const RunResult alone = emap({"--data-dir", folder.str()}, "normal\n0\n");
  const RunResult after = emap({"--data-dir", folder.str()}, "stemi\n1\nnormal\n0\n");
  ASSERT_EQ(alone.status, 0);
  ASSERT_EQ(after.status, 0);
  const std::string cycle = alone.out.substr(alone.out.find(name_prompt));
  ASSERT_GE(after.out.size(), cycle.size());
  EXPECT_EQ(after.out.substr(after.out.size() - cycle.size()), cycle);
}

// Quotients past 16 bits are held at the limits, and drawing the thousands of levels between
// them still succeeds.
TEST(WholeJob, GridValuesPastSixteenBitsSaturate) {
  ScratchFolder folder;
  std::string samples;
  for (int i = 1; i <= 1024; ++i) {
    for (int c = 1; c <= 64; ++c) {
      const char* values[] = {"3e38", "-3e38", "5000", "-5000", "12"};
      samples += values[(c + i / 300) % 5];
      samples += c < 64 ? ' ' : '\n';
    }
  }
  write_recording(folder, "huge",
                  {samples, header_file_bytes("2612160930", 0), std::string(fixture_mark_line)});
  const RunResult run = emap({"--data-dir", folder.str()}, "huge\n0\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count_lines(run.out), 6u + 1u + 4u + 180u + 1u);
  EXPECT_NE(run.out.find("     32767"), std::string::npos);
  EXPECT_NE(run.out.find("    -32768"), std::string::npos);
  EXPECT_NE(run.out.find(" int.:  20.      max:*****      min:*****"), std::string::npos);
  for (const char* suffix : page_suffixes) {
    EXPECT_TRUE(fs::exists(folder.path() / (std::string("huge") + suffix + ".bmp"))) << suffix;
  }
}

TEST(WholeJob, RefusedMarksMeasureAndSaveNothing) {
  ScratchFolder folder;
  write_recording(folder, "late",
                  {sample_file_text(), header_file_bytes(), "  100  150  800  900\n"});
  const RunResult run = emap({"--data-dir", folder.str()}, "late\n0\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "emap: error: marks outside the samples: d:\\data\\map\\late.se (" + folder.str() +
                "/late.se): QRS onset 100, mark 2 150, J point 800, T end 900: the J point "
                "must lie in 1..744 (its ST-280 sample in 281..1024)\n");
  // The output stops after the mark-file line: no map line, no closing prompt.
  EXPECT_EQ(run.out.substr(run.out.size() - 32 - 1),
            "d:\\data\\map\\late.se" + std::string(13, ' ') + "\n");
  EXPECT_EQ(run.out.find(" aqrst"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    EXPECT_NE(entry.path().extension(), ".bmp") << entry.path();
  }
}

TEST(WholeJob, MissingHeaderShowsUnknownDate) {
  EMAP_REQUIRE_OR_SKIP(!python().empty(), "Pillow is not installed");
  ScratchFolder folder;
  RecordingFiles files;
  files.header.reset();
  write_recording(folder, "nohead", files);
  const RunResult run = emap({"--data-dir", folder.str()}, "nohead\n0\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find(" date  "), std::string::npos);
  EXPECT_EQ(run.out.find(" amp  : x"), std::string::npos);
  check_page(folder.path() / "noheadarea.bmp", "area");
}

}  // namespace
}  // namespace emap::test
