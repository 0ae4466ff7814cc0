// The options that `emap batch` and `emap template` share, in one place.
//
// recording_option_rows: the commands' long options, their own rows then the shared ones
// take_recording_option: one shared option of getopt_long into the settings and the list
// recording_usage_error: a wrong command line, reported and ended with exit status 2
#pragma once

#include <getopt.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "batch/batch_run.hpp"

namespace emap::batch {

// The codes of the shared options, above those of any command's own options.
enum RecordingOptionCode {
  opt_recursive = 0x100,
  opt_from,
  opt_bad_leads,
  opt_quiet,
  opt_help,
  opt_version,
  opt_import,
};

// What differs between the commands in the shared options' handling.
struct RecordingCommand {
  const char* name;       // the command word, as its messages name it
  const char* done_with;  // what --marks none says a recording is done with: "mapped"
  void (*write_help)();   // the whole text of --help
};

// Where the recordings come from, besides the arguments.
struct RecordingSources {
  bool recursive = false;               // --recursive
  std::vector<std::string> list_files;  // --from FILE, in order
};

// The command's own rows, with the map options' rows under `map_code` when it is not 0, then
// --recursive, --from, --quiet, --bad-leads, --help, --version and the import options, then the
// closing row.
std::vector<option> recording_option_rows(std::initializer_list<option> own, int map_code = 0);

// One code that getopt_long gave for the rows and that is not the command's own, with the
// option's row and value and the argument that held it. True when --help or --version has been
// written and the command ends with exit status 0. A missing value (':') or any other code is a
// usage error.
bool take_recording_option(int code, const option& row, const char* value, const char* given,
                           const RecordingCommand& command, RunSettings& settings,
                           RecordingSources& sources);

[[noreturn]] void recording_usage_error(const char* command, const std::string& message);

}  // namespace emap::batch
