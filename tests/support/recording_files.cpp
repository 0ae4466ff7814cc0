// fixture_sample, sample_file_text, header_file_bytes: the fixture recording's contents
// write_recording: its three files in a scratch folder
#include "tests/support/recording_files.hpp"

namespace emap::test {

float fixture_sample(int i, int c) {
  // The sum is never negative for the row and channel numbers used here, so the remainder runs
  // 0..200 and the value -100..100. Row 1, channel 1 gives (7 + 13) % 201 - 100 = -80.
  return static_cast<float>((i * 7 + c * 13) % 201 - 100);
}

std::string sample_file_text(int first_row) {
  std::string text;
  for (int i = first_row; i <= 1024; ++i) {
    for (int c = 1; c <= 64; ++c) {
      if (c > 1) text += ' ';
      text += std::to_string(static_cast<int>(fixture_sample(i, c)));
    }
    text += '\n';
  }
  return text;
}

std::string header_file_bytes(std::string_view date_time, std::uint8_t amp_code) {
  std::string bytes(2047, '\0');
  // The characters overwrite zeros in place, so the header keeps its 2047 bytes.
  bytes.replace(20, date_time.size(), date_time);
  bytes[1696] = static_cast<char>(amp_code);
  return bytes;
}

void write_recording(const ScratchFolder& folder, const std::string& name,
                     const RecordingFiles& files) {
  // A part set to nullopt leaves its file unwritten, so a test can present a recording that lacks
  // that file.
  if (files.samples) folder.write(name + ".ds", *files.samples);
  if (files.header) folder.write(name + ".id", *files.header);
  if (files.marks) folder.write(name + ".se", *files.marks);
}

}  // namespace emap::test
