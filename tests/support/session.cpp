// Session: a child process fed and read through pipes while it runs, with time limits
#include "tests/support/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace emap::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Clamped at zero because a negative timeout makes poll wait without limit.
milliseconds left_until(Clock::time_point deadline) {
  return std::max(milliseconds(0),
                  std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

// Setting -1 marks the stream closed for the other methods and makes a second call do nothing.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

Session::Session(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 bool collect_errors) {
  const Child child = spawn_child(argv, env, !collect_errors);
  pid_ = child.pid;
  in_fd_ = child.in;
  out_fd_ = child.out;
  err_fd_ = child.err;
}

Session::~Session() {
  stop();
}

void Session::send(std::string_view input) {
  while (!input.empty() && in_fd_ >= 0) {
    const ssize_t done = write(in_fd_, input.data(), input.size());
    // A write interrupted by a signal is retried with the same input.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      close_fd(in_fd_);  // the program stopped reading
      return;
    }
    // Partial writes are continued from where they stopped, so the whole input is written unless
    // the pipe fails.
    input.remove_prefix(static_cast<std::size_t>(done));
  }
}

bool Session::read_some(milliseconds wait) {
  pollfd fds[2];
  nfds_t n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  if (n == 0) return false;
  // The result is false only when both streams are closed. A timeout or a poll error still returns
  // true, so callers loop until their own deadline.
  if (poll(fds, n, static_cast<int>(wait.count())) <= 0) return true;
  for (nfds_t k = 0; k < n; ++k) {
    if (fds[k].revents == 0) continue;
    char buffer[65536];
    // At most 64 KiB is taken from each ready stream per call; anything more is left for the next
    // call.
    const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
    const bool is_out = fds[k].fd == out_fd_;
    if (got > 0) {
      (is_out ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close_fd(is_out ? out_fd_ : err_fd_);
    }
  }
  return true;
}

bool Session::expect(std::string_view text, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The search starts after the previous match, so successive expects must match in output
    // order, and the same text expected twice needs two occurrences.
    const std::size_t at = out_.find(text, expected_end_);
    if (at != std::string::npos) {
      expected_end_ = at + text.size();
      return true;
    }
    // Fails once stdout has closed without the text, or at the deadline.
    if (out_fd_ < 0 || Clock::now() >= deadline) return false;
    read_some(left_until(deadline));
  }
}

int Session::wait_for_end(milliseconds timeout) {
  // After the child is reaped, later calls return the saved status.
  if (pid_ <= 0) return status_;
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      killed_ = true;
      // At the deadline the child is killed and reaped with a blocking wait, so no zombie is left
      // behind.
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  pid_ = -1;
  // A death by signal is reported as 128 plus the signal number: SIGKILL (9) gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

RunResult Session::finish(milliseconds timeout) {
  // Stdin is closed first so the child sees end of input and can finish.
  close_fd(in_fd_);
  const auto deadline = Clock::now() + timeout;
  RunResult result;
  while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < deadline) {
    read_some(left_until(deadline));
  }
  const bool output_open = out_fd_ >= 0 || err_fd_ >= 0;
  result.status = wait_for_end(left_until(deadline));
  // Output still open at the deadline counts as a timeout, even when the exit status was then
  // collected.
  result.timed_out = output_open || killed_;
  close_fd(out_fd_);
  close_fd(err_fd_);
  result.out = out_;
  result.err = err_;
  return result;
}

void Session::signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

void Session::stop() {
  close_fd(in_fd_);
  if (pid_ > 0) {
    // SIGTERM first, then wait_for_end's one-second limit falls back to SIGKILL.
    kill(pid_, SIGTERM);
    wait_for_end(milliseconds(1000));
  }
  close_fd(out_fd_);
  close_fd(err_fd_);
}

}  // namespace emap::test
