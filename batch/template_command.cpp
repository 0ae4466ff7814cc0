// template_command: the options of `emap template`, the recording list, each recording read and
// measured as `emap batch` does it, then the group's template file saved
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch/batch_run.hpp"
#include "batch/commands.hpp"
#include "batch/recording_list.hpp"
#include "batch/recording_options.hpp"
#include "norms/norm_template.hpp"
#include "platform/error.hpp"
#include "platform/replace_file.hpp"

namespace emap::batch {

namespace {

// The text ends on a heading line, and write_help puts the import options' own help right after
// it.
constexpr const char* usage_text =
    "Usage: emap template [OPTION]... OUT.tpl RECORDING...\n"
    "Computes, for each lead and each of the twelve measurements, the mean and the standard\n"
    "deviation (divisor n - 1) over a group of normal recordings, at least 10, and saves them as\n"
    "the template file OUT.tpl: CSV text naming the group's recordings and their number, then\n"
    "one record a lead. `emap --departure OUT.tpl` and `emap batch --departure OUT.tpl` then\n"
    "map a recording's departure from the group, in units of its SD.\n"
    "\n"
    "RECORDING is taken as `emap batch` takes it: a sample file DIR/NAME.ds, its stem DIR/NAME,\n"
    "a folder (every *.ds in it), or a recording file of another system; each is read and\n"
    "measured as `emap batch` reads and measures it.\n"
    "\n"
    "  --recursive       take the *.ds files below each folder argument too\n"
    "  --from FILE       read further recordings from FILE, one a line (-: standard input)\n"
    "  --bad-leads LIST  leave these leads out of every recording, their values taken from\n"
    "                    their neighbours on the map grid, as `emap batch --bad-leads` does\n"
    "  --quiet           show only failures and warnings\n"
    "  --help            display this help and exit\n"
    "  --version         output version information and exit\n"
    "\n"
    "For the recording files of other systems, as for `emap import`:\n";

constexpr const char* closing_text =
    "\n"
    "A recording that fails is reported on standard error and no template is written. Where\n"
    "every recording of the group has the same value, the SD is 0 and the departure there is 0.\n"
    "\n"
    "Exit status: 0 when the template was saved, 1 when a recording failed, 2 on a wrong option,\n"
    "fewer than 10 recordings, or a template file that cannot be written.\n";

void write_help() {
  std::fputs(usage_text, stdout);
  std::fputs(convert::import_options_help, stdout);
  std::fputs(closing_text, stdout);
}

[[noreturn]] void usage_error(const std::string& message) {
  recording_usage_error("template", message);
}

bool ends_with(const std::string& text, const char* ending) {
  const std::size_t size = std::strlen(ending);
  return text.size() >= size && text.compare(text.size() - size, size, ending) == 0;
}

}  // namespace

int template_command(int argc, char** argv) {
  // Built once per process. With no own rows and map code 0, the table holds only the shared
  // options and their closing row.
  static const std::vector<option> long_options = recording_option_rows({});
  static const RecordingCommand command = {"template", "measured", write_help};
  RunSettings settings;
  RecordingSources sources;
  // With opterr at 0, getopt prints nothing itself, and every error goes through
  // take_recording_option. Setting optind to 1 restarts the scan at argv[1].
  opterr = 0;
  optind = 1;
  for (;;) {
    // Kept so the message can quote the word that held the option. For "--from" followed by FILE
    // as the next argument, argv[previous] is "--from".
    const int previous = optind;
    int index = 0;
    // The option string ":" declares no short options and makes a missing value come back as ':'
    // rather than '?'.
    const int code = getopt_long(argc, argv, ":", long_options.data(), &index);
    if (code == -1) break;
    // For ':' or '?', `index` stays 0 and the row passed is long_options[0]. take_recording_option
    // does not read the row for those codes.
    if (take_recording_option(code, long_options[index], optarg, argv[previous], command, settings,
                              sources)) {
      return 0;
    }
  }
  if (optind == argc) usage_error("no template file given");
  const std::string out = argv[optind++];
  // A recording's file given first would be taken as OUT and overwritten by replace_file. Only
  // these endings are caught, so a bare stem such as "DIR/NAME" passes.
  if (ends_with(out, ".ds") || ends_with(out, ".se") || ends_with(out, ".id")) {
    usage_error("'" + out + "' is a recording's file, not a template file: OUT.tpl comes first");
  }

  std::vector<ListedRecording> list;
  try {
    // The order of arguments and list files does not matter, because finish_list sorts the whole
    // list.
    for (int k = optind; k < argc; ++k) add_argument(argv[k], sources.recursive, list);
    for (const std::string& file : sources.list_files) add_list_file(file, sources.recursive, list);
    finish_list(list);
  } catch (const ListError& error) {
    // Any list problem, such as a colliding output name, ends with the usage status 2.
    usage_error(error.what());
  }
  // The size is counted after duplicates are dropped, so naming a recording twice does not help
  // reach the minimum.
  if (list.size() < static_cast<std::size_t>(norms::template_minimum)) {
    usage_error(std::to_string(list.size()) + " recording" + (list.size() == 1 ? "" : "s") +
                " found; a template needs a group of at least " +
                std::to_string(norms::template_minimum));
  }

  Worker worker(false);
  norms::TemplateBuilder builder;
  std::size_t failed = 0;
  for (const ListedRecording& listed : list) {
    // Failures are caught one recording at a time, so every failing recording is reported before
    // the run refuses to write.
    try {
      worker.read_and_measure(listed, settings);
    } catch (const platform::Failure& failure) {
      std::fprintf(stderr, "%s\n", failure.what());
      ++failed;
      continue;
    }
    const norms::LeadFindings& findings = worker.findings();
    // The suspect-lead warnings are written for each recording that was read, whether or not a
    // template is saved later.
    std::fputs(norms::suspect_warnings(findings.suspicions, settings.norms.bad_leads,
                                       findings.window, listed.source())
                   .c_str(),
               stderr);
    // The recording's source path is what the template records as its name.
    builder.add(listed.source(), worker.measurements());
  }
  if (failed > 0) {
    std::fprintf(stderr, "emap template: %zu of %zu recordings failed; no template written\n",
                 failed, list.size());
    // Even one failure out of, say, 12 returns status 1, and the 11 measured recordings are not
    // saved.
    return exit_some_failed;
  }

  const norms::NormTemplate norm = builder.finish();
  std::size_t zero_sds = 0;
  // Only an SD exactly equal to 0.0 is counted, out of every lead and measurement pair in
  // `norm.sds`.
  for (const double sd : norm.sds) zero_sds += sd == 0.0 ? 1 : 0;
  if (zero_sds > 0) {
    std::fprintf(stderr,
                 "emap template: warning: %zu of %zu lead measurements have an SD of 0 (every "
                 "recording alike there); their departures will be 0\n",
                 zero_sds, norm.sds.size());
  }
  // replace_file returns an errno-style code, where 0 means written. On failure the old OUT is
  // left untouched, and the status is 2, as the help states.
  if (const int error = platform::replace_file(out, norms::template_text(norm)); error != 0) {
    std::fprintf(stderr, "emap template: cannot write %s: %s\n", out.c_str(), std::strerror(error));
    return exit_usage;
  }
  // --quiet hides only this success line. The warnings above are still written.
  if (!settings.quiet) {
    std::fprintf(stderr, "emap template: %zu recordings: saved %s\n", list.size(), out.c_str());
  }
  return exit_all_done;
}

}  // namespace emap::batch
