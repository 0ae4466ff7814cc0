// run_marks_command: options, then each argument's marks
//
// A recording of the program's own (DIR/NAME or DIR/NAME.ds, with NAME.id beside it for the
// gain) is one beat; its marks are printed as one CSV row and, with --write, saved as NAME.se.
// Every row has the form record,beat,r_peak_ms,qrs_onset_ms,j_point_ms,t_end_ms, times in ms
// from the first sample with one decimal, and an empty field for a mark that was not found.
// Notes on what could not be found go to standard error.
#include "marks/marks_command.hpp"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/signal_set.hpp"
#include "formats/source_file.hpp"
#include "formats/wfdb_signal.hpp"
#include "input/header_reader.hpp"
#include "input/recording.hpp"
#include "input/sample_reader.hpp"
#include "marks/detector.hpp"
#include "marks/record_signals.hpp"
#include "marks/recording_marks.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/records.hpp"
#include "platform/replace_file.hpp"

namespace emap::marks {

namespace {

constexpr const char* usage_text =
    "Usage: emap marks [OPTION]... RECORDING...\n"
    "Detects the beat marks (QRS onset, R peak, J point, T end) from all leads together.\n"
    "\n"
    "A RECORDING is one of the program's own, DIR/NAME or DIR/NAME.ds (with NAME.id beside it\n"
    "for the gain): its one beat is printed, and with --write its marks are saved as NAME.se.\n"
    "Any other RECORDING is a record of another system, read as `emap import` reads it (a WFDB\n"
    "record: DIR/NAME.hea or DIR/NAME with NAME.hea beside it; EDF, EDF+, BDF, GDF, HL7 aECG,\n"
    "SCP-ECG; a MATLAB \"ts\" structure, .mat): every beat of the whole record is printed.\n"
    "\n"
    "Output: one CSV row a beat after the line\n"
    "  record,beat,r_peak_ms,qrs_onset_ms,j_point_ms,t_end_ms\n"
    "times in ms from the record's first sample, with one decimal; a mark that cannot be found\n"
    "is an empty field, and a note on standard error says why.\n"
    "\n"
    "  --write        save each recording's marks as its mark file NAME.se\n"
    "  --force        with --write, replace a mark file that exists\n"
    "  --leads LIST   the leads of a record of another system to use: labels or 1-based\n"
    "                 indices, separated by commas (default: every signal that is an ECG lead);\n"
    "                 the program's own recordings are marked on all their channels\n"
    "  --help         display this help and exit\n"
    "\n"
    "Several RECORDINGs are done in turn; one that cannot be read is reported and the others\n"
    "are still done. Records sampled below 100 Hz are refused.\n"
    "\n"
    "Exit status: 0 when every mark was found (and saved), 1 when a mark is missing or a mark\n"
    "file was not saved, 2 on a wrong option, an input that cannot be read or standard output\n"
    "that cannot be written.\n";

struct Options {
  bool write = false;
  bool force = false;
  std::string leads;
  std::vector<std::string> inputs;
};

// Standard output flushed; one that could not be written (a full disk, a pipe whose reader has
// gone) is a write error on the console, status 2, for the rows are lost.
bool output_written() {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "emap: error: %.*s: %.*s: %s\n",
               static_cast<int>(platform::kind::write_error.size()),
               platform::kind::write_error.data(), static_cast<int>(platform::console_name.size()),
               platform::console_name.data(), std::strerror(error));
  return false;
}

[[noreturn]] void exit_after_output(int status) {
  std::exit(output_written() ? status : 2);
}

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr,
               "emap marks: %s\nUsage: emap marks [OPTION]... RECORDING...\n"
               "Try 'emap marks --help' for more information.\n",
               message.c_str());
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  enum { opt_write = 1, opt_force, opt_leads, opt_help };
  static const option long_options[] = {
      {"write", no_argument, nullptr, opt_write},
      {"force", no_argument, nullptr, opt_force},
      {"leads", required_argument, nullptr, opt_leads},
      {"help", no_argument, nullptr, opt_help},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  opterr = 0;
  optind = 1;
  for (;;) {
    const int previous = optind;
    const int code = getopt_long(argc, argv, ":", long_options, nullptr);
    if (code == -1) break;
    switch (code) {
      case opt_write:
        options.write = true;
        break;
      case opt_force:
        options.force = true;
        break;
      case opt_leads:
        if (*optarg == '\0') usage_error("empty list for --leads");
        options.leads = optarg;
        break;
      case opt_help:
        std::fputs(usage_text, stdout);
        exit_after_output(0);
      case ':':
        usage_error(std::string("option requires an argument -- '") + argv[previous] + "'");
      default:
        usage_error(std::string("unrecognized option '") + argv[previous] + "'");
    }
  }
  for (int i = optind; i < argc; ++i) options.inputs.emplace_back(argv[i]);
  if (options.inputs.empty()) usage_error("no recording given");
  if (options.force && !options.write) usage_error("--force is for --write");
  return options;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

void append_ms(std::string& row, std::optional<double> ms) {
  row += ',';
  if (!ms) return;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", *ms);
  row += text;
}

void print_row(std::string_view record, std::size_t beat, double r_peak,
               std::optional<double> onset, std::optional<double> j_point,
               std::optional<double> t_end) {
  std::string row;
  platform::append_csv_field(row, record);
  row += ',' + std::to_string(beat);
  append_ms(row, r_peak);
  append_ms(row, onset);
  append_ms(row, j_point);
  append_ms(row, t_end);
  row += '\n';
  std::fputs(row.c_str(), stdout);
}

void print_notes(std::string_view record, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    std::fprintf(stderr, "emap marks: %.*s: %s\n", static_cast<int>(record.size()), record.data(),
                 note.c_str());
  }
}

