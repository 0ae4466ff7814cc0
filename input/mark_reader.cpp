// read_marks: the four mark fields of the first line
// read_mark_file: the mark file
#include "input/mark_reader.hpp"

#include <cstring>

#include "input/file_names.hpp"
#include "platform/error.hpp"
#include "platform/records.hpp"

namespace emap::input {

namespace {

constexpr int mark_field_width = 5;

// Only columns 1 to 20 of the first line count, and a comma can only shorten a field, so this
// much of the file holds all that is read, the first line end included when it matters.
constexpr std::size_t mark_read_limit = 4096;

std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

void read_marks(std::string_view text, std::string_view where, Recording& recording) {
  if (text.empty()) platform::default_error(platform::kind::end_of_file, where, "line 1");
  const std::string_view line = first_line(text);
  std::int32_t* const marks[] = {&recording.QRS_ONSET, &recording.MARK_2, &recording.J_POINT,
                                 &recording.T_END};
  static constexpr const char* names[] = {"QRS_ONSET", "MARK_2", "J_POINT", "T_END"};
  std::size_t start = 0;
  for (int f = 1; f <= 4; ++f) {
    const platform::IntegerField field =
        platform::parse_integer_field(line, start, mark_field_width);
    if (!field.ok) {
      platform::default_error(platform::kind::conversion, where,
                              "line 1, field " + std::to_string(f) + " (" + names[f - 1] +
                                  "), columns " + std::to_string(start + 1) + "-" +
                                  std::to_string(start + field.text.size()),
                              field.text);
    }
    *marks[f - 1] = field.value;
    start = field.next;
  }
}

void read_mark_file(const platform::DataFolder& folder, Recording& recording, std::string& buffer) {
  const std::string_view name = platform::view(recording.SE_PATH);
  read_mark_file(platform::host_path(folder, name), report_name(folder, name), recording, buffer);
}

void read_mark_file(const std::string& path, std::string_view where, Recording& recording,
                    std::string& buffer) {
  platform::read_existing_file(path, buffer, where, mark_read_limit);
  read_marks(buffer, where, recording);
}

}  // namespace emap::input
