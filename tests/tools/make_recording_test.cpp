// The example recording generator, run as its users run it: the forms of the three files it
// writes, its determinism, its refusals, and the two committed examples, which are checked by
// reading their files back and measuring them here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "measure/measure_step.hpp"
#include "tests/support/process.hpp"

namespace emap::test {
namespace {

namespace fs = std::filesystem;

// Runs the generator at the path given by EMAP_MAKE_RECORDING, with the given options and empty
// stdin.
RunResult make_recording(const std::vector<std::string>& args) {
  std::vector<std::string> argv{EMAP_MAKE_RECORDING};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "");
}

std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted so the comparisons do not depend on directory order.
  std::sort(names.begin(), names.end());
  return names;
}

// A recording as its three files hold it, read strictly in the form the generator promises.
struct WrittenRecording {
  std::string ds, id, se;  // the bytes of the three files
  // Rows 0..1024 and columns 0..64, so that row i and channel c index it directly; index 0 of each
  // stays unused.
  std::vector<std::array<double, 65>> raw = std::vector<std::array<double, 65>>(1025);
  // Stays -1 when the header is too short to hold the code.
  int amp_code = -1;
  std::array<int, 4> marks{};  // QRS onset, second mark, J point, T end
  std::string form_error;      // empty when every file has its form

  // 32 / 2^code: code 0 gives 32, code 2 gives 8 and code 7 gives 0.25. A raw unit is then 10
  // microvolts at code 0 and 0.078125 at code 7.
  double gain() const { return std::ldexp(32.0, -amp_code); }
  // Sample i of channel c in microvolts.
  double microvolts(int i, int c) const { return raw[i][c] * gain() * 0.3125; }
};

// 1024 lines, each 64 whole numbers after blanks, LF line ends.
std::string check_sample_form(const std::string& text, WrittenRecording& rec) {
  std::istringstream lines(text);
  std::string line;
  int row = 0;
  // getline yields no extra empty line after a final LF. A missing final LF is caught after the
  // loop.
  while (std::getline(lines, line)) {
    ++row;
    if (row > 1024) return "more than 1024 lines";
    int c = 0;
    std::size_t at = 0;
    while (at < line.size()) {
      if (line[at] == ' ') {
        ++at;
        continue;
      }
      // Each value must follow a blank, the first on a line included, so a line such as "5 6"
      // fails and tabs are not accepted.
      if (at == 0 || line[at - 1] != ' ') return "row " + std::to_string(row) + ": no blank";
      const std::size_t end = std::min(line.find(' ', at), line.size());
      long value = 0;
      // from_chars takes only an optional minus and digits, so "+5" and "3.0" fail because stop
      // falls short of the value's end.
      const auto [stop, error] = std::from_chars(line.data() + at, line.data() + end, value);
      if (error != std::errc() || stop != line.data() + end) {
        return "row " + std::to_string(row) + ": not a whole number: " + line.substr(at, end - at);
      }
      // The count is checked before the value is stored, so no value beyond column 64 is written.
      if (++c > 64) return "row " + std::to_string(row) + ": more than 64 values";
      rec.raw[row][c] = static_cast<double>(value);
      at = end;
    }
    // A line that is empty or holds only blanks gives 0 values here.
    if (c != 64) return "row " + std::to_string(row) + ": " + std::to_string(c) + " values";
  }
  if (row != 1024) return std::to_string(row) + " rows";
  if (text.empty() || text.back() != '\n') return "last line without its line end";
  return {};
}

// One line of four right-aligned 5-column fields that the measurement can use.
std::string check_mark_form(const std::string& text, WrittenRecording& rec) {
  // Exactly 20 columns plus the LF.
  if (text.size() != 21 || text.back() != '\n') return "not one line of 20 columns: " + text;
  for (int f = 0; f < 4; ++f) {
    const std::string field = text.substr(static_cast<std::size_t>(5 * f), 5);
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string::npos) return "empty field " + std::to_string(f + 1);
    const auto [stop, error] =
        std::from_chars(field.data() + first, field.data() + field.size(), rec.marks[f]);
    if (error != std::errc() || stop != field.data() + field.size()) return "field: " + field;
  }
  const auto [qrs_onset, mark_2, j_point, t_end] = rec.marks;
  // J point at most 744 keeps ST-280, read at j + 280, within the 1024 samples: 744 + 280 = 1024.
  if (!(1 <= qrs_onset && qrs_onset < mark_2 && mark_2 < j_point && j_point <= 744 &&
        j_point < t_end && t_end <= 1024)) {
    return "marks out of order or outside the samples: " + text;
  }
  return {};
}

