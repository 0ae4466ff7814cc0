// The program's start, as an operator meets it: the process started, headless, until it shows
// the first prompt, until the first recording's pages are saved (one recording, then 0), and
// until the first page is ready when the name is typed some time after the start. Side by side,
// a process that does nothing.
//
// BM_StartToFirstPrompt: exec to the first prompt written to standard output (a pipe)
// BM_EndAtFirstPrompt: exec to the end of a run at the first prompt (standard input empty): the
//                      run ends only when the font list, loaded meanwhile, is ready
// BM_StartToFirstPages: exec to the end of a run over one recording (fonts found and opened,
//                       the four pages drawn and saved)
// BM_StartToFirstPage/Drawn_*: exec to the first page drawn, the moment the program creates
//                              its file (the recording read and measured, fonts found and opened)
// BM_StartToFirstPage/Written_*: exec to the first page's file written and closed
// BM_NameTypedToFirstPage/ms:MS: the name typed MS ms after exec (a pipe fed then) to the first
//                                page drawn: what the operator waits for
// BM_EmptyProcess: /bin/true, the floor of any process
// Each timing of the program runs with the font matches it keeps between runs cold (none kept:
// fontconfig loaded and asked, as in a first run) or warm (kept by an earlier run, which the
// timed one opens directly), in a cache home of the benchmark's own.
// The counters: CPU ms of the child (user + system, all its threads; where the timing ends
// before the program does, what it used until then: it is stopped there). With
// EMAP_COMPARE_WITH naming another build of the program, that one runs in the same iterations
// too (other_ms, other_cpu_ms), side by side under the same load.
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
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path program_path() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "emap";
}

enum class Cache { cold, warm };

// A scratch data folder with one copy of the example recording and the answers for it, and a
// cache home for the program's font matches.
struct Folder {
  fs::path path;
  fs::path cache_home;
  std::vector<std::string> environment;  // this process's, with the cache home set
  std::vector<char*> env;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "emap-startup-XXXXXX").string();
    path = mkdtemp(pattern.data());
    cache_home = path / "cache";
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0) environment.emplace_back(*e);
    }
    environment.push_back("XDG_CACHE_HOME=" + cache_home.string());
    for (std::string& item : environment) env.push_back(item.data());
    env.push_back(nullptr);
    for (const char* ext : {".ds", ".id", ".se"}) {
      fs::copy_file(fs::path(EMAP_SOURCE_DIR) / "examples" / (std::string("stemi") + ext),
                    path / (std::string("stemi") + ext));
    }
    std::FILE* file = std::fopen((path / "answers.txt").c_str(), "w");
    std::fputs("stemi\n0\n", file);
    std::fclose(file);
  }
  ~Folder() { fs::remove_all(path); }

  // Removes the kept matches (cold), or has a run keep them when none are (warm); untimed.
  void set(Cache cache, const std::string& program) const;
};

struct Timing {
  double seconds = 0;
  double cpu_seconds = 0;
};

// How a run's timing ends: at the program's end, at the first of the inotify events `events` in
// `watch` naming a file that contains `file`, or at `prompt` written to standard output; in the
// last two the program is stopped there (its CPU time then is what it used until then).
struct Until {
  fs::path watch;
  std::uint32_t events = 0;
  std::string file;
  std::string prompt;
};

// What standard input gives: the file `input`, else a pipe that is fed `typed` `delay` after
// the start, the timing then counted from that moment.
struct Input {
  fs::path input;
  std::string typed;
  std::chrono::milliseconds delay{0};
};

