// The input step as the operator meets it, through the real binary: the echo lines byte for
// byte, the no-header path, where the data folder lies on the host, and every failure with its
// report, exit status 2 and exactly the echo lines written before it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/dialogue.hpp"
#include "tests/support/process.hpp"
#include "tests/support/recording_files.hpp"

namespace emap::test {
namespace {

std::string padded(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

std::string sample_line(const std::string& stem) {
  return " 次のデータを読み込みました。 :" + padded("d:\\data\\map\\" + stem + ".ds", 30) + "\n";
}
std::string mark_line(const std::string& stem) {
  return " 次のファイルを読み込みました。   :" + padded("d:\\data\\map\\" + stem + ".se", 32) +
         "\n";
}
const std::string date_line = " date  2001:09:06 time@14:30     \n";
// The gain in its 15 columns, one blank, then the code as the byte itself.
std::string amp_line(const std::string& gain, std::uint8_t code) {
  return " amp  : x" + gain + " " + std::string(1, static_cast<char>(code)) + "\n";
}

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST(InputStep, EchoLinesByteForByte) {
  const struct {
    const char* typed;
    const char* stem;
    std::uint8_t code;
    const char* gain;
  } rows[] = {
      {"abc", "abc", 0, "   32.00000    "},
      {"abcdefghijkl", "abcdefghijkl", 5, "   1.000000    "},
      {"'ab cd'", "ab", 7, "  0.2500000    "},
      {"abc.ds", "abc.ds", 1, "   16.00000    "},
      {"abc", "abc", 2, "   8.000000    "},
      {"abc", "abc", 3, "   4.000000    "},
      {"abc", "abc", 4, "   2.000000    "},
      {"abc", "abc", 6, "  0.5000000    "},
  };
  for (const auto& row : rows) {
    ScratchFolder folder;
    write_recording(folder, row.stem, {.header = header_file_bytes("0109061430", row.code)});
    const RunResult run = emap({"--data-dir", folder.str()}, std::string(row.typed) + "\n0\n");
    EXPECT_EQ(run.status, 0) << row.typed << ": " << run.err;
    const std::string echo =
        sample_line(row.stem) + date_line + amp_line(row.gain, row.code) + mark_line(row.stem);
    EXPECT_TRUE(starts_with(run.out, banner + name_prompt + echo))
        << row.typed << ":\n"
        << run.out.substr(0, banner.size() + name_prompt.size() + echo.size() + 200);
  }
}

TEST(InputStep, MissingHeaderWritesNoHeaderLines) {
  ScratchFolder folder;
  write_recording(folder, "abc", {.header = std::nullopt});
  const RunResult run = emap({"--data-dir", folder.str()}, "abc\n0\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(starts_with(run.out, banner + name_prompt + sample_line("abc") + mark_line("abc")))
      << run.out;
}

TEST(InputStep, DataFolderOnTheHost) {
  ScratchFolder folder;
  write_recording(folder, "abc");
  const std::string echo = banner + name_prompt + sample_line("abc") + date_line;
  const RunResult by_option = emap({"--data-dir", folder.str()}, "abc\n0\n", {"EMAP_DATA_DIR"});
  const RunResult by_environment = emap({}, "abc\n0\n", {"EMAP_DATA_DIR=" + folder.str()});
  const RunResult option_first =
      emap({"--data-dir", folder.str()}, "abc\n0\n", {"EMAP_DATA_DIR=/nonexistent-emap-folder"});
  const RunResult working_folder =
      run_program({"sh", "-c", "cd \"$0\" && exec \"$1\"", folder.str(), emap_binary()}, "abc\n0\n",
                  {"EMAP_HEADLESS=1", "EMAP_DATA_DIR"});
  for (const RunResult* run : {&by_option, &by_environment, &option_first, &working_folder}) {
    EXPECT_EQ(run->status, 0) << run->err;
    EXPECT_TRUE(starts_with(run->out, echo)) << run->out;
  }
}

TEST(InputStep, FailuresEndTheRun) {
  const std::string sample = sample_line("abc");
  const std::string header = date_line + amp_line("   32.00000    ", 0);
  const std::string marks = mark_line("abc");
  const struct {
    const char* what;
    RecordingFiles files;
    std::string echo;    // the echo lines written before the failure
    std::string report;  // DIR stands for the host folder
  } rows[] = {
      {"no sample file",
       {.samples = std::nullopt},
       sample,
       "file not found: d:\\data\\map\\abc.ds (DIR/abc.ds): No such file or directory"},
      {"a sample file of 1000 rows",
       {.samples = sample_file_text(25)},
       sample,
       "end of file during read: d:\\data\\map\\abc.ds (DIR/abc.ds): row 1001, value 1, after "
       "the last line (1000); row 1000 began on line 1000"},
      {"a sample that is not a number",
       {.samples = "\n1 2 x\n" + sample_file_text(2)},
       sample,
       "input conversion error: d:\\data\\map\\abc.ds (DIR/abc.ds): row 1, line 2, value 3: "
       "found \"x\""},
      {"a sample too large for a float",
       {.samples = "1 2 3.5E38\n" + sample_file_text(2)},
       sample,
       "input conversion error: d:\\data\\map\\abc.ds (DIR/abc.ds): row 1, line 1, value 3 (too "
       "large for a 32-bit real): found \"3.5E38\""},
      {"a header of 100 bytes",
       {.header = std::string(100, '\0')},
       sample,
       "end of file during read: d:\\data\\map\\abc.id (DIR/abc.id): 2047 bytes needed, 100 "
       "found"},
      {"amplifier code 8",
       {.header = header_file_bytes("0109061430", 8)},
       sample + date_line,
       "amplifier code out of range: d:\\data\\map\\abc.id (DIR/abc.id): offset 1696: code 8, "
       "the gains are for 0 to 7"},
      {"no mark file",
       {.marks = std::nullopt},
       sample + header + marks,
       "file not found: d:\\data\\map\\abc.se (DIR/abc.se): No such file or directory"},
      {"an empty mark file",
       {.marks = ""},
       sample + header + marks,
       "end of file during read: d:\\data\\map\\abc.se (DIR/abc.se): line 1"},
      {"a mark that is not an integer",
       {.marks = "  100  150  2.5  500\n"},
       sample + header + marks,
       "input conversion error: d:\\data\\map\\abc.se (DIR/abc.se): line 1, field 3 (J_POINT), "
       "columns 11-15: found \"  2.5\""},
  };
  for (const auto& row : rows) {
    ScratchFolder folder;
    write_recording(folder, "abc", row.files);
    const RunResult run = emap({"--data-dir", folder.str()}, "abc\n0\n");
    std::string report = "emap: error: " + row.report + "\n";
    report.replace(report.find("DIR"), 3, folder.str());
    EXPECT_EQ(run.status, 2) << row.what;
    EXPECT_EQ(run.out, banner + name_prompt + row.echo) << row.what;
    EXPECT_EQ(run.err, report) << row.what;
  }
}

// A sample file far larger than any recording (here 64 MiB of empty lines before its rows) is
// read whole: a value across the 64 MiB mark is read as it stands, not cut there.
TEST(InputStep, SampleFileLargerThan64MiB) {
  std::string rows = sample_file_text(1);
  rows.erase(rows.rfind('\n', rows.size() - 2) + 1);  // rows 1 to 1023
  for (int c = 1; c <= 63; ++c) rows += std::to_string(c) + " ";
  const std::string last_value = "1.5E3";
  const std::size_t mark = std::size_t{64} << 20;
  // The mark falls after "1.5E", a text that would not convert.
  const std::size_t padding = mark - rows.size() - (last_value.size() - 1);
  ScratchFolder folder;
  write_recording(folder, "big",
                  {.samples = std::string(padding, '\n') + rows + last_value + "\n"});
  const RunResult run = emap({"--data-dir", folder.str()}, "big\n0\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// A FIFO, a folder or a device where a recording file should be is refused at once, without
// waiting for a writer: the sample and mark files end the run, reported as there but not
// openable (not as missing), the header takes the no-header path with one warning.
TEST(InputStep, NoRegularFileInPlaceOfARecordingFile) {
  enum class Stand { fifo, folder };
  const struct {
    const char* ext;
    Stand stand;
    const char* reason;
  } rows[] = {
      {".ds", Stand::fifo, "not a regular file"}, {".se", Stand::fifo, "not a regular file"},
      {".id", Stand::fifo, "not a regular file"}, {".ds", Stand::folder, "is a folder"},
      {".id", Stand::folder, "is a folder"},
  };
  for (const auto& row : rows) {
    const std::string what = std::string(row.ext) + ": " + row.reason;
    ScratchFolder folder;
    write_recording(folder, "abc");
    const std::filesystem::path path = folder.path() / (std::string("abc") + row.ext);
    std::filesystem::remove(path);
    if (row.stand == Stand::fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << what;
    } else {
      std::filesystem::create_directory(path);
    }
    const RunResult run = emap({"--data-dir", folder.str()}, "abc\n0\n");
    EXPECT_FALSE(run.timed_out) << what;
    const std::string named =
        "d:\\data\\map\\abc" + std::string(row.ext) + " (" + path.string() + "): " + row.reason;
    if (std::string(row.ext) == ".id") {
      EXPECT_EQ(run.status, 0) << what;
      EXPECT_TRUE(
          starts_with(run.out, banner + name_prompt + sample_line("abc") + mark_line("abc")))
          << what << ":\n"
          << run.out;
      EXPECT_EQ(run.err,
                "emap: warning: header file cannot be read, so the recording has none (gain 32): " +
                    named + "\n")
          << what;
    } else {
      EXPECT_EQ(run.status, 2) << what;
      EXPECT_EQ(run.err, "emap: error: file cannot be opened: " + named + "\n") << what;
    }
  }
}

}  // namespace
}  // namespace emap::test
