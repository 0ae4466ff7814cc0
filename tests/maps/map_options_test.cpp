// The map options through the real binary: the interval each map's report shows with
// --interval and --levels, the option errors, and the parsing of every option value.
#include "pages/map_options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/maps/map_pages.hpp"
#include "tests/support/process.hpp"

namespace emap::test {
namespace {

// The int.:, max: and min: figures of the report's twelve summary records, in page order.
struct Summary {
  std::string interval;  // as the record shows it
  double max = 0.0, min = 0.0;
};

std::vector<Summary> summaries(const std::string& out) {
  std::vector<Summary> found;
  for (std::size_t at = out.find(" int.:"); at != std::string::npos;
       at = out.find(" int.:", at + 1)) {
    const std::string record = out.substr(at, out.find('\n', at) - at);
    Summary s;
    s.interval = record.substr(6, 5);
    s.max = std::stod(record.substr(record.find("max:") + 4));
    s.min = std::stod(record.substr(record.find("min:") + 4));
    found.push_back(s);
  }
  return found;
}

TEST(MapIntervals, IntervalOptionShowsOnTheReportAndChangesNothingElse) {
  ExampleFolder folder;
  const RunResult plain = emap({"--data-dir", folder.str()}, "stemi\n0\n");
  const RunResult chosen = emap(
      {"--data-dir", folder.str(), "--interval", "aqrst=5,ST0=0.5,r=25,st280=0.25"}, "stemi\n0\n");
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(chosen.err, "");
  const std::vector<Summary> before = summaries(plain.out), after = summaries(chosen.out);
  ASSERT_EQ(after.size(), 12u);
  const char* const expected[12] = {"   5.", "  20.", "  20.", "  0.5", "  10.", "  10.",
                                    "  10.", "  10.", "  10.", "  10.", " 0.25", "  25."};
  std::string out = plain.out;
  std::size_t field = 0;
  for (std::size_t m = 0; m < 12; ++m) {
    EXPECT_EQ(after[m].interval, expected[m]) << "map " << m + 1;
    // The same report with the interval field replaced is the whole output with the option.
    field = out.find(" int.:" + before[m].interval, field) + 6;
    out.replace(field, 5, expected[m]);
  }
  EXPECT_TRUE(chosen.out == out) << "the output differs beyond the int.: fields";

  // An interval finer than 1000 levels over the map's range is widened to the round one: ST-0
  // (-12..32) at 1e-30 takes 0.05, at once.
  const RunResult fine = emap(
      {"--data-dir", folder.str(), "--colour", "--interval", "st0=1e-30,aqrst=0.25"}, "stemi\n0\n");
  ASSERT_EQ(fine.status, 0) << fine.err;
  EXPECT_EQ(summaries(fine.out)[3].interval, " 0.05");
  EXPECT_EQ(summaries(fine.out)[0].interval, " 0.25");  // 836 levels over -50..159
}

// A round interval by brute force: 1, 2 or 5 times a power of ten nearest to `levels` levels
// over the range, the larger on a tie.
double round_interval(double range, int levels) {
  double best = 0.0, miss = 1e300;
  for (int e = -4; e <= 6; ++e) {
    for (const double m : {1.0, 2.0, 5.0}) {
      const double interval = m * std::pow(10.0, e);
      const double d = std::abs(range / interval - levels);
      if (d <= miss + 1e-12) {
        best = interval;
        miss = d;
      }
    }
  }
  return best;
}

TEST(MapIntervals, LevelsGiveARoundIntervalOverEachMapsRange) {
  ExampleFolder folder;
  for (const int levels : {4, 10, 25}) {
    for (const char* name : {"normal", "stemi"}) {
      SCOPED_TRACE(std::string(name) + " --levels " + std::to_string(levels));
      const RunResult run = emap({"--data-dir", folder.str(), "--levels", std::to_string(levels)},
                                 std::string(name) + "\n0\n");
      ASSERT_EQ(run.status, 0) << run.err;
      const std::vector<Summary> found = summaries(run.out);
      ASSERT_EQ(found.size(), 12u);
      const std::vector<Summary> plain =
          summaries(emap({"--data-dir", folder.str()}, std::string(name) + "\n0\n").out);
      for (std::size_t m = 0; m < 12; ++m) {
        const double range = found[m].max - found[m].min;
        if (range == 0.0) {
          EXPECT_EQ(found[m].interval, plain[m].interval) << "map " << m + 1;
          continue;
        }
        const double expected = round_interval(range, levels);
        EXPECT_NEAR(std::stod(found[m].interval), expected, expected * 1e-6)
            << "map " << m + 1 << " over " << found[m].min << ".." << found[m].max;
      }
    }
  }
}

std::vector<std::string> intervals(const std::string& out) {
  std::vector<std::string> found;
  for (const Summary& s : summaries(out)) found.push_back(s.interval);
  return found;
}

TEST(MapScales, SharedScaleGivesEachKindOfMapOneInterval) {
  ExampleFolder folder;
  // Alone, --levels 10 gives AQRS 10 (its range 95) and ST-0 5 (44); over the areas' range
  // (-50..159) the interval is 20, over the ST maps' (-15..52) 10, over R's (0..118) 10.
  const RunResult own = emap({"--data-dir", folder.str(), "--levels", "10"}, "stemi\n0\n");
  const RunResult shared =
      emap({"--data-dir", folder.str(), "--levels", "10", "--scale", "shared"}, "stemi\n0\n");
  ASSERT_EQ(shared.status, 0) << shared.err;
  EXPECT_EQ(intervals(own.out)[1], "  10.");
  EXPECT_EQ(intervals(own.out)[3], "   5.");
  const std::vector<std::string> expected = {"  20.", "  20.", "  20.", "  10.", "  10.", "  10.",
                                             "  10.", "  10.", "  10.", "  10.", "  10.", "  10."};
  EXPECT_EQ(intervals(shared.out), expected);
  // A fixed scale: ST-0 over -50..50 at about 10 levels, the others as before.
  const RunResult fixed =
      emap({"--data-dir", folder.str(), "--levels", "10", "--scale", "st0=-50:50"}, "stemi\n0\n");
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  std::vector<std::string> with_fixed = intervals(own.out);
  with_fixed[3] = "  10.";
  EXPECT_EQ(intervals(fixed.out), with_fixed);
}

TEST(MapScales, BatchSharesTheScaleOverAllRecordingsOfTheRun) {
  ExampleFolder folder;
  // maps.csv: recording,map,unit,interval,...: the normal recording's maps take the intervals of
  // the run's range, the stemi one's, in every shard alike.
  const auto interval_of = [](const std::string& csv, const std::string& row_start) {
    const std::size_t at = csv.find("\n" + row_start);
    if (at == std::string::npos) return std::string("?");
    const std::string row = csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
    std::size_t field = 0;
    for (int k = 0; k < 3; ++k) field = row.find(',', field) + 1;
    return row.substr(field, row.find(',', field) - field);
  };
  for (const std::string& shard : {std::string(), std::string("0/2")}) {
    SCOPED_TRACE(shard.empty() ? "one run" : "shard " + shard);
    ScratchFolder out;
    std::vector<std::string> args = {"batch", "--quiet",  "--out", out.str(), "--pages",
                                     "none",  "--levels", "10",    "--scale", "shared"};
    if (!shard.empty()) args.insert(args.end(), {"--shard", shard});
    args.push_back((folder.path() / "normal.ds").string());
    args.push_back((folder.path() / "stemi.ds").string());
    const RunResult run = emap(args, "");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string csv =
        read_file_bytes(out.path() / (shard.empty() ? "maps.csv" : "maps.0-of-2.csv"));
    EXPECT_EQ(interval_of(csv, "normal,AQRS,"), "20") << csv;
    EXPECT_EQ(interval_of(csv, "normal,ST-0,"), "10") << csv;
    EXPECT_EQ(interval_of(csv, "normal,R,"), "10") << csv;
  }
  // Without --scale shared the normal recording's own small ranges give small intervals.
  ScratchFolder alone;
  ASSERT_EQ(emap({"batch", "--quiet", "--out", alone.str(), "--pages", "none", "--levels", "10",
                  (folder.path() / "normal.ds").string()},
                 "")
                .status,
            0);
  EXPECT_EQ(interval_of(read_file_bytes(alone.path() / "maps.csv"), "normal,AQRS,"), "1");
}

TEST(MapIntervals, WrongValuesAreUsageErrorsNamingTheItem) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {{"--interval", "aqrst"}, "--interval: 'aqrst' is not MAP=VALUE"},
      {{"--interval", "st1=2"}, "--interval: 'st1' is not a map"},
      {{"--interval", "st0=0"}, "--interval: 'st0=0' has a wrong value"},
      {{"--interval", "st0=-2"}, "'st0=-2' has a wrong value"},
      {{"--interval", "st0=nan"}, "'st0=nan' has a wrong value"},
      {{"--interval", "st0=1,"}, "'' is not MAP=VALUE"},
      {{"--levels", "1"}, "--levels wants a number from 2 to 100, not '1'"},
      {{"--levels", "ten"}, "not 'ten'"},
      {{"--levels"}, "requires an argument"},
      {{"--scale", "st0=5:1"}, "--scale: 'st0=5:1' has a wrong value"},
      {{"--scale", "st0=-5"}, "'st0=-5' has a wrong value"},
      {{"--scale", "r=a:b"}, "'r=a:b' has a wrong value"},
      {{"--scale", "common"}, "'common' is not MAP=VALUE"},
      {{"--negative", "dotted"}, "--negative wants dashed or solid, not 'dotted'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : ""));
    const RunResult dialogue = emap(row.args, "");
    EXPECT_EQ(dialogue.status, 2);
    EXPECT_NE(dialogue.err.find(row.message), std::string::npos) << dialogue.err;
    EXPECT_EQ(dialogue.out, "");
    if (row.args.size() == 1) continue;  // batch would take the recording as the value
    std::vector<std::string> args = {"batch"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back("nothing");
    const RunResult batch = emap(args, "");
    EXPECT_EQ(batch.status, 2);
    EXPECT_NE(batch.err.find(row.message), std::string::npos) << batch.err;
  }
}

}  // namespace
}  // namespace emap::test