std::optional<double> ms_of(std::optional<std::int32_t> sample) {
  if (!sample) return std::nullopt;
  return static_cast<double>(*sample - 1);
}

// One recording of the program's own; false when a mark is missing or the file was not saved.
bool mark_recording(const Options& options, const std::string& stem, input::Recording& recording,
                    Workspace& workspace, std::string& buffer) {
  const std::string sample_path = stem + ".ds", header_path = stem + ".id",
                    mark_path = stem + ".se";
  input::read_sample_file(sample_path, sample_path, recording, buffer);
  std::string unreadable;
  if (input::read_header_file(header_path, header_path, recording, buffer, unreadable)) {
    input::take_gain(header_path, recording);
  } else {
    if (!unreadable.empty()) {
      std::fputs(input::unreadable_header_warning(header_path, unreadable).c_str(), stderr);
    }
    input::take_no_header(recording);
  }

  const RecordingMarks marks = detect_recording_marks(recording, workspace);
  const std::string_view name = stem;
  if (!options.leads.empty()) {
    print_notes(name, {"--leads not used: a recording of the program's own is marked on all its "
                       "channels"});
  }
  print_notes(name, marks.notes);
  if (marks.MARK_2) {
    print_row(name, 1, *ms_of(marks.MARK_2), ms_of(marks.QRS_ONSET), ms_of(marks.J_POINT),
              ms_of(marks.T_END));
  }
  if (!marks.complete()) {
    if (options.write) {
      std::fprintf(stderr, "emap marks: %s not written: a mark is missing\n", mark_path.c_str());
    }
    return false;
  }
  if (!options.write) return true;
  // Without --force the mark file is saved only where none exists, decided as it is put in
  // place, so that one made meanwhile (by the operator, another run) is never replaced.
  const std::string line = mark_line(marks);
  const int error = options.force ? platform::replace_file(mark_path, line)
                                  : platform::save_new_file(mark_path, line);
  if (error == EEXIST && !options.force) {
    std::fprintf(stderr, "emap marks: %s not written: the file exists (--force replaces it)\n",
                 mark_path.c_str());
    return false;
  }
  if (error != 0) {
    std::fprintf(stderr, "emap marks: %s not written: %s\n", mark_path.c_str(),
                 std::strerror(error));
    return false;
  }
  return true;
}

