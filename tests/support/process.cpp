// run_program, emap: child processes fed and read through pipes, with a time limit
// ScratchFolder: temporary folders for recordings and bitmaps
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

// The process environment, copied by child_environment.
extern char** environ;

namespace emap::test {

std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  // Changes apply in order: each removes every entry of its name and, if it has '=', appends
  // itself. "LANG=C" replaces LANG, and "PATH" alone removes PATH, so a later change overrides an
  // earlier one.
  for (const std::string& change : changes) {
    const std::size_t eq = change.find('=');
    const std::string name = change.substr(0, eq);
    std::erase_if(env, [&](const std::string& item) {
      // Comparing against name plus '=' keeps a change to "PATH" from removing "PATHX".
      return item.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (eq != std::string::npos) env.push_back(change);
  }
  return env;
}

namespace {

// A cache home of its own for each child, none of which exists yet, in one folder removed when
// the tests end: no run reads what the developer's runs or another test's runs kept.
std::string fresh_cache_home() {
  // Both are static, so every child shares one folder removed at exit and gets its own numbered
  // name, cache-1, cache-2 and so on. Nothing creates the subfolder here.
  static const ScratchFolder homes;
  static int made = 0;
  return (homes.path() / ("cache-" + std::to_string(++made))).string();
}

}  // namespace

Child spawn_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  bool discard_errors) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends from staying open in the exec'd program. The copies
  // that dup2 makes on 0, 1 and 2 do not carry the flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The default comes first, so an XDG_CACHE_HOME given in `env` replaces or removes it.
  std::vector<std::string> changes = {"XDG_CACHE_HOME=" + fresh_cache_home()};
  changes.insert(changes.end(), env.begin(), env.end());
  const std::vector<std::string> environment = child_environment(changes);
  std::vector<char*> c_argv, c_env;
  // These pointers point into `argv` and `environment`, which outlive the execvpe call in the
  // child.
  for (const auto& a : argv) c_argv.push_back(const_cast<char*>(a.c_str()));
  c_argv.push_back(nullptr);
  for (const auto& e : environment) c_env.push_back(const_cast<char*>(e.c_str()));
  c_env.push_back(nullptr);

  // A child that stops reading its input (a refused line ends the program) must show as a
  // failed write to the test, not end the test by SIGPIPE; the child gets the default back.
  signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A test that dies leaves no program behind it (an X server above all).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Once stdin, stdout and stderr are duplicated, exec closes the original pipe descriptors
    // through their close-on-exec flag.
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    if (!discard_errors) {
      dup2(err_pipe[1], 2);
    } else if (const int null = open("/dev/null", O_WRONLY); null >= 0) {
      dup2(null, 2);
    }
    signal(SIGPIPE, SIG_DFL);
    execvpe(c_argv[0], c_argv.data(), c_env.data());
    // This is reached only when exec failed. Status 127 and this message, on the error pipe or
    // /dev/null, report it to the parent.
    std::fprintf(stderr, "exec %s: %s\n", c_argv[0], std::strerror(errno));
    _exit(127);
  }
  // The parent must drop the child's ends, or reads on out and err never see end of file after the
  // child exits.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  Child child{pid, in_pipe[1], out_pipe[0], err_pipe[0]};
  // The error pipe is made even when discarding and then closed; -1 makes pump_pipes and its
  // callers skip it.
  if (discard_errors) {
    close(child.err);
    child.err = -1;
  }
  return child;
}

// Setting -1 makes a second call on the same variable do nothing.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

namespace {

// Writes what the child takes of the pending input without blocking.
void feed_input(ChildPipes& pipes) {
  const ssize_t done = write(pipes.in, pipes.pending_input.data(), pipes.pending_input.size());
  // In run_program the pipe is non-blocking, so EAGAIN just means it is full and the input is kept
  // for the next poll.
  if (done > 0) {
    pipes.pending_input.remove_prefix(static_cast<std::size_t>(done));
  } else if (done < 0 && errno != EAGAIN && errno != EINTR) {
    pipes.pending_input = {};  // the child stopped reading
  }
  // Closing the input once everything is written gives the child end of file.
  if (pipes.pending_input.empty()) close_fd(pipes.in);
}

// Appends what is ready on `fd` to `text`; closes `fd` at its end.
void drain_output(int& fd, std::string& text) {
  char buffer[65536];
  // A read of 0 is end of file. An error other than EINTR also closes the pipe, while EINTR leaves
  // it for the next poll.
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    close_fd(fd);
  }
}

}  // namespace

