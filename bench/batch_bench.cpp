// `emap batch` as its users run it, the real binary over an archive of generated recordings,
// measured side by side with the work it cannot avoid.
//
// BM_TablesOnly: `--pages none` with 1 job, then with 2 jobs, in each iteration; their rates and
//                the speed-up of the second over the first
// BM_PagesAgainstFloor: the four BMP pages with 2 jobs, then the I/O floor of the same work with
//                2 threads, in each iteration; their rates, and the ratios of their wall times
//                and of their CPU times
// BM_Memory: the resident memory of a run with pages, sampled at each tenth of the run, and the
//                peak of a run over a tenth of the archive against the peak over all of it
//
// The archive: EMAP_BATCH_BENCH_RECORDINGS recordings (default 1000), made once by the
// make_recording tool beside the program (a few dozen seeds of both kinds of beat, each copied
// under several names) into a temporary folder that is removed at exit.
//
// The I/O floor: each recording's sample file read whole, and four files of 1,848,150 bytes (a
// page's size) written under temporary names and renamed into place, over the pages the program
// saved, by the same number of threads taking recordings in turn.
//
// Wall times vary with the machine's load; each counter is given with the CPU time (user and
// system) of the same run, per recording.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t page_file_bytes = 1848150;
constexpr std::array<const char*, 4> page_suffixes = {"area", "st1", "st2", "st3"};
constexpr int distinct_recordings = 40;  // made by the tool; the rest are copies of these

// build/<preset>/bench/batch_bench -> build/<preset>/
fs::path build_folder() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

std::string recording_name(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "r%04d", k);
  return name;
}

struct Child {
  double seconds = 0;      // wall time from start to exit
  double cpu_seconds = 0;  // user and system time
  long peak_kb = 0;        // the largest resident set
  int status = 0;
};

