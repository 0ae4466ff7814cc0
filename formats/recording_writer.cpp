// sample_file_text, header_file_bytes, mark_file_text: the three files' contents
// write_recording_files: temporary files, then renames
#include "formats/recording_writer.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/error.hpp"

namespace emap::formats {

namespace {

using input::channels;
using input::sample_rows;

// A value right-aligned in `width` columns at `out`; a wider one after one blank, so that
// values stay apart. Returns the end of what it wrote.
char* put_integer(char* out, long long value, int width) {
  char digits[24];
  char* const end = digits + sizeof digits;
  char* first = end;
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  const auto length = static_cast<int>(end - first);
  for (int blanks = length < width ? width - length : 1; blanks > 0; --blanks) *out++ = ' ';
  while (first < end) *out++ = *first++;
  return out;
}

void write_file(const std::string& path, const std::string& contents) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    platform::default_error(kind::cannot_write, path, "", std::strerror(errno));
  }
  const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(path.c_str());
    platform::default_error(kind::cannot_write, path, "", std::strerror(errno));
  }
}

}  // namespace

std::string sample_file_text(const input::Recording& recording) {
  std::string text;
  text.reserve(static_cast<std::size_t>(sample_rows) * (channels * 7 + 1));
  // A line is made in `line`, which holds the widest values (a blank and 20 characters each).
  char line[channels * 21 + 1];
  for (int i = 1; i <= sample_rows; ++i) {
    char* out = line;
    for (int c = 1; c <= channels; ++c) {
      out = put_integer(out, std::llround(recording.SAMPLES(i, c)), 6);
    }
    *out++ = '\n';
    text.append(line, out);
  }
  return text;
}

std::string header_file_bytes(const input::Recording& recording) {
  std::string bytes(recording.HEADER_BYTES.begin(), recording.HEADER_BYTES.end());
  bytes.push_back('\0');
  return bytes;
}

std::string mark_file_text(const FoundMarks& marks) {
  std::string text;
  // Fixed 5-column fields: the marks the importer takes lie in 1..1024.
  for (std::int32_t mark : {marks.qrs_onset, marks.mark_2, marks.j_point, marks.t_end}) {
    char field[16];
    std::snprintf(field, sizeof field, "%5d", static_cast<int>(mark));
    text += field;
  }
  text.push_back('\n');
  return text;
}

void write_recording_files(const std::string& stem, const input::Recording& recording,
                           const std::optional<FoundMarks>& marks) {
  std::vector<std::pair<std::string, std::string>> files = {
      {stem + ".ds", sample_file_text(recording)}, {stem + ".id", header_file_bytes(recording)}};
  if (marks) files.emplace_back(stem + ".se", mark_file_text(*marks));
  std::vector<std::string> written;
  try {
    for (const auto& [path, contents] : files) {
      const std::string temporary = path + ".part";
      write_file(temporary, contents);
      written.push_back(temporary);
    }
  } catch (...) {
    for (const std::string& temporary : written) std::remove(temporary.c_str());
    throw;
  }
  for (const auto& [path, contents] : files) {
    if (std::rename((path + ".part").c_str(), path.c_str()) != 0) {
      const std::string reason = std::strerror(errno);
      for (const auto& [other, unused] : files) std::remove((other + ".part").c_str());
      platform::default_error(kind::cannot_write, path, "", reason);
    }
  }
}

}  // namespace emap::formats
