// recording_option_rows: the long options of `emap batch` and `emap template`
// take_recording_option: the shared options, help and version, and the wrong ones
// recording_usage_error: the usage error of a batch command
#include "batch/recording_options.hpp"

#include <cstdio>
#include <cstdlib>

#include "convert/import_options.hpp"
#include "norms/norm_options.hpp"
#include "pages/map_options.hpp"

namespace emap::batch {

// Rows come in a fixed order: the command's own, then one row per map option, all carrying the
// single `map_code`, then the shared rows. The all-zero row that getopt_long needs as its end
// comes last.
std::vector<option> recording_option_rows(std::initializer_list<option> own, int map_code) {
  std::vector<option> rows(own);
  // A code of 0 leaves the map options out, as `recording_option_rows({})` in the template command
  // does.
  if (map_code != 0) {
    for (const pages::MapOptionName& map : pages::map_option_names) {
      rows.push_back(
          {map.name, map.takes_value ? required_argument : no_argument, nullptr, map_code});
    }
  }
  // The six import options share `opt_import`, and their handler tells them apart only by
  // `row.name`.
  rows.insert(rows.end(), {
                              {"recursive", no_argument, nullptr, opt_recursive},
                              {"from", required_argument, nullptr, opt_from},
                              {"quiet", no_argument, nullptr, opt_quiet},
                              {"bad-leads", required_argument, nullptr, opt_bad_leads},
                              {"help", no_argument, nullptr, opt_help},
                              {"version", no_argument, nullptr, opt_version},
                              {"leads", required_argument, nullptr, opt_import},
                              {"start", required_argument, nullptr, opt_import},
                              {"beat", required_argument, nullptr, opt_import},
                              {"gain-code", required_argument, nullptr, opt_import},
                              {"marks", required_argument, nullptr, opt_import},
                              {"annotator", required_argument, nullptr, opt_import},
                              {nullptr, 0, nullptr, 0},
                          });
  return rows;
}

bool take_recording_option(int code, const option& row, const char* value, const char* given,
                           const RecordingCommand& command, RunSettings& settings,
                           RecordingSources& sources) {
  switch (code) {
    case opt_import: {
      // The import's own parser checks the value, as `emap import` does.
      std::string option = std::string("--") + row.name + "=" + value;
      char* option_argv[] = {option.data()};
      convert::take_import_option(1, option_argv, 0, command.name, settings.import);
      // This is checked after every import option, so "--marks none" is refused as soon as it is
      // given. A later --marks cannot undo it.
      if (settings.import.marks == convert::MarksSource::none) {
        recording_usage_error(command.name, std::string("--marks none: a recording is ") +
                                                command.done_with + " only with its marks");
      }
      // False tells the caller to go on reading options.
      return false;
    }
    case opt_recursive:
      sources.recursive = true;
      return false;
    case opt_from:
      sources.list_files.emplace_back(value);
      return false;
    case opt_bad_leads: {
      std::string error;
      if (!norms::take_bad_leads_option(value, settings.norms, error)) {
        recording_usage_error(command.name, error);
      }
      return false;
    }
    case opt_quiet:
      settings.quiet = true;
      return false;
    case opt_help:
      command.write_help();
      // True makes the caller end the command with status 0 after the help text.
      return true;
    case opt_version:
      // `EMAP_VERSION` must expand to a string literal, which is joined to "emap " at compile
      // time.
      std::puts("emap " EMAP_VERSION);
      return true;
    // getopt_long returns ':' for a missing value only when its option string begins with ':'.
    // `given` is the argument word the caller saw before the call.
    case ':':
      recording_usage_error(command.name,
                            std::string("option requires an argument -- '") + given + "'");
    // An unknown option ('?') lands here. recording_usage_error never returns, so neither case
    // falls through and the switch needs no return after it.
    default:
      recording_usage_error(command.name, std::string("unrecognized option '") + given + "'");
  }
}

void recording_usage_error(const char* command, const std::string& message) {
  std::fprintf(stderr, "emap %s: %s\nTry 'emap %s --help' for more information.\n", command,
               message.c_str(), command);
  // std::exit does not unwind the stack, so local objects of the callers are not destroyed.
  std::exit(exit_usage);
}

}  // namespace emap::batch
