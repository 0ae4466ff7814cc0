// The whole program as an operator runs it, against the bare file I/O of the same work, measured
// side by side in one run.
//
// BM_DialogueRun/N: one headless dialogue over N recordings (copies of the pathological example
//                   under N names), standard output to a pipe, every page replacing the one the
//                   previous run saved; each iteration also does the I/O floor for the same N
// The counters: ms per recording of the program (wall and CPU, user + system) and of the floor,
// and their ratios (wall, and CPU: on a machine whose disk others load, the wall times swing
// several times over from run to run, the CPU times far less). With EMAP_COMPARE_WITH naming
// another build of the program, that one runs in the same iterations too (other_ms_per_recording,
// other_cpu_ms_per_recording, other_ratio), so that two builds are compared side by side under the
// same load.
//
// The I/O floor is what no mapping program can avoid: read each recording's sample file, and
// write four page files of 1,848,150 bytes each under temporary names and rename them over the
// old ones.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t page_file_bytes = 1848150;
constexpr std::array<const char*, 4> page_suffixes = {"area", "st1", "st2", "st3"};

// The program beside this benchmark's folder: build/<preset>/emap.
fs::path program_path() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "emap";
}

std::string recording_name(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "p%04d", k);
  return name;
}

// A scratch data folder holding N copies of the example recording.
struct Archive {
  fs::path folder;
  int count;

  explicit Archive(int n) : count(n) {
    std::string pattern = (fs::temp_directory_path() / "emap-process-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    for (int k = 0; k < n; ++k) {
      for (const char* ext : {".ds", ".id", ".se"}) {
        fs::copy_file(fs::path(EMAP_SOURCE_DIR) / "examples" / (std::string("stemi") + ext),
                      folder / (recording_name(k) + ext));
      }
    }
    // The operator's answers: each name, then 1 for another recording, and 0 after the last.
    std::string answers;
    for (int k = 0; k < n; ++k) answers += recording_name(k) + (k + 1 < n ? "\n1\n" : "\n0\n");
    std::FILE* file = std::fopen((folder / "answers.txt").c_str(), "w");
    std::fputs(answers.c_str(), file);
    std::fclose(file);
  }
  ~Archive() { fs::remove_all(folder); }
};

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user + system
};

// Runs the program once over the archive, its standard output read through a pipe and dropped.
Run run_program(const Archive& archive, const std::string& program) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (archive.folder / "answers.txt").c_str(), O_RDONLY,
                                   0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  const std::string data_dir = archive.folder.string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--headless"),
                             const_cast<char*>("--data-dir"), const_cast<char*>(data_dir.c_str()),
                             nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + program);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char buffer[65536];
  while (read(out[0], buffer, sizeof buffer) > 0) {
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("emap failed");
  const auto time_of = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return {seconds, time_of(usage.ru_utime) + time_of(usage.ru_stime)};
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done <= 0) throw std::runtime_error("write");
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

// The bare I/O of the same run: each sample file read whole, four page files written under
// temporary names and renamed over the ones of the previous run.
Run run_io_floor(const Archive& archive, std::vector<char>& buffer) {
  static const std::vector<char> page(page_file_bytes, '\x7f');
  const auto cpu_now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  const double cpu_start = cpu_now();
  const auto start = Clock::now();
  for (int k = 0; k < archive.count; ++k) {
    const std::string name = recording_name(k);
    const int in = open((archive.folder / (name + ".ds")).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("open");
    for (;;) {
      const ssize_t got = read(in, buffer.data(), buffer.size());
      if (got <= 0) break;
    }
    close(in);
    for (const char* suffix : page_suffixes) {
      const fs::path target = archive.folder / ("floor-" + name + suffix + ".bmp");
      const std::string temporary = target.string() + ".tmp";
      const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) throw std::runtime_error("open");
      write_all(fd, page.data(), page.size());
      close(fd);
      if (std::rename(temporary.c_str(), target.c_str()) != 0) throw std::runtime_error("rename");
    }
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_now() - cpu_start};
}

void BM_DialogueRun(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Archive archive(n);
  std::vector<char> buffer(1 << 20);
  const std::string program = program_path().string();
  const char* other = std::getenv("EMAP_COMPARE_WITH");
  // The first runs create the pages; every timed run replaces them, as later cycles do.
  run_program(archive, program);
  if (other != nullptr) run_program(archive, other);
  run_io_floor(archive, buffer);
  Run program_total, other_total, floor_total;
  for (auto _ : state) {
    const Run run = run_program(archive, program);
    const Run floor = run_io_floor(archive, buffer);
    if (other != nullptr) {
      const Run other_run = run_program(archive, other);
      other_total.seconds += other_run.seconds;
      other_total.cpu_seconds += other_run.cpu_seconds;
    }
    state.SetIterationTime(run.seconds);
    program_total.seconds += run.seconds;
    program_total.cpu_seconds += run.cpu_seconds;
    floor_total.seconds += floor.seconds;
    floor_total.cpu_seconds += floor.cpu_seconds;
  }
  const double runs = static_cast<double>(state.iterations()) * n;
  state.counters["program_ms_per_recording"] = 1e3 * program_total.seconds / runs;
  state.counters["program_cpu_ms_per_recording"] = 1e3 * program_total.cpu_seconds / runs;
  state.counters["floor_ms_per_recording"] = 1e3 * floor_total.seconds / runs;
  state.counters["floor_cpu_ms_per_recording"] = 1e3 * floor_total.cpu_seconds / runs;
  state.counters["ratio"] = program_total.seconds / floor_total.seconds;
  state.counters["cpu_ratio"] = program_total.cpu_seconds / floor_total.cpu_seconds;
  if (other != nullptr) {
    state.counters["other_ms_per_recording"] = 1e3 * other_total.seconds / runs;
    state.counters["other_cpu_ms_per_recording"] = 1e3 * other_total.cpu_seconds / runs;
    state.counters["other_ratio"] = other_total.seconds / floor_total.seconds;
    state.counters["other_cpu_ratio"] = other_total.cpu_seconds / floor_total.cpu_seconds;
  }
}
BENCHMARK(BM_DialogueRun)->Arg(20)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