bool pump_pipes(ChildPipes& pipes, std::chrono::milliseconds wait) {
  if (pipes.out < 0 && pipes.err < 0) return false;
  pollfd fds[3];
  nfds_t n = 0;
  const auto watch = [&](int fd, short events) {
    if (fd >= 0) fds[n++] = {fd, events, 0};
  };
  watch(pipes.out, POLLIN);
  watch(pipes.err, POLLIN);
  if (!pipes.pending_input.empty()) watch(pipes.in, POLLOUT);
  // A hang-up also sets revents, so a closed child pipe reaches drain_output, reads 0 and is
  // closed.
  const int ready = poll(fds, n, static_cast<int>(wait.count()));
  // EINTR returns true so the caller polls again; any other poll error ends the caller's loop.
  if (ready < 0) return errno == EINTR;
  for (nfds_t k = 0; k < n; ++k) {
    if (fds[k].revents == 0) continue;
    if (fds[k].fd == pipes.in) {
      feed_input(pipes);
    } else if (fds[k].fd == pipes.out) {
      drain_output(pipes.out, pipes.out_text);
    } else {
      drain_output(pipes.err, pipes.err_text);
    }
  }
  return true;
}

RunResult run_program(const std::vector<std::string>& argv, std::string_view input,
                      const std::vector<std::string>& env, int timeout_seconds) {
  const Child child = spawn_child(argv, env);
  ChildPipes pipes{child.in, child.out, child.err, {}, {}, input};
  // Non-blocking input lets feed_input hand over only what fits, so the loop keeps reading output
  // while a child that is busy writing does not read.
  fcntl(pipes.in, F_SETFL, O_NONBLOCK);
  // With no input, the child sees end of file at once.
  if (input.empty()) close_fd(pipes.in);

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (pipes.out >= 0 || pipes.err >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      // The child is killed here and reaped by the waitpid below.
      kill(child.pid, SIGKILL);
      break;
    }
    if (!pump_pipes(pipes, left)) break;
  }
  close_fd(pipes.in);
  close_fd(pipes.out);
  close_fd(pipes.err);
  int status = 0;
  waitpid(child.pid, &status, 0);
  // For example, a timed-out run killed by SIGKILL reports 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = std::move(pipes.out_text);
  result.err = std::move(pipes.err_text);
  return result;
}

RunResult emap(const std::vector<std::string>& args, std::string_view input,
               const std::vector<std::string>& env) {
  std::vector<std::string> argv{emap_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  // EMAP_HEADLESS=1 goes first so a caller's "EMAP_HEADLESS" or "EMAP_HEADLESS=0" in `env`
  // overrides it.
  std::vector<std::string> environment{"EMAP_HEADLESS=1"};
  environment.insert(environment.end(), env.begin(), env.end());
  return run_program(argv, input, environment);
}

std::string emap_binary() {
  return EMAP_BINARY;
}
std::filesystem::path source_dir() {
  return EMAP_SOURCE_DIR;
}

std::filesystem::path output_dir() {
  std::filesystem::path dir = EMAP_TEST_OUTPUT_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "emap-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer with the name of the folder it made.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // A test may have made a folder unwritable to provoke a failure; undo that first.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // Adding owner permissions lets remove_all enter and delete what a test locked; errors are
    // ignored.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchFolder::write(const std::string& name,
                                           std::string_view contents) const {
  const std::filesystem::path file = path_ / name;
  std::ofstream(file, std::ios::binary)
      .write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return file;
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened gives an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

bool have_program(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // Empty PATH entries are skipped, and the program must be executable by this user.
    if (!dir.empty() && access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace emap::test

namespace emap::test {

std::string python_with_pillow() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    // Exit status 0 means this interpreter imports PIL. A missing interpreter exits 127 from
    // spawn_child.
    const RunResult probe = run_program({python, "-c", "import PIL"}, "");
    if (probe.status == 0) return python;
  }
  return "";
}

namespace {
// Holds one saved descriptor, so captures cannot nest.
int saved_stderr = -1;
}

std::string capture_stderr_begin() {
  // Flushing first keeps text buffered before the capture out of the file.
  std::fflush(stderr);
  char name[] = "/tmp/emap-stderr-XXXXXX";
  const int fd = mkstemp(name);
  saved_stderr = dup(2);
  dup2(fd, 2);
  close(fd);
  // The temporary file's name is the token that capture_stderr_end reads and then deletes.
  return name;
}

std::string capture_stderr_end(const std::string& token) {
  std::fflush(stderr);
  // Restores the original standard error before reading what the call wrote.
  dup2(saved_stderr, 2);
  close(saved_stderr);
  std::string text = read_file_bytes(token);
  std::filesystem::remove(token);
  return text;
}

}  // namespace emap::test
