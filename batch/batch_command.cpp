// batch_command: the options of `emap batch`, the recording list, the shard, then the run
#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/batch_run.hpp"
#include "batch/commands.hpp"
#include "batch/recording_list.hpp"
#include "batch/recording_options.hpp"
#include "norms/norm_options.hpp"
#include "norms/norm_template.hpp"
#include "platform/error.hpp"

namespace emap::batch {

namespace {

// The text goes through printf, with write_help's one argument filling its single %s with the map
// options' help, so any other percent sign added here would have to be written as %%.
constexpr const char* usage_text =
    "Usage: emap batch [OPTION]... RECORDING...\n"
    "Reads, measures and maps many recordings without the dialogue, in parallel: the four map\n"
    "pages of each, named as the dialogue names them, and the tables measurements.csv (every\n"
    "lead's twelve measurements), maps.csv (each map's contour interval, maximum and minimum)\n"
    "and failures.csv (each recording that failed, and why).\n"
    "\n"
    "A RECORDING is a sample file DIR/NAME.ds or its stem DIR/NAME, with NAME.id and NAME.se\n"
    "beside it, or a folder: every *.ds in it. A RECORDING may also be a recording file of\n"
    "another system, as `emap import` reads it: EDF, EDF+, BDF, GDF (.edf .bdf .gdf), HL7 aECG\n"
    "(.xml), SCP-ECG (.scp), a WFDB record (its .hea) or a MATLAB \"ts\" structure (.mat); it is\n"
    "mapped as its import would be, without writing the recording's files, its outputs named\n"
    "after the file without its ending. Recordings are taken in order of their paths; one named\n"
    "twice counts once.\n"
    "\n"
    "  --out DIR        folder of the outputs (default: emap-out); a recording found under a\n"
    "                   folder argument keeps its path below that folder\n"
    "  --pages LIST     the page files to save, a comma-separated list of bmp (default), png,\n"
    "                   svg and pdf (one file of the four pages), or none for the tables alone\n"
    "  --jobs N         recordings processed at once (default: the CPUs this process may use)\n"
    "  --recursive      take the *.ds files below each folder argument too\n"
    "  --from FILE      read further recordings from FILE, one a line (-: standard input)\n"
    "  --shard K/N      process only the recordings whose place in the list is K modulo N\n"
    "                   (K from 0), and name the tables measurements.K-of-N.csv and so on;\n"
    "                   inside a Slurm array task the shard is taken from SLURM_ARRAY_TASK_ID,\n"
    "                   SLURM_ARRAY_TASK_COUNT, SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_STEP\n"
    "  --bad-leads LIST leave these leads out and take each one's values from its neighbours\n"
    "                   on the map grid (lead numbers 1 to 60, ranges such as 12-14 or\n"
    "                   positions a1 to j6, separated by commas, or a file of them); the\n"
    "                   bad lead column of measurements.csv flags them\n"
    "  --departure FILE draw each map as the departure from the normal group of the template\n"
    "                   FILE (made by emap template), in units of its SD, and write\n"
    "                   departure.csv: every lead's twelve departures\n"
    "  --quiet          show only the failures\n"
    "%s"
    "  --help           display this help and exit\n"
    "  --version        output version information and exit\n"
    "\n"
    "For the recording files of other systems, as for `emap import` (the marks must come from\n"
    "the file, from --marks FILE.se or from --marks auto). With --marks auto, the program's own\n"
    "recordings too are mapped with the marks the beat-mark detector finds, any mark file set\n"
    "aside; a recording where it finds no whole beat fails. The last column of measurements.csv,\n"
    "marks, says whether a recording's marks were read or detected.\n";

// Written with fputs after the import options' help, so its text goes out exactly as it stands.
constexpr const char* closing_text =
    "\n"
    "A recording that fails gets one line on standard error and a row in failures.csv, and the\n"
    "run goes on. `emap merge DIR` joins the shards' tables.\n"
    "\n"
    "Exit status: 0 when every recording succeeded, 1 when some failed, 2 on a wrong option, no\n"
    "recordings, or an output that cannot be written (a page not saved); 130, 143 or 129 when\n"
    "stopped by SIGINT, SIGTERM or SIGHUP.\n";

// Writes the help in three parts: the usage with the map options spliced in, then the import
// options, then the closing notes. It is also handed to the shared recording options as this
// command's help.
void write_help() {
  std::printf(usage_text, pages::map_options_help);
  std::fputs(convert::import_options_help, stdout);
  std::fputs(closing_text, stdout);
}

// Declared noreturn, so each caller below goes on past a check only when that check held.
[[noreturn]] void usage_error(const std::string& message) {
  recording_usage_error("batch", message);
}

// True only when the whole of text is one decimal integer that fits a long long. Empty text, a
// trailing character, a leading plus sign or blank, or a number out of range gives false. A minus
// sign is accepted, so callers check the range themselves.
bool parse_count(std::string_view text, long long& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Reads K/N, for example "3/8" as shard 3 of 8; "8/8", "-1/8", "3/0" and "3" are usage errors. N
// is capped at a million, so both casts to int keep their values. named is set so the tables carry
// the K-of-N suffix.
Shard parse_shard(std::string_view text) {
  const std::size_t slash = text.find('/');
  long long k = 0, n = 0;
  if (slash == std::string_view::npos || !parse_count(text.substr(0, slash), k) ||
      !parse_count(text.substr(slash + 1), n) || n < 1 || n > 1000000 || k < 0 || k >= n) {
    usage_error("--shard wants K/N with 0 <= K < N, not '" + std::string(text) + "'");
  }
  return {static_cast<int>(k), static_cast<int>(n), true};
}

// The shard of a Slurm array task, or an unnamed shard outside one.
Shard shard_from_slurm(bool quiet) {
  const char* id = std::getenv("SLURM_ARRAY_TASK_ID");
  const char* count = std::getenv("SLURM_ARRAY_TASK_COUNT");
  // Without a task id there is no Slurm array: the result is the default unnamed shard, index 0 of
  // 1, which takes every recording.
  if (id == nullptr || *id == '\0') return {};
  const char* min = std::getenv("SLURM_ARRAY_TASK_MIN");
  const char* step = std::getenv("SLURM_ARRAY_TASK_STEP");
  // A missing or empty MIN counts as 0 and a missing STEP as 1, while COUNT must be given.
  long long task = 0, tasks = 0, first = 0, stride = 1;
  // The task must lie on the array's grid: at or after MIN, a whole number of steps from it, and
  // fewer than COUNT steps along. For example ID 7, MIN 3, STEP 2, COUNT 4 gives (7 - 3) / 2 = 2,
  // shard 2/4; ID 8 is off the grid, and ID 11 gives 4, past the last task.
  if (!parse_count(id, task) || count == nullptr || !parse_count(count, tasks) ||
      (min != nullptr && *min != '\0' && !parse_count(min, first)) ||
      (step != nullptr && *step != '\0' && !parse_count(step, stride)) || stride < 1 || tasks < 1 ||
      task < first || (task - first) % stride != 0 || (task - first) / stride >= tasks ||
      tasks > 1000000) {
    // The message repeats the four variables as found, empty where unset, so the mismatch can be
    // read from it.
    usage_error(std::string("the Slurm array task does not give a shard: SLURM_ARRAY_TASK_ID=") +
                id + " SLURM_ARRAY_TASK_COUNT=" + (count ? count : "") +
                " SLURM_ARRAY_TASK_MIN=" + (min ? min : "") +
                " SLURM_ARRAY_TASK_STEP=" + (step ? step : "") + "; use --shard K/N");
  }
  const Shard shard = {static_cast<int>((task - first) / stride), static_cast<int>(tasks), true};
  // The notice goes to standard error, which a --quiet run keeps for failures alone.
  if (!quiet) {
    std::fprintf(stderr,
                 "emap batch: shard %d/%d from Slurm array task %lld (of %lld, first %lld, step "
                 "%lld)\n",
                 shard.index, shard.count, task, tasks, first, stride);
  }
  return shard;
}

}  // namespace

// Parses the options into RunSettings and RecordingSources, then resolves the shard and the job
// count and builds the recording list. It derives the run identity from that list and from every
// setting that changes the outputs, and returns the status of run_batch.
int batch_command(int argc, char** argv) {
  // Codes start at 1 so that none is 0, which getopt_long returns for flag options, and all stay
  // below the characters ':' and '?' it returns for option errors.
  enum { opt_out = 1, opt_pages, opt_jobs, opt_shard, opt_map, opt_departure };
  // Built once. recording_option_rows adds the options this command shares with others, and the
  // switch below reads the map options among them under the code opt_map.
  static const std::vector<option> long_options = recording_option_rows(
      {
          {"out", required_argument, nullptr, opt_out},
          {"pages", required_argument, nullptr, opt_pages},
          {"jobs", required_argument, nullptr, opt_jobs},
          {"shard", required_argument, nullptr, opt_shard},
          {"departure", required_argument, nullptr, opt_departure},
      },
      opt_map);
  static const RecordingCommand command = {"batch", "mapped", write_help};
  RunSettings settings;
  // Zero stands for no --jobs and is replaced by the default count once parsing is done.
  settings.jobs = 0;
  RecordingSources sources;
  std::string map_texts;  // the map options as given, which change the pages and maps.csv
  // getopt_long prints no message of its own, and the scan starts again at argv[1] whatever an
  // earlier scan left in optind.
  opterr = 0;
  optind = 1;
  for (;;) {
    // optind before the call, so the default branch can be given the argument word this option
    // came from.
    const int previous = optind;
    int index = 0;
    // There are no short options. The leading colon makes a missing argument come back as ':'
    // rather than '?', and both reach the default branch.
    const int code = getopt_long(argc, argv, ":", long_options.data(), &index);
    if (code == -1) break;
    switch (code) {
      case opt_map: {
        std::string error;
        if (!pages::take_map_option(long_options[index].name, optarg, settings.maps, error)) {
          usage_error(error);
        }
        // Each map option adds ";name=value" in the order given, an option without a value leaving
        // the value empty. This text feeds the run identity below.
        map_texts += std::string(";") + long_options[index].name + "=" + (optarg ? optarg : "");
        break;
      }
      case opt_out:
        // An empty --out is a usage error.
        if (*optarg == '\0') usage_error("--out wants a folder");
        settings.out = optarg;
        break;
      case opt_pages: {
        std::string bad;
        const std::optional<pages::PageFormats> formats =
            pages::parse_page_formats(optarg, true, bad);
        if (!formats) {
          usage_error("--pages: '" + bad + "' is not a page format (bmp, png, svg, pdf, or none)");
        }
        settings.pages = *formats;
        break;
      }
      case opt_jobs: {
        long long jobs = 0;
        // parse_count accepts a sign, so 0, negative numbers and anything over 1024 are refused
        // here.
        if (!parse_count(optarg, jobs) || jobs < 1 || jobs > 1024) {
          usage_error("--jobs wants a number from 1 to 1024, not '" + std::string(optarg) + "'");
        }
        settings.jobs = static_cast<int>(jobs);
        break;
      }
      case opt_shard:
        settings.shard = parse_shard(optarg);
        break;
      case opt_departure:
        norms::take_departure_option(optarg, settings.norms);
        break;
      default:
        // A true result means the option finished the command itself, and batch exits with 0
        // without a run.
        if (take_recording_option(code, long_options[index], optarg, argv[previous], command,
                                  settings, sources)) {
          return 0;
        }
    }
  }
  // An explicit --shard wins over the Slurm environment. The quiet setting is final by now, so a
  // --quiet given anywhere on the line silences the Slurm notice.
  if (!settings.shard.named) settings.shard = shard_from_slurm(settings.quiet);
  if (settings.jobs == 0) settings.jobs = default_job_count();

  std::vector<ListedRecording> list;
  try {
    // Recordings named on the command line come first, then those of each --from file. A ListError
    // from any of them, or from finish_list, becomes a usage error.
    for (int k = optind; k < argc; ++k) add_argument(argv[k], sources.recursive, list);
    for (const std::string& file : sources.list_files) add_list_file(file, sources.recursive, list);
    finish_list(list);
  } catch (const ListError& error) {
    usage_error(error.what());
  }
  if (list.empty()) {
    // Arguments or list files that yielded nothing are told apart from no recording being named at
    // all.
    usage_error(optind < argc || !sources.list_files.empty() ? "no recordings found"
                                                             : "no recordings given");
  }
  // The formats change which files a shard writes, so shards of different formats do not join.
  std::string formats;
  // For example, bmp and pdf turned on give "bmp,pdf", and no format at all gives "none".
  for (const auto& [on, name] : {std::pair{settings.pages.bmp, "bmp"},
                                 {settings.pages.png, "png"},
                                 {settings.pages.svg, "svg"},
                                 {settings.pages.pdf, "pdf"}}) {
    if (on) formats += std::string(formats.empty() ? "" : ",") + name;
  }
  if (formats.empty()) formats = "none";
  // So do the import options, which change what a recording of another system gives.
  const convert::ImportOptions& import = settings.import;
  // Fields are joined by ';' with an unset optional left empty, so a start of 0 ("0") differs from
  // no start (""). The marks source goes in as its enum's number, and the map options' text
  // follows.
  formats += ";" + import.leads_file + ";" +
             (import.start_ms ? std::to_string(*import.start_ms) : "") + ";" +
             (import.beat ? std::to_string(*import.beat) : "") + ";" +
             (import.gain_code ? std::to_string(*import.gain_code) : "") + ";" +
             std::to_string(static_cast<int>(import.marks)) + ";" + import.marks_file + ";" +
             import.annotator + map_texts;
  // And the bad leads and the template, which change the tables' values.
  formats += ";" + settings.norms.bad_leads.to_string();
  if (settings.norms.departure_template != nullptr) {
    // The template's text is hashed in too, so runs with different templates get different
    // identities.
    formats += ";" + norms::template_text(*settings.norms.departure_template);
  }
  // The identity is a pure function of the list and this text, so every shard of one run computes
  // the same value on any machine.
  settings.run = run_identity(list, formats);
  return run_batch(settings, list);
}

}  // namespace emap::batch
