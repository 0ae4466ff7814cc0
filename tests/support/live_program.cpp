// LiveProgram: a child process fed and read through pipes while it runs, with time limits
#include "tests/support/live_program.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace emap::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Time left before `deadline`, never below zero, so a passed deadline makes poll return at once
// instead of getting a negative timeout, which poll takes as waiting forever.
milliseconds left_until(Clock::time_point deadline) {
  return std::max(milliseconds(0),
                  std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

}  // namespace

LiveProgram::LiveProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         bool collect_errors) {
  // `collect_errors` is the inverse of spawn_child's `discard_errors`; when errors are discarded,
  // pipes_.err is -1 and only standard output is read.
  const Child child = spawn_child(argv, env, !collect_errors);
  pid_ = child.pid;
  pipes_.in = child.in;
  pipes_.out = child.out;
  pipes_.err = child.err;
}

LiveProgram::~LiveProgram() {
  stop();
}

void LiveProgram::send(std::string_view input) {
  // The pipe is blocking here, so each write waits for the child to take data, and a partial write
  // loops on the rest. After one failed write the input is closed and later sends do nothing.
  while (!input.empty() && pipes_.in >= 0) {
    const ssize_t done = write(pipes_.in, input.data(), input.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      close_fd(pipes_.in);  // the program stopped reading
      return;
    }
    input.remove_prefix(static_cast<std::size_t>(done));
  }
}

bool LiveProgram::expect(std::string_view text, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Searching from expected_end_ keeps an earlier match from counting again, so expecting the
    // same prompt twice needs two copies of it in the output.
    const std::size_t at = pipes_.out_text.find(text, expected_end_);
    if (at != std::string::npos) {
      expected_end_ = at + text.size();
      return true;
    }
    // pending_input stays empty here, so pump_pipes only reads output and never writes to the
    // child.
    if (pipes_.out < 0 || Clock::now() >= deadline) return false;
    pump_pipes(pipes_, left_until(deadline));
  }
}

int LiveProgram::wait_for_end(milliseconds timeout) {
  // Once the child is reaped, later calls return the stored status; for example, finish after stop
  // gets the code stop saw.
  if (pid_ <= 0) return status_;
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    // waitpid returns 0 while the child runs. An error other than EINTR also ends the wait,
    // leaving status at 0.
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      killed_ = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  pid_ = -1;
  // A normal exit gives its code and a signal gives 128 plus its number, so the SIGKILL above
  // yields 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

RunResult LiveProgram::finish(milliseconds timeout) {
  close_fd(pipes_.in);
  const auto deadline = Clock::now() + timeout;
  RunResult result;
  while ((pipes_.out >= 0 || pipes_.err >= 0) && Clock::now() < deadline) {
    pump_pipes(pipes_, left_until(deadline));
  }
  // Pipes still open at the deadline count as a timeout even if the program ends during the wait
  // that follows.
  const bool output_open = pipes_.out >= 0 || pipes_.err >= 0;
  result.status = wait_for_end(left_until(deadline));
  result.timed_out = output_open || killed_;
  close_fd(pipes_.out);
  close_fd(pipes_.err);
  result.out = pipes_.out_text;
  result.err = pipes_.err_text;
  return result;
}

void LiveProgram::signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

void LiveProgram::stop() {
  // Input is closed before SIGTERM, so a program blocked on reading gets end of file. If the
  // program is still running after a second, wait_for_end kills it.
  close_fd(pipes_.in);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    wait_for_end(milliseconds(1000));
  }
  close_fd(pipes_.out);
  close_fd(pipes_.err);
}

}  // namespace emap::test
