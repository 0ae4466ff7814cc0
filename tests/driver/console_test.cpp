// The console as the operator and the shell meet it: standard output that cannot be written,
// standard descriptors that are closed, and typed lines no name or answer can be.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/recording_files.hpp"

namespace emap::test {
namespace {

// The program run by a shell that first changes its standard descriptors with `redirections`
// (">/dev/full", ">&-", "<&-").
RunResult emap_redirected(const std::string& redirections, const std::vector<std::string>& args,
                          std::string_view input, int timeout_seconds = 60) {
  std::vector<std::string> argv{"sh", "-c", "exec \"$@\" " + redirections, "sh", emap_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, input, {"EMAP_HEADLESS=1"}, timeout_seconds);
}

bool has_page_files(const ScratchFolder& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path().string().find(".bmp") != std::string::npos) return true;
  }
  return false;
}

TEST(ConsoleOutput, AFailedWriteToStandardOutputIsAnError) {
  const std::string full = "emap: error: write error: console: No space left on device\n";
  const std::string closed = "emap: error: write error: console: Bad file descriptor\n";
  const struct {
    std::string redirections;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {">/dev/full", {}, full},
      {">&-", {}, closed},
      {">/dev/full", {"--help"}, full},
      {">&-", {"--help"}, closed},
      {">/dev/full", {"--version"}, full},
      {">&-", {"--version"}, closed},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    write_recording(folder, "t");
    std::vector<std::string> args{"--data-dir", folder.str()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = emap_redirected(c.redirections, args, "t\n1\nt\n0\n");
    const std::string what = c.redirections + (c.args.empty() ? "" : " " + c.args[0]);
    EXPECT_EQ(result.status, 2) << what;
    EXPECT_EQ(result.err, c.err) << what;
    // The failure shows at the first prompt, before any recording is begun.
    EXPECT_FALSE(has_page_files(folder)) << what;
  }
}

// A pipe whose reader goes away while a recording is done (`emap | head`) is a write error on the
// console, noticed at the next prompt: the recording's pages are all saved and no temporary file
// is left, where the pipe's signal would end the run in the middle of them.
TEST(ConsoleOutput, APipeWhoseReaderHasGoneIsAnError) {
  ScratchFolder folder;
  write_recording(folder, "t");
  const Child child = spawn_child({emap_binary(), "--data-dir", folder.str()},
                                  child_environment({"EMAP_HEADLESS=1"}));
  ChildPipes pipes{child.in, child.out, child.err, "", "", ""};
  // The banner and the first prompt are read; then the reader goes, and the name is typed.
  const std::string prompt = "(xxx.ds):\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pipes.out_text.find(prompt) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    if (!pump_pipes(pipes, std::chrono::milliseconds(100))) break;
  }
  ASSERT_NE(pipes.out_text.find(prompt), std::string::npos) << pipes.out_text;
  close_fd(pipes.out);
  pipes.pending_input = "t\n1\nt\n0\n";
  while (pipes.err >= 0 && std::chrono::steady_clock::now() < deadline) {
    if (!pump_pipes(pipes, std::chrono::milliseconds(100))) break;
  }
  close_fd(pipes.in);
  close_fd(pipes.err);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(pipes.err_text, "emap: error: write error: console: Broken pipe\n");
  std::size_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
    if (entry.path().extension() == ".bmp") {
      EXPECT_EQ(std::filesystem::file_size(entry.path()), 1848150u) << name;
      ++pages;
    }
  }
  EXPECT_EQ(pages, 4u);
}

// The sub-commands' help and version texts fail the same way when they cannot be written.
TEST(ConsoleOutput, ASubCommandsTextThatCannotBeWrittenIsAnError) {
  const struct {
    std::string redirections, err;
  } outputs[] = {
      {">/dev/full", "emap: error: write error: console: No space left on device\n"},
      {">&-", "emap: error: write error: console: Bad file descriptor\n"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"batch", "--help"},    {"batch", "--version"}, {"template", "--help"}, {"merge", "--help"},
      {"merge", "--version"}, {"import", "--help"},   {"export", "--help"},   {"marks", "--help"}};
  for (const auto& output : outputs) {
    for (const auto& args : commands) {
      const RunResult result = emap_redirected(output.redirections, args, "");
      const std::string what = output.redirections + " " + args[0] + " " + args[1];
      EXPECT_EQ(result.status, 2) << what;
      EXPECT_EQ(result.err, output.err) << what;
    }
  }
  // An export whose line cannot be written: the same error, and the file it wrote stays.
  ScratchFolder folder;
  write_recording(folder, "t");
  const std::string out = (folder.path() / "t.edf").string();
  const RunResult exported = emap_redirected(
      ">/dev/full", {"export", "--data-dir", folder.str(), "t", "--to", "edf", out}, "");
  EXPECT_EQ(exported.status, 2);
  EXPECT_EQ(exported.err, outputs[0].err);
  EXPECT_TRUE(std::filesystem::exists(out));
}

TEST(ConsoleInput, AClosedStandardInputReadsAsTheEndOfInput) {
  ScratchFolder folder;
  write_recording(folder, "t");
  const RunResult result = emap_redirected("<&-", {"--data-dir", folder.str()}, "");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "emap: error: end of file during read: console: recording name\n");
}

TEST(ConsoleInput, LinesNoNameCanBeAreRefused) {
  const std::string limit = "65536";
  const struct {
    std::string input;
    std::string err;
  } cases[] = {
      // The longest line taken, and one byte more.
      {std::string(65536, 'a') + "\n",
       "emap: error: file not found: d:\\data\\map\\aaaaaaaaaaaa.ds ("},
      {std::string(65537, 'a') + "\n",
       "emap: error: input conversion error: console: recording name, a line longer than " + limit +
           " bytes: found \"" + std::string(80, 'a') + "\"...\n"},
      {std::string(1 << 20, 'b'),
       "emap: error: input conversion error: console: recording name, a line longer than " + limit +
           " bytes: found \"" + std::string(80, 'b') + "\"...\n"},
      // A NUL byte, which no file name can hold.
      {std::string("ab\0cd\n", 6),
       "emap: error: input conversion error: console: recording name: found \"ab\\x00cd\"\n"},
      {std::string("'ab\0'\n", 6),
       "emap: error: input conversion error: console: recording name: found \"ab\\x00\"\n"},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    const RunResult result = emap({"--data-dir", folder.str()}, c.input);
    EXPECT_EQ(result.status, 2) << c.err;
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
  }
}

TEST(ConsoleInput, AnEndlessLineIsRefusedAtItsLimit) {
  ScratchFolder folder;
  const RunResult result =
      emap_redirected("</dev/zero", {"--data-dir", folder.str()}, "", /*timeout_seconds=*/30);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 2);
  std::string nuls;
  for (int k = 0; k < 80; ++k) nuls += "\\x00";
  EXPECT_EQ(result.err,
            "emap: error: input conversion error: console: recording name, a line longer than "
            "65536 bytes: found \"" +
                nuls + "\"...\n");
}

}  // namespace
}  // namespace emap::test