WrittenRecording read_recording(const fs::path& folder, const std::string& name) {
  WrittenRecording rec;
  rec.ds = read_file_bytes(folder / (name + ".ds"));
  rec.id = read_file_bytes(folder / (name + ".id"));
  rec.se = read_file_bytes(folder / (name + ".se"));
  // A short header stops the check before byte 1696 is read.
  if (rec.id.size() < 2047) {
    rec.form_error = "header of " + std::to_string(rec.id.size()) + " bytes";
    return rec;
  }
  // Read as unsigned so that bytes of 128 and above do not turn negative.
  rec.amp_code = static_cast<unsigned char>(rec.id[1696]);
  if (rec.amp_code > 7) {
    rec.form_error = "amplifier code " + std::to_string(rec.amp_code);
    return rec;
  }
  // Samples are checked only after a good header, and marks only after good samples, so form_error
  // holds the first failure.
  rec.form_error = check_sample_form(rec.ds, rec);
  if (rec.form_error.empty()) rec.form_error = check_mark_form(rec.se, rec);
  return rec;
}

// The twelve measurements of the 60 leads, m[k][map] with lead k = 1..60 and map = 1..12 in the
// order AQRST, AQRS, ASTT, ST-0 .. ST-280, R; areas in microvolt-ms, the rest in microvolts.
using Table = std::array<std::array<double, 13>, 61>;

Table measure(const WrittenRecording& rec) {
  const auto [q, mark_2, j, t] = rec.marks;
  Table m{};
  int k = 0;
  for (int c = 1; c <= 64; ++c) {
    // Unmapped channels are skipped, so k counts only the mapped leads.
    if (measure::is_unmapped_channel(c)) continue;
    ++k;
    for (int i = q; i <= t; ++i) m[k][1] += rec.microvolts(i, c);
    for (int i = q; i <= j; ++i) m[k][2] += rec.microvolts(i, c);
    for (int i = j; i <= t; ++i) m[k][3] += rec.microvolts(i, c);
    // ST-0 to ST-280 are single samples at j, j + 40, ..., j + 280.
    for (int n = 0; n < 8; ++n) m[k][4 + n] = rec.microvolts(j + 40 * n, c);
    double r = 0;
    // The maximum starts at 0, so a channel whose QRS stays below zero gets an R of 0. The raw
    // values are truncated before the gain is applied.
    for (int i = q; i <= j; ++i) r = std::max(r, std::trunc(rec.raw[i][c]));
    m[k][12] = r * rec.gain() * 0.3125;
  }
  return m;
}

constexpr std::array<const char*, 13> map_names = {"",       "AQRST",  "AQRS",   "ASTT",   "ST-0",
                                                   "ST-40",  "ST-80",  "ST-120", "ST-160", "ST-200",
                                                   "ST-240", "ST-280", "R"};

// The map grid of one measurement as the pages show it: g[i][j], column 11 closing the ring.
using Grid = std::array<std::array<int, 7>, 12>;

Grid map_grid(const Table& m, int map) {
  // Maps 1-3 are divided by 10000 and the rest by 100. The cast truncates toward zero, so -150 /
  // 100 gives -1.
  const double divisor = map <= 3 ? 10000.0 : 100.0;
  Grid g{};
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 6; ++j)
      g[i][j] = static_cast<int>(std::trunc(m[6 * (i - 1) + j][map] / divisor));
  }
  // The copy of column 1 as column 11 lets the cells between columns 10 and 1 be tested like any
  // others.
  g[11] = g[1];
  return g;
}

// Whether some cell edge of the grid crosses `level`: one end below it and the other at or above
// it, or one end on it and the other off it.
bool level_crossed(const Grid& g, float level) {
  // At level 20, ends 10 and 20 cross (one below, one at it), ends 20 and 30 cross (one on it, one
  // off it), and ends 20 and 20 do not.
  const auto edge = [level](int p, int q) {
    const float dp = static_cast<float>(p) - level, dq = static_cast<float>(q) - level;
    return (dp < 0 && dq >= 0) || (dp > 0 && dq <= 0) || (dp == 0 && dq != 0);
  };
  for (int i = 1; i <= 10; ++i) {
    // j stops at 5 because each cell spans rings j and j + 1; i + 1 reaches the closing column 11.
    for (int j = 1; j <= 5; ++j) {
      if (edge(g[i][j], g[i + 1][j]) || edge(g[i + 1][j], g[i + 1][j + 1]) ||
          edge(g[i][j + 1], g[i + 1][j + 1]) || edge(g[i][j], g[i][j + 1])) {
        return true;
      }
    }
  }
  return false;
}

