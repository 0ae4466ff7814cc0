// reference_read_samples: the sample file's rules, one line, one value at a time, with the C
// library's strtof for the numbers
#include "tests/support/reference_samples.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/error.hpp"

namespace emap::test {

namespace {

bool is_blank(char ch) {
  return ch == ' ' || ch == '\t';
}

bool ends_value(char ch) {
  return is_blank(ch) || ch == ',' || ch == '/';
}

bool is_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

// A final LF adds no empty line: "a\n" gives one line and "a\n\nb" gives three. Empty text gives
// no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A last line without LF runs to the end of the text.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  }
  return lines;
}

enum class Outcome { read, not_a_number, too_large };

// [+|-] digits [. digits] [E|e|D|d [+|-] digits], at least one mantissa digit.
bool has_number_form(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits on either side of the point count, so ".5" and "5." pass while ".", "+" and "E5" do
  // not.
  if (mantissa == 0) return false;
  if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // Anything left after the number, as in "1x" or "1.5E", makes the token no number.
  return i == text.size();
}

Outcome read_number(std::string_view text, float& value) {
  if (!has_number_form(text)) return Outcome::not_a_number;
  std::string copy(text);
  // The form check allows D or d only as the exponent letter, so replacing every one is safe for
  // strtof: "1.5D2" becomes "1.5e2", which reads as 150.
  for (char& ch : copy) ch = (ch == 'D' || ch == 'd') ? 'e' : ch;
  value = std::strtof(copy.c_str(), nullptr);
  // Only overflow to infinity is reported; a value too small for a float is still read.
  return std::isinf(value) ? Outcome::too_large : Outcome::read;
}

struct Value {
  Outcome outcome = Outcome::read;
  float value = 0.0f;
  int count = 1;
  bool empty = false;  // r* alone
};

// A token with '*' is a repeat "r*value". The count must be all digits and not all zeros, so "*5",
// "0*5" and "x*5" are rejected as not a number.
Value read_value(std::string_view token) {
  Value v;
  const std::size_t star = token.find('*');
  if (star == std::string_view::npos) {
    v.outcome = read_number(token, v.value);
    return v;
  }
  const std::string_view count = token.substr(0, star);
  if (count.empty() || !std::all_of(count.begin(), count.end(), is_digit) ||
      count.find_first_not_of('0') == std::string_view::npos) {
    v.outcome = Outcome::not_a_number;
    return v;
  }
  v.count = 0;
  // The cap keeps the int from overflowing on a long digit string: "99999999999*1" gives a count
  // of 1000.
  for (char ch : count) v.count = std::min(1000, v.count * 10 + (ch - '0'));
  const std::string_view repeated = token.substr(star + 1);
  // "3*" alone passes over three channels and leaves what they held.
  v.empty = repeated.empty();
  if (!v.empty) v.outcome = read_number(repeated, v.value);
  return v;
}

// The failure report is built by letting platform::default_error throw and keeping the message. If
// it does not throw, the result is empty.
std::string report(std::string_view kind, std::string_view where, const std::string& place,
                   std::string_view found = {}) {
  try {
    platform::default_error(kind, where, place, found);
  } catch (const platform::Failure& failure) {
    return failure.what();
  }
  return {};
}

}  // namespace

std::string reference_read_samples(std::string_view text, std::string_view where,
                                   input::Recording& recording) {
  const std::vector<std::string_view> lines = lines_of(text);
  std::size_t next = 0;
  int begun_row = 0, begun_line = 0, cut_row = 0, cut_line = 0;
  // Each row starts on a fresh line: once a row is done, whatever is left of its line is dropped,
  // because the next row fetches a new line.
  for (int row = 1; row <= input::sample_rows; ++row) {
    int taken = 0;
    bool after_value = false;
    bool row_done = false;
    while (!row_done) {
      // Running out of lines ends the read with an end_of_file report. The report adds where the
      // unfinished row began and the first row that ended mid-line, to help locate a shifted row.
      if (next == lines.size()) {
        std::string place = "row " + std::to_string(row) + ", value " + std::to_string(taken + 1) +
                            ", after the last line (" + std::to_string(lines.size()) + ")";
        if (begun_row != 0) {
          place +=
              "; row " + std::to_string(begun_row) + " began on line " + std::to_string(begun_line);
        }
        if (cut_row != 0) {
          place += "; the first row to end in the middle of a line: row " +
                   std::to_string(cut_row) + ", on line " + std::to_string(cut_line);
        }
        return report(platform::kind::end_of_file, where, place);
      }
      const std::string_view line = lines[next++];
      const int line_number = static_cast<int>(next);
      std::size_t i = 0;
      while (!row_done) {
        while (i < line.size() && is_blank(line[i])) ++i;
        // A blank or used-up line does not end the row; the row goes on to the next line.
        if (i == line.size()) break;
        if (begun_row != row) {
          begun_row = row;
          begun_line = line_number;
        }
        // A slash ends the row early; its remaining channels keep what they held.
        if (line[i] == '/') {
          row_done = true;
          break;
        }
        // A comma right after a value only closes it. A leading comma, or a second comma in a row,
        // passes over a channel: "1,,2" puts 1 in channel 1, leaves channel 2 unchanged and puts 2
        // in channel 3.
        if (line[i] == ',') {
          ++i;
          if (!after_value) ++taken;
          after_value = false;
        } else {
          std::size_t j = i;
          while (j < line.size() && !ends_value(line[j])) ++j;
          const std::string_view token = line.substr(i, j - i);
          i = j;
          const Value v = read_value(token);
          if (v.outcome != Outcome::read) {
            std::string place = "row " + std::to_string(row) + ", line " +
                                std::to_string(line_number) + ", value " +
                                std::to_string(taken + 1);
            if (v.outcome == Outcome::too_large) place += " (too large for a 32-bit real)";
            return report(platform::kind::conversion, where, place, token);
          }
          // A repeat count larger than the channels left is clipped, so a repeat never spills into
          // the next row.
          const int take = std::min(v.count, input::channels - taken);
          for (int n = 1; n <= take && !v.empty; ++n) recording.SAMPLES(row, taken + n) = v.value;
          taken += take;
          after_value = true;
        }
        // Text after a full row is not read. The first row that leaves anything other than
        // separators behind is remembered only for the end_of_file report.
        if (taken == input::channels) {
          const std::string_view rest = line.substr(i);
          if (cut_row == 0 &&
              std::any_of(rest.begin(), rest.end(), [](char ch) { return !ends_value(ch); })) {
            cut_row = row;
            cut_line = line_number;
          }
          row_done = true;
        }
      }
    }
  }
  return {};
}

}  // namespace emap::test
