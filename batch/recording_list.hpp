// The recordings of a batch run: found from paths, stems, folders and list files, sorted by path
// with duplicates dropped, each with the name its outputs take under the output folder.
//
// ListedRecording: one recording's host stem and output name
// ListError: a list that cannot be made: an unreadable folder or list file, or two recordings
//            whose outputs would collide
// add_argument: one RECORDING argument (a sample path, a stem, or a folder)
// add_list_file: every line of a list file ("-": standard input) as an argument
// finish_list: sorts, drops duplicates and refuses colliding output names
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace emap::batch {

struct ListedRecording {
  std::string stem;   // host path of the sample file without ".ds"; NAME.id and NAME.se sit beside
                      // (for a recording of another system: its file's path without the ending)
  std::string name;   // output name under the output folder: the stem's path below the folder
                      // argument it was found in, else its last component
  std::string input;  // a recording file of another system (EDF, WFDB ...), imported in memory;
                      // "" for the program's own three files
  // The file that names the recording: the sample file, or the file of the other system.
  std::string source() const { return input.empty() ? stem + ".ds" : input; }
};

class ListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A folder adds every "*.ds" in it (below it too, with `recursive`); a name ending in ".ds" is a
// sample file; a name with the ending of another system's recording file (".edf", ".bdf",
// ".gdf", ".xml", ".scp", ".hea", ".mat", in any case) is such a file, unless NAME.ds exists
// beside it; any other name is a stem. A recording named but missing is listed: reading it will
// fail as the dialogue's would.
void add_argument(const std::string& argument, bool recursive, std::vector<ListedRecording>& list);

// Empty lines are skipped, a carriage return before a line feed dropped.
void add_list_file(const std::string& file, bool recursive, std::vector<ListedRecording>& list);

// Sorts by source() (byte order), keeps one entry per source(), and raises ListError when
// two recordings would write outputs of the same name.
void finish_list(std::vector<ListedRecording>& list);

}  // namespace emap::batch
