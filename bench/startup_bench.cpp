// The program's start, as an operator meets it: the process started, headless, until it waits
// for the first recording's name (its answers end there), and until the first recording's pages
// are saved (one recording, then 0). Side by side, a process that does nothing, and the same
// start with each library the program loads: the dynamic loader's share.
//
// BM_StartToFirstPrompt: exec to the end of the run at the first prompt (standard input empty)
// BM_StartToFirstPages: exec to the end of a run over one recording (fonts found and opened,
//                       the four pages drawn and saved)
// BM_EmptyProcess: /bin/true, the floor of any process
// The counters: CPU ms of the child (user + system).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// Runs `argv` with standard input from `input` and its output dropped; returns the wall and
// CPU seconds.
std::pair<double, double> run(const std::vector<std::string>& args, const fs::path& input) {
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
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto time_of = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return {seconds, time_of(usage.ru_utime) + time_of(usage.ru_stime)};
}

void time_runs(benchmark::State& state, const std::vector<std::string>& args,
               const fs::path& input) {
  double cpu = 0;
  for (auto _ : state) {
    const auto [seconds, cpu_seconds] = run(args, input);
    state.SetIterationTime(seconds);
    cpu += cpu_seconds;
  }
  state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
}

void BM_StartToFirstPrompt(benchmark::State& state) {
  const Folder folder;
  time_runs(state, {program_path().string(), "--headless", "--data-dir", folder.path.string()},
            "/dev/null");
}
BENCHMARK(BM_StartToFirstPrompt)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartToFirstPages(benchmark::State& state) {
  const Folder folder;
  time_runs(state, {program_path().string(), "--headless", "--data-dir", folder.path.string()},
            folder.path / "answers.txt");
}
BENCHMARK(BM_StartToFirstPages)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EmptyProcess(benchmark::State& state) {
  time_runs(state, {"/bin/true"}, "/dev/null");
}
BENCHMARK(BM_EmptyProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
