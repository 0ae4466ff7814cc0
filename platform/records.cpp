// append_real, append_integer_field, append_whole_real_field: number forms of output records
// scan_character_value: the free-form character value of an input line
// parse_integer_field: one fixed-width integer field of an input line
// append_csv_field: a CSV text field
#include "platform/records.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/text.hpp"

namespace emap::platform {

namespace {

void append_right_aligned(std::string& out, std::string_view item, int width) {
  for (int k = static_cast<int>(item.size()); k < width; ++k) out += ' ';
  out += item;
}

void append_asterisks(std::string& out, int width) {
  out.append(static_cast<std::size_t>(width), '*');
}

}  // namespace

void append_real(std::string& out, float value) {
  char item[48];
  if (std::isnan(value)) {
    append_right_aligned(out, "NaN", real_columns);
    return;
  }
  if (std::isinf(value)) {
    append_right_aligned(out, value < 0 ? "-Infinity" : "Infinity", real_columns);
    return;
  }
  const double v = value;
  if (v == 0.0) {
    append_right_aligned(out, "0.000000", 11);
    out += "    ";
    return;
  }
  // Round to 7 significant digits first: the rounded value decides the form, so 9999999.6
  // (which rounds to 1.000000E+07) takes the exponent form.
  char scientific[32];
  std::snprintf(scientific, sizeof scientific, "%.6e", v);
  const char* e = scientific;
  while (*e != 'e') ++e;
  const int exponent = std::atoi(e + 1);
  if (exponent >= -1 && exponent <= 6) {
    std::snprintf(item, sizeof item, "%#.*f", 6 - exponent, v);
    append_right_aligned(out, item, 11);
    out += "    ";
    return;
  }
  // Exponent form 0.dddddddE+ee from the 7 rounded digits d.dddddd of the scientific text.
  const bool negative = scientific[0] == '-';
  const char* digits = scientific + (negative ? 1 : 0);
  std::snprintf(item, sizeof item, "%s0.%c%.6sE%+03d", negative ? "-" : "", digits[0], digits + 2,
                exponent + 1);
  append_right_aligned(out, item, real_columns);
}

void append_integer_field(std::string& out, std::int64_t value, int width) {
  char item[32];
  const auto length = static_cast<int>(std::to_chars(item, item + sizeof item, value).ptr - item);
  if (length > width) {
    append_asterisks(out, width);
  } else {
    append_right_aligned(out, std::string_view(item, static_cast<std::size_t>(length)), width);
  }
}

void append_whole_real_field(std::string& out, float value, int width) {
  if (!std::isfinite(value)) {
    append_asterisks(out, width);
    return;
  }
  const double whole = std::round(static_cast<double>(value));
  char item[64];
  int length = 0;
  if (std::abs(whole) < 1e15) {
    // A whole number of fewer than 16 digits: its digits as an integer's, as %.0f gives them.
    length = static_cast<int>(
        std::to_chars(item, item + sizeof item, static_cast<std::int64_t>(whole)).ptr - item);
    item[length++] = '.';
    item[length] = '\0';
  } else {
    length = std::snprintf(item, sizeof item, "%.0f.", whole);
  }
  if (length > width) {
    append_asterisks(out, width);
  } else {
    append_right_aligned(out, item, width);
  }
}

ValueScan scan_character_value(std::string_view line, std::string& value) {
  std::size_t pos = 0;
  while (pos < line.size() && is_blank(line[pos])) ++pos;
  if (pos == line.size()) return ValueScan::blank;
  const char first = line[pos];
  if (first == ',' || first == '/') return ValueScan::no_value;
  value.clear();
  if (first == '\'' || first == '"') {
    ++pos;
    while (pos < line.size()) {
      if (line[pos] == first) {
        if (pos + 1 < line.size() && line[pos + 1] == first) {
          value += first;  // a doubled delimiter stands for one
          pos += 2;
          continue;
        }
        break;
      }
      value += line[pos++];
    }
    return ValueScan::value;
  }
  while (pos < line.size() && !is_blank(line[pos]) && line[pos] != ',' && line[pos] != '/') {
    value += line[pos++];
  }
  return ValueScan::value;
}

IntegerField parse_integer_field(std::string_view line, std::size_t start, int width) {
  IntegerField field;
  const std::size_t field_end = start + static_cast<std::size_t>(width);
  std::size_t end = field_end;
  field.next = field_end;
  for (std::size_t pos = start; pos < field_end && pos < line.size(); ++pos) {
    if (line[pos] == ',') {
      end = pos;
      field.next = pos + 1;
      break;
    }
  }
  if (start < line.size()) {
    field.text = line.substr(start, std::min(end, line.size()) - start);
  }
  bool negative = false;
  bool sign_allowed = true;
  std::int64_t magnitude = 0;
  for (char ch : field.text) {
    if (is_blank(ch)) continue;
    if ((ch == '+' || ch == '-') && sign_allowed) {
      negative = ch == '-';
      sign_allowed = false;
      continue;
    }
    if (ch < '0' || ch > '9') return field;  // ok stays false
    sign_allowed = false;
    magnitude = magnitude * 10 + (ch - '0');
    if (magnitude > 2147483648LL) return field;  // far beyond what a field of its width holds
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return field;
  field.value = static_cast<std::int32_t>(value);
  field.ok = true;
  return field;
}

void append_csv_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char ch : field) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

}  // namespace emap::platform
