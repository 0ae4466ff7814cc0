// Test support: the real binary run through pipes, and scratch folders.
//
// run_program: runs a program with given standard input and environment, captures its output
// spawn_child, pump_pipes: a child on pipes, and one exchange of data with it
// emap: runs the emap binary (headless unless the test says otherwise)
// ScratchFolder: a fresh folder removed after the test
// require_or_skip: skips a test whose tool is missing, or fails it when EMAP_REQUIRE_ALL is set
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace emap::test {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
  bool timed_out = false;
};

// Runs argv[0] (searched on PATH) with `input` on standard input. Each "NAME=VALUE" of `env`
// is set in the child's environment, and each "NAME" without "=" is removed from it.
RunResult run_program(const std::vector<std::string>& argv, std::string_view input,
                      const std::vector<std::string>& env = {}, int timeout_seconds = 120);

// The environment of this process with `changes` made: each "NAME=VALUE" set, each "NAME"
// without "=" removed.
std::vector<std::string> child_environment(const std::vector<std::string>& changes);

// A child process started with its standard input, output and error on pipes, the parent's
// ends of which these are. The child dies with the test that started it. With `discard_errors`
// its standard error goes to /dev/null and `err` is -1. Unless `env` sets (or removes)
// XDG_CACHE_HOME, the child has a fresh one, so that nothing an earlier run cached reaches it.
struct Child {
  int pid = -1;
  int in = -1, out = -1, err = -1;
};
Child spawn_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  bool discard_errors = false);

// The parent's ends of a child's pipes (-1 once closed), what has come out of them, and the
// input still to be written.
struct ChildPipes {
  int in = -1, out = -1, err = -1;
  std::string out_text, err_text;
  std::string_view pending_input;
};

// Waits at most `wait` for the pipes to be ready, then reads what the child wrote and writes to
// its standard input what it takes of `pending_input`, closing the input pipe when all of it is
// written or the child stops reading. With no input pending, the input pipe is not watched. A
// pipe at its end is closed. False when both output pipes are closed or the wait failed.
bool pump_pipes(ChildPipes& pipes, std::chrono::milliseconds wait);

// Closes `fd` when it is open and marks it closed.
void close_fd(int& fd);

// The emap binary with `args`; EMAP_HEADLESS=1 is added in front of `env`.
RunResult emap(const std::vector<std::string>& args, std::string_view input,
               const std::vector<std::string>& env = {});

std::string emap_binary();
std::filesystem::path source_dir();
// A folder next to the test programs where failing checks leave what they saw.
std::filesystem::path output_dir();

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes `contents` to the file `name` in the folder and returns its path.
  std::filesystem::path write(const std::string& name, std::string_view contents) const;

 private:
  std::filesystem::path path_;
};

std::string read_file_bytes(const std::filesystem::path& path);

// True when `program` is found on PATH.
bool have_program(const std::string& program);

}  // namespace emap::test

// Skips the current test with `why`, or fails it when the environment sets EMAP_REQUIRE_ALL
// (as CI does), so that a missing package cannot hide a test there.
#define EMAP_REQUIRE_OR_SKIP(condition, why)                         \
  do {                                                               \
    if (!(condition)) {                                              \
      if (std::getenv("EMAP_REQUIRE_ALL") != nullptr) FAIL() << why; \
      GTEST_SKIP() << why;                                           \
    }                                                                \
  } while (false)

namespace emap::test {

// A Python interpreter that has Pillow, or "" when there is none.
std::string python_with_pillow();

// Runs `call` with standard error sent to a file, and returns what it wrote there.
template <class Call>
std::string capture_stderr(Call&& call);

std::string capture_stderr_begin();
std::string capture_stderr_end(const std::string& token);

template <class Call>
std::string capture_stderr(Call&& call) {
  const std::string token = capture_stderr_begin();
  call();
  return capture_stderr_end(token);
}

}  // namespace emap::test
