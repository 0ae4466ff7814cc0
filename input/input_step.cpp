// read_recording: the file names, then the sample, header and mark files in that order, each
// echoed on the console as the operator has always seen it.
#include "input/input_step.hpp"

#include <string>

#include "input/file_names.hpp"
#include "input/header_reader.hpp"
#include "input/mark_reader.hpp"
#include "input/sample_reader.hpp"

namespace emap::input {

namespace {

// One buffer for all recording files of the run: its capacity is kept from file to file.
std::string file_buffer;

}  // namespace

void read_recording(platform::Console& console, const platform::DataFolder& folder,
                    Recording& recording) {
  form_file_names(recording);

  platform::OutputLine(console)
      .text("次のデータを読み込みました。 :")
      .bytes(platform::view(recording.DS_PATH))
      .write();
  read_sample_file(folder, recording, file_buffer);

  if (read_header_file(folder, recording, file_buffer)) {
    platform::OutputLine(console)
        .text("date  ")
        .bytes(platform::view(recording.HEADER_DATE_TIME))
        .write();
    take_gain(report_name(folder, platform::view(recording.ID_PATH)), recording);
    // The code is shown as the byte itself, not as its digits.
    const char code = static_cast<char>(recording.AMP_CODE);
    platform::OutputLine(console)
        .text("amp  : x")
        .real(recording.GAIN)
        .bytes(std::string_view(&code, 1))
        .write();
  } else {
    take_no_header(recording);
  }

  platform::OutputLine(console)
      .text("次のファイルを読み込みました。   :")
      .bytes(platform::view(recording.SE_PATH))
      .write();
  read_mark_file(folder, recording, file_buffer);
}

}  // namespace emap::input
