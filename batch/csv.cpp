// append_number, append_integer: the fields of a record
// next_record_end: the records of a CSV text
#include "batch/csv.hpp"

#include <charconv>

namespace emap::batch {

void append_number(std::string& out, float value) {
  char text[32];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void append_integer(std::string& out, std::int64_t value) {
  char text[24];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

std::size_t next_record_end(std::string_view text, std::size_t start) {
  bool quoted = false;
  for (std::size_t k = start; k < text.size(); ++k) {
    if (text[k] == '"') {
      quoted = !quoted;  // a doubled mark toggles twice
    } else if (text[k] == record_end && !quoted) {
      return k + 1;
    }
  }
  return text.size();
}

}  // namespace emap::batch
