// The console window as a line device: free-form output lines, fixed-format records, line input,
// and the console's character encoding.
//
// open_standard_descriptors: standard input, output and error open before any file is
// console_encoding: UTF-8, or Shift-JIS (code page 932) by locale or setting
// typed_text_as_utf8: typed bytes in the console's encoding as UTF-8
// OutputLine: builds one free-form output line item by item and writes it
// write_record: writes one fixed-format record as it stands
// read_console_line: one typed line, without its line end
// check_console_output: flushes the console and raises a failed write
// read_character_value: one free-form character value into a blank-padded text
// read_integer_value: one fixed-width integer field at the start of a typed line
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace emap::platform {

enum class Encoding { utf8, cp932 };

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that no file the program
// opens later takes its place: a closed standard input reads as the end of input, and a write to a
// closed standard output or error still fails (/dev/null is opened for reading only there).
void open_standard_descriptors();

// The console encoding of a setting (EMAP_CONSOLE_ENCODING) and the locale's codeset: a setting of
// cp932 or utf-8 decides; otherwise a codeset of Shift-JIS, SJIS or CP932 gives cp932.
Encoding console_encoding(std::string_view setting, std::string_view codeset);

// The longest typed line the console takes, without its line end: far beyond a name or an answer.
inline constexpr std::size_t console_line_limit = 65536;

struct Console {
  std::FILE* out = stdout;  // null: output lines and records are discarded
  int in_fd = 0;
  Encoding encoding = Encoding::utf8;
  // Called about every 15 ms while a read waits for the operator, so that page windows stay
  // responsive; empty when nothing needs it.
  std::function<void()> idle;

  // Input not yet handed out as lines.
  std::string pending;
  std::size_t pending_pos = 0;
  std::size_t searched = 0;  // pending[pending_pos, searched) holds no line end
  bool input_ended = false;
  int write_error = 0;  // errno of the first failed write to `out`, 0 while none has failed

  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  void* converter = nullptr;  // iconv descriptor UTF-8 to CP932, made on first use
};

// Appends program text (UTF-8 in the source) to `out` in the console's encoding.
void append_program_text(Console& console, std::string& out, std::string_view utf8);

// Typed bytes (a recording name) as UTF-8, for the pages: unchanged from a UTF-8 console, converted
// from code page 932 otherwise; a byte that does not convert is kept as it is.
std::string typed_text_as_utf8(const Console& console, std::string_view typed);

// One free-form output line: a leading blank, then the items in order, then a line end. A text
// follows the item before it directly, except that a text after a number gets one blank first.
class OutputLine {
 public:
  explicit OutputLine(Console& console) : console_(console), line_(" ") {}
  // Program text, converted to the console's encoding.
  OutputLine& text(std::string_view utf8);
  // Bytes as stored (a typed name, a file name built from it, a header byte), written unchanged.
  OutputLine& bytes(std::string_view data);
  // A 32-bit real in its 15 columns.
  OutputLine& real(float value);
  void write();

 private:
  void before_text();
  Console& console_;
  std::string line_;
  bool after_number_ = false;
};

// Writes one free-form output line holding a single program text.
void write_line(Console& console, std::string_view utf8);

// Writes a fixed-format record exactly as given, then a line end.
void write_record(Console& console, std::string_view record);

// Reads the next typed line without its line end (LF or CR LF); a last line without a line end
// counts as a line. The console output is checked first (check_console_output), so that the prompt
// shows. False at the end of input. A line longer than console_line_limit is an input conversion
// error naming the console and `what`.
bool read_console_line(Console& console, std::string& line, std::string_view what);

// Flushes the console output; a write to it that failed, now or before, is a "write error"
// failure naming the console and the reason.
void check_console_output(Console& console);

// Reads one free-form character value into `dest` (first dest.size() bytes, blank-padded).
// Blank lines are skipped; a comma or slash before any value leaves `dest` as it was. The end of
// input is a default error naming the console and `what`; a value holding a NUL byte, which no
// file name can hold, is an input conversion error.
void read_character_value(Console& console, std::span<char> dest, std::string_view what);

// Reads one line and returns its fixed-width integer field of columns 1 to `width`. The end of
// input or a field that does not convert is a default error naming the console and `what`.
std::int32_t read_integer_value(Console& console, int width, std::string_view what);

}  // namespace emap::platform