// A record of another system: every beat; false when a mark of some beat is missing. A WFDB
// record is named by its header or by the header's stem; any other file goes to the reader its
// extension names, as for an import.
bool mark_record(const Options& options, const std::string& input, Workspace& workspace) {
  const bool wfdb = ends_with(input, ".hea") || exists(input + ".hea");
  const std::string path = wfdb && !ends_with(input, ".hea") ? input + ".hea" : input;
  const std::string name = ends_with(input, ".hea") ? input.substr(0, input.size() - 4) : input;
  std::vector<std::size_t> chosen;
  const auto choose = [&](const formats::SignalSet& set) {
    if (const auto why = select_leads(set, options.leads, chosen)) {
      // Without a list, the record itself offers no lead to take.
      if (options.leads.empty())
        platform::default_error(formats::kind::unsupported, path, "leads", *why);
      platform::default_error(formats::kind::bad_option, path, "--leads", *why);
    }
  };
  // The chosen leads as floats; only the labels of the set are needed beside them.
  formats::SignalSet set;
  std::vector<std::vector<float>> storage;
  {
    // A record a stretch at a time, so that a long one is never held as doubles whole.
    const platform::OutputOnErrors libraries_talk;
    formats::read_source_file(
        path,
        [&](const formats::SignalSet& part, std::int64_t first_frame, std::int64_t frames) {
          if (first_frame == 0) {
            choose(part);
            storage.assign(chosen.size(), {});
            for (std::size_t i = 0; i < chosen.size(); ++i) {
              // Room for the whole lead: frames times its samples a frame.
              const double per_frame = std::round(part.channels[chosen[i]].rate_hz / part.rate_hz);
              if (per_frame >= 1.0 && per_frame <= 1e3) {
                storage[i].reserve(
                    static_cast<std::size_t>(static_cast<double>(frames) * per_frame));
              }
            }
          }
          append_record_signals(part, chosen, storage);
        },
        set);
  }
  const LeadSignals signals = lead_signals(set, chosen, storage);
  refuse_slow_rate(signals.rate_hz, formats::kind::unsupported, path);
  const std::vector<InvalidStretch> invalid = bridge_invalid_samples(storage, signals.rate_hz);
  Detection detection = detect_marks(signals, workspace);
  // The detector numbers the chosen leads in turn; a note names the record's own signal, by its
  // number and label, as --leads takes them.
  for (std::string& note : detection.notes) {
    std::size_t lead = 0;
    const auto [end, error] = std::from_chars(note.data() + std::min<std::size_t>(5, note.size()),
                                              note.data() + note.size(), lead);
    if (note.rfind("lead ", 0) != 0 || error != std::errc() || lead < 1 || lead > chosen.size()) {
      continue;
    }
    const std::size_t signal = chosen[lead - 1];
    note.replace(0, static_cast<std::size_t>(end - note.data()),
                 "signal " + std::to_string(signal + 1) + " (" + set.channels[signal].label + ")");
  }
  // Invalid samples (a lead off or stuck, a converter's fault or glitch) were bridged for the
  // search, so that the rest of the record is still searched; the beats beside them are marked
  // or not as mark_beats_beside_invalid says.
  const double ms_per_sample = 1000.0 / signals.rate_hz;
  std::vector<std::string> stretch_notes;
  // One note a stretch, naming every lead that has it.
  for (std::size_t i = 0; i < invalid.size(); ++i) {
    const InvalidStretch& stretch = invalid[i];
    const auto same = [&](const InvalidStretch& other) {
      return other.first == stretch.first && other.last == stretch.last &&
             other.stuck == stretch.stuck;
    };
    if (std::any_of(invalid.begin(), invalid.begin() + static_cast<std::ptrdiff_t>(i), same)) {
      continue;
    }
    std::string leads;
    std::size_t count = 0;
    for (std::size_t j = i; j < invalid.size(); ++j) {
      if (!same(invalid[j])) continue;
      leads += leads.empty() ? "" : ", ";
      leads += set.channels[chosen[invalid[j].lead]].label;
      ++count;
    }
    char times[96];
    std::snprintf(times, sizeof times, "from %.1f to %.1f ms",
                  static_cast<double>(stretch.first) * ms_per_sample,
                  static_cast<double>(stretch.last - 1) * ms_per_sample);
    stretch_notes.push_back((stretch.stuck ? "samples held at one value " : "samples not valid ") +
                            std::string(times) + " in " + leads +
                            (count == chosen.size()
                                 ? "; no beat is marked across them"
                                 : "; the other leads mark the beats within, no beat is marked "
                                   "across its ends"));
  }
  const std::vector<std::string> beat_notes =
      mark_beats_beside_invalid(signals, invalid, workspace, detection);
  stretch_notes.insert(stretch_notes.end(), beat_notes.begin(), beat_notes.end());
  print_notes(name, detection.notes);
  print_notes(name, stretch_notes);
  bool complete = !detection.beats.empty();
  std::size_t number = 0;
  for (const BeatMarks& beat : detection.beats) {
    print_row(name, ++number, beat.r_peak_ms, beat.qrs_onset_ms, beat.j_point_ms, beat.t_end_ms);
    if (!beat.qrs_onset_ms || !beat.j_point_ms || !beat.t_end_ms) complete = false;
  }
  return complete;
}

// Each RECORDING's stem when it is one of the program's own, or empty for a record of another
// system.
std::string own_stem(const std::string& input) {
  const std::string stem = ends_with(input, ".ds") ? input.substr(0, input.size() - 3) : input;
  const bool own = ends_with(input, ".ds") || (exists(stem + ".ds") && !ends_with(input, ".hea"));
  return own ? stem : std::string{};
}

// A failure of one input: its report on standard error, after the rows before it.
void report(const platform::Failure& failure) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", failure.what());
}

}  // namespace

int run_marks_command(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  std::vector<std::string> stems;
  for (const std::string& input : options.inputs) {
    stems.push_back(own_stem(input));
    if (options.write && stems.back().empty()) {
      usage_error("--write is for the program's own recordings: " + input);
    }
  }
  static input::Recording recording;  // 256 KiB of samples: not on the stack
  Workspace workspace;
  std::string buffer;
  // 0: every mark found (and saved); 1: a mark missing or not saved; 2: an input not read.
  int status = 0;
  std::fputs("record,beat,r_peak_ms,qrs_onset_ms,j_point_ms,t_end_ms\n", stdout);
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string& input = options.inputs[i];
    // An input that cannot be read is reported and the others are still done.
    try {
      try {
        const bool complete = stems[i].empty()
                                  ? mark_record(options, input, workspace)
                                  : mark_recording(options, stems[i], recording, workspace, buffer);
        if (!complete) status = std::max(status, 1);
      } catch (const platform::Failure&) {
        throw;
      } catch (const std::exception& error) {
        // Faults of the libraries below the readers, and memory that ran out, end this input.
        platform::default_error(formats::kind::unsupported, input, "", error.what());
      }
    } catch (const platform::Failure& failure) {
      report(failure);
      status = 2;
    }
    if (!output_written()) return 2;
  }
  return status;
}

}  // namespace emap::marks