// The non-zero contour levels that a map traces and that cross its grid: multiples of the
// interval from the interval up to the largest value, and down to the smallest.
std::vector<int> crossed_levels(const Grid& g, float interval) {
  // Column 11 repeats column 1, so columns 1 to 10 are enough for the extremes.
  int high = g[1][1], low = g[1][1];
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 6; ++j) high = std::max(high, g[i][j]), low = std::min(low, g[i][j]);
  }
  std::vector<int> levels;
  // Zero is never tested. With interval 20 and a high of 65, levels 20, 40 and 60 are tried.
  for (float level = interval; level <= static_cast<float>(high); level += interval) {
    if (level_crossed(g, level)) levels.push_back(static_cast<int>(level));
  }
  // Negative levels are listed after the positive ones.
  for (float level = -interval; level >= static_cast<float>(low); level -= interval) {
    if (level_crossed(g, level)) levels.push_back(static_cast<int>(level));
  }
  return levels;
}

float map_interval(int map) {
  // Maps 1-3 use 20 and map 12 (R) uses 50; the ST maps use 10.
  return map <= 3 ? 20.0f : map == 12 ? 50.0f : 10.0f;
}

// One text line per ring j, with columns 1 to 10 across.
std::string describe(const Grid& g) {
  std::string text;
  for (int j = 1; j <= 6; ++j) {
    for (int i = 1; i <= 10; ++i) text += ' ' + std::to_string(g[i][j]);
    text += '\n';
  }
  return text;
}

// The command lines that made the committed examples, as the tool's opening comment gives them.
struct ExampleCommand {
  std::vector<std::string> args;  // after the program name
  std::string name;
  bool pathological = false;
};

