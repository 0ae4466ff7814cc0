// read_samples: the free-form rows of a sample file's text
// read_sample_file: the sample file, read whole
//
// The reader walks the text once, line by line, with no allocation per value: a value's text is
// checked against the accepted forms here and converted to the correctly rounded float of its
// decimal text, exactly by one float operation where that suffices, else by std::from_chars.
#include "input/sample_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "input/file_names.hpp"
#include "platform/error.hpp"

namespace emap::input {

namespace {

constexpr int values_per_row = channels;

enum class Problem { none, end_of_text, not_a_number, too_large };

struct SampleScan {
  Problem problem = Problem::none;
  int row = 0;    // 1..1024
  int value = 0;  // value number within the row, 1..64
  int line = 0;   // line of the text, from 1; at the end of the text, the number of lines
  std::string_view found;
  // Where the text ran out, what helps find the fault: the last row begun and its line, and the
  // first row whose 64th value came before the end of its line (0 when none), where the rows
  // went out of step with the lines.
  int begun_row = 0;
  int begun_line = 0;
  int first_cut_row = 0;
  int first_cut_line = 0;
};

// Character classes of a line: what ends a value, and what separates values.
enum CharClass : unsigned char { value_char = 0, star_char, blank_char, comma_char, slash_char };

constexpr std::array<unsigned char, 256> char_classes = [] {
  std::array<unsigned char, 256> classes{};
  classes[' '] = blank_char;
  classes['\t'] = blank_char;
  classes[','] = comma_char;
  classes['/'] = slash_char;
  classes['*'] = star_char;  // part of a value: r*v
  return classes;
}();

unsigned char char_class(char ch) {
  return char_classes[static_cast<unsigned char>(ch)];
}

bool is_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

// The decimal exponent of the first significant digit of a number written with digits
// [int_begin, int_end) "." [frac_begin, frac_end) and the exponent text [exp_begin, exp_end)
// (sign and digits, possibly empty). It tells an overflow from an underflow: a float overflows
// only from 3.4E38 on and underflows to zero only below 1E-45.
long long leading_digit_exponent(const char* int_begin, const char* int_end, const char* frac_begin,
                                 const char* frac_end, const char* exp_begin, const char* exp_end) {
  constexpr long long saturation = 1'000'000'000'000LL;
  long long exponent = 0;
  bool negative_exponent = false;
  for (const char* p = exp_begin; p != exp_end; ++p) {
    if (*p == '-') negative_exponent = true;
    if (is_digit(*p)) exponent = std::min(saturation, exponent * 10 + (*p - '0'));
  }
  if (negative_exponent) exponent = -exponent;
  for (const char* p = int_begin; p != int_end; ++p) {
    if (*p != '0') return (int_end - p - 1) + exponent;
  }
  for (const char* p = frac_begin; p != frac_end; ++p) {
    if (*p != '0') return -(p - frac_begin + 1) + exponent;
  }
  return 0;
}

// Powers of ten that a float holds exactly: 10^10 = 2^10 x 5^10, and 5^10 < 2^24.
constexpr float exact_powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                         1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr std::uint64_t float_exact_integers = std::uint64_t{1} << 24;

// The correctly rounded float of the number written [number, last) in from_chars' own forms,
// or of the copy with e in place of a D exponent letter.
std::from_chars_result convert_by_from_chars(const char* number, const char* mantissa_end,
                                             const char* exp_begin, const char* last,
                                             bool d_exponent, float& converted) {
  if (!d_exponent) {
    std::from_chars_result result = std::from_chars(number, last, converted);
    result.ptr = result.ptr == last ? nullptr : result.ptr;
    return result;
  }
  const auto mantissa_length = static_cast<std::size_t>(mantissa_end - number);
  const auto exponent_length = static_cast<std::size_t>(last - exp_begin);
  const std::size_t length = mantissa_length + 1 + exponent_length;
  char local[128];
  std::string long_copy;  // only for a value of more than 127 characters
  char* copy = local;
  if (length > sizeof local) {
    long_copy.resize(length);
    copy = long_copy.data();
  }
  std::memcpy(copy, number, mantissa_length);
  copy[mantissa_length] = 'e';
  std::memcpy(copy + mantissa_length + 1, exp_begin, exponent_length);
  std::from_chars_result result = std::from_chars(copy, copy + length, converted);
  result.ptr = result.ptr == copy + length ? nullptr : result.ptr;
  return result;
}

// Converts the number that starts at `first`: an optional sign, digits with an optional decimal
// point (at least one digit), and an optional exponent letter E, e, D or d followed by an
// optionally signed exponent. `stop` is set where the number's form ends, before `limit` if
// something else follows; the caller decides whether what follows may end a value. A value too
// small for a float rounds to 0 or a subnormal like any other.
//
// Most samples are short: digits w <= 2^24 with a decimal exponent q of at most 10 in
// magnitude. Then w and 10^|q| are both exact floats and one float multiplication or division
// gives the correctly rounded w x 10^q. Every other value goes to std::from_chars.
Problem convert_real(const char* first, const char* limit, float& value, const char*& stop) {
  const char* const last = limit;
  const char* p = first;
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t digits = 0;  // the digits as one integer, while it stays within 2^24
  bool digits_exact = true;
  const char* const int_begin = p;
  for (; p != last && is_digit(*p); ++p) {
    if (digits_exact) {
      digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
      digits_exact = digits <= float_exact_integers;
    }
  }
  const char* const int_end = p;
  const char* frac_begin = p;
  const char* frac_end = p;
  if (p != last && *p == '.') {
    frac_begin = ++p;
    for (; p != last && is_digit(*p); ++p) {
      if (digits_exact) {
        digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
        digits_exact = digits <= float_exact_integers;
      }
    }
    frac_end = p;
  }
  stop = p;
  if (int_begin == int_end && frac_begin == frac_end) return Problem::not_a_number;
  const char* const mantissa_end = p;
  const char* exp_begin = p;
  bool d_exponent = false;
  int exponent = 0;  // held at +-100 beyond, which is past any float
  if (p != last && (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd')) {
    d_exponent = *p == 'D' || *p == 'd';
    exp_begin = ++p;
    bool negative_exponent = false;
    if (p != last && (*p == '+' || *p == '-')) negative_exponent = *p++ == '-';
    const char* const exp_digits = p;
    for (; p != last && is_digit(*p); ++p) exponent = std::min(100, exponent * 10 + (*p - '0'));
    stop = p;
    if (p == exp_digits) return Problem::not_a_number;
    if (negative_exponent) exponent = -exponent;
  }

  const long long q = exponent - (frac_end - frac_begin);
  if (digits_exact && q >= -10 && q <= 10) {
    const float w = static_cast<float>(digits);
    const float magnitude = q < 0 ? w / exact_powers_of_ten[-q] : w * exact_powers_of_ten[q];
    value = negative ? -magnitude : magnitude;
    return Problem::none;
  }

  // std::from_chars takes neither a leading plus sign nor the exponent letter D: the sign is
  // left out, and a D exponent is converted from a copy with e in its place.
  float converted = 0.0f;
  const std::from_chars_result result = convert_by_from_chars(
      negative ? first : int_begin, mantissa_end, exp_begin, stop, d_exponent, converted);
  if (result.ec == std::errc::result_out_of_range) {
    if (leading_digit_exponent(int_begin, int_end, frac_begin, frac_end, exp_begin, stop) >= 0) {
      return Problem::too_large;
    }
    value = negative ? -0.0f : 0.0f;
    return Problem::none;
  }
  if (result.ec != std::errc{} || result.ptr != nullptr) return Problem::not_a_number;
  value = converted;
  return Problem::none;
}

// The repeat count r of r*v: decimal digits without a sign, not 0. Counts beyond a row are held
// at one more than a row, since a repeat fills at most the rest of its row.
bool convert_repeat_count(const char* first, const char* last, int& count) {
  if (first == last) return false;
  count = 0;
  for (const char* p = first; p != last; ++p) {
    if (!is_digit(*p)) return false;
    count = std::min(values_per_row + 1, count * 10 + (*p - '0'));
  }
  return count != 0;
}

// True when [p, line_end) holds the text of a value, which the end of a row skips.
bool skips_a_value(const char* p, const char* line_end) {
  for (; p != line_end; ++p) {
    if (char_class(*p) <= star_char) return true;
  }
  return false;
}

SampleScan scan_samples(std::string_view text, Recording& recording) {
  SampleScan scan;
  const char* const end = text.data() + text.size();
  const char* next_line = text.data();
  int line = 0;
  for (int row = 1; row <= sample_rows; ++row) {
    int taken = 0;             // values of the row read so far, empty ones included
    bool after_value = false;  // a comma right after a value only separates
    bool row_done = false;
    while (!row_done) {
      if (next_line == end) {
        scan.problem = Problem::end_of_text;
        scan.row = row;
        scan.value = taken + 1;
        scan.line = line;
        return scan;
      }
      const char* p = next_line;
      const char* line_end =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (line_end == nullptr) {
        line_end = end;
        next_line = end;
      } else {
        next_line = line_end + 1;
      }
      if (line_end != p && line_end[-1] == '\r') --line_end;
      ++line;

      while (!row_done) {
        while (p != line_end && char_class(*p) == blank_char) ++p;
        if (p == line_end) break;
        if (scan.begun_row != row) {
          scan.begun_row = row;
          scan.begun_line = line;
        }
        const unsigned char cls = char_class(*p);
        if (cls == slash_char) {
          row_done = true;  // the elements not yet read keep their contents
          break;
        }
        if (cls == comma_char) {
          ++p;
          if (!after_value) ++taken;  // an empty value: its element keeps its contents
          after_value = false;
          row_done = taken == values_per_row;
          continue;
        }
        // Most values are a number ending at a blank, comma, slash or the line end: converted in
        // one pass. Anything else continues the value's text: r*v, or text that does not
        // convert.
        const char* const token = p;
        float value = 0.0f;
        const char* stop = nullptr;
        Problem problem = convert_real(token, line_end, value, stop);
        p = stop;
        int count = 1;
        bool empty_values = false;  // r* alone stands for r empty values
        if (p != line_end && char_class(*p) <= star_char) {
          const char* star = nullptr;  // the first star of r*v
          for (; p != line_end && char_class(*p) <= star_char; ++p) {
            if (*p == '*' && star == nullptr) star = p;
          }
          problem = Problem::not_a_number;
          if (star != nullptr && convert_repeat_count(token, star, count)) {
            problem = Problem::none;
            empty_values = star + 1 == p;
            if (!empty_values) {
              problem = convert_real(star + 1, p, value, stop);
              if (stop != p) problem = Problem::not_a_number;
            }
          }
        }
        if (problem != Problem::none) {
          scan.problem = problem;
          scan.row = row;
          scan.value = taken + 1;
          scan.line = line;
          scan.found = std::string_view(token, static_cast<std::size_t>(p - token));
          return scan;
        }
        const int take = std::min(count, values_per_row - taken);
        if (!empty_values) {
          for (int n = 1; n <= take; ++n) recording.SAMPLES(row, taken + n) = value;
        }
        taken += take;
        after_value = true;
        // Whatever follows the 64th value on its line is skipped.
        row_done = taken == values_per_row;
        if (row_done && scan.first_cut_row == 0 && skips_a_value(p, line_end)) {
          scan.first_cut_row = row;
          scan.first_cut_line = line;
        }
      }
    }
  }
  return scan;
}

void raise_problem(const SampleScan& scan, std::string_view where) {
  std::string place = "row " + std::to_string(scan.row) + ", ";
  switch (scan.problem) {
    case Problem::none:
      return;
    case Problem::end_of_text:
      place += "value " + std::to_string(scan.value) + ", after the last line (" +
               std::to_string(scan.line) + ")";
      if (scan.begun_row != 0) {
        place += "; row " + std::to_string(scan.begun_row) + " began on line " +
                 std::to_string(scan.begun_line);
      }
      if (scan.first_cut_row != 0) {
        place += "; the first row to end in the middle of a line: row " +
                 std::to_string(scan.first_cut_row) + ", on line " +
                 std::to_string(scan.first_cut_line);
      }
      platform::default_error(platform::kind::end_of_file, where, place);
    case Problem::not_a_number:
    case Problem::too_large:
      place += "line " + std::to_string(scan.line) + ", value " + std::to_string(scan.value);
      if (scan.problem == Problem::too_large) place += " (too large for a 32-bit real)";
      platform::default_error(platform::kind::conversion, where, place, scan.found);
  }
}

}  // namespace

void read_samples(std::string_view text, std::string_view where, Recording& recording) {
  raise_problem(scan_samples(text, recording), where);
}

void read_sample_file(const platform::DataFolder& folder, Recording& recording,
                      std::string& buffer) {
  const std::string_view name = platform::view(recording.DS_PATH);
  read_sample_file(platform::host_path(folder, name), report_name(folder, name), recording, buffer);
}

void read_sample_file(const std::string& path, std::string_view where, Recording& recording,
                      std::string& buffer) {
  platform::read_existing_file(path, buffer, where);
  raise_problem(scan_samples(buffer, recording), where);
}

}  // namespace emap::input
