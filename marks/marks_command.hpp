// `emap marks`: the beat marks detected on recordings and records, printed, or saved as a
// recording's mark file.
//
// run_marks_command: the command's entry, on its own arguments (argv[0] is "marks")
#pragma once

namespace emap::marks {

int run_marks_command(int argc, char** argv);

}  // namespace emap::marks
