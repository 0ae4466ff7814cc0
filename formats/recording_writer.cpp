// sample_file_text, header_file_bytes, mark_file_text: the three files' contents
// write_recording_files: one set of temporary files renamed into place; an earlier mark file moved
// aside and removed
#include "formats/recording_writer.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/error.hpp"
#include "platform/replace_file.hpp"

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

bool write_recording_files(const std::string& stem, const input::Recording& recording,
                           const std::optional<FoundMarks>& marks) {
  std::vector<std::pair<std::string, std::string>> files = {
      {stem + ".ds", sample_file_text(recording)}, {stem + ".id", header_file_bytes(recording)}};
  if (marks) files.emplace_back(stem + ".se", mark_file_text(*marks));
  platform::ReplaceSet set;
  for (const auto& [path, contents] : files) {
    if (const int error = set.stage(path, contents); error != 0) {
      platform::default_error(kind::cannot_write, path, "", std::strerror(error));
    }
  }
  // Without marks, a mark file already there belongs to another recording: the dialogue would
  // map the new samples with it. It is moved aside under a guarded temporary name before the new
  // files take their places, put back if they cannot, and removed once they have: whatever
  // happens, the new samples never stand beside the old marks.
  const std::string mark_path = stem + ".se";
  std::string aside;
  platform::TemporaryGuard guard;
  if (!marks) {
    struct stat info {};
    if (lstat(mark_path.c_str(), &info) == 0) {
      aside = platform::temporary_name(mark_path);
      guard.guard(aside);
      if (std::rename(mark_path.c_str(), aside.c_str()) != 0) {
        platform::default_error(
            kind::cannot_write, mark_path, "",
            std::string("the earlier mark file cannot be removed: ") + std::strerror(errno));
      }
    }
  }
  if (const std::vector<platform::ReplaceSet::Failed> failed = set.commit(); !failed.empty()) {
    if (!aside.empty()) std::rename(aside.c_str(), mark_path.c_str());
    platform::default_error(kind::cannot_write, failed.front().target, "",
                            std::strerror(failed.front().error));
  }
  if (!aside.empty()) std::remove(aside.c_str());
  return !aside.empty();
}

}  // namespace emap::formats
