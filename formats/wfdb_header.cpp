// parse_wfdb_header: the record line and signal lines of a WFDB header
// split_fields: the blank-separated fields of one line
// parse_record_line, parse_signal_line: one line each
// parse_start_time: hh:mm:ss[.sss] and dd/mm/yyyy
#include "formats/wfdb_header.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/error.hpp"

namespace emap::formats {

namespace {

using platform::default_error;
namespace base_kind = platform::kind;

// A field keeps its column so that the description can later be taken whole, inner blanks and all,
// from the original line.
struct Field {
  std::string_view text;
  int column = 0;  // 1-based column of its first character
};

// Only spaces and tabs separate fields. "100 2 360" gives "100" at column 1, "2" at 5 and "360" at
// 7, and a blank line gives none.
std::vector<Field> split_fields(std::string_view line) {
  std::vector<Field> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) break;
    const std::size_t begin = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    fields.push_back({line.substr(begin, at - begin), static_cast<int>(begin) + 1});
  }
  return fields;
}

// Binds the file name and the 1-based line number to every failure of one header line.
class LineReader {
 public:
  LineReader(std::string_view where, int line) : where_(where), line_(line) {}

  // The reported place reads "line N, what", and the offending text is given as what was found.
  [[noreturn]] void fail(std::string_view failure_kind, std::string_view what,
                         std::string_view found) const {
    default_error(failure_kind, where_, "line " + std::to_string(line_) + ", " + std::string(what),
                  found);
  }

  // from_chars takes no leading '+', so one is stepped over. The whole text must be consumed, so
  // "", "+", "12a" and "1.5" for an int all fail.
  template <typename Number>
  Number number(std::string_view text, std::string_view what) const {
    Number value{};
    const char* end = text.data() + text.size();
    const char* begin = text.data();
    if (!text.empty() && text.front() == '+') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (text.empty() || error != std::errc() || stop != end) {
      fail(base_kind::conversion, what, text);
    }
    // from_chars accepts "inf" and "nan", which are refused here.
    if constexpr (std::is_floating_point_v<Number>) {
      if (!std::isfinite(value)) fail(base_kind::conversion, what, text);
    }
    return value;
  }

  int line() const { return line_; }

 private:
  std::string_view where_;
  int line_;
};

// hh:mm:ss[.sss], mm:ss or ss, and dd/mm/yyyy.
void parse_start_time(const LineReader& reader, std::string_view time, std::string_view date,
                      StartTime& start) {
  // The time is split at every colon. "10:30" gives {"10", "30"}, padded at the front to {"0",
  // "10", "30"}, so a short time is minutes and seconds, not hours and minutes.
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = time.find(':', from);
    parts.push_back(time.substr(from, colon == std::string_view::npos ? colon : colon - from));
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  // More than three parts, as in "1:2:3:4", is a conversion error.
  if (parts.size() > 3) reader.fail(base_kind::conversion, "start time", time);
  while (parts.size() < 3) parts.insert(parts.begin(), "0");
  start.hour = reader.number<int>(parts[0], "start time");
  start.minute = reader.number<int>(parts[1], "start time");
  start.second = reader.number<double>(parts[2], "start time");
  if (start.hour < 0 || start.hour > 23 || start.minute < 0 || start.minute > 59 ||
      start.second < 0 || start.second >= 61) {
    reader.fail(base_kind::conversion, "start time", time);
  }
  // Without a date the time fields stay set but `known` stays false; only a valid date sets it.
  if (date.empty()) return;
  const std::size_t slash1 = date.find('/');
  // Both slashes are needed, so a date with one slash fails. Anything after the second slash,
  // another slash included, is the year and must be a number.
  const std::size_t slash2 = slash1 == std::string_view::npos ? slash1 : date.find('/', slash1 + 1);
  if (slash2 == std::string_view::npos) reader.fail(base_kind::conversion, "start date", date);
  // The day comes first, then the month; each part must be a whole number in its range.
  start.day = reader.number<int>(date.substr(0, slash1), "start date");
  start.month = reader.number<int>(date.substr(slash1 + 1, slash2 - slash1 - 1), "start date");
  start.year = reader.number<int>(date.substr(slash2 + 1), "start date");
  if (start.day < 1 || start.day > 31 || start.month < 1 || start.month > 12 || start.year < 1 ||
      start.year > 9999) {
    reader.fail(base_kind::conversion, "start date", date);
  }
  start.known = true;
}

