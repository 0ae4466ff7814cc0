// Worker::process: the steps for one recording, and its rows
// run_batch: the output folder, the workers, the rows in recording order, progress, signals
#include "batch/batch_run.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "batch/csv.hpp"
#include "batch/output_file.hpp"
#include "formats/signal_set.hpp"
#include "input/input_step.hpp"
#include "measure/measure_step.hpp"
#include "pages/pages_step.hpp"
#include "platform/error.hpp"
#include "platform/font_cache.hpp"
#include "platform/text.hpp"

namespace emap::batch {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The page names of the dialogue: the stem followed by these.
constexpr const char* page_endings[pages::page_count] = {"area.bmp", "st1.bmp", "st2.bmp",
                                                         "st3.bmp"};

struct MapName {
  std::string_view name;
  std::string_view unit;  // of the grid values, in which the report gives interval, max and min
};

// By column of MEASUREMENTS, from 1.
constexpr MapName map_names[measure::map_count + 1] = {
    {},
    {"AQRST", "10000 uV*ms"},
    {"AQRS", "10000 uV*ms"},
    {"ASTT", "10000 uV*ms"},
    {"ST-0", "0.1 mV"},
    {"ST-40", "0.1 mV"},
    {"ST-80", "0.1 mV"},
    {"ST-120", "0.1 mV"},
    {"ST-160", "0.1 mV"},
    {"ST-200", "0.1 mV"},
    {"ST-240", "0.1 mV"},
    {"ST-280", "0.1 mV"},
    {"R", "0.1 mV"},
};

// Every line on standard error in one write, so that lines of several threads never mix.
void write_error_text(std::string_view text) {
  while (!text.empty()) {
    const ssize_t done = ::write(STDERR_FILENO, text.data(), text.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(done));
  }
}

// Fonts are loaded one worker at a time: the font library's set-up is not made for racing.
std::mutex font_setup;

// The columns of a lead before its measurements: the recording, lead, channel, column, ring.
void append_lead_fields(std::string& rows, const std::string& name_field, int lead) {
  rows += name_field;
  rows += ',';
  append_integer(rows, lead);
  rows += ',';
  append_integer(rows, measure::channel_of_lead(lead));
  rows += ',';
  rows += static_cast<char>('a' + (lead - 1) / 6);  // angular column i of lead 6(i - 1) + j
  rows += ',';
  append_integer(rows, (lead - 1) % 6 + 1);  // ring j
}

void format_rows(const ListedRecording& listed, const input::Recording& recording, bool header_read,
                 bool marks_detected, const measure::Measurements& measurements,
                 const pages::MapFiguresTable& figures, const norms::NormSettings& norm_settings,
                 const norms::LeadFindings& findings, RecordingOutcome& outcome) {
  std::string name_field;
  append_csv_field(name_field, listed.name);

  std::string tail;  // the recording's columns after the measurements
  tail += ',';
  if (header_read) {
    append_csv_field(tail, platform::trim_blanks(platform::view(recording.HEADER_DATE_TIME)));
    tail += ',';
    append_integer(tail, recording.AMP_CODE);
  } else {
    tail += ',';
  }
  tail += ',';
  append_number(tail, recording.GAIN);
  for (const std::int32_t mark :
       {recording.QRS_ONSET, recording.MARK_2, recording.J_POINT, recording.T_END}) {
    tail += ',';
    append_integer(tail, mark);
  }
  tail += ',';

  std::string& rows = outcome.rows[measurements_table];
  for (int lead = 1; lead <= measure::lead_count; ++lead) {
    append_lead_fields(rows, name_field, lead);
    for (int map = 1; map <= measure::map_count; ++map) {
      rows += ',';
      append_number(rows, measurements.MEASUREMENTS(lead, map));
    }
    rows += tail;
    rows += norms::has_lead(norm_settings.bad_leads, lead) ? '1' : '0';
    rows += ',';
    rows += norms::suspicion_name(findings.suspicions[static_cast<std::size_t>(lead - 1)]);
    rows += marks_detected ? ",detected" : ",read";
    rows += record_end;
  }

  std::string& maps = outcome.rows[maps_table];
  for (const pages::MapFigures& figure : figures) {
    maps += name_field;
    maps += ',';
    maps += map_names[figure.column].name;
    maps += ',';
    maps += map_names[figure.column].unit;
    for (const float value : {figure.summary.interval, figure.summary.max, figure.summary.min}) {
      maps += ',';
      append_number(maps, value);
    }
    maps += record_end;
  }
}

void format_departure_rows(const ListedRecording& listed, const measure::Measurements& departures,
                           RecordingOutcome& outcome) {
  std::string name_field;
  append_csv_field(name_field, listed.name);
  std::string& rows = outcome.rows[departure_table];
  for (int lead = 1; lead <= measure::lead_count; ++lead) {
    append_lead_fields(rows, name_field, lead);
    for (int map = 1; map <= measure::map_count; ++map) {
      rows += ',';
      append_number(rows, departures.MEASUREMENTS(lead, map));
    }
    rows += record_end;
  }
}

void format_failure(const ListedRecording& listed, const platform::Failure& failure,
                    RecordingOutcome& outcome) {
  outcome.failed = true;
  std::string& row = outcome.rows[failures_table];
  append_csv_field(row, listed.name);
  for (const std::string* field : {&failure.kind, &failure.where, &failure.place, &failure.found}) {
    row += ',';
    append_csv_field(row, *field);
  }
  row += record_end;
  outcome.error_line = failure.what();
  outcome.error_line += '\n';
}

}  // namespace

