// What `emap import` and `emap batch` do with a recording file of another system, and the step
// that turns one into the program's recording.
//
// MarksSource, ImportOptions: the options of an import
// take_import_option: one option of the command line, with its value
// detected_marks: the beat-mark detector's marks of a recording, or the failure naming what is
// missing import_recording: a recording file into the recording storage: samples, header, gain,
// marks
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/recording_conversion.hpp"
#include "input/recording.hpp"
#include "marks/detector.hpp"

namespace emap::convert {

enum class MarksSource {
  file_events,  // default: the file's own marks when it has them, else none
  events,       // --marks events: the file's own marks, an error when it has none
  mark_file,    // --marks FILE.se
  none,         // --marks none
  detected,     // --marks auto: found by the beat-mark detector on the window's 64 channels
};

struct ImportOptions {
  std::string leads_file;                // --leads FILE
  std::optional<std::int64_t> start_ms;  // --start MS
  std::optional<int> beat;               // --beat N
  std::optional<int> gain_code;          // --gain-code N
  MarksSource marks = MarksSource::file_events;
  std::string marks_file;  // --marks FILE.se
  std::string annotator;   // --annotator EXT
};

// The options' lines for a command's --help.
extern const char* const import_options_help;

// When argv[at] is an import option ("--leads FILE" or "--leads=FILE" ...), stores it in
// `options` and returns the number of arguments it took (1 or 2); otherwise returns 0. A value
// that is missing or wrong writes "emap COMMAND: ..." on standard error and exits with status 2.
int take_import_option(int argc, char** argv, int at, const char* command, ImportOptions& options);

// The four marks the beat-mark detector finds on the 64 channels of `recording`, a window
// starting `start_ms` into `input`. When no beat has every mark, a no-marks failure of `input`
// naming the window, the beat and the mark that is missing, as the detector's note gives them.
formats::FoundMarks detected_marks(const input::Recording& recording, marks::Workspace& workspace,
                                   const std::string& input, std::int64_t start_ms);

// What an import found, besides the recording itself.
struct ImportResult {
  std::int64_t start_ms = 0;                 // the window's start, ms from the file's start
  std::optional<formats::FoundMarks> marks;  // also stored in the recording when present
  std::string marks_origin;                  // "the file's events", "FILE.se", "the detector" or ""
  bool marks_detected = false;  // the marks are the detector's, not read from the file or a .se
  std::size_t source_channels = 0;
  double source_rate_hz = 0.0;
};

// Reads `input`, maps, resamples and scales its channels, cuts the window and takes the marks
// into `recording` (SAMPLES, HEADER_BYTES, HEADER_DATE_TIME, AMP_CODE, GAIN and, when found,
// the four marks; RECORDING_NAME and the file names are left as they are). Every fault is a
// platform::Failure naming the file, the place and the kind.
ImportResult import_recording(const std::string& input, const ImportOptions& options,
                              input::Recording& recording);

}  // namespace emap::convert
