// emap batch --marks auto through the real binary: real records imported without marks, and the
// same records given directly, mapped with the marks the detector finds (the marks import
// --marks auto finds on the same window); generated recordings without a mark file given the
// generator's marks; the marks column saying read or detected; and a window without a whole
// beat the recording's failure, naming the beat and the missing mark.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/lead_map.hpp"
#include "input/mark_reader.hpp"
#include "input/recording.hpp"
#include "tests/support/process.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

const char* const page_suffixes[] = {"area", "st1", "st2", "st3"};

// The first row of each recording in measurements.csv, by column name (no name here needs
// quoting).
using Row = std::map<std::string, std::string>;
std::map<std::string, Row> first_rows(const fs::path& out) {
  std::istringstream lines(read_file_bytes(out / "measurements.csv"));
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> columns;
  std::istringstream names(line);
  for (std::string name; std::getline(names, name, ',');) columns.push_back(name);
  EXPECT_EQ(columns.back(), "marks") << line;
  std::map<std::string, Row> rows;
  while (std::getline(lines, line)) {
    Row row;
    std::istringstream cells(line);
    std::size_t k = 0;
    for (std::string cell; std::getline(cells, cell, ','); ++k) {
      if (k < columns.size()) row[columns[k]] = cell;
    }
    EXPECT_EQ(k, columns.size()) << line;
    if (row["lead"] == "1") rows[row["recording"]] = row;
  }
  return rows;
}

// The four marks of a row as a mark file gives them, and where they came from.
std::string marks_of(const Row& row) {
  return row.at("QRS onset") + " " + row.at("mark 2") + " " + row.at("J point") + " " +
         row.at("T end") + " " + row.at("marks");
}

std::string marks_of_file(const fs::path& mark_file) {
  input::Recording recording;
  input::read_marks(read_file_bytes(mark_file), "marks", recording);
  return std::to_string(recording.QRS_ONSET) + " " + std::to_string(recording.MARK_2) + " " +
         std::to_string(recording.J_POINT) + " " + std::to_string(recording.T_END);
}

// A lead file feeding the map positions from the labels in turn.
std::string lead_file(const ScratchFolder& folder, const std::string& name,
                      const std::vector<std::string>& labels) {
  std::string text;
  for (int lead = 1; lead <= formats::map_leads; ++lead) {
    text += formats::position_name(lead) + "," + labels[(lead - 1) % labels.size()] + "\n";
  }
  return folder.write(name, text).string();
}

struct RealRecord {
  std::string name;
  std::string record;
  std::vector<std::string> options;
};

std::vector<RealRecord> real_records(const ScratchFolder& folder) {
  const std::string ludb =
      lead_file(folder, "ludb.csv",
                {"i", "ii", "iii", "avr", "avl", "avf", "v1", "v2", "v3", "v4", "v5", "v6"});
  const std::string qtdb = lead_file(folder, "qtdb.csv", {"MLII", "V5"});
  const fs::path data = source_dir() / "tests";
  return {
      {"1",
       (data / "formats/data/1.hea").string(),
       {"--leads", ludb, "--annotator", "ii", "--beat", "2"}},
      {"ludb7",
       (data / "marks/data/7.hea").string(),
       {"--leads", ludb, "--annotator", "ii", "--beat", "3"}},
      {"sel100",
       (data / "marks/data/sel100.hea").string(),
       {"--leads", qtdb, "--annotator", "q1c", "--beat", "5"}},
  };
}

RunResult import(const RealRecord& record, const std::string& marks, const fs::path& stem) {
  std::vector<std::string> args = {"import", "--marks", marks};
  args.insert(args.end(), record.options.begin(), record.options.end());
  args.insert(args.end(), {record.record, stem.string()});
  return emap(args, "");
}