Worker::Worker(bool draws) {
  console_.out = nullptr;
  // No window is shown: the four pages are drawn in one image, each in the one just saved.
  surface_.shared_page_image = true;
  if (draws) {
    const std::lock_guard<std::mutex> lock(font_setup);
    // The typefaces matched by an earlier run (a dialogue's or a batch's) are opened directly,
    // and this worker's matches are kept for the next.
    surface_.fonts.cache_matches(platform::font_cache_file());
    platform::INIT_FONTS(surface_);
  }
}

bool Worker::read_and_measure(const ListedRecording& listed, const RunSettings& settings) {
  // A fresh start for each recording, as the dialogue's first cycle: nothing of the previous
  // recording may show through an empty sample value or a missing header.
  // Made again in place: assigning a fresh value would first build it beside the old one.
  std::destroy_at(&recording_);
  std::construct_at(&recording_);
  std::destroy_at(&measurements_);
  std::construct_at(&measurements_);
  const std::string file_name = fs::path(listed.stem).filename().string();
  platform::assign_padded(recording_.RECORDING_NAME, file_name);

  const auto file = [&](const char* ending) {
    std::string path = listed.stem + ending;
    return input::RecordingFile{path, path, path};
  };
  bool header_read = true;
  std::string marks_where;
  if (listed.input.empty()) {
    // With --marks auto the mark file is not read, even where there is one.
    marks_detected_ = settings.import.marks == convert::MarksSource::detected;
    const input::RecordingFiles files = {file(".ds"), file(".id"),
                                         marks_detected_ ? input::RecordingFile{} : file(".se")};
    header_read = input::read_recording_files(files, recording_, buffer_, nullptr);
    marks_where = files.marks.where;
    if (marks_detected_) {
      const formats::FoundMarks found =
          convert::detected_marks(recording_, marks_workspace_, files.samples.where, 0);
      recording_.QRS_ONSET = found.qrs_onset;
      recording_.MARK_2 = found.mark_2;
      recording_.J_POINT = found.j_point;
      recording_.T_END = found.t_end;
      marks_where = files.samples.where;
    }
  } else {
    marks_detected_ = import_recording(listed.input, settings.import, marks_where);
  }
  measure::measure_recording(recording_, measurements_, marks_where);
  findings_ = norms::apply_lead_norms(recording_, measurements_, settings.norms, departures_);
  return header_read;
}

void Worker::process(const ListedRecording& listed, const RunSettings& settings,
                     RecordingOutcome& outcome) {
  outcome = RecordingOutcome{};
  try {
    const bool header_read = read_and_measure(listed, settings);
    outcome.warnings = norms::suspect_warnings(findings_.suspicions, settings.norms.bad_leads,
                                               findings_.window, listed.source());
    // The drawing marks the bad leads, and draws the departures when there is a template.
    pages::MapOptions map_options = settings.maps;
    map_options.bad_leads = settings.norms.bad_leads;
    if (findings_.departures) map_options.departure = &departures_;
    pages::MapFiguresTable figures;
    if (settings.draws()) {
      pages::PagePaths paths;
      const std::string stem = (fs::path(settings.out) / listed.name).string();
      for (int n = 0; n < pages::page_count; ++n) paths[n] = stem + page_endings[n];
      outcome.pages_not_saved =
          pages::draw_pages(surface_, console_, recording_, measurements_, grid_, paths, figures,
                            settings.pages, map_options);
    } else {
      pages::report_maps(console_, measurements_, grid_, figures, map_options);
    }
    format_rows(listed, recording_, header_read, marks_detected_, measurements_, figures,
                settings.norms, findings_, outcome);
    if (findings_.departures) format_departure_rows(listed, departures_, outcome);
  } catch (const platform::Failure& failure) {
    format_failure(listed, failure, outcome);
  }
}

