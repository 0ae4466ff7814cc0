// The record forms of the console and the recording files: how numbers are written in output
// lines and fixed-format records, and how free-form values and fixed-width fields are read.
//
// append_real: a 32-bit real in the 15 columns of a free-form output line
// append_integer_field: a signed integer right-aligned in a fixed-format field
// append_whole_real_field: a real rounded to a whole number with a trailing point ("  20.")
// scan_character_value: one free-form character value from an input line
// parse_integer_field: one fixed-width integer field of an input line
// append_csv_field: one text field of a CSV record, quoted where it must be
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace emap::platform {

// Width of a real number in a free-form output line.
inline constexpr int real_columns = 15;

// From 0.1 up to 10^7 (after rounding to 7 significant digits): fixed-point with 7 significant
// digits right-aligned in 11 columns, then 4 blanks ("   32.00000    ", "  0.5000000    ").
// Zero is "   0.000000    ". Any other finite value: 7 significant digits in exponent form
// 0.dddddddE+ee right-aligned in 15 columns ("  0.1000000E+08"). Infinities and NaN are
// "Infinity", "-Infinity" and "NaN", right-aligned in 15 columns.
void append_real(std::string& out, float value);

// A signed decimal integer right-aligned in `width` columns; `width` asterisks when it does not
// fit.
void append_integer_field(std::string& out, std::int64_t value, int width);

// The value rounded to a whole number (halves away from zero), written with a trailing decimal
// point and no fraction digits, right-aligned in `width` columns; `width` asterisks when it does
// not fit or is not finite.
void append_whole_real_field(std::string& out, float value, int width);

enum class ValueScan {
  value,     // a value was found and stored
  no_value,  // a comma or slash came before any value: the item keeps its contents
  blank,     // the line holds only blanks: the value starts on a later line
};

// Scans one free-form character value from `line`. Leading blanks (and tabs) are skipped. A value
// in apostrophes or quotation marks may hold blanks, commas and slashes, a doubled delimiter
// standing for one, and ends at the end of the line if left open; any other value ends at a
// blank, comma, slash or the end of the line. The rest of the line is not looked at.
ValueScan scan_character_value(std::string_view line, std::string& value);

struct IntegerField {
  bool ok = false;         // false: a character other than a sign, a digit or a blank
  std::int32_t value = 0;  // the number; 0 for a field of blanks or of a sign alone
  std::size_t next = 0;    // column index (from 0) where the next field begins
  std::string_view text;   // the field's characters as found in the line
};

// Reads the integer field of `width` columns that starts at column index `start` of `line`
// (columns past the end of the line are blanks). A comma inside the field ends it early, and the
// next field begins right after the comma. Blanks and tabs inside the field are ignored; it may
// hold one sign before its digits.
IntegerField parse_integer_field(std::string_view line, std::size_t start, int width);

// A field with a comma, a quotation mark, a carriage return or a line feed is written between
// quotation marks, each quotation mark in it doubled; any other field as it stands.
void append_csv_field(std::string& out, std::string_view field);

}  // namespace emap::platform
