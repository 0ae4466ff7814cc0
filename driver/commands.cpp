// command_table: the sub-commands, one row each
// find_command: a row by its command word
#include "driver/commands.hpp"

#include <vector>

#include "marks/marks_command.hpp"

namespace emap::driver {

std::span<const Command> command_table() {
  // One row per sub-command: {word, entry, summary}.
  static const std::vector<Command> table = {
      {"marks", marks::run_marks_command, "detect the beat marks of recordings and records"},
  };
  return table;
}

const Command* find_command(std::string_view word) {
  for (const Command& command : command_table()) {
    if (command.name == word) return &command;
  }
  return nullptr;
}

}  // namespace emap::driver