// Returns the number of signals the record line announces.
std::int64_t parse_record_line(const LineReader& reader, const std::vector<Field>& fields,
                               WfdbHeader& header) {
  std::string_view name = fields[0].text;
  if (name.find('/') != std::string_view::npos) {
    reader.fail(kind::unsupported, "record name (multi-segment records are not read)", name);
  }
  header.record_name = std::string(name);
  if (fields.size() < 2) reader.fail(kind::inconsistent, "number of signals", "");
  const auto count = reader.number<std::int64_t>(fields[1].text, "number of signals");
  // A count of 0 passes here; parse_wfdb_header reports it as having no signals once the lines are
  // read.
  if (count < 0 || count > 100000)
    reader.fail(kind::inconsistent, "number of signals", fields[1].text);
  if (fields.size() > 2) {
    std::string_view frequency = fields[2].text;
    // The frequency is cut at the first '/' or '('; npos is the largest value, so an absent one
    // never wins. "360/180(0)" gives "360".
    frequency = frequency.substr(0, std::min(frequency.find('/'), frequency.find('(')));
    header.frequency_hz = reader.number<double>(frequency, "sampling frequency");
    if (!(header.frequency_hz > 0.0) || header.frequency_hz > 1e9) {
      reader.fail(kind::inconsistent, "sampling frequency", fields[2].text);
    }
  }
  if (fields.size() > 3) {
    header.length = reader.number<std::int64_t>(fields[3].text, "number of samples");
    if (header.length < 0) reader.fail(kind::inconsistent, "number of samples", fields[3].text);
  }
  if (fields.size() > 4) {
    // The date is read only when a time stands before it, as the sixth field.
    parse_start_time(reader, fields[4].text, fields.size() > 5 ? fields[5].text : "", header.start);
  }
  // header.signals is still empty here; the caller counts the signal lines against this number.
  return count;
}

