// The dialogue of the real binary through a pipe: banner, prompts, answers, failures, encodings.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/dialogue.hpp"
#include "tests/support/process.hpp"
#include "tests/support/recording_files.hpp"

namespace emap::test {
namespace {

// The input step's echo lines for the recording abc of the test fixture (amplifier code 0).
const std::string abc_echo = std::string(" 次のデータを読み込みました。 :d:\\data\\map\\abc.ds") +
                             std::string(12, ' ') + "\n" +
                             " date  2001:09:06 time@14:30     \n"
                             " amp  : x   32.00000     " +
                             std::string(1, '\0') + "\n" +
                             " 次のファイルを読み込みました。   :d:\\data\\map\\abc.se" +
                             std::string(14, ' ') + "\n";

// The output with what the measurement and pages steps write in each cycle (between the echo
// lines and the closing prompt) left out, so that the dialogue itself can be compared exactly.
// `echo` and `prompt` are those texts in the console's encoding.
std::string dialogue_only(std::string out, const std::string& echo = abc_echo,
                          const std::string& prompt = closing_prompt) {
  // Each pass removes everything between the end of one echo and the next closing prompt, or to
  // the end of the text if no prompt follows, so "E x P E y P" becomes "E P E P"; the search then
  // resumes one byte past the echo, which after the erase reaches the next cycle's echo.
  for (std::size_t at = out.find(echo); at != std::string::npos; at = out.find(echo, at + 1)) {
    const std::size_t from = at + echo.size();
    const std::size_t to = out.find(prompt, from);
    out.erase(from, (to == std::string::npos ? out.size() : to) - from);
  }
  return out;
}

// The search restarts one byte past each match, so overlapping matches each count: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// Runs the program in a folder that holds the recording abc, and keeps the dialogue of its output.
RunResult dialogue(const std::string& input, const std::vector<std::string>& env = {},
                   const std::string& echo = abc_echo, const std::string& prompt = closing_prompt) {
  // A fresh scratch folder for each call, so a run sees only the recording abc written here and
  // nothing left by another run.
  ScratchFolder folder;
  write_recording(folder, "abc");
  RunResult run = emap({"--data-dir", folder.str()}, input, env);
  // Only the standard output is reduced; the status and the error text come back as the program
  // produced them.
  run.out = dialogue_only(run.out, echo, prompt);
  return run;
}

TEST(Dialogue, OneCycleByteForByte) {
  // The answer 0 after one cycle must end the run with status 0 and an empty error stream.
  const RunResult run = dialogue("abc\n0\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner + name_prompt + abc_echo + closing_prompt);
  EXPECT_EQ(run.err, "");
}

TEST(Dialogue, AnswersThatContinueAndEnd) {
  // Each answer follows one cycle; a continuing answer makes the program read the trailing abc and
  // 0 as a second cycle, while an ending answer leaves those lines unread.
  const struct {
    const char* answer;
    bool continues;
  } rows[] = {
      {"1", true},    {"2", true},   {"-1", true},   {" 1", true}, {"  1", true},   {"1 0", true},
      {"1234", true}, {"1,", true},  {"1\r", true},  {"0", false}, {"  0", false},  {"", false},
      {"000", false}, {"-0", false}, {"0\r", false}, {"-", false}, {"  ,1", false},
  };
  for (const auto& row : rows) {
    const std::string input = std::string("abc\n") + row.answer + "\nabc\n0\n";
    const RunResult run = dialogue(input);
    // A continuing answer repeats the name prompt, echo and closing prompt once more, but the
    // banner stays single.
    const int cycles = row.continues ? 2 : 1;
    std::string expected = banner;
    for (int k = 0; k < cycles; ++k) expected += name_prompt + abc_echo + closing_prompt;
    EXPECT_EQ(run.status, 0) << "answer \"" << row.answer << "\": " << run.err;
    EXPECT_EQ(run.out, expected) << "answer \"" << row.answer << '"';
    // Shows the banner is printed once per run, not once per cycle.
    EXPECT_EQ(count(run.out, banner), 1u);
  }
}

// Every failure exits with status 2, and the standard output keeps the dialogue exactly up to the
// read that failed; blank lines at the name prompt do not count as a name and do not repeat the
// prompt.
TEST(Dialogue, FailuresEndWithTheDefaultReport) {
  const struct {
    const char* input;
    std::string out;
    const char* report;
  } rows[] = {
      {"abc\nyes\n", banner + name_prompt + abc_echo + closing_prompt,
       "emap: error: input conversion error: console: answer, columns 1-3: found \"yes\"\n"},
      {"abc\n1.5\n", banner + name_prompt + abc_echo + closing_prompt,
       "emap: error: input conversion error: console: answer, columns 1-3: found \"1.5\"\n"},
      {"", banner + name_prompt, "emap: error: end of file during read: console: recording name\n"},
      {"\n  \n", banner + name_prompt,
       "emap: error: end of file during read: console: recording name\n"},
      {"abc\n", banner + name_prompt + abc_echo + closing_prompt,
       "emap: error: end of file during read: console: answer\n"},
      {"abc\n1\n", banner + name_prompt + abc_echo + closing_prompt + name_prompt,
       "emap: error: end of file during read: console: recording name\n"},
  };
  for (const auto& row : rows) {
    const RunResult run = dialogue(row.input);
    EXPECT_EQ(run.status, 2) << row.input;
    EXPECT_EQ(run.out, row.out) << row.input;
    EXPECT_EQ(run.err, row.report) << row.input;
  }
}

TEST(Dialogue, ShiftJisConsoleMatchesIconv) {
  EMAP_REQUIRE_OR_SKIP(have_program("iconv"), "iconv is not installed");
  const std::string utf8 = banner + name_prompt + abc_echo + closing_prompt;
  // The expected UTF-8 dialogue converted to CP932 by iconv is the reference the program's own
  // Shift JIS output must match byte for byte.
  const RunResult converted = run_program({"iconv", "-f", "UTF-8", "-t", "CP932"}, utf8);
  ASSERT_EQ(converted.status, 0) << converted.err;
  // A converted text equal to the UTF-8 one would mean the dialogue has no non-ASCII text, and the
  // comparison would then show nothing about the encoding.
  ASSERT_NE(converted.out, utf8);
  // The echo and prompt are converted separately so that dialogue_only can find them in output
  // written in CP932.
  const std::string echo = run_program({"iconv", "-f", "UTF-8", "-t", "CP932"}, abc_echo).out;
  const std::string prompt =
      run_program({"iconv", "-f", "UTF-8", "-t", "CP932"}, closing_prompt).out;

  // The setting is accepted in lower and in upper case.
  for (const char* setting : {"EMAP_CONSOLE_ENCODING=cp932", "EMAP_CONSOLE_ENCODING=CP932"}) {
    const RunResult run = dialogue("abc\n0\n", {setting}, echo, prompt);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, converted.out) << setting;
  }
  // UTF-8 is the default, and the setting can force it whatever the locale says.
  EXPECT_EQ(dialogue("abc\n0\n", {"EMAP_CONSOLE_ENCODING=utf-8"}).out, utf8);
  // With LC_ALL=C and the variable given with no value, the output is still UTF-8.
  EXPECT_EQ(dialogue("abc\n0\n", {"EMAP_CONSOLE_ENCODING", "LC_ALL=C"}).out, utf8);
}

TEST(Options, GnuConventions) {
  const RunResult help = emap({"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: emap [OPTION]..."), std::string::npos);
  EXPECT_NE(help.out.find("--data-dir DIR"), std::string::npos);

  const RunResult version = emap({"--version"}, "");
  EXPECT_EQ(version.status, 0);
  // rfind from position 0 only matches at the start, so this checks that the version text begins
  // with "emap ".
  EXPECT_EQ(version.out.rfind("emap ", 0), 0u);

  const struct {
    std::vector<std::string> args;
    const char* message;
  } wrong[] = {
      {{"--frobnicate"}, "emap: unrecognized option '--frobnicate'\n"},
      {{"-x"}, "emap: unrecognized option '-x'\n"},
      {{"--data-dir"}, "emap: option requires an argument -- '--data-dir'\n"},
      {{"recording"}, "emap: unexpected argument 'recording'\n"},
  };
  // Every wrong command line gives status 2 and nothing on standard output, even though a full
  // dialogue is waiting on the input, and each message ends with the same hint line.
  for (const auto& row : wrong) {
    const RunResult run = emap(row.args, "abc\n0\n");
    EXPECT_EQ(run.status, 2) << row.args[0];
    EXPECT_EQ(run.out, "") << row.args[0];
    EXPECT_EQ(run.err, std::string(row.message) + "Try 'emap --help' for more information.\n");
  }

  // The options that take effect elsewhere leave the dialogue unchanged.
  ScratchFolder folder;
  write_recording(folder, "abc");
  // The other option forms use emap() directly, so dialogue_only is applied here by hand before
  // the comparison.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--headless", "--data-dir", folder.str()},
        std::vector<std::string>{"--data-dir=" + folder.str()}}) {
    const RunResult run = emap(args, "abc\n0\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(dialogue_only(run.out), banner + name_prompt + abc_echo + closing_prompt);
  }
}

}  // namespace
}  // namespace emap::test
