// The mark file: the four beat marks, read from the first line as fixed-width integer fields.
//
// read_marks: QRS_ONSET, MARK_2, J_POINT and T_END from the first line of a mark file's text
// read_mark_file: the mark file SE_PATH
#pragma once

#include <string>
#include <string_view>

#include "input/recording.hpp"
#include "platform/files.hpp"

namespace emap::input {

// Reads the first line of `text` (without its LF or CR LF) as four fields of 5 columns, columns
// 1-5, 6-10, 11-15 and 16-20: blanks inside a field are ignored, a field of blanks reads as 0, a
// comma ends a field early, and columns after 20 and later lines are ignored. An empty text is a
// default error "end of file during read"; a field holding anything but a sign, digits and
// blanks is an "input conversion error" giving the field, its columns and its text.
void read_marks(std::string_view text, std::string_view where, Recording& recording);

// Opens SE_PATH under `folder` and reads its marks, using `buffer`. A missing file is a default
// error "file not found", one that is there but cannot be opened "file cannot be opened".
void read_mark_file(const platform::DataFolder& folder, Recording& recording, std::string& buffer);

// The same for the mark file at host path `path`, named `where` in a failure report.
void read_mark_file(const std::string& path, std::string_view where, Recording& recording,
                    std::string& buffer);

}  // namespace emap::input