WfdbSignalLine parse_signal_line(const LineReader& reader, std::string_view line,
                                 const std::vector<Field>& fields) {
  WfdbSignalLine entry;
  entry.line = reader.line();
  entry.file_name = std::string(fields[0].text);
  if (fields.size() < 2) reader.fail(kind::inconsistent, "storage format", "");

  // format[xspf][:skew][+offset]
  std::string_view format = fields[1].text;
  // The suffixes come off from the right. "212x2:1+512" gives byte offset 512, skew 1 (checked as
  // a number only), 2 samples per frame and format 212.
  if (const std::size_t plus = format.find('+'); plus != std::string_view::npos) {
    entry.byte_offset = reader.number<std::int64_t>(format.substr(plus + 1), "byte offset");
    if (entry.byte_offset < 0) reader.fail(kind::inconsistent, "byte offset", format);
    format = format.substr(0, plus);
  }
  if (const std::size_t colon = format.find(':'); colon != std::string_view::npos) {
    reader.number<int>(format.substr(colon + 1), "skew");
    format = format.substr(0, colon);
  }
  if (const std::size_t times = format.find('x'); times != std::string_view::npos) {
    entry.samples_per_frame = reader.number<int>(format.substr(times + 1), "samples per frame");
    if (entry.samples_per_frame < 1 || entry.samples_per_frame > 1000000) {
      reader.fail(kind::inconsistent, "samples per frame", fields[1].text);
    }
    format = format.substr(0, times);
  }
  entry.format = reader.number<int>(format, "storage format");
  if (entry.format != 16 && entry.format != 212 && entry.format != 24 && entry.format != 32 &&
      entry.format != 80) {
    reader.fail(kind::unsupported, "storage format (16, 212, 24, 32 and 80 are read)",
                fields[1].text);
  }

  bool baseline_given = false;
  if (fields.size() > 2) {
    // gain[(baseline)][/units]
    std::string_view gain = fields[2].text;
    // For gain[(baseline)][/units], "200(-12)/mV" gives units "mV", baseline -12 and gain 200. The
    // parentheses must close the remaining text.
    if (const std::size_t slash = gain.find('/'); slash != std::string_view::npos) {
      entry.units = std::string(gain.substr(slash + 1));
      gain = gain.substr(0, slash);
    }
    if (const std::size_t open = gain.find('('); open != std::string_view::npos) {
      if (gain.back() != ')') reader.fail(base_kind::conversion, "baseline", fields[2].text);
      entry.baseline =
          reader.number<double>(gain.substr(open + 1, gain.size() - open - 2), "baseline");
      baseline_given = true;
      gain = gain.substr(0, open);
    }
    entry.gain = reader.number<double>(gain, "gain");
    if (entry.gain == 0.0) entry.gain = 200.0;
  }
  if (fields.size() > 3) {
    entry.adc_resolution = reader.number<int>(fields[3].text, "ADC resolution");
  }
  if (fields.size() > 4) entry.adc_zero = reader.number<std::int64_t>(fields[4].text, "ADC zero");
  // With no baseline in parentheses, the baseline is the ADC zero, given or default; this is why
  // the ADC zero is read before this line.
  if (!baseline_given) entry.baseline = static_cast<double>(entry.adc_zero);
  if (fields.size() > 5) {
    entry.initial_value = reader.number<std::int64_t>(fields[5].text, "initial value");
  }
  if (fields.size() > 6) entry.checksum = reader.number<std::int64_t>(fields[6].text, "checksum");
  // The block size (field 7) matters only to readers of tape-like devices.
  if (fields.size() > 8) entry.description = std::string(line.substr(fields[8].column - 1));
  while (!entry.description.empty() &&
         (entry.description.back() == ' ' || entry.description.back() == '\t')) {
    entry.description.pop_back();
  }
  return entry;
}

}  // namespace

// Reads line by line. Comments and blank lines are skipped, the first other line is the record
// line, and every later one is a signal line.
WfdbHeader parse_wfdb_header(std::string_view text, std::string_view where) {
  WfdbHeader header;
  std::int64_t expected = -1;
  int line_number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // A last line without '\n' ends at the text's end; `at` then passes the size and the loop
    // ends.
    at = end + 1;
    ++line_number;
    // A CR before the newline is dropped, so files with CRLF endings read the same.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<Field> fields = split_fields(line);
    // Skipped lines still count, so failures name the line as an editor shows it.
    if (fields.empty() || fields[0].text.front() == '#') continue;
    const LineReader reader(where, line_number);
    // expected is -1 until the record line is read, and from then on it holds the announced count.
    if (expected < 0) {
      expected = parse_record_line(reader, fields, header);
      continue;
    }
    // An extra signal line fails at that line rather than after the loop.
    if (static_cast<std::int64_t>(header.signals.size()) == expected) {
      reader.fail(kind::inconsistent,
                  "signal line beyond the " + std::to_string(expected) + " the record line gives",
                  fields[0].text);
    }
    header.signals.push_back(parse_signal_line(reader, line, fields));
  }
  // A text of only comments or blank lines has no record line.
  if (expected < 0) default_error(kind::empty, where, "no record line");
  // This catches fewer signal lines than announced, such as a record line giving 3 with 2 lines
  // after it. The check below is then reached only with a count of 0.
  if (static_cast<std::int64_t>(header.signals.size()) != expected) {
    default_error(kind::inconsistent, where,
                  "the record line gives " + std::to_string(expected) + " signals, " +
                      std::to_string(header.signals.size()) + " signal lines follow");
  }
  if (header.signals.empty()) default_error(kind::empty, where, "no signals");
  return header;
}

}  // namespace emap::formats