double cpu_of(const rusage& usage) {
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs PROGRAM with ARGS, standard output dropped; standard error dropped too, or read line by
// line and given to ON_LINE with the child's pid while it runs.
template <typename OnLine>
Child run(const std::string& program, const std::vector<std::string>& args, OnLine on_line,
          bool read_errors) {
  int errors[2] = {-1, -1};
  if (read_errors && pipe(errors) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (read_errors) {
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawn_file_actions_addclose(&actions, errors[0]);
    posix_spawn_file_actions_addclose(&actions, errors[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  if (read_errors) {
    close(errors[1]);
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(errors[0], buffer, sizeof buffer);
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        on_line(pending.substr(0, end), pid);
        pending.erase(0, end + 1);
      }
    }
    close(errors[0]);
  }
  Child child;
  rusage usage{};
  wait4(pid, &child.status, 0, &usage);
  child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  child.cpu_seconds = cpu_of(usage);
  child.peak_kb = usage.ru_maxrss;
  return child;
}

Child run_quietly(const std::string& program, const std::vector<std::string>& args) {
  return run(
      program, args, [](const std::string&, pid_t) {}, false);
}

// The generated recordings, made once for all benchmarks and removed at exit.
class Archive {
 public:
  static Archive& get() {
    static Archive archive;
    return archive;
  }
  const fs::path& folder() const { return folder_; }
  const fs::path& out() const { return out_; }
  int count() const { return count_; }

  ~Archive() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  Archive() {
    const char* given = std::getenv("EMAP_BATCH_BENCH_RECORDINGS");
    count_ = given != nullptr ? std::atoi(given) : 1000;
    if (count_ < 10) count_ = 10;
    std::string pattern = (fs::temp_directory_path() / "emap-batch-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    folder_ = root_ / "recordings";
    out_ = root_ / "out";
    fs::create_directories(folder_);
    const std::string tool = (build_folder() / "tools" / "make_recording").string();
    const int made = std::min(count_, distinct_recordings);
    for (int k = 0; k < made; ++k) {
      // Both kinds of beat, in turn, each of its own noise.
      std::vector<std::string> args = {"--out",  folder_.string(),
                                       "--name", "g" + std::to_string(k),
                                       "--seed", std::to_string(k + 1)};
      if (k % 2 == 1) args.emplace_back("--pathological");
      if (run_quietly(tool, args).status != 0) throw std::runtime_error("make_recording failed");
    }
    for (int k = 0; k < count_; ++k) {
      for (const char* ext : {".ds", ".id", ".se"}) {
        fs::copy_file(folder_ / ("g" + std::to_string(k % made) + ext),
                      folder_ / (recording_name(k) + ext));
      }
    }
    for (int k = 0; k < made; ++k) {
      for (const char* ext : {".ds", ".id", ".se"})
        fs::remove(folder_ / ("g" + std::to_string(k) + ext));
    }
  }

  fs::path root_, folder_, out_;
  int count_ = 0;
};

Child run_batch(const std::vector<std::string>& options) {
  const Archive& archive = Archive::get();
  std::vector<std::string> args = {"batch", "--quiet", "--out", archive.out().string()};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(archive.folder().string());
  Child child = run_quietly((build_folder() / "emap").string(), args);
  if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) {
    throw std::runtime_error("emap batch failed");
  }
  return child;
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done <= 0) throw std::runtime_error("write");
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

// The I/O floor of a run with pages, on THREADS threads; the CPU time is this process's.
Child run_io_floor(int threads) {
  const Archive& archive = Archive::get();
  static const std::vector<char> page(page_file_bytes, '\x7f');
  std::atomic<int> next{0};
  const auto work = [&] {
    std::vector<char> buffer(1 << 20);
    for (int k; (k = next.fetch_add(1)) < archive.count();) {
      const std::string name = recording_name(k);
      const int in = open((archive.folder() / (name + ".ds")).c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0) throw std::runtime_error("open");
      while (read(in, buffer.data(), buffer.size()) > 0) {
      }
      close(in);
      for (const char* suffix : page_suffixes) {
        const std::string target = (archive.out() / (name + suffix + ".bmp")).string();
        const std::string temporary = target + ".tmp";
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) throw std::runtime_error("open");
        write_all(fd, page.data(), page.size());
        close(fd);
        if (std::rename(temporary.c_str(), target.c_str()) != 0) {
          throw std::runtime_error("rename");
        }
      }
    }
  };
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int k = 0; k < threads; ++k) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  Child floor;
  floor.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  floor.cpu_seconds = cpu_of(after) - cpu_of(before);
  return floor;
}

void BM_TablesOnly(benchmark::State& state) {
  const double n = Archive::get().count();
  run_batch({"--pages", "none", "--jobs", "2"});  // the files in the page cache, as after a copy
  double wall[2] = {0, 0}, cpu[2] = {0, 0};
  for (auto _ : state) {
    for (int jobs = 1; jobs <= 2; ++jobs) {
      const Child child = run_batch({"--pages", "none", "--jobs", std::to_string(jobs)});
      wall[jobs - 1] += child.seconds;
      cpu[jobs - 1] += child.cpu_seconds;
      if (jobs == 2) state.SetIterationTime(child.seconds);
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["jobs1_per_s"] = n * runs / wall[0];
  state.counters["jobs2_per_s"] = n * runs / wall[1];
  state.counters["speedup"] = wall[0] / wall[1];
  state.counters["jobs1_cpu_ms"] = 1e3 * cpu[0] / (n * runs);
  state.counters["jobs2_cpu_ms"] = 1e3 * cpu[1] / (n * runs);
}
BENCHMARK(BM_TablesOnly)->UseManualTime()->Unit(benchmark::kSecond);

void BM_PagesAgainstFloor(benchmark::State& state) {
  const double n = Archive::get().count();
  // The first runs save the pages; every timed run replaces them, as a rerun of an archive does.
  run_batch({"--jobs", "2"});
  run_io_floor(2);
  double wall[2] = {0, 0}, cpu[2] = {0, 0};
  for (auto _ : state) {
    const Child program = run_batch({"--jobs", "2"});
    const Child floor = run_io_floor(2);
    state.SetIterationTime(program.seconds);
    wall[0] += program.seconds;
    cpu[0] += program.cpu_seconds;
    wall[1] += floor.seconds;
    cpu[1] += floor.cpu_seconds;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["batch_per_s"] = n * runs / wall[0];
  state.counters["floor_per_s"] = n * runs / wall[1];
  state.counters["ratio"] = wall[0] / wall[1];
  state.counters["batch_cpu_ms"] = 1e3 * cpu[0] / (n * runs);
  state.counters["floor_cpu_ms"] = 1e3 * cpu[1] / (n * runs);
  state.counters["cpu_ratio"] = cpu[0] / cpu[1];  // what the load of the machine changes least
}
BENCHMARK(BM_PagesAgainstFloor)->UseManualTime()->Unit(benchmark::kSecond);

// VmRSS of a running process, in kB.
long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

void BM_Memory(benchmark::State& state) {
  const Archive& archive = Archive::get();
  const std::string program = (build_folder() / "emap").string();
  // A recording list of the first tenth of the archive, for the short run.
  const fs::path tenth = archive.out().parent_path() / "tenth.txt";
  {
    std::ofstream list(tenth);
    for (int k = 0; k < archive.count() / 10; ++k) {
      list << (archive.folder() / recording_name(k)).string() << '\n';
    }
  }
  long first = 0, last = 0, short_peak = 0, long_peak = 0;
  for (auto _ : state) {
    std::vector<long> samples;
    // Without --quiet and with standard error a pipe, the run says when each tenth is written.
    const Child whole = run(
        program,
        {"batch", "--jobs", "2", "--out", archive.out().string(), archive.folder().string()},
        [&](const std::string& line, pid_t pid) {
          if (line.find("%,") != std::string::npos) {
            samples.push_back(resident_kb(pid));
          }
        },
        true);
    const Child part = run_quietly(program, {"batch", "--quiet", "--jobs", "2", "--out",
                                             archive.out().string(), "--from", tenth.string()});
    state.SetIterationTime(whole.seconds);
    if (samples.size() < 2 || whole.status != 0 || part.status != 0) {
      state.SkipWithError("the run did not report its progress");
      return;
    }
    first = samples.front();
    last = samples.back();
    short_peak = part.peak_kb;
    long_peak = whole.peak_kb;
  }
  state.counters["rss_kb_at_10pct"] = static_cast<double>(first);
  state.counters["rss_kb_at_90pct"] = static_cast<double>(last);
  state.counters["rss_growth_kb"] = static_cast<double>(last - first);
  state.counters["peak_kb_tenth"] = static_cast<double>(short_peak);
  state.counters["peak_kb_whole"] = static_cast<double>(long_peak);
}
BENCHMARK(BM_Memory)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
