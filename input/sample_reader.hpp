// The sample file: 1024 rows of free-form input, 64 values a row, into SAMPLES.
//
// read_samples: the rows of a sample file's text
// read_sample_file: the sample file DS_PATH (or one given by its host path), read whole
#pragma once

#include <string>
#include <string_view>

#include "input/recording.hpp"
#include "platform/files.hpp"

namespace emap::input {

// Reads rows 1 to 1024 of `text` into SAMPLES(i, 1..64), every row beginning on a new line:
// - values are separated by blanks, tabs, a comma with or without blanks around it, or a line
//   end; a row runs over as many lines as its 64 values need, the rest of the line after the
//   64th value is skipped, and empty lines are skipped;
// - a value is an integer, fixed-point or exponent number (exponent letter E, e, D or d), stored
//   as the nearest 32-bit float; r*v stands for r copies of v and r* for r empty values;
// - an empty value (between two commas, or a comma opening a row) leaves its element as it was,
//   and a slash ends the row at once, the elements not yet read keeping their contents;
// - the text after row 1024 is never looked at.
// A text that ends before row 1024 is complete is a default error "end of file during read"; a
// value that does not convert, or whose magnitude is too large for a float, is an "input
// conversion error". Each names `where` and gives the row, the line and the value number; the
// end of the text also gives the line on which the last row began and the first row whose 64th
// value was followed by more values on its line, where rows and lines went out of step.
void read_samples(std::string_view text, std::string_view where, Recording& recording);

// Opens DS_PATH under `folder`, reads the whole file into `buffer` (kept from call to call, so
// that a batch of recordings allocates nothing) and reads its rows. A missing file is a default
// error "file not found", one that is there but cannot be opened "file cannot be opened".
void read_sample_file(const platform::DataFolder& folder, Recording& recording,
                      std::string& buffer);

// How rows of integer columns are converted: two columns at a time (SSE2), or eight (AVX2), the
// widest the processor has being taken at start. Every text reads the same either way;
// use_column_scan chooses one for the readings that begin after it (false, and no change, where
// the processor lacks it), so that tests read with each.
enum class ColumnScan { sse2, avx2 };
bool use_column_scan(ColumnScan scan);

// The same for the sample file at host path `path`, named `where` in a failure report.
void read_sample_file(const std::string& path, std::string_view where, Recording& recording,
                      std::string& buffer);

}  // namespace emap::input
