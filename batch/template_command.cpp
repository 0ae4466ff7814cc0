// template_command: the options of `emap template`, the recording list, each recording read and
// measured as `emap batch` does it, then the group's template file saved
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch/batch_run.hpp"
#include "batch/commands.hpp"
#include "batch/recording_list.hpp"
#include "norms/lead_list.hpp"
#include "norms/norm_template.hpp"
#include "platform/error.hpp"
#include "platform/replace_file.hpp"

namespace emap::batch {

namespace {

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

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "emap template: %s\nTry 'emap template --help' for more information.\n",
               message.c_str());
  std::exit(exit_usage);
}

bool ends_with(const std::string& text, const char* ending) {
  const std::size_t size = std::strlen(ending);
  return text.size() >= size && text.compare(text.size() - size, size, ending) == 0;
}

}  // namespace

int template_command(int argc, char** argv) {
  enum { opt_recursive = 1, opt_from, opt_bad_leads, opt_quiet, opt_help, opt_version, opt_import };
  static const option long_options[] = {
      {"recursive", no_argument, nullptr, opt_recursive},
      {"from", required_argument, nullptr, opt_from},
      {"bad-leads", required_argument, nullptr, opt_bad_leads},
      {"quiet", no_argument, nullptr, opt_quiet},
      {"help", no_argument, nullptr, opt_help},
      {"version", no_argument, nullptr, opt_version},
      {"leads", required_argument, nullptr, opt_import},
      {"start", required_argument, nullptr, opt_import},
      {"beat", required_argument, nullptr, opt_import},
      {"gain-code", required_argument, nullptr, opt_import},
      {"marks", required_argument, nullptr, opt_import},
      {"annotator", required_argument, nullptr, opt_import},
      {nullptr, 0, nullptr, 0},
  };
  RunSettings settings;
  bool recursive = false;
  std::vector<std::string> list_files;
  opterr = 0;
  optind = 1;
  for (;;) {
    const int previous = optind;
    int index = 0;
    const int code = getopt_long(argc, argv, ":", long_options, &index);
    if (code == -1) break;
    switch (code) {
      case opt_import: {
        std::string option = std::string("--") + long_options[index].name + "=" + optarg;
        char* given[] = {option.data()};
        convert::take_import_option(1, given, 0, "template", settings.import);
        if (settings.import.marks == convert::MarksSource::none) {
          usage_error("--marks none: a recording is measured only with its marks");
        }
        break;
      }
      case opt_recursive:
        recursive = true;
        break;
      case opt_from:
        list_files.emplace_back(optarg);
        break;
      case opt_bad_leads:
        try {
          norms::add_lead_list(optarg, settings.norms.bad_leads);
        } catch (const norms::LeadListError& error) {
          usage_error(std::string("--bad-leads: ") + error.what());
        }
        break;
      case opt_quiet:
        settings.quiet = true;
        break;
      case opt_help:
        std::fputs(usage_text, stdout);
        std::fputs(convert::import_options_help, stdout);
        std::fputs(closing_text, stdout);
        return 0;
      case opt_version:
        std::puts("emap 1.0.0");
        return 0;
      case ':':
        usage_error(std::string("option requires an argument -- '") + argv[previous] + "'");
      default:
        usage_error(std::string("unrecognized option '") + argv[previous] + "'");
    }
  }
  if (optind == argc) usage_error("no template file given");
  const std::string out = argv[optind++];
  if (ends_with(out, ".ds") || ends_with(out, ".se") || ends_with(out, ".id")) {
    usage_error("'" + out + "' is a recording's file, not a template file: OUT.tpl comes first");
  }

  std::vector<ListedRecording> list;
  try {
    for (int k = optind; k < argc; ++k) add_argument(argv[k], recursive, list);
    for (const std::string& file : list_files) add_list_file(file, recursive, list);
    finish_list(list);
  } catch (const ListError& error) {
    usage_error(error.what());
  }
  if (list.size() < static_cast<std::size_t>(norms::template_minimum)) {
    usage_error(std::to_string(list.size()) + " recording" + (list.size() == 1 ? "" : "s") +
                " found; a template needs a group of at least " +
                std::to_string(norms::template_minimum));
  }

  Worker worker(false);
  norms::TemplateBuilder builder;
  std::size_t failed = 0;
  for (const ListedRecording& listed : list) {
    try {
      worker.read_and_measure(listed, settings);
    } catch (const platform::Failure& failure) {
      std::fprintf(stderr, "%s\n", failure.what());
      ++failed;
      continue;
    }
    const norms::LeadFindings& findings = worker.findings();
    std::fputs(norms::suspect_warnings(findings.suspicions, settings.norms.bad_leads,
                                       findings.window, listed.source())
                   .c_str(),
               stderr);
    builder.add(listed.source(), worker.measurements());
  }
  if (failed > 0) {
    std::fprintf(stderr, "emap template: %zu of %zu recordings failed; no template written\n",
                 failed, list.size());
    return exit_some_failed;
  }

  const norms::NormTemplate norm = builder.finish();
  std::size_t zero_sds = 0;
  for (const double sd : norm.sds) zero_sds += sd == 0.0 ? 1 : 0;
  if (zero_sds > 0) {
    std::fprintf(stderr,
                 "emap template: warning: %zu of %zu lead measurements have an SD of 0 (every "
                 "recording alike there); their departures will be 0\n",
                 zero_sds, norm.sds.size());
  }
  if (const int error = platform::replace_file(out, norms::template_text(norm)); error != 0) {
    std::fprintf(stderr, "emap template: cannot write %s: %s\n", out.c_str(), std::strerror(error));
    return exit_usage;
  }
  if (!settings.quiet) {
    std::fprintf(stderr, "emap template: %zu recordings: saved %s\n", list.size(), out.c_str());
  }
  return exit_all_done;
}

}  // namespace emap::batch
