// Test support: a program kept running while the test talks to it, as an operator would.
//
// LiveProgram: starts a program with pipes to its standard input and output
// LiveProgram::send: writes typed input
// LiveProgram::expect: reads standard output until a text appears (after the last one expected)
// LiveProgram::finish: ends the input, reads the rest and waits for the program to end
// LiveProgram::stop: ends the program with SIGTERM (SIGKILL when it does not go)
// LiveProgram::signal: sends the program a signal (SIGSTOP and SIGCONT, say)
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.hpp"

namespace emap::test {

class LiveProgram {
 public:
  // Starts argv[0] (searched on PATH). Each "NAME=VALUE" of `env` is set in its environment and
  // each "NAME" without "=" removed. With `collect_errors` false, its standard error is thrown
  // away (for a server whose log nobody reads).
  explicit LiveProgram(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env = {}, bool collect_errors = true);
  ~LiveProgram();
  LiveProgram(const LiveProgram&) = delete;
  LiveProgram& operator=(const LiveProgram&) = delete;

  void send(std::string_view input);

  // True when `text` appears in standard output after the end of the last text expected, within
  // `timeout`; the search then goes on after it. False when the time runs out or the program
  // closes its output first.
  bool expect(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Closes standard input, reads until the program ends (killing it after `timeout`) and returns
  // all of its output.
  RunResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Ends the program at once: SIGTERM, then SIGKILL after a second.
  void stop();

  void signal(int number);

  bool running() const { return pid_ > 0; }
  const std::string& out() const { return pipes_.out_text; }
  const std::string& err() const { return pipes_.err_text; }

 private:
  int wait_for_end(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  ChildPipes pipes_;  // no input pending: send writes it at once
  std::size_t expected_end_ = 0;
  int status_ = -1;
  bool killed_ = false;
};

}  // namespace emap::test
