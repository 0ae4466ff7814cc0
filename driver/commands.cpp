// command_table: the sub-commands, one row each
// find_command: a row by its command word
#include "driver/commands.hpp"

#include <vector>

#include "batch/commands.hpp"
#include "convert/export_command.hpp"
#include "convert/import_command.hpp"
#include "marks/marks_command.hpp"

namespace emap::driver {

// The table is a function-local static, built once on first call, so the span returned here and
// every pointer that find_command hands out stay valid for the rest of the run. Rows keep their
// listed order, which is the order --help prints them.
std::span<const Command> command_table() {
  // One row per sub-command: {word, entry, summary}.
  static const std::vector<Command> table = {
      {"marks", marks::run_marks_command, "detect the beat marks of recordings and records"},
      {"import", convert::run_import,
       "write a recording of another system (EDF, BDF, GDF, aECG, WFDB, MATLAB) as NAME.ds, .id, "
       ".se"},
      {"export", convert::run_export,
       "write a recording as an EDF, BDF or GDF file for other tools"},
      {"batch", batch::batch_command, "read, measure and map many recordings in parallel"},
      {"merge", batch::merge_command, "join the tables of the shards of a batch run"},
      {"template", batch::template_command,
       "the mean and SD of every lead's measurements over a normal group"},
  };
  return table;
}

// This is a linear search where the first row whose word matches wins, so a repeated word would
// hide its later row. An unknown or empty word gives null. main tries argv[1] here before any
// option parsing, so a command word wins over the dialogue.
const Command* find_command(std::string_view word) {
  for (const Command& command : command_table()) {
    if (command.name == word) return &command;
  }
  return nullptr;
}

}  // namespace emap::driver
