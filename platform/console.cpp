// open_standard_descriptors: descriptors 0 to 2 held open
// console_encoding: the console's character encoding
// OutputLine, write_line, write_record: console output, one line at a time
// read_console_line: typed lines, while the page windows are kept alive
// check_console_output: the console's written lines, flushed and checked
// read_character_value, read_integer_value: the two forms of console input
#include "platform/console.hpp"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/error.hpp"
#include "platform/records.hpp"
#include "platform/text.hpp"

namespace emap::platform {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    char x = a[k], y = b[k];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

iconv_t cp932_converter(Console& console) {
  if (console.converter == nullptr) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
    console.converter = cd;
  }
  return static_cast<iconv_t>(console.converter);
}

constexpr int idle_interval_ms = 15;

// Writes to the console output, keeping the reason of the first failure for check_console_output.
void write_out(Console& console, std::string_view bytes) {
  if (console.out == nullptr) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), console.out) != bytes.size() &&
      console.write_error == 0) {
    console.write_error = errno != 0 ? errno : EIO;
  }
}

[[noreturn]] void line_too_long(const Console& console, std::string_view what) {
  std::string place(what);
  place += ", a line longer than " + std::to_string(console_line_limit) + " bytes";
  default_error(kind::conversion, console_name, place,
                std::string_view(console.pending).substr(console.pending_pos));
}

}  // namespace

void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

Encoding console_encoding(std::string_view setting, std::string_view codeset) {
  if (equals_ignoring_case(setting, "cp932")) return Encoding::cp932;
  if (equals_ignoring_case(setting, "utf-8") || equals_ignoring_case(setting, "utf8")) {
    return Encoding::utf8;
  }
  for (std::string_view name : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J"}) {
    if (equals_ignoring_case(codeset, name)) return Encoding::cp932;
  }
  return Encoding::utf8;
}

Console::~Console() {
  if (converter != nullptr) iconv_close(static_cast<iconv_t>(converter));
}

namespace {

// Appends `text` converted by `cd`. A character the other character set lacks keeps its bytes
// rather than lose the rest of the text.
void append_converted(iconv_t cd, std::string_view text, std::string& out) {
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  while (in_left > 0) {
    char buffer[256];
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t done = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += *in++;
      --in_left;
    }
  }
}

}  // namespace

void append_program_text(Console& console, std::string& out, std::string_view utf8) {
  if (console.encoding == Encoding::utf8) {
    out += utf8;
    return;
  }
  iconv_t cd = cp932_converter(console);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    out += utf8;  // no converter on this system: the text stays readable as UTF-8
    return;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  append_converted(cd, utf8, out);
}

std::string typed_text_as_utf8(const Console& console, std::string_view typed) {
  if (console.encoding == Encoding::utf8) return std::string(typed);
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(typed);
  std::string out;
  append_converted(cd, typed, out);
  iconv_close(cd);
  return out;
}

OutputLine& OutputLine::text(std::string_view utf8) {
  before_text();
  append_program_text(console_, line_, utf8);
  return *this;
}

OutputLine& OutputLine::bytes(std::string_view data) {
  before_text();
  line_ += data;
  return *this;
}

OutputLine& OutputLine::real(float value) {
  append_real(line_, value);
  after_number_ = true;
  return *this;
}

void OutputLine::before_text() {
  if (after_number_) line_ += ' ';
  after_number_ = false;
}

void OutputLine::write() {
  line_ += '\n';
  write_out(console_, line_);
  line_ = " ";
  after_number_ = false;
}

void write_line(Console& console, std::string_view utf8) {
  OutputLine(console).text(utf8).write();
}

void write_record(Console& console, std::string_view record) {
  write_out(console, record);
  write_out(console, "\n");
}

void check_console_output(Console& console) {
  if (console.out == nullptr) return;
  if (std::fflush(console.out) != 0 && console.write_error == 0) {
    console.write_error = errno != 0 ? errno : EIO;
  }
  if (console.write_error != 0) {
    default_error(kind::write_error, console_name, std::strerror(console.write_error));
  }
}

bool read_console_line(Console& console, std::string& line, std::string_view what) {
  check_console_output(console);
  for (;;) {
    // Only the bytes that came since the last search are searched for the line end.
    console.searched = std::max(console.searched, console.pending_pos);
    const std::size_t eol = console.pending.find('\n', console.searched);
    console.searched = eol == std::string::npos ? console.pending.size() : eol;
    const std::size_t end = eol == std::string::npos ? console.pending.size() : eol;
    if (end - console.pending_pos > console_line_limit + 1) line_too_long(console, what);
    if (eol != std::string::npos || console.input_ended) {
      if (eol == std::string::npos && console.pending_pos == console.pending.size()) return false;
      line.assign(console.pending, console.pending_pos, end - console.pending_pos);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > console_line_limit) line_too_long(console, what);
      console.pending_pos = eol == std::string::npos ? end : eol + 1;
      console.searched = console.pending_pos;
      if (console.pending_pos > 4096) {
        console.pending.erase(0, console.pending_pos);
        console.pending_pos = 0;
        console.searched = 0;
      }
      return true;
    }
    if (console.idle) {
      pollfd wait{console.in_fd, POLLIN, 0};
      const int ready = poll(&wait, 1, idle_interval_ms);
      if (ready == 0 || (ready < 0 && errno == EINTR)) {
        console.idle();
        continue;
      }
    }
    char buffer[4096];
    const ssize_t got = read(console.in_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      console.input_ended = true;
      continue;
    }
    console.pending.append(buffer, static_cast<std::size_t>(got));
  }
}

void read_character_value(Console& console, std::span<char> dest, std::string_view what) {
  std::string line;
  std::string value;
  for (;;) {
    if (!read_console_line(console, line, what)) {
      default_error(kind::end_of_file, console_name, what);
    }
    switch (scan_character_value(line, value)) {
      case ValueScan::blank:
        continue;
      case ValueScan::no_value:
        return;
      case ValueScan::value:
        if (value.find('\0') != std::string::npos) {
          default_error(kind::conversion, console_name, what, value);
        }
        assign_padded(dest, value);
        return;
    }
  }
}

std::int32_t read_integer_value(Console& console, int width, std::string_view what) {
  std::string line;
  if (!read_console_line(console, line, what)) default_error(kind::end_of_file, console_name, what);
  const IntegerField field = parse_integer_field(line, 0, width);
  if (!field.ok) {
    std::string place(what);
    place += ", columns 1-" + std::to_string(width);
    default_error(kind::conversion, console_name, place, field.text);
  }
  return field.value;
}

}  // namespace emap::platform
