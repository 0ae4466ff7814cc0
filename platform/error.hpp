// The default error report: the one way a failed open, read or conversion ends the program.
//
// default_error: raises a failure of one kind, naming the file or the console, the place and
//                the text found
// report_failure: writes the report on standard error after standard output is flushed, and
//                 ends the program with exit status 2
//
// A failure is raised as an exception so that nothing after the failing operation runs, while
// the fuzzers and the tests can catch it; the driver catches it at its top and reports it.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace emap::platform {

// The kinds of failure, with the text each report starts with.
namespace kind {
inline constexpr std::string_view file_not_found = "file not found";
// There, but a folder, a device or FIFO, or not readable by this user.
inline constexpr std::string_view cannot_open = "file cannot be opened";
inline constexpr std::string_view end_of_file = "end of file during read";
inline constexpr std::string_view conversion = "input conversion error";
inline constexpr std::string_view free_form_syntax = "syntax error in free-form input";
inline constexpr std::string_view marks_outside_samples = "marks outside the samples";
inline constexpr std::string_view amplifier_code = "amplifier code out of range";
inline constexpr std::string_view write_error = "write error";
}  // namespace kind

// The most bytes of a text found that a report quotes.
inline constexpr std::size_t found_text_limit = 80;

// The name a report gives the console.
inline constexpr std::string_view console_name = "console";

// A failure's report and, for a caller that keeps failures as data, the parts it was made of.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& report) : std::runtime_error(report) {}
  std::string kind;   // one of `kind`
  std::string where;  // the file, or the console
  std::string place;  // "" when none
  std::string found;  // the text found as the report shows it (escaped, cut, unquoted); "" if none
};

// Raises a failure; the report reads "emap: error: <kind>: <where>[: <place>][: found "<text>"]".
// An empty place or text is left out. The text found is shown with unprintable bytes escaped, and
// only its first found_text_limit bytes, followed by "..." when it is longer.
[[noreturn]] void default_error(std::string_view failure_kind, std::string_view where,
                                std::string_view place = {}, std::string_view found = {});

// Flushes `out` (the console), writes the report and a line end on standard error, exits 2.
[[noreturn]] void report_failure(const Failure& failure, std::FILE* out);

}  // namespace emap::platform
