// The input step: from RECORDING_NAME, the seven file names; then the sample, header and mark
// files read into the recording storage, with their echo lines on the console.
//
// RecordingFiles: the three files of a recording, each by host path and by the names shown
// read_recording_files: the three files read into the recording storage, echoed when asked
// read_recording: the whole step, run once per cycle after the name has been typed
#pragma once

#include <string>

#include "input/recording.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace emap::input {

struct RecordingFile {
  std::string path;   // host path the file is opened by
  std::string where;  // the file as a failure report names it
  std::string shown;  // the file as its echo line shows it
};

struct RecordingFiles {
  RecordingFile samples;
  RecordingFile header;  // a header file that does not open means no header: GAIN 32
  RecordingFile marks;   // no path: the marks are not read, they come from elsewhere
};

// Reads the sample, header and mark files in that order into `recording`, the sample file
// through `buffer` (kept from call to call), the others through recording.small_file_buffer. With a
// console, writes the echo lines of the dialogue on it, each before the read it announces; without
// one, writes nothing. A failure is raised as platform::Failure naming the file by its `where`.
// True when the header file was read, false for the no-header path.
bool read_recording_files(const RecordingFiles& files, Recording& recording, std::string& buffer,
                          platform::Console* console);

// Forms the file names from RECORDING_NAME and reads the recording's files under `folder`.
void read_recording(platform::Console& console, const platform::DataFolder& folder,
                    Recording& recording);

}  // namespace emap::input
