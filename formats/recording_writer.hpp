// The three recording files written from a recording: NAME.ds, NAME.id and NAME.se.
//
// sample_file_text: 1024 rows of 64 integer raw values, one row a line
// header_file_bytes: HEADER_BYTES and one closing zero byte, 2048 bytes
// mark_file_text: the four marks in their 5-column fields
// write_recording_files: the files under temporary names first, then renamed into place
#pragma once

#include <optional>
#include <string>

#include "formats/recording_conversion.hpp"
#include "input/recording.hpp"

namespace emap::formats {

std::string sample_file_text(const input::Recording& recording);
std::string header_file_bytes(const input::Recording& recording);
std::string mark_file_text(const FoundMarks& marks);

// Writes STEM.ds, STEM.id and, when `marks` holds them, STEM.se. All three are written to
// temporary files in the same folder (random names, removed by a fatal signal) and renamed only
// when every one is complete, so that a failure leaves the older files as they were. Without
// marks, an earlier STEM.se is removed with the renames, as it belongs to another recording;
// returns whether there was one. A failure is a "file cannot be written" naming the file and the
// reason.
bool write_recording_files(const std::string& stem, const input::Recording& recording,
                           const std::optional<FoundMarks>& marks);

}  // namespace emap::formats
