// The program's start, as an operator meets it: the process started, headless, until it waits
// for the first recording's name (its answers end there), and until the first recording's pages
// are saved (one recording, then 0). Side by side, a process that does nothing, and the same
// start with each library the program loads: the dynamic loader's share.
//
// BM_StartToFirstPrompt: exec to the end of the run at the first prompt (standard input empty)
// BM_StartToFirstPages: exec to the end of a run over one recording (fonts found and opened,
//                       the four pages drawn and saved)
// BM_StartToFirstPage/Drawn: exec to the first page drawn, the moment the program creates its
//                            file (the recording read and measured, fonts found and opened)
// BM_StartToFirstPage/Written: exec to the first page's file written and closed
// BM_EmptyProcess: /bin/true, the floor of any process
// The counters: CPU ms of the child (user + system, all its threads; at the first page, what it
// used until then: it is stopped there). With EMAP_COMPARE_WITH naming another build of the
// program, that one runs in the same iterations too (other_ms, other_cpu_ms), side by side under
// the same load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path program_path() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "emap";
}

// A scratch data folder with one copy of the example recording and the answers for it.
struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "emap-startup-XXXXXX").string();
    path = mkdtemp(pattern.data());
    for (const char* ext : {".ds", ".id", ".se"}) {
      fs::copy_file(fs::path(EMAP_SOURCE_DIR) / "examples" / (std::string("stemi") + ext),
                    path / (std::string("stemi") + ext));
    }
    std::FILE* file = std::fopen((path / "answers.txt").c_str(), "w");
    std::fputs("stemi\n0\n", file);
    std::fclose(file);
  }
  ~Folder() { fs::remove_all(path); }
};

struct Timing {
  double seconds = 0;
  double cpu_seconds = 0;
};

// Runs `args` with standard input from `input` and its output dropped. With `watch` set, the
// timing ends at the first of its inotify events `events` naming a file that contains `file`,
// where the program is stopped (its CPU time then is what it used until the event); else at the
// program's end.
Timing run(const std::vector<std::string>& args, const fs::path& input, const fs::path& watch = {},
           std::uint32_t events = 0, const std::string& file = {}) {
  int notify = -1;
  if (!watch.empty()) {
    notify = inotify_init1(IN_CLOEXEC);
    if (notify < 0 || inotify_add_watch(notify, watch.c_str(), events) < 0) {
      throw std::runtime_error("inotify");
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  Timing timing;
  bool seen = false;
  while (notify >= 0 && !seen) {
    pollfd ready{notify, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) break;  // the program ended without the file
    alignas(inotify_event) char buffer[4096];
    const ssize_t got = read(notify, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string(event->name).find(file) != std::string::npos) seen = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (seen) {
      timing.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      kill(pid, SIGKILL);
    }
  }
  if (notify >= 0) close(notify);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (notify >= 0 && !seen) throw std::runtime_error("the program wrote no file " + file);
  if (notify < 0) timing.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto time_of = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  timing.cpu_seconds = time_of(usage.ru_utime) + time_of(usage.ru_stime);
  return timing;
}

// Times `measure` (of a program's path) for the program beside this benchmark and, with
// EMAP_COMPARE_WITH, for the other build in the same iterations.
template <class Measure>
void time_programs(benchmark::State& state, Measure measure) {
  const std::string program = program_path().string();
  const char* other = std::getenv("EMAP_COMPARE_WITH");
  Timing own_total, other_total;
  for (auto _ : state) {
    const Timing own = measure(program);
    if (other != nullptr) {
      const Timing theirs = measure(std::string(other));
      other_total.seconds += theirs.seconds;
      other_total.cpu_seconds += theirs.cpu_seconds;
    }
    state.SetIterationTime(own.seconds);
    own_total.cpu_seconds += own.cpu_seconds;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = 1e3 * own_total.cpu_seconds / runs;
  if (other != nullptr) {
    state.counters["other_ms"] = 1e3 * other_total.seconds / runs;
    state.counters["other_cpu_ms"] = 1e3 * other_total.cpu_seconds / runs;
  }
}

void BM_StartToFirstPrompt(benchmark::State& state) {
  const Folder folder;
  time_programs(state, [&](const std::string& program) {
    return run({program, "--headless", "--data-dir", folder.path.string()}, "/dev/null");
  });
}
BENCHMARK(BM_StartToFirstPrompt)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartToFirstPages(benchmark::State& state) {
  const Folder folder;
  time_programs(state, [&](const std::string& program) {
    return run({program, "--headless", "--data-dir", folder.path.string()},
               folder.path / "answers.txt");
  });
}
BENCHMARK(BM_StartToFirstPages)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first page is the recording's area page: its file is stemiarea.bmp under a temporary name,
// made when the page has been drawn (IN_CREATE) and closed when it has been written
// (IN_CLOSE_WRITE).
void BM_StartToFirstPage(benchmark::State& state, std::uint32_t event) {
  const Folder folder;
  time_programs(state, [&](const std::string& program) {
    return run({program, "--headless", "--data-dir", folder.path.string()},
               folder.path / "answers.txt", folder.path, event, "stemiarea.bmp");
  });
}
BENCHMARK_CAPTURE(BM_StartToFirstPage, Drawn, IN_CREATE)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstPage, Written, IN_CLOSE_WRITE)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_EmptyProcess(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    const Timing timing = run({"/bin/true"}, "/dev/null");
    state.SetIterationTime(timing.seconds);
    cpu += timing.cpu_seconds;
  }
  state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EmptyProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
