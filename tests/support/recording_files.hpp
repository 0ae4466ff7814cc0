// Test support: the three files of a recording, written into a scratch folder.
//
// fixture_sample: the value the fixture's sample file holds at row i, channel c
// sample_file_text: 1024 rows of 64 integer values, one row a line
// header_file_bytes: a 2047-byte header with its date-and-time characters and amplifier code
// RecordingFiles: what write_recording writes; each part can be changed or left out
// write_recording: NAME.ds, NAME.id and NAME.se in a folder
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/process.hpp"

namespace emap::test {

// Small integers that differ from row to row and channel to channel.
float fixture_sample(int i, int c);

// Rows first_row..1024 of the fixture's values, each on one line ending in LF.
std::string sample_file_text(int first_row = 1);

// 2047 bytes of zeros with the ten characters YYMMDDhhmm at offset 20 and the code at 1696.
std::string header_file_bytes(std::string_view date_time = "0109061430", std::uint8_t amp_code = 0);

// Marks that every measurement accepts: QRS onset 100, J point 200, T end 500.
inline constexpr std::string_view fixture_mark_line = "  100  150  200  500\n";

struct RecordingFiles {
  std::optional<std::string> samples = sample_file_text();
  std::optional<std::string> header = header_file_bytes();
  std::optional<std::string> marks = std::string(fixture_mark_line);
};

// Writes the parts of `files` that are present as NAME.ds, NAME.id and NAME.se in `folder`.
void write_recording(const ScratchFolder& folder, const std::string& name,
                     const RecordingFiles& files = {});

}  // namespace emap::test