Input from_file(const fs::path& input) {
  Input in;
  in.input = input;
  return in;
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Whether any event read from `notify` names a file that contains `file`.
bool file_event(int notify, const std::string& file) {
  alignas(inotify_event) char buffer[4096];
  const ssize_t got = read(notify, buffer, sizeof buffer);
  bool seen = false;
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    if (event->len > 0 && std::string(event->name).find(file) != std::string::npos) seen = true;
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  return seen;
}

// Runs `args` with its output dropped (or read for the prompt) and times it, in this process's
// environment or `env`.
Timing run(const std::vector<std::string>& args, const Input& in, const Until& until = {},
           char* const* env = environ) {
  int notify = -1;
  if (!until.watch.empty()) {
    notify = inotify_init1(IN_CLOEXEC);
    if (notify < 0 || inotify_add_watch(notify, until.watch.c_str(), until.events) < 0) {
      throw std::runtime_error("inotify");
    }
  }
  int typing[2] = {-1, -1}, output[2] = {-1, -1};
  if (in.input.empty() && pipe2(typing, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (!until.prompt.empty() && pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in.input.empty()) {
    posix_spawn_file_actions_adddup2(&actions, typing[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, in.input.c_str(), O_RDONLY, 0);
  }
  if (until.prompt.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (typing[0] >= 0) close(typing[0]);
  if (output[1] >= 0) close(output[1]);
  Timing timing;
  bool seen = false;
  if (typing[1] >= 0) {
    std::this_thread::sleep_until(start + in.delay);
    start = Clock::now();
    if (!in.typed.empty() && write(typing[1], in.typed.data(), in.typed.size()) !=
                                 static_cast<ssize_t>(in.typed.size())) {
      throw std::runtime_error("cannot type the answers");
    }
  }
  if (output[0] >= 0) {
    std::string shown;
    char buffer[4096];
    for (ssize_t got; !seen && (got = read(output[0], buffer, sizeof buffer)) > 0;) {
      shown.append(buffer, static_cast<std::size_t>(got));
      seen = shown.find(until.prompt) != std::string::npos;
    }
  }
  while (notify >= 0 && !seen) {
    pollfd ready{notify, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) break;  // the program ended without the file
    seen = file_event(notify, until.file);
  }
  const bool stopped = notify >= 0 || output[0] >= 0;
  if (seen) {
    timing.seconds = seconds_between(start, Clock::now());
    kill(pid, SIGKILL);
  }
  if (notify >= 0) close(notify);
  if (output[0] >= 0) close(output[0]);
  if (typing[1] >= 0) close(typing[1]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (stopped && !seen) throw std::runtime_error("the program did not reach its stop");
  if (!stopped) timing.seconds = seconds_between(start, Clock::now());
  const auto time_of = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  timing.cpu_seconds = time_of(usage.ru_utime) + time_of(usage.ru_stime);
  return timing;
}

void Folder::set(Cache cache, const std::string& program) const {
  const fs::path kept = cache_home / "emap" / "font-matches";
  std::error_code ignored;
  if (cache == Cache::cold) {
    fs::remove(kept, ignored);
  } else if (!fs::exists(kept)) {
    run({program, "--headless", "--data-dir", path.string()}, from_file("/dev/null"), {},
        env.data());
  }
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

// The first prompt's line ends with the name it asks for.
constexpr const char* first_prompt = "(xxx.ds):\n";

void BM_StartToFirstPrompt(benchmark::State& state, Cache cache) {
  const Folder folder;
  time_programs(state, [&](const std::string& program) {
    folder.set(cache, program);
    return run({program, "--headless", "--data-dir", folder.path.string()}, Input{},
               Until{{}, 0, {}, first_prompt}, folder.env.data());
  });
}
BENCHMARK_CAPTURE(BM_StartToFirstPrompt, cold, Cache::cold)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstPrompt, warm, Cache::warm)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_EndAtFirstPrompt(benchmark::State& state, Cache cache) {
  const Folder folder;
  time_programs(state, [&](const std::string& program) {
    folder.set(cache, program);
    return run({program, "--headless", "--data-dir", folder.path.string()}, from_file("/dev/null"),
               {}, folder.env.data());
  });
}
BENCHMARK_CAPTURE(BM_EndAtFirstPrompt, cold, Cache::cold)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EndAtFirstPrompt, warm, Cache::warm)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_StartToFirstPages(benchmark::State& state, Cache cache) {
  const Folder folder;
  time_programs(state, [&](const std::string& program) {
    folder.set(cache, program);
    return run({program, "--headless", "--data-dir", folder.path.string()},
               from_file(folder.path / "answers.txt"), {}, folder.env.data());
  });
}
BENCHMARK_CAPTURE(BM_StartToFirstPages, cold, Cache::cold)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstPages, warm, Cache::warm)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The first page is the recording's area page: its file is stemiarea.bmp under a temporary name,
// made when the page has been drawn (IN_CREATE) and closed when it has been written
// (IN_CLOSE_WRITE).
void BM_StartToFirstPage(benchmark::State& state, std::uint32_t event, Cache cache) {
  const Folder folder;
  time_programs(state, [&](const std::string& program) {
    folder.set(cache, program);
    return run({program, "--headless", "--data-dir", folder.path.string()},
               from_file(folder.path / "answers.txt"),
               Until{folder.path, event, "stemiarea.bmp", {}}, folder.env.data());
  });
}
BENCHMARK_CAPTURE(BM_StartToFirstPage, Drawn_cold, IN_CREATE, Cache::cold)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstPage, Drawn_warm, IN_CREATE, Cache::warm)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstPage, Written_cold, IN_CLOSE_WRITE, Cache::cold)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstPage, Written_warm, IN_CLOSE_WRITE, Cache::warm)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each iteration lasts the typing delay: a few iterations only. Arguments: the delay in ms, and
// 1 for a warm cache.
void BM_NameTypedToFirstPage(benchmark::State& state) {
  const Folder folder;
  const Input typed{{}, "stemi\n0\n", std::chrono::milliseconds(state.range(0))};
  const Cache cache = state.range(1) != 0 ? Cache::warm : Cache::cold;
  time_programs(state, [&](const std::string& program) {
    folder.set(cache, program);
    return run({program, "--headless", "--data-dir", folder.path.string()}, typed,
               Until{folder.path, IN_CREATE, "stemiarea.bmp", {}}, folder.env.data());
  });
}
BENCHMARK(BM_NameTypedToFirstPage)
    ->ArgNames({"ms", "warm"})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({300, 0})
    ->Args({300, 1})
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_EmptyProcess(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    const Timing timing = run({"/bin/true"}, from_file("/dev/null"));
    state.SetIterationTime(timing.seconds);
    cpu += timing.cpu_seconds;
  }
  state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EmptyProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