TEST(BatchMarksAuto, RealRecordsMappedWithTheDetectedMarks) {
  ScratchFolder sources, imported, reference, out;
  const std::vector<RealRecord> records = real_records(sources);
  for (const RealRecord& record : records) {
    // The recording's files without a mark file; and the marks import --marks auto finds.
    const RunResult bare = import(record, "none", imported.path() / record.name);
    ASSERT_EQ(bare.status, 0) << bare.out << bare.err;
    ASSERT_FALSE(fs::exists(imported.path() / (record.name + ".se")));
    const RunResult found = import(record, "auto", reference.path() / record.name);
    ASSERT_EQ(found.status, 0) << found.out << found.err;
  }
  const RunResult run =
      emap({"batch", "--marks", "auto", "--jobs", "2", "--out", out.str(), imported.str()}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = first_rows(out.path());
  ASSERT_EQ(rows.size(), records.size());
  for (const RealRecord& record : records) {
    SCOPED_TRACE(record.name);
    ASSERT_EQ(rows.count(record.name), 1u);
    EXPECT_EQ(marks_of(rows.at(record.name)),
              marks_of_file(reference.path() / (record.name + ".se")) + " detected");
    for (const char* suffix : page_suffixes) {
      EXPECT_TRUE(fs::exists(out.path() / (record.name + suffix + ".bmp"))) << suffix;
    }
  }

  // A record given directly is mapped as its import without marks followed by this run: the
  // same pages and rows (LUDB 1 comes first in both runs).
  const RealRecord& ludb = records.front();
  ScratchFolder direct;
  std::vector<std::string> args = {"batch", "--marks", "auto", "--out", direct.str()};
  args.insert(args.end(), ludb.options.begin(), ludb.options.end());
  args.push_back(ludb.record);
  const RunResult given = emap(args, "");
  ASSERT_EQ(given.status, 0) << given.err;
  for (const char* suffix : page_suffixes) {
    const std::string page = ludb.name + suffix + ".bmp";
    EXPECT_TRUE(read_file_bytes(direct.path() / page) == read_file_bytes(out.path() / page))
        << page;
  }
  const std::string direct_rows = read_file_bytes(direct.path() / "measurements.csv");
  EXPECT_EQ(direct_rows,
            read_file_bytes(out.path() / "measurements.csv").substr(0, direct_rows.size()));

  // Without --marks auto, a recording without its mark file fails as it always has.
  ScratchFolder plain;
  const RunResult without = emap({"batch", "--out", plain.str(), imported.str()}, "");
  EXPECT_EQ(without.status, 1);
  EXPECT_NE(without.err.find("file not found: " + (imported.path() / "1.se").string()),
            std::string::npos)
      << without.err;
}

RunResult make_recording(const std::vector<std::string>& args) {
  std::vector<std::string> argv{EMAP_MAKE_RECORDING};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "");
}

