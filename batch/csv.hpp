// The CSV form of the batch outputs: RFC 4180 fields, numbers that read back exactly, and the
// records of a CSV text.
//
// append_csv_field: one text field, quoted when it holds a comma, a quotation mark or a line end
// append_number: a 32-bit real in its shortest form that reads back to the same float
// append_integer: a whole number
// next_record_end: where the record starting at a position ends, quoted line ends included
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/records.hpp"

namespace emap::batch {

// Every record ends in a line feed.
inline constexpr char record_end = '\n';

// One text field, as platform/records.hpp writes it.
using platform::append_csv_field;

// The shortest decimal form that reads back to the identical float (std::to_chars), the same in
// every locale: "20", "-0.5", "1.2345678e-05", "inf", "nan".
void append_number(std::string& out, float value);

void append_integer(std::string& out, std::int64_t value);

// The position just after the record end of the record that starts at `start`, where a line feed
// inside quotation marks does not end it; text.size() when the text ends first.
std::size_t next_record_end(std::string_view text, std::size_t start);

}  // namespace emap::batch
