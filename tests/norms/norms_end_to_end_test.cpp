// Bad leads, suspect leads, templates and departures through the real binary: the dialogue and
// emap batch on hand-made recordings whose right values are known, emap template's file, and
// the errors a user meets.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "measure/measure_step.hpp"
#include "tests/support/process.hpp"
#include "tests/support/recording_files.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

// One raw unit at amplifier code 0 (gain 32) is 10 microvolts.
constexpr double microvolts_per_unit = 10.0;
constexpr int j_point = 200;  // of the fixture's marks

std::string samples_text(const std::function<float(int, int)>& sample) {
  std::string text;
  for (int i = 1; i <= 1024; ++i) {
    for (int c = 1; c <= 64; ++c) {
      if (c > 1) text += ' ';
      text += std::to_string(static_cast<int>(sample(i, c)));
    }
    text += '\n';
  }
  return text;
}

// A table of the CSV's rows (Python's csv module reads the files in the batch tests; these
// tables hold no quoted fields).
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::size_t column(const std::string& name) const {
    for (std::size_t k = 0; k < header.size(); ++k) {
      if (header[k] == name) return k;
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
};

Table read_table(const fs::path& file) {
  Table table;
  const std::string text = read_file_bytes(file);
  std::vector<std::vector<std::string>> records;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::vector<std::string> fields;
    std::string line = text.substr(start, end - start);
    for (std::size_t at = 0;;) {
      const std::size_t comma = line.find(',', at);
      fields.push_back(line.substr(at, comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    records.push_back(fields);
    start = end + 1;
  }
  table.header = records.front();
  table.rows.assign(records.begin() + 1, records.end());
  return table;
}

RunResult batch(std::vector<std::string> args) {
  args.insert(args.begin(), "batch");
  return emap(args, "");
}

const std::vector<std::string> map_columns = {
    "AQRST (uV*ms)", "AQRS (uV*ms)", "ASTT (uV*ms)", "ST-0 (uV)",   "ST-40 (uV)",  "ST-80 (uV)",
    "ST-120 (uV)",   "ST-160 (uV)",  "ST-200 (uV)",  "ST-240 (uV)", "ST-280 (uV)", "R (uV)"};

TEST(BadLeads, ValuesFromTheNeighboursInTheTablesAndTheReport) {
  ScratchFolder folder, out;
  write_recording(folder, "grid");
  const RunResult run = batch({"--quiet", "--pages", "none", "--out", out.str(), "--bad-leads",
                               "16,a1", (folder.path() / "grid").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Table table = read_table(out.path() / "measurements.csv");
  ASSERT_EQ(table.rows.size(), 60u);
  // ST-0 is the sample at the J point: lead 16 (c4) takes the mean of c3, c5, b4 and d4, lead 1
  // (a1) of j1, b1 and a2; their channels are their lead numbers below channel 25.
  const auto st0_of_channel = [](int c) {
    return microvolts_per_unit * fixture_sample(j_point, c);
  };
  const std::map<int, double> expected = {
      {16,
       (st0_of_channel(15) + st0_of_channel(17) + st0_of_channel(10) + st0_of_channel(22)) / 4.0},
      {1, (st0_of_channel(measure::channel_of_lead(55)) + st0_of_channel(7) + st0_of_channel(2)) /
              3.0},
      {2, st0_of_channel(2)},
  };
  const std::size_t st0 = table.column("ST-0 (uV)"), bad = table.column("bad lead");
  for (const auto& [lead, value] : expected) {
    const std::vector<std::string>& row = table.rows[static_cast<std::size_t>(lead - 1)];
    EXPECT_EQ(std::stof(row[st0]), static_cast<float>(value)) << "lead " << lead;
  }
  for (const auto& row : table.rows) {
    EXPECT_EQ(row[bad], row[1] == "16" || row[1] == "1" ? "1" : "0") << "lead " << row[1];
  }

  // The dialogue's report shows the same replaced values: the batch tables read against it
  // (means of four neighbours, which the table's reader takes as exact floats).
  ASSERT_EQ(batch({"--quiet", "--pages", "none", "--out", out.str(), "--bad-leads", "16,g4",
                   (folder.path() / "grid").string()})
                .status,
            0);
  const RunResult typed = emap({"--data-dir", folder.str(), "--bad-leads", "16,g4"}, "grid\n0\n");
  ASSERT_EQ(typed.status, 0) << typed.err;
  const fs::path transcript = folder.write("transcript.txt", typed.out);
  const RunResult check =
      run_program({"python3", (source_dir() / "tests/batch/check_tables.py").string(), out.str(),
                   transcript.string(), "grid"},
                  "");
  EXPECT_EQ(check.out, "ok\n") << check.err;
  const RunResult plain = emap({"--data-dir", folder.str()}, "grid\n0\n");
  EXPECT_NE(plain.out, typed.out);
}

TEST(SuspectLeads, FlaggedInTheTableAndWarnedOfOnStandardError) {
  ScratchFolder folder;
  // Lead 5 (channel 5) flat; lead 30 (channel 31) at the 16-bit limit at sample 300.
  write_recording(folder, "faulty", {.samples = samples_text([](int i, int c) {
                                       if (c == 5) return 12.0f;
                                       if (c == 31 && i == 300) return 32767.0f;
                                       return fixture_sample(i, c);
                                     })});
  const std::string stem = (folder.path() / "faulty").string();
  const std::string flat = "emap: warning: suspect lead: " + stem +
                           ".ds: lead 5 (a5, channel 5): flat over the beat (samples 100 to 500)\n";
  const std::string saturated = "emap: warning: suspect lead: " + stem +
                                ".ds: lead 30 (e6, channel 31): at the 16-bit raw limits over "
                                "the beat (samples 100 to 500)\n";
  const struct {
    std::vector<std::string> options;
    std::string warnings;
  } rows[] = {
      {{}, flat + saturated},
      {{"--bad-leads", "5"}, saturated},  // a listed lead is left out, not warned of
  };
  for (const auto& row : rows) {
    ScratchFolder out;
    std::vector<std::string> args = {"--pages", "none", "--out", out.str(), stem};
    args.insert(args.begin(), row.options.begin(), row.options.end());
    const RunResult run = batch(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.substr(0, row.warnings.size()), row.warnings);
    const Table table = read_table(out.path() / "measurements.csv");
    const std::size_t suspect = table.column("suspect");
    for (const auto& r : table.rows) {
      EXPECT_EQ(r[suspect], r[1] == "5"    ? "flat"
                            : r[1] == "30" ? "saturated"
                                           : "")
          << "lead " << r[1];
    }
  }
  ScratchFolder out;
  EXPECT_EQ(batch({"--quiet", "--pages", "none", "--out", out.str(), stem}).err, "");

  // The dialogue warns on standard error; its console text is the dialogue's.
  const RunResult typed = emap({"--data-dir", folder.str()}, "faulty\n0\n");
  EXPECT_EQ(typed.status, 0);
  const std::string shown = "d:\\data\\map\\faulty.ds (" + folder.str() + "/faulty.ds)";
  EXPECT_EQ(typed.err, "emap: warning: suspect lead: " + shown +
                           ": lead 5 (a5, channel 5): flat over the beat (samples 100 to "
                           "500)\nemap: warning: suspect lead: " +
                           shown +
                           ": lead 30 (e6, channel 31): at the 16-bit raw limits over the beat "
                           "(samples 100 to 500)\n");
  EXPECT_EQ(typed.out.find("warning"), std::string::npos);
}

// Ten recordings of the fixture with every sample moved by these raw units: mean offset 0,
// sample SD exactly 2 units.
constexpr int group_offsets[] = {-3, -2, -2, -1, 0, 0, 1, 2, 2, 3};

void write_shifted(const ScratchFolder& folder, const std::string& name, int offset) {
  write_recording(folder, name, {.samples = samples_text([offset](int i, int c) {
                                   return fixture_sample(i, c) + static_cast<float>(offset);
                                 })});
}

TEST(Template, FileOfAGroupAndDeparturesOfKnownSize) {
  ScratchFolder group, others, out;
  for (int k = 0; k < 10; ++k) write_shifted(group, "g" + std::to_string(k), group_offsets[k]);
  write_shifted(others, "same", 0);
  write_shifted(others, "high", 6);  // 3 SD above the group in every measurement
  const fs::path tpl = out.path() / "group.tpl";
  const RunResult made = emap({"template", tpl.string(), group.str()}, "");
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "emap template: 10 recordings: saved " + tpl.string() + "\n");

  // The file names the group, then the 60 leads' means and SDs.
  const std::string text = read_file_bytes(tpl);
  std::string start = "emap template,1\nrecordings,10\n";
  for (int k = 0; k < 10; ++k) {
    start += "recording," + (group.path() / ("g" + std::to_string(k) + ".ds")).string() + "\n";
  }
  ASSERT_EQ(text.substr(0, start.size()), start);
  const Table table = [&] {
    const fs::path rows = out.write("rows.csv", text.substr(start.size()));
    return read_table(rows);
  }();
  ASSERT_EQ(table.rows.size(), 60u);
  EXPECT_EQ(table.header.size(), 27u);
  // ST-0 of lead 1 (channel 1): the fixture's sample at the J point, SD 2 units.
  EXPECT_EQ(table.rows[0][table.column("ST-0 mean (uV)")],
            std::to_string(static_cast<int>(microvolts_per_unit * fixture_sample(j_point, 1))));
  EXPECT_NEAR(std::stod(table.rows[0][table.column("ST-0 SD (uV)")]), 2 * microvolts_per_unit,
              1e-9);
  EXPECT_EQ(table.rows[59][0] + table.rows[59][1] + table.rows[59][2], "60j6");

  const RunResult run = batch({"--quiet", "--pages", "none", "--out", out.str(), "--departure",
                               tpl.string(), others.str()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Table departures = read_table(out.path() / "departure.csv");
  ASSERT_EQ(departures.rows.size(), 120u);
  EXPECT_EQ(departures.header[5], "AQRST (SD)");
  EXPECT_EQ(departures.header[16], "R (SD)");
  for (const auto& row : departures.rows) {
    const double expected = row[0] == "high" ? 3.0 : 0.0;
    for (std::size_t k = 5; k < 17; ++k) {
      // The areas are sums of floats, so a shift moves them to within a float's rounding.
      EXPECT_NEAR(std::stod(row[k]), expected, 1e-4)
          << row[0] << " lead " << row[1] << " " << departures.header[k];
    }
  }
}

TEST(Template, DialogueAndBatchDrawTheSameDepartureAndBadLeadPages) {
  ScratchFolder group, data, out;
  for (int k = 0; k < 10; ++k) write_shifted(group, "g" + std::to_string(k), group_offsets[k]);
  write_shifted(data, "high", 6);
  const std::string tpl = (out.path() / "group.tpl").string();
  ASSERT_EQ(emap({"template", "--quiet", tpl, group.str()}, "").status, 0);
  const std::vector<std::string> options = {"--departure", tpl, "--bad-leads", "c4,a1"};
  std::vector<std::string> args = {"--quiet", "--out", out.str()};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back((data.path() / "high").string());
  const RunResult run = batch(args);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> dialogue = {"--data-dir", data.str()};
  dialogue.insert(dialogue.end(), options.begin(), options.end());
  ASSERT_EQ(emap(dialogue, "high\n0\n").status, 0);
  ScratchFolder plain;
  ASSERT_EQ(batch({"--quiet", "--out", plain.str(), (data.path() / "high").string()}).status, 0);
  for (const char* page : {"area", "st1", "st2", "st3"}) {
    const std::string name = std::string("high") + page + ".bmp";
    const std::string drawn = read_file_bytes(data.path() / name);
    EXPECT_EQ(read_file_bytes(out.path() / name), drawn) << name;
    // The options reach the drawing: the plain page is another picture.
    EXPECT_NE(read_file_bytes(plain.path() / name), drawn) << name;
  }
}

TEST(Template, CopiesOfOneRecordingGiveAnAllZeroDeparture) {
  ScratchFolder group, out;
  for (int k = 0; k < 12; ++k) {
    for (const char* ext : {".ds", ".id", ".se"}) {
      fs::copy_file(source_dir() / "examples" / (std::string("stemi") + ext),
                    group.path() / ("s" + std::to_string(k) + ext));
    }
  }
  const fs::path tpl = out.path() / "copies.tpl";
  const RunResult made = emap({"template", "--quiet", tpl.string(), group.str()}, "");
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err,
            "emap template: warning: 720 of 720 lead measurements have an SD of 0 (every "
            "recording alike there); their departures will be 0\n");
  const RunResult run = batch({"--quiet", "--pages", "none", "--out", out.str(), "--departure",
                               tpl.string(), (source_dir() / "examples/stemi").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Table departures = read_table(out.path() / "departure.csv");
  ASSERT_EQ(departures.rows.size(), 60u);
  for (const auto& row : departures.rows) {
    for (std::size_t k = 5; k < 17; ++k) EXPECT_EQ(row[k], "0") << "lead " << row[1];
  }
  // The template's means are the recording's measurements, exactly.
  const Table measured = read_table(out.path() / "measurements.csv");
  const std::string text = read_file_bytes(tpl);
  const Table norm = read_table(out.write("rows.csv", text.substr(text.find("\nlead,") + 1)));
  for (std::size_t lead = 0; lead < 60; ++lead) {
    for (std::size_t m = 0; m < 12; ++m) {
      EXPECT_EQ(std::stof(measured.rows[lead][5 + m]), std::stod(norm.rows[lead][3 + 2 * m]))
          << "lead " << lead + 1 << " " << map_columns[m];
    }
  }

  // The dialogue takes the template and keeps its console text.
  ScratchFolder data;
  for (const char* ext : {".ds", ".id", ".se"}) {
    fs::copy_file(source_dir() / "examples" / (std::string("stemi") + ext),
                  data.path() / (std::string("stemi") + ext));
  }
  const RunResult typed =
      emap({"--data-dir", data.str(), "--departure", tpl.string()}, "stemi\n0\n");
  EXPECT_EQ(typed.status, 0) << typed.err;
  EXPECT_EQ(typed.err, "");
  const RunResult plain = emap({"--data-dir", data.str()}, "stemi\n0\n");
  EXPECT_EQ(typed.out, plain.out);
}

TEST(Template, MergedShardsJoinTheDepartureTable) {
  ScratchFolder group, whole, shards;
  for (int k = 0; k < 10; ++k) write_shifted(group, "g" + std::to_string(k), group_offsets[k]);
  const std::string tpl = (whole.path() / "group.tpl").string();
  ASSERT_EQ(emap({"template", "--quiet", tpl, group.str()}, "").status, 0);
  ASSERT_EQ(
      batch({"--quiet", "--pages", "none", "--out", whole.str(), "--departure", tpl, group.str()})
          .status,
      0);
  for (const char* shard : {"0/3", "1/3", "2/3"}) {
    ASSERT_EQ(batch({"--quiet", "--pages", "none", "--out", shards.str(), "--shard", shard,
                     "--departure", tpl, group.str()})
                  .status,
              0);
  }
  const RunResult merged = emap({"merge", shards.str()}, "");
  ASSERT_EQ(merged.status, 0) << merged.err;
  for (const char* table : {"departure.csv", "measurements.csv"}) {
    EXPECT_EQ(read_file_bytes(shards.path() / table), read_file_bytes(whole.path() / table))
        << table;
  }

  // A run without a template leaves no departure table of an earlier one under its name.
  ASSERT_EQ(batch({"--quiet", "--pages", "none", "--out", whole.str(), group.str()}).status, 0);
  EXPECT_FALSE(fs::exists(whole.path() / "departure.csv"));
  ASSERT_EQ(
      batch({"--quiet", "--pages", "none", "--out", shards.str(), "--shard", "1/3", group.str()})
          .status,
      0);
  EXPECT_FALSE(fs::exists(shards.path() / "departure.1-of-3.csv"));
  EXPECT_TRUE(fs::exists(shards.path() / "departure.0-of-3.csv"));
}

TEST(Norms, Errors) {
  ScratchFolder folder;
  for (int k = 0; k < 9; ++k) write_shifted(folder, "g" + std::to_string(k), 0);
  write_recording(folder, "late", {.marks = "  100  150  900 1000\n"});
  const std::string bad_template = folder.write("bad.tpl", "lead,column,ring\n").string();
  const std::string missing = (folder.path() / "absent.tpl").string();
  std::vector<std::string> nine_stems;
  for (int k = 0; k < 9; ++k)
    nine_stems.push_back((folder.path() / ("g" + std::to_string(k))).string());
  const std::string not_a_lead = "' is not a lead (1 to 60, a range such as 12-14, or a1 to j6)\n";
  const auto with = [](std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  };
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;  // the start of standard error
  } rows[] = {
      {with({"template", (folder.path() / "t.tpl").string()}, nine_stems), "", 2,
       "emap template: 9 recordings found; a template needs a group of at least 10\n"},
      {{"template", (folder.path() / "t.tpl").string(), folder.str()},
       "",
       1,
       "emap: error: marks outside the samples: " + (folder.path() / "late.se").string()},
      {{"template", (folder.path() / "g0.ds").string(), folder.str()},
       "",
       2,
       "emap template: '" + (folder.path() / "g0.ds").string() +
           "' is a recording's file, not a template file: OUT.tpl comes first\n"},
      {{"--bad-leads", "61"},
       "",
       2,
       "emap: --bad-leads: '61" + not_a_lead + "Try 'emap --help' for more information.\n"},
      {{"batch", "--bad-leads", "0", folder.str()},
       "",
       2,
       "emap batch: --bad-leads: '0" + not_a_lead},
      {{"--departure", bad_template},
       "",
       2,
       "emap: error: template file error: " + bad_template +
           ": line 1, field 1: not an emap template (it begins \"emap template,1\"): found "
           "\"lead\"\n"},
      {{"batch", "--departure", missing, folder.str()},
       "",
       2,
       "emap: error: file not found: " + missing + "\n"},
  };
  for (const auto& row : rows) {
    const RunResult run = emap(row.args, row.input);
    EXPECT_EQ(run.status, row.status) << row.args[0] << ' ' << row.args[1] << '\n' << run.err;
    EXPECT_EQ(run.err.substr(0, row.err.size()), row.err) << row.args[0] << ' ' << row.args[1];
    EXPECT_EQ(run.out, "") << row.args[0] << ' ' << row.args[1];
  }
  EXPECT_FALSE(fs::exists(folder.path() / "t.tpl"));
}

}  // namespace
}  // namespace emap::test