// Reads the generator's source for lines that start with "//   make_recording ". Words split at
// whitespace, with no quote handling. A file that cannot be opened yields no commands, which the
// callers' assertions then catch.
std::vector<ExampleCommand> documented_example_commands() {
  std::ifstream source(source_dir() / "tools" / "make_recording.cpp");
  std::vector<ExampleCommand> commands;
  std::string line;
  const std::string prefix = "//   make_recording ";
  while (std::getline(source, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    ExampleCommand command;
    std::istringstream words(line.substr(prefix.size()));
    for (std::string word; words >> word;) command.args.push_back(word);
    for (std::size_t k = 0; k < command.args.size(); ++k) {
      // A --name given as the last word leaves the name empty.
      if (command.args[k] == "--name" && k + 1 < command.args.size()) {
        command.name = command.args[k + 1];
      }
      if (command.args[k] == "--pathological") command.pathological = true;
    }
    commands.push_back(command);
  }
  return commands;
}

fs::path examples_dir() {
  return source_dir() / "examples";
}

TEST(MakeRecording, WritesTheThreeFilesInTheirForms) {
  const struct {
    std::vector<std::string> args;
    std::string name;
    int amp_code;
    std::string date;
  } rows[] = {
      {{}, "example", 2, "2403141025"},
      {{"--pathological"}, "example", 0, "2403141025"},
      {{"--name", "abcdefghijkl", "--amp-code", "7", "--date", "9912312359"},
       "abcdefghijkl",
       7,
       "9912312359"},
      {{"--name", "r-1.x_2", "--amp-code", "0", "--seed", "18446744073709551615", "--date",
        "0001010000"},
       "r-1.x_2",
       0,
       "0001010000"},
  };
  for (const auto& row : rows) {
    ScratchFolder folder;
    // An earlier file of the same name is replaced whole.
    folder.write(row.name + ".ds", "old samples\n");
    std::vector<std::string> args{"--out", folder.str()};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const RunResult run = make_recording(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(folder_entries(folder.path()),
              (std::vector<std::string>{row.name + ".ds", row.name + ".id", row.name + ".se"}));

    const WrittenRecording rec = read_recording(folder.path(), row.name);
    EXPECT_EQ(rec.form_error, "") << row.name;
    // The generator writes 2048 header bytes; the reader needs only 2047.
    EXPECT_EQ(rec.id.size(), 2048u);
    EXPECT_EQ(rec.amp_code, row.amp_code);
    EXPECT_EQ(rec.id.substr(20, 10), row.date);
    // The name fills the first 20 bytes, padded with blanks: the 12-letter name is followed by 8
    // blanks.
    EXPECT_EQ(rec.id.substr(0, 20), (row.name + std::string(20, ' ')).substr(0, 20));
  }
}

// Raw units follow the amplifier code: the same seed gives the same potentials at every code,
// within the rounding of each to whole raw units.
TEST(MakeRecording, RawUnitsFollowTheAmplifierCode) {
  ScratchFolder folder;
  std::vector<WrittenRecording> recordings;
  for (const char* code : {"0", "3", "5", "7"}) {
    const std::string name = std::string("code") + code;
    const RunResult run =
        make_recording({"--out", folder.str(), "--name", name, "--amp-code", code});
    ASSERT_EQ(run.status, 0) << run.err;
    recordings.push_back(read_recording(folder.path(), name));
    ASSERT_EQ(recordings.back().form_error, "");
  }
  // Code 0 has the largest raw unit, 10 microvolts. The tolerance is half a unit of each code:
  // against code 7 it is 0.5 × (32 + 0.25) × 0.3125 = 5.0390625.
  const WrittenRecording& coarse = recordings.front();
  for (const WrittenRecording& fine : recordings) {
    const double tolerance = 0.5 * (coarse.gain() + fine.gain()) * 0.3125 + 1e-9;
    double worst = 0;
    for (int i = 1; i <= 1024; ++i) {
      for (int c = 1; c <= 64; ++c) {
        worst = std::max(worst, std::fabs(coarse.microvolts(i, c) - fine.microvolts(i, c)));
      }
    }
    EXPECT_LE(worst, tolerance) << "amplifier code " << fine.amp_code;
  }
}

TEST(MakeRecording, SameSeedSameBytes) {
  ScratchFolder a, b, c;
  for (const auto* folder : {&a, &b}) {
    // Same seed in a and b; c differs only in its seed.
    ASSERT_EQ(make_recording({"--out", folder->str(), "--seed", "7", "--pathological"}).status, 0);
  }
  ASSERT_EQ(make_recording({"--out", c.str(), "--seed", "8", "--pathological"}).status, 0);
  for (const char* ext : {".ds", ".id", ".se"}) {
    EXPECT_EQ(read_file_bytes(a.path() / (std::string("example") + ext)),
              read_file_bytes(b.path() / (std::string("example") + ext)))
        << ext;
  }
  // The seed moves only the noise: the header and the marks stay.
  EXPECT_NE(read_file_bytes(a.path() / "example.ds"), read_file_bytes(c.path() / "example.ds"));
  EXPECT_EQ(read_file_bytes(a.path() / "example.id"), read_file_bytes(c.path() / "example.id"));
  EXPECT_EQ(read_file_bytes(a.path() / "example.se"), read_file_bytes(c.path() / "example.se"));
}

TEST(MakeRecording, WrongOptionsWriteNothing) {
  // Covers malformed numbers, a seed of 2^64 (one past the largest accepted value, used above),
  // dates of the wrong length or with month 13, month 00, day 32, hour 24, minute 60 or a letter,
  // names that are empty, too long or hold disallowed characters, and unknown or incomplete
  // options.
  const std::vector<std::string> rows[] = {
      {"--amp-code", "8"},
      {"--amp-code", "-1"},
      {"--amp-code", "2x"},
      {"--amp-code", ""},
      {"--seed", "abc"},
      {"--seed", "-3"},
      {"--seed", "18446744073709551616"},
      {"--date", "240314102"},
      {"--date", "24031410255"},
      {"--date", "2413141025"},
      {"--date", "2400141025"},
      {"--date", "2403321025"},
      {"--date", "2403142410"},
      {"--date", "2403141060"},
      {"--date", "24O3141025"},
      {"--name", ""},
      {"--name", "abcdefghijklm"},
      {"--name", "ab cd"},
      {"--name", "ab,cd"},
      {"--name", "ab/cd"},
      {"--name", "'abc'"},
      {"--name", "-abc"},
      {"--name", ".abc"},
      {"--out", ""},
      {"--pathological=yes"},
      {"--colour"},
      {"extra"},
      {"--name"},
  };
  for (const auto& row : rows) {
    ScratchFolder folder;
    std::vector<std::string> args{"--out", folder.str()};
    args.insert(args.end(), row.begin(), row.end());
    const RunResult run = make_recording(args);
    std::string shown;
    for (const auto& arg : row) shown += " [" + arg + "]";
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_NE(run.err.find("make_recording: "), std::string::npos) << shown;
    EXPECT_NE(run.err.find("Usage: make_recording [OPTION]..."), std::string::npos) << shown;
    EXPECT_EQ(run.out, "") << shown;
    // A refused run must leave the folder empty, so options are checked before any file is
    // written.
    EXPECT_TRUE(folder_entries(folder.path()).empty()) << shown;
  }
}

TEST(MakeRecording, HelpAndUnwritableFolders) {
  const RunResult help = make_recording({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind at position 0 checks that the usage text opens the output.
  EXPECT_EQ(help.out.rfind("Usage: make_recording [OPTION]...\n", 0), 0u);
  EXPECT_NE(help.out.find("--pathological"), std::string::npos);
  EXPECT_EQ(help.err, "");

  ScratchFolder folder;
  const fs::path file = folder.write("plain", "not a folder");
  const struct {
    std::string out;
    const char* reason;
  } rows[] = {
      {(folder.path() / "missing").string(), "No such file or directory"},
      {file.string(), "Not a directory"},
  };
  for (const auto& row : rows) {
    const RunResult run = make_recording({"--out", row.out, "--name", "abc"});
    EXPECT_EQ(run.status, 1) << row.out;
    // The message names the .ds file, which is the first file the generator tries to write.
    EXPECT_EQ(run.err, "make_recording: cannot write " + row.out + "/abc.ds: " + row.reason + "\n");
  }
  // Neither failing run may leave anything in the folder.
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"plain"});
}

TEST(MakeRecording, CommittedExamplesAreWhatTheDocumentedCommandsMake) {
  const std::vector<ExampleCommand> commands = documented_example_commands();
  ASSERT_EQ(commands.size(), 2u) << "the tool's opening comment names the two examples";
  // Taken by value because its --out argument is rewritten below.
  for (ExampleCommand command : commands) {
    SCOPED_TRACE(command.name);
    ScratchFolder folder;
    const auto out = std::find(command.args.begin(), command.args.end(), "--out");
    ASSERT_TRUE(out != command.args.end() && out + 1 != command.args.end());
    // The documented command must write to examples; the scratch folder takes its place, so the
    // committed files are compared with a fresh run.
    EXPECT_EQ(*(out + 1), "examples");
    *(out + 1) = folder.str();
    const RunResult run = make_recording(command.args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* ext : {".ds", ".id", ".se"}) {
      const std::string file = command.name + ext;
      ASSERT_TRUE(fs::exists(examples_dir() / file)) << file;
      // Byte for byte, so any change to the generator's output also requires new committed
      // examples.
      EXPECT_TRUE(read_file_bytes(folder.path() / file) == read_file_bytes(examples_dir() / file))
          << file << " differs from what its command line makes";
    }
  }
}

const ExampleCommand& example(bool pathological) {
  // Parsed once and cached. When no command matches, an empty command is returned, and the tests
  // catch it by its empty name.
  static const std::vector<ExampleCommand> commands = documented_example_commands();
  for (const ExampleCommand& command : commands) {
    if (command.pathological == pathological) return command;
  }
  static const ExampleCommand none;
  return none;
}

TEST(MakeRecording, PathologicalExampleShowsSeveralLevelsOnEveryMap) {
  const ExampleCommand& command = example(true);
  ASSERT_FALSE(command.name.empty());
  const WrittenRecording rec = read_recording(examples_dir(), command.name);
  ASSERT_EQ(rec.form_error, "");
  const Table m = measure(rec);
  for (int map = 1; map <= 12; ++map) {
    const Grid g = map_grid(m, map);
    // Each of the 12 maps must cross at least two non-zero contour levels.
    const std::vector<int> levels = crossed_levels(g, map_interval(map));
    EXPECT_GE(levels.size(), 2u) << map_names[map] << " crosses " << levels.size()
                                 << " non-zero levels; grid, ring 1 first:\n"
                                 << describe(g);
  }
}

// What a realistic recording shows: QRS of 1-2 mV, R waves of a few mV, T waves of a few tenths
// of a millivolt, an ST segment near 0 and little noise; the largest potentials on the inner
// ring, nearest the heart; limb leads on the unmapped channels.
TEST(MakeRecording, RealisticExampleHasPlausibleMagnitudes) {
  const ExampleCommand& command = example(false);
  ASSERT_FALSE(command.name.empty());
  const WrittenRecording rec = read_recording(examples_dir(), command.name);
  ASSERT_EQ(rec.form_error, "");
  // A non-zero code makes the gain differ from the default 32.
  EXPECT_NE(rec.amp_code, 0) << "the gain should matter";
  const auto [q, mark_2, j, t] = rec.marks;
  EXPECT_GE(j - q, 60);
  EXPECT_LE(j - q, 120);
  EXPECT_GE(t - q, 300);
  EXPECT_LE(t - q, 460);

  double largest_qrs = 0, largest_t = 0, largest_st = 0, noise = 0, largest_limb = 0;
  for (int c = 1; c <= 64; ++c) {
    double high = -1e9, low = 1e9, mean = 0, square = 0;
    // High and low are taken over the QRS, from onset to J point.
    for (int i = q; i <= j; ++i) {
      high = std::max(high, rec.microvolts(i, c));
      low = std::min(low, rec.microvolts(i, c));
    }
    if (measure::is_unmapped_channel(c)) {
      EXPECT_GE(high - low, 100.0) << "limb lead on channel " << c;
      largest_limb = std::max(largest_limb, high - low);
      continue;
    }
    largest_qrs = std::max({largest_qrs, high, -low});
    // T is sought from j + 80 to T end.
    for (int i = j + 80; i <= t; ++i)
      largest_t = std::max(largest_t, std::fabs(rec.microvolts(i, c)));
    // ST is sampled at j, j + 20 and j + 40.
    for (int n : {0, 1, 2})
      largest_st = std::max(largest_st, std::fabs(rec.microvolts(j + 20 * n, c)));
    // Noise is the standard deviation of the first 100 samples, dividing by 100; the largest over
    // the mapped channels counts.
    for (int i = 1; i <= 100; ++i) mean += rec.microvolts(i, c) / 100.0;
    for (int i = 1; i <= 100; ++i) square += std::pow(rec.microvolts(i, c) - mean, 2) / 100.0;
    noise = std::max(noise, std::sqrt(square));
  }
  EXPECT_GE(largest_qrs, 1000.0);
  EXPECT_LE(largest_qrs, 3000.0);
  EXPECT_GE(largest_t, 150.0);
  EXPECT_LE(largest_t, 600.0);
  EXPECT_LE(largest_st, 100.0);
  EXPECT_LE(noise, 20.0);
  EXPECT_GE(largest_limb, 500.0);
  EXPECT_LE(largest_limb, 3000.0);

  const Table m = measure(rec);
  double r_high = 0, ring_1 = 0, ring_6 = 0;
  for (int k = 1; k <= 60; ++k) {
    r_high = std::max(r_high, m[k][12]);
    // Remainder 0 picks ring 1 and remainder 5 picks ring 6 of each column; each sum is a mean
    // over the 10 columns.
    if ((k - 1) % 6 == 0) ring_1 += m[k][12] / 10.0;
    if ((k - 1) % 6 == 5) ring_6 += m[k][12] / 10.0;
  }
  EXPECT_GE(r_high, 1000.0);
  EXPECT_LE(r_high, 5000.0);
  EXPECT_GT(ring_1, 2.0 * ring_6);
  // Realistic ST potentials stay below the 1 mV contour interval.
  for (int map = 4; map <= 6; ++map) {
    EXPECT_TRUE(crossed_levels(map_grid(m, map), map_interval(map)).empty()) << map_names[map];
  }
}

// Plausible raw numbers: both examples fit a 12-bit converter's range.
TEST(MakeRecording, ExampleRawNumbersFitTwelveBits) {
  for (bool pathological : {false, true}) {
    const ExampleCommand& command = example(pathological);
    ASSERT_FALSE(command.name.empty());
    const WrittenRecording rec = read_recording(examples_dir(), command.name);
    ASSERT_EQ(rec.form_error, "");
    double largest = 0;
    for (int i = 1; i <= 1024; ++i) {
      for (int c = 1; c <= 64; ++c) largest = std::max(largest, std::fabs(rec.raw[i][c]));
    }
    // Both bounds apply to the largest raw magnitude: below 2048 fits a signed 12-bit range, and
    // above 400 shows that the range is used.
    EXPECT_LT(largest, 2048.0) << command.name;
    EXPECT_GT(largest, 400.0) << command.name;
  }
}

}  // namespace
}  // namespace emap::test