bool Worker::import_recording(const std::string& input, const convert::ImportOptions& given,
                              std::string& marks_where) {
  // A recording is mapped only with its marks: without a mark file, the file's own marks are
  // required, and their absence is the recording's failure.
  convert::ImportOptions options = given;
  if (options.marks == convert::MarksSource::file_events) {
    options.marks = convert::MarksSource::events;
  }
  convert::ImportResult result;
  try {
    result = convert::import_recording(input, options, recording_);
  } catch (const platform::Failure&) {
    throw;
  } catch (const std::exception& error) {
    // Faults of the libraries below the readers are the recording's failure too.
    platform::default_error(formats::kind::unsupported, input, "", error.what());
  }
  marks_where = options.marks == convert::MarksSource::mark_file ? options.marks_file : input;
  return result.marks_detected;
}

namespace {

// What the run shows on standard error while it goes: an updating line on a terminal, else a
// plain line at every tenth of the work, and a summary at the end.
class Progress {
 public:
  Progress(std::size_t total, bool quiet)
      : total_(total), quiet_(quiet), terminal_(isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

  void failure(const std::string& line) {
    if (terminal_ && shown_) {
      write_error_text("\r\033[K" + line);
      shown_ = false;
    } else {
      write_error_text(line);
    }
  }

  void update(std::size_t done, std::size_t failed, bool force = false) {
    if (quiet_ || total_ == 0) return;
    const Clock::time_point now = Clock::now();
    if (terminal_) {
      if (!force && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
      last_ = now;
      const double seconds = std::chrono::duration<double>(now - start_).count();
      const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
      char line[160];
      std::string left = "--:--";
      if (rate > 0) left = clock_text(static_cast<double>(total_ - done) / rate);
      std::snprintf(line, sizeof line,
                    "\r%zu/%zu recordings, %.0f a second, %s left, %zu failed\033[K", done, total_,
                    rate, left.c_str(), failed);
      write_error_text(line);
      shown_ = true;
    } else {
      const std::size_t tenth = done * 10 / total_;
      if (tenth <= tenths_shown_ || done == total_) return;
      tenths_shown_ = tenth;
      char line[160];
      std::snprintf(line, sizeof line, "emap batch: %zu%%, %zu of %zu recordings, %zu failed\n",
                    done * 100 / total_, done, total_, failed);
      write_error_text(line);
    }
  }

  // A recording whose pages were not all saved (each with its warning) still succeeded: its
  // rows are in the tables; the pages missing are counted, as the exit status tells of them.
  void summary(std::size_t done, std::size_t failed, std::size_t pages_not_saved) {
    if (quiet_) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char unsaved[64] = "";
    if (pages_not_saved > 0) {
      std::snprintf(unsaved, sizeof unsaved, ", %zu page%s not saved", pages_not_saved,
                    pages_not_saved == 1 ? "" : "s");
    }
    char line[240];
    std::snprintf(line, sizeof line,
                  "%semap batch: %zu recordings in %.1f s (%.0f a second), %zu succeeded, %zu "
                  "failed%s\n",
                  terminal_ && shown_ ? "\r\033[K" : "", done, seconds,
                  seconds > 0 ? static_cast<double>(done) / seconds : 0.0, done - failed, failed,
                  unsaved);
    write_error_text(line);
    shown_ = false;
  }

  void end_line() {
    if (terminal_ && shown_) write_error_text("\r\033[K");
    shown_ = false;
  }

 private:
  static std::string clock_text(double seconds) {
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
      std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                    total % 60);
    } else {
      std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
  }

  std::size_t total_;
  bool quiet_;
  bool terminal_;
  Clock::time_point start_;
  Clock::time_point last_;
  bool shown_ = false;
  std::size_t tenths_shown_ = 0;
};

// What the workers hand to the main thread: finished outcomes by position in the shard.
struct Handover {
  std::mutex lock;
  std::map<std::size_t, RecordingOutcome> finished;
  std::vector<std::size_t> newly_finished;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  int wake_fd = -1;
};

void run_worker(const RunSettings& settings, const std::vector<const ListedRecording*>& work,
                Handover& handover) {
  auto worker = std::make_unique<Worker>(settings.draws());
  RecordingOutcome outcome;
  for (;;) {
    if (handover.stop.load()) return;
    const std::size_t position = handover.next.fetch_add(1);
    if (position >= work.size()) return;
    worker->process(*work[position], settings, outcome);
    {
      const std::lock_guard<std::mutex> guard(handover.lock);
      handover.finished.emplace(position, std::move(outcome));
      handover.newly_finished.push_back(position);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(handover.wake_fd, &one, sizeof one);
  }
}

int default_jobs() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Makes the output folder and every folder a page goes into; false with `error` when one
// cannot be made.
bool make_folders(const RunSettings& settings, const std::vector<const ListedRecording*>& work,
                  std::string& error) {
  std::set<fs::path> folders = {fs::path(settings.out)};
  if (settings.draws()) {
    for (const ListedRecording* listed : work) {
      folders.insert((fs::path(settings.out) / listed->name).parent_path());
    }
  }
  for (const fs::path& folder : folders) {
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed) {
      error = "cannot make output folder " + folder.string() + ": " + failed.message();
      return false;
    }
  }
  return true;
}

}  // namespace

int default_job_count() {
  return default_jobs();
}

// --scale shared: the first pass over every recording of the run (all shards, so that a shard's
// pages are those of the one-machine run), which finds each kind of map's range; a recording
// that fails here fails in the run itself.
static void find_run_scales(RunSettings& settings, const std::vector<ListedRecording>& list) {
  std::atomic<std::size_t> next{0};
  std::mutex merge;
  const auto pass = [&] {
    Worker worker(false);
    emapsub2::MapGrid grid;
    std::array<std::optional<pages::ValueRange>, pages::map_kind_count> ranges;
    for (std::size_t k = next++; k < list.size(); k = next++) {
      try {
        worker.read_and_measure(list[k], settings);
        pages::add_map_ranges(worker.measurements(), grid, ranges);
      } catch (const platform::Failure&) {
      }
    }
    const std::lock_guard<std::mutex> lock(merge);
    for (std::size_t kind = 0; kind < ranges.size(); ++kind) {
      if (!ranges[kind]) continue;
      std::optional<pages::ValueRange>& shared = settings.maps.shared_range[kind];
      if (!shared) {
        shared = ranges[kind];
      } else {
        shared->min = std::min(shared->min, ranges[kind]->min);
        shared->max = std::max(shared->max, ranges[kind]->max);
      }
    }
  };
  const int jobs = std::max(1, std::min<int>(settings.jobs, static_cast<int>(list.size())));
  std::vector<std::thread> threads;
  for (int k = 0; k < jobs; ++k) threads.emplace_back(pass);
  for (std::thread& thread : threads) thread.join();
}

int run_batch(const RunSettings& given, const std::vector<ListedRecording>& list) {
  RunSettings settings = given;
  if (settings.maps.shared_scale) find_run_scales(settings, list);
  std::vector<const ListedRecording*> work;
  ShardRecord record;
  record.index = settings.shard.index;
  record.count = settings.shard.count;
  record.total = static_cast<std::int64_t>(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (static_cast<int>(k % static_cast<std::size_t>(settings.shard.count)) ==
        settings.shard.index) {
      work.push_back(&list[k]);
      record.entries.push_back({static_cast<std::int64_t>(k), false});
    }
  }

  // SIGINT, SIGTERM and SIGHUP (the terminal or the session closed) are taken as events of the
  // main thread: the workers, which inherit the mask, are never interrupted inside a write or
  // between the renames of a set, and each finishes the recording it is on. A signal the run was
  // started with ignored (nohup, a background job of a script) stays ignored: blocked, it would
  // be queued and stop the run.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_IGN) {
      continue;
    }
    sigaddset(&stop_signals, signal_number);
  }
  sigset_t previous_mask;
  pthread_sigmask(SIG_BLOCK, &stop_signals, &previous_mask);
  const int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (signal_fd < 0 || wake_fd < 0) {
    write_error_text("emap batch: cannot set up the run: " + std::string(std::strerror(errno)) +
                     "\n");
    return exit_usage;
  }

  std::string error;
  OutputFile tables[table_count];
  bool usable = make_folders(settings, work, error);
  const int tables_written =
      settings.norms.departure_template != nullptr ? table_count : departure_table;
  for (int t = 0; usable && t < tables_written; ++t) {
    const Table table = static_cast<Table>(t);
    usable =
        tables[t].open((fs::path(settings.out) / table_file_name(table, settings.shard)).string(),
                       error) &&
        tables[t].write(table_header(table), error);
  }
  if (!usable) {
    write_error_text("emap batch: " + error + "\n");
    return exit_usage;
  }

  Handover handover;
  handover.wake_fd = wake_fd;
  const int jobs = std::max(1, std::min<int>(settings.jobs, static_cast<int>(work.size())));
  std::vector<std::thread> workers;
  for (int k = 0; k < jobs && !work.empty(); ++k) {
    workers.emplace_back(run_worker, std::cref(settings), std::cref(work), std::ref(handover));
  }

  Progress progress(work.size(), settings.quiet);
  std::size_t written = 0, done = 0, failed = 0, pages_not_saved = 0;
  int stop_signal = 0;
  bool write_failed = false;
  std::vector<std::size_t> newly;
  while (written < work.size() && stop_signal == 0) {
    pollfd events[2] = {{signal_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = poll(events, 2, 100);
    if (ready < 0 && errno != EINTR) break;
    if (events[0].revents & POLLIN) {
      signalfd_siginfo info;
      if (::read(signal_fd, &info, sizeof info) == sizeof info) {
        stop_signal = static_cast<int>(info.ssi_signo);
      }
      break;
    }
    if (events[1].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t got = ::read(wake_fd, &count, sizeof count);
    }
    std::map<std::size_t, RecordingOutcome> ready_rows;
    {
      const std::lock_guard<std::mutex> guard(handover.lock);
      newly.swap(handover.newly_finished);
      // Only the rows that continue the written ones leave the handover, in recording order.
      for (auto it = handover.finished.begin();
           it != handover.finished.end() && it->first == written + ready_rows.size();) {
        ready_rows.insert(handover.finished.extract(it++));
      }
    }
    done += newly.size();
    newly.clear();
    for (auto& [position, outcome] : ready_rows) {
      if (outcome.failed) {
        ++failed;
        record.entries[position].failed = true;
        progress.failure(outcome.error_line);
      }
      if (!outcome.warnings.empty() && !settings.quiet) progress.failure(outcome.warnings);
      pages_not_saved += static_cast<std::size_t>(outcome.pages_not_saved);
      for (int t = 0; t < tables_written && !write_failed; ++t) {
        if (!tables[t].write(outcome.rows[t], error)) write_failed = true;
      }
      ++written;
    }
    if (write_failed) break;
    progress.update(written, failed);
  }

  handover.stop = true;
  for (std::thread& worker : workers) worker.join();
  ::close(wake_fd);

  if (stop_signal != 0) {
    for (OutputFile& table : tables) table.discard();
    progress.end_line();
    char line[200];
    std::snprintf(line, sizeof line,
                  "emap batch: stopped by %s: %zu of %zu recordings done; no table written\n",
                  stop_signal == SIGINT    ? "SIGINT"
                  : stop_signal == SIGTERM ? "SIGTERM"
                                           : "SIGHUP",
                  done + handover.newly_finished.size(), work.size());
    write_error_text(line);
    ::close(signal_fd);
    return 128 + stop_signal;
  }

  // Every table is completed before the first is renamed: one that cannot be completed (the
  // disk full at its last bytes) leaves all the tables of an earlier run, never a mix of two.
  for (int t = 0; t < tables_written && !write_failed; ++t) {
    if (!tables[t].finish(error)) write_failed = true;
  }
  for (int t = 0; t < tables_written && !write_failed; ++t) {
    if (!tables[t].commit(error)) write_failed = true;
  }
  if (!write_failed && tables_written == departure_table) {
    // A departure table an earlier run left under this run's name would pass for this run's
    // (and `emap merge` would join it): the tables of a folder are of one run.
    std::error_code ignored;
    fs::remove(fs::path(settings.out) / table_file_name(departure_table, settings.shard), ignored);
  }
  if (!write_failed && settings.shard.sharded()) {
    record.run = settings.run;
    write_failed = !write_whole_file(
        (fs::path(settings.out) / shard_record_file_name(settings.shard)).string(),
        shard_record_text(record), error);
  }
  // A signal that came during the last writes has nothing left to stop.
  ::close(signal_fd);
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  if (write_failed) {
    progress.end_line();
    write_error_text("emap batch: " + error + "\n");
    return exit_usage;
  }
  progress.summary(written, failed, pages_not_saved);
  if (pages_not_saved > 0) return exit_usage;
  return failed > 0 ? exit_some_failed : exit_all_done;
}

}  // namespace emap::batch