TEST(BatchMarksAuto, GeneratedRecordingsGetTheGeneratorsMarks) {
  ScratchFolder folder, detected, read;
  const std::vector<std::vector<std::string>> settings = {
      {"--seed", "4"},
      {"--seed", "8", "--shift", "-120", "--amp-code", "3"},
      {"--pathological", "--seed", "6", "--shift", "90"},
  };
  // The generator's marks: the T end's tangent meeting zero (NAME.true) and where its T wave
  // stops (NAME.se); the detector's T end lies between them, as it does for `emap marks`.
  std::vector<input::Recording> truth(settings.size()), model(settings.size());
  for (std::size_t k = 0; k < settings.size(); ++k) {
    const std::string name = "g" + std::to_string(k);
    std::vector<std::string> args = {"--out", folder.str(), "--name", name, "--true-marks"};
    args.insert(args.end(), settings[k].begin(), settings[k].end());
    ASSERT_EQ(make_recording(args).status, 0);
    input::read_marks(read_file_bytes(folder.path() / (name + ".true")), "true", truth[k]);
    input::read_marks(read_file_bytes(folder.path() / (name + ".se")), "model", model[k]);
  }
  // g0 without its mark file; g1's mark file is another's, set aside by --marks auto.
  fs::remove(folder.path() / "g0.se");
  const std::string other = "  200  250  300  600\n";
  folder.write("g1.se", other);

  const RunResult run =
      emap({"batch", "--marks", "auto", "--out", detected.str(), folder.str()}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = first_rows(detected.path());
  ASSERT_EQ(rows.size(), settings.size());
  for (std::size_t k = 0; k < settings.size(); ++k) {
    const std::string name = "g" + std::to_string(k);
    SCOPED_TRACE(name);
    const Row& row = rows.at(name);
    EXPECT_NEAR(std::stoi(row.at("QRS onset")), truth[k].QRS_ONSET, 2);
    EXPECT_NEAR(std::stoi(row.at("mark 2")), truth[k].MARK_2, 2);
    EXPECT_NEAR(std::stoi(row.at("J point")), truth[k].J_POINT, 2);
    EXPECT_GE(std::stoi(row.at("T end")), truth[k].T_END - 2);
    EXPECT_LE(std::stoi(row.at("T end")), model[k].T_END);
    EXPECT_EQ(row.at("marks"), "detected");
  }

  // Without the option, the mark files are read, and say so.
  const RunResult plain = emap({"batch", "--out", read.str(), folder.str()}, "");
  EXPECT_EQ(plain.status, 1) << plain.err;
  const auto read_rows = first_rows(read.path());
  ASSERT_EQ(read_rows.count("g1"), 1u);
  EXPECT_EQ(marks_of(read_rows.at("g1")), "200 250 300 600 read");
  EXPECT_EQ(read_rows.count("g0"), 0u);
}

TEST(BatchMarksAuto, NoWholeBeatIsTheRecordingsFailure) {
  ScratchFolder sources, folder, out;
  const RealRecord ludb = real_records(sources).front();
  // LUDB 1 from its first sample: its first complex starts before the window.
  const RealRecord cut = {"cut", ludb.record, {ludb.options[0], ludb.options[1], "--start", "0"}};
  ASSERT_EQ(import(cut, "none", folder.path() / "cut").status, 0);
  // A flat recording, with the example's header; and a good one beside them.
  std::string flat;
  for (int row = 0; row < input::sample_rows; ++row) {
    for (int c = 0; c < input::channels; ++c) flat += "     0";
    flat += "\n";
  }
  folder.write("flat.ds", flat);
  fs::copy_file(source_dir() / "examples/normal.id", folder.path() / "flat.id");
  for (const char* ext : {".ds", ".id"}) {
    fs::copy_file(source_dir() / "examples" / (std::string("normal") + ext),
                  folder.path() / (std::string("good") + ext));
  }

  const RunResult run = emap({"batch", "--marks", "auto", "--out", out.str(), folder.str()}, "");
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string failures = read_file_bytes(out.path() / "failures.csv");
  const std::string cut_ds = (folder.path() / "cut.ds").string();
  const std::string flat_ds = (folder.path() / "flat.ds").string();
  for (const std::string& row : {
           "cut,no marks for the window," + cut_ds +
               ",\"window 0 to 1024 ms, beat 1 (R peak at 26.0 ms)\",no QRS onset: no quiet "
               "stretch before the complex\n",
           "flat,no marks for the window," + flat_ds +
               ",window 0 to 1024 ms,no beat found: no lead is usable\n",
       }) {
    EXPECT_NE(failures.find("\n" + row), std::string::npos) << row << failures;
  }
  EXPECT_NE(run.err.find("emap: error: no marks for the window: " + cut_ds +
                         ": window 0 to 1024 ms, beat 1 (R peak at 26.0 ms): found \"no QRS "
                         "onset"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(out.path() / "goodst3.bmp"));
  EXPECT_FALSE(fs::exists(out.path() / "cutarea.bmp"));
  EXPECT_FALSE(fs::exists(out.path() / "flatarea.bmp"));
  EXPECT_EQ(first_rows(out.path()).count("good"), 1u);
}

}  // namespace
}  // namespace emap::test
