// read_recording_files: the sample, header and mark files in that order, each echoed on the
// console
// read_recording: the file names formed from the typed name, then the files
#include "input/input_step.hpp"

#include <cstdio>
#include <string>

#include "input/file_names.hpp"
#include "input/header_reader.hpp"
#include "input/mark_reader.hpp"
#include "input/sample_reader.hpp"

namespace emap::input {

namespace {

RecordingFile file_in_folder(const platform::DataFolder& folder, std::string_view name) {
  return {platform::host_path(folder, name), report_name(folder, name), std::string(name)};
}

}  // namespace

bool read_recording_files(const RecordingFiles& files, Recording& recording, std::string& buffer,
                          platform::Console* console) {
  if (console != nullptr) {
    platform::OutputLine(*console)
        .text("次のデータを読み込みました。 :")
        .bytes(files.samples.shown)
        .write();
  }
  read_sample_file(files.samples.path, files.samples.where, recording, buffer);

  std::string unreadable;
  const bool header_read = read_header_file(files.header.path, files.header.where, recording,
                                            recording.small_file_buffer, unreadable);
  if (header_read) {
    if (console != nullptr) {
      platform::OutputLine(*console)
          .text("date  ")
          .bytes(platform::view(recording.HEADER_DATE_TIME))
          .write();
    }
    take_gain(files.header.where, recording);
    if (console != nullptr) {
      // The code is shown as the byte itself, not as its digits.
      const char code = static_cast<char>(recording.AMP_CODE);
      platform::OutputLine(*console)
          .text("amp  : x")
          .real(recording.GAIN)
          .bytes(std::string_view(&code, 1))
          .write();
    }
  } else {
    take_no_header(recording);
    if (!unreadable.empty()) {
      // After the echo lines so far, so that on one terminal it shows where it happened.
      if (console != nullptr) std::fflush(console->out);
      std::fputs(unreadable_header_warning(files.header.where, unreadable).c_str(), stderr);
      std::fflush(stderr);
    }
  }

  if (files.marks.path.empty()) return header_read;  // the marks come from elsewhere
  if (console != nullptr) {
    platform::OutputLine(*console)
        .text("次のファイルを読み込みました。   :")
        .bytes(files.marks.shown)
        .write();
  }
  read_mark_file(files.marks.path, files.marks.where, recording, recording.small_file_buffer);
  return header_read;
}

void read_recording(platform::Console& console, const platform::DataFolder& folder,
                    Recording& recording) {
  form_file_names(recording);
  const RecordingFiles files = {file_in_folder(folder, platform::view(recording.DS_PATH)),
                                file_in_folder(folder, platform::view(recording.ID_PATH)),
                                file_in_folder(folder, platform::view(recording.SE_PATH))};
  read_recording_files(files, recording, recording.file_buffer, &console);
}

}  // namespace emap::input
