// default_error: builds the one report text of a failure and raises it
// report_failure: writes the report after the console output and ends the program
#include "platform/error.hpp"

#include <cstdlib>
#include <utility>

namespace emap::platform {

namespace {

// The offending text as it was found, with control and non-ASCII bytes, quotes and backslashes
// written as \xNN, so that a binary or wrongly encoded file cannot garble the terminal.
void append_escaped(std::string& report, std::string_view found) {
  static constexpr char hex[] = "0123456789abcdef";
  for (char ch : found) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x7f || ch == '"' || ch == '\\') {
      report += "\\x";
      report += hex[byte >> 4];
      report += hex[byte & 0xf];
    } else {
      report += ch;
    }
  }
}

}  // namespace

void default_error(std::string_view failure_kind, std::string_view where, std::string_view place,
                   std::string_view found) {
  std::string report = "emap: error: ";
  report += failure_kind;
  report += ": ";
  report += where;
  if (!place.empty()) {
    report += ": ";
    report += place;
  }
  // A long text is cut: a binary file or a runaway line would otherwise fill the terminal.
  std::string escaped;
  append_escaped(escaped, found.substr(0, found_text_limit));
  if (!found.empty()) {
    report += ": found \"";
    report += escaped;
    report += '"';
  }
  if (found.size() > found_text_limit) {
    report += "...";
    escaped += "...";
  }
  Failure failure(report);
  failure.kind = failure_kind;
  failure.where = where;
  failure.place = place;
  failure.found = std::move(escaped);
  throw failure;
}

void report_failure(const Failure& failure, std::FILE* out) {
  std::fflush(out);
  std::fputs(failure.what(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(2);
}

}  // namespace emap::platform
