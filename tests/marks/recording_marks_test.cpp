// `emap marks` on the program's own recordings: the example recordings and recordings made by
// make_recording, whose true marks are known, each detected within 2 ms; --write's mark file
// read back by the mark reader, and never written over without --force.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "input/mark_reader.hpp"
#include "input/recording.hpp"
#include "tests/support/process.hpp"

namespace emap::test {
namespace {

struct Row {
  double r_peak = 0, onset = 0, j_point = 0, t_end = 0;
};

// The one beat row of `emap marks` output, after its header line.
Row beat_row(const std::string& out) {
  std::istringstream lines(out);
  std::string header, row;
  std::getline(lines, header);
  EXPECT_EQ(header, "record,beat,r_peak_ms,qrs_onset_ms,j_point_ms,t_end_ms");
  std::getline(lines, row);
  std::vector<std::string> fields;
  std::istringstream cells(row);
  for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
  EXPECT_EQ(fields.size(), 6u) << row;
  if (fields.size() != 6) return {};
  return {std::stod(fields[2]), std::stod(fields[3]), std::stod(fields[4]), std::stod(fields[5])};
}

input::Recording marks_of(const std::string& mark_text) {
  input::Recording recording;
  input::read_marks(mark_text, "marks", recording);
  return recording;
}

// Times in ms from the first sample against sample numbers (sample i at i - 1 ms). The T end
// lies between the tangent's meeting with zero (`truth`) and the model's own end, where its T
// wave stops (`model`): a tangent meets zero a little early on a wave that flattens out as it
// ends, and the detector's windowed area finds where it has flattened.
void expect_near_marks(const Row& row, const input::Recording& truth, const input::Recording& model,
                       const std::string& what) {
  EXPECT_NEAR(row.onset + 1, truth.QRS_ONSET, 2.0) << what << ": QRS onset";
  EXPECT_NEAR(row.r_peak + 1, truth.MARK_2, 2.0) << what << ": R peak";
  EXPECT_NEAR(row.j_point + 1, truth.J_POINT, 2.0) << what << ": J point";
  EXPECT_GE(row.t_end + 1, truth.T_END - 2.0) << what << ": T end";
  EXPECT_LE(row.t_end + 1, model.T_END) << what << ": T end";
}

RunResult make_recording(const std::vector<std::string>& args) {
  std::vector<std::string> argv{EMAP_MAKE_RECORDING};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "");
}

TEST(RecordingMarks, ExampleRecordingsMatchTheirMarkFiles) {
  // The example mark files hold the model's own T end, where its T wave stops; the detector
  // finds where the wave has flattened out, a few ms before it (see the generated recordings
  // below), so the T end is held to 8 ms before it here and the other marks to 2 ms.
  for (const char* name : {"normal", "stemi"}) {
    const std::string stem = (source_dir() / "examples" / name).string();
    const RunResult result = emap({"marks", stem}, "");
    ASSERT_EQ(result.status, 0) << result.err;
    const Row row = beat_row(result.out);
    const input::Recording truth = marks_of(read_file_bytes(stem + ".se"));
    EXPECT_NEAR(row.onset + 1, truth.QRS_ONSET, 2.0) << name;
    EXPECT_NEAR(row.r_peak + 1, truth.MARK_2, 2.0) << name;
    EXPECT_NEAR(row.j_point + 1, truth.J_POINT, 2.0) << name;
    EXPECT_NEAR(row.t_end + 1, truth.T_END, 8.0) << name;
    EXPECT_LE(row.t_end + 1, truth.T_END) << name;
  }
}

TEST(RecordingMarks, GeneratedRecordingsMatchTheirTrueMarks) {
  const ScratchFolder folder;
  const std::vector<std::vector<std::string>> settings = {
      {"--seed", "1"},
      {"--seed", "5", "--shift", "-150"},
      {"--seed", "7", "--shift", "120", "--amp-code", "4"},
      {"--seed", "11", "--amp-code", "0"},
      {"--pathological", "--seed", "2"},
      {"--pathological", "--seed", "9", "--shift", "-100"},
      {"--pathological", "--seed", "3", "--shift", "150", "--amp-code", "1"},
  };
  int n = 0;
  for (const auto& setting : settings) {
    const std::string name = "g" + std::to_string(++n);
    std::vector<std::string> args = {"--out", folder.str(), "--name", name, "--true-marks"};
    args.insert(args.end(), setting.begin(), setting.end());
    ASSERT_EQ(make_recording(args).status, 0);
    const std::string stem = (folder.path() / name).string();
    const RunResult result = emap({"marks", stem + ".ds"}, "");
    ASSERT_EQ(result.status, 0) << result.err;
    std::string what = name;
    for (const auto& a : setting) what += " " + a;
    expect_near_marks(beat_row(result.out), marks_of(read_file_bytes(stem + ".true")),
                      marks_of(read_file_bytes(stem + ".se")), what);
  }
}

TEST(RecordingMarks, WriteSavesAMarkFileTheReaderReadsAndReplacesOnlyWithForce) {
  const ScratchFolder folder;
  for (const char* ext : {".ds", ".id"}) {
    std::filesystem::copy_file(source_dir() / "examples" / (std::string("normal") + ext),
                               folder.path() / (std::string("normal") + ext));
  }
  const std::string stem = (folder.path() / "normal").string();
  const RunResult written = emap({"marks", "--write", stem}, "");
  ASSERT_EQ(written.status, 0) << written.err;
  const Row row = beat_row(written.out);
  const std::string saved = read_file_bytes(stem + ".se");
  const input::Recording marks = marks_of(saved);
  EXPECT_EQ(marks.QRS_ONSET, static_cast<int>(row.onset) + 1);
  EXPECT_EQ(marks.MARK_2, static_cast<int>(row.r_peak) + 1);
  EXPECT_EQ(marks.J_POINT, static_cast<int>(row.j_point) + 1);
  EXPECT_EQ(marks.T_END, static_cast<int>(row.t_end) + 1);
  EXPECT_EQ(saved.size(), 21u) << "four 5-column fields and a line end";

  // An existing mark file stays as it is without --force.
  folder.write("normal.se", "  100  200  300  400\n");
  const RunResult refused = emap({"marks", "--write", stem}, "");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the file exists"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file_bytes(stem + ".se"), "  100  200  300  400\n");

  const RunResult forced = emap({"marks", "--write", "--force", stem}, "");
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(read_file_bytes(stem + ".se"), saved);
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST(RecordingMarks, FailuresAndWrongUse) {
  const ScratchFolder folder;
  const RunResult missing = emap({"marks", (folder.path() / "absent").string()}, "");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("file not found"), std::string::npos) << missing.err;

  // A recording with no beat: every channel flat. No mark is printed or written.
  std::string flat;
  for (int i = 0; i < input::sample_rows; ++i) {
    for (int c = 0; c < input::channels; ++c) flat += " 7";
    flat += '\n';
  }
  folder.write("flat.ds", flat);
  const RunResult none = emap({"marks", "--write", (folder.path() / "flat").string()}, "");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "record,beat,r_peak_ms,qrs_onset_ms,j_point_ms,t_end_ms\n");
  EXPECT_NE(none.err.find("channel 1 set aside: flat"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("no beat found"), std::string::npos) << none.err;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "flat.se"));

  EXPECT_EQ(emap({"marks"}, "").status, 2);
  EXPECT_EQ(emap({"marks", "--bogus", "x"}, "").status, 2);
  EXPECT_EQ(emap({"marks", "--force", "x"}, "").status, 2);
  const RunResult help = emap({"marks", "--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: emap marks"), std::string::npos);
}

}  // namespace
}  // namespace emap::test
