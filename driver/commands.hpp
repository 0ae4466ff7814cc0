// The sub-commands: each capability beyond the dialogue is a command word before its options
// (`emap batch ...`); without one the program runs the dialogue.
//
// Command: a command word, its entry and its line in `emap --help`
// command_table: every sub-command, in the order --help lists them
// find_command: the sub-command named by a word, or null
#pragma once

#include <span>
#include <string_view>

namespace emap::driver {

struct Command {
  std::string_view name;
  // Runs the command on its own arguments (argv[0] is the command word); returns the exit status.
  int (*run)(int argc, char** argv);
  std::string_view summary;  // one line for `emap --help`
};

std::span<const Command> command_table();
const Command* find_command(std::string_view word);

}  // namespace emap::driver
