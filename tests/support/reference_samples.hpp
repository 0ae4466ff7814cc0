// Test support: a plain, slow reading of a sample file's text by its rules, step by step, to
// check the program's own reader against (in the tests and in the fuzzer).
//
// reference_read_samples: the values a text leaves in the recording and the report it fails with
#pragma once

#include <string>
#include <string_view>

#include "input/recording.hpp"

namespace emap::test {

// Reads rows 1 to 1024 of `text` into SAMPLES the way the sample file's rules state them: lines
// split at LF (one CR before it dropped), each row starting on a new line, values taken between
// blanks, tabs, commas and slashes. Returns "" when the text reads, else the failure report the
// program gives for it (naming `where`).
std::string reference_read_samples(std::string_view text, std::string_view where,
                                   input::Recording& recording);

}  // namespace emap::test
