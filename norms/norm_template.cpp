// TemplateBuilder: the running statistics of a group
// template_text: the file written
// parse_template, read_template: the file read, record by record
// compute_departures: the departure table
#include "norms/norm_template.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "norms/lead_list.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/records.hpp"

namespace emap::norms {

// Index 0 is empty, so a map's name is found by its MEASUREMENTS column, from 1; column_header
// builds the file's header from these names.
const std::array<std::string_view, measure::map_count + 1> template_map_names = {
    "",       "AQRST",  "AQRS",   "ASTT",   "ST-0",   "ST-40", "ST-80",
    "ST-120", "ST-160", "ST-200", "ST-240", "ST-280", "R"};

// Columns 1 to 3 (AQRST, AQRS, ASTT) are areas: template_unit(3) gives "uV*ms", template_unit(4)
// gives "uV".
std::string_view template_unit(int map) {
  return map <= measure::ASTT ? "uV*ms" : "uV";
}

namespace {

constexpr std::string_view title = "emap template";
constexpr std::string_view version = "1";
// Caps the count of recordings a file may declare, which bounds the loop that reads their names.
constexpr std::size_t largest_group = 10000000;
// read_template asks read_file for one byte more than this, so a larger file is still seen to be
// larger and is refused.
constexpr std::size_t largest_file = std::size_t{1} << 30;
// Far beyond any map's levels, and inside a float: a tiny SD cannot give an infinite departure.
constexpr double largest_departure = 1e30;

// Three fields, then a mean and an SD field for each map: 3 + 2 * 12 = 27 fields, such as "AQRST
// mean (uV*ms),AQRST SD (uV*ms)". parse_template compares a file's header with exactly this text.
std::string column_header() {
  std::string header = "lead,column,ring";
  for (int map = 1; map <= measure::map_count; ++map) {
    for (const char* statistic : {" mean (", " SD ("}) {
      header += ',';
      header += template_map_names[static_cast<std::size_t>(map)];
      header += statistic;
      header += template_unit(map);
      header += ')';
    }
  }
  return header;
}

// std::to_chars with no format gives the shortest form that reads back to the same double, which
// the file's numbers need.
void append_double(std::string& out, double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// The records of a CSV text, one at a time, with the line each starts on.
class RecordReader {
 public:
  // Only views are kept: `text` and `where` must outlive the reader.
  RecordReader(std::string_view text, std::string_view where) : text_(text), where_(where) {}

  bool at_end() const { return at_ >= text_.size(); }
  int line() const { return line_; }

  // The next record's fields. A carriage return before a line feed is dropped; a record cut
  // short by the end of the text, or a quotation mark inside an unquoted field, is a fault.
  std::vector<std::string> next() {
    // A quoted field can span lines, so a fault is reported on the line where its record began.
    start_line_ = line_;
    // A record starts with one empty field, so an empty line reads as one empty field, not none.
    std::vector<std::string> fields(1);
    bool quoted = false, was_quoted = false;
    for (;;) {
      if (at_ >= text_.size()) {
        if (quoted) fail(static_cast<int>(fields.size()), "a quoted field is not closed", "");
        fail(static_cast<int>(fields.size()), "the last record has no line end", "");
      }
      const char ch = text_[at_++];
      if (quoted) {
        if (ch == '"') {
          // Inside quotes, a doubled quotation mark is one literal quotation mark; a single one
          // closes the field.
          if (at_ < text_.size() && text_[at_] == '"') {
            fields.back() += '"';
            ++at_;
          } else {
            quoted = false;
          }
        } else {
          // A line feed inside quotes is part of the field, but still counts toward the line
          // numbers of later records.
          if (ch == '\n') ++line_;
          fields.back() += ch;
        }
        continue;
      }
      // A carriage return ends a record only when a line feed follows it; anywhere else it is kept
      // as an ordinary character.
      if (ch == '\n' || (ch == '\r' && at_ < text_.size() && text_[at_] == '\n')) {
        if (ch == '\r') ++at_;
        ++line_;
        return fields;
      }
      if (ch == ',') {
        fields.emplace_back();
        was_quoted = false;
      } else if (ch == '"' && fields.back().empty() && !was_quoted) {
        quoted = was_quoted = true;
      } else if (ch == '"' || was_quoted) {
        fail(static_cast<int>(fields.size()), "a quotation mark out of place", fields.back());
      } else {
        fields.back() += ch;
      }
    }
  }

  // A fault of the record just read, in `field` (from 1; 0 for the whole record).
  [[noreturn]] void fail(int field, std::string_view what, std::string_view found) const {
    fail_on(start_line_, field, what, found);
  }
  // A fault where the next record starts: a missing or an unwanted record.
  [[noreturn]] void fail_here(std::string_view what) const { fail_on(line_, 0, what, ""); }

 private:
  // Builds "line L, field F: what", leaving out the field when it is 0.
  [[noreturn]] void fail_on(int line, int field, std::string_view what,
                            std::string_view found) const {
    std::string place = "line " + std::to_string(line);
    if (field > 0) place += ", field " + std::to_string(field);
    place += ": ";
    place += what;
    platform::default_error(template_file_error, where_, place, found);
  }

  std::string_view text_;
  std::string_view where_;
  std::size_t at_ = 0;
  int line_ = 1;
  int start_line_ = 1;
};

void expect_fields(const RecordReader& reader, const std::vector<std::string>& fields,
                   std::size_t count, std::string_view what) {
  if (fields.size() != count) {
    reader.fail(0,
                std::string(what) + ": " + std::to_string(fields.size()) + " fields, not " +
                    std::to_string(count),
                "");
  }
}

// `field` counts from 0, but the report gives it from 1.
void expect_text(const RecordReader& reader, const std::vector<std::string>& fields,
                 std::size_t field, std::string_view expected) {
  if (fields[field] != expected) {
    reader.fail(static_cast<int>(field + 1), "expected \"" + std::string(expected) + "\"",
                fields[field]);
  }
}

// The whole field must parse. An empty field, trailing text, or "inf" and "nan" (which from_chars
// accepts but isfinite refuses) are all faults reported at field `place`.
double number_field(const RecordReader& reader, const std::string& field, int place) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || error != std::errc() || end != field.data() + field.size() ||
      !std::isfinite(value)) {
    reader.fail(place, "not a finite number", field);
  }
  return value;
}

}  // namespace

// Welford's step: n already counts this recording, delta uses the old mean, and the second factor
// uses the new one. For a lead whose values are 2 and then 4, the mean goes 2 then 3, and the sum
// in sds goes 0 then 2 * 1 = 2.
void TemplateBuilder::add(const std::string& recording, const measure::Measurements& values) {
  template_.recordings.push_back(recording);
  const double n = static_cast<double>(template_.recordings.size());
  for (int map = 1; map <= measure::map_count; ++map) {
    for (int lead = 1; lead <= measure::lead_count; ++lead) {
      const double x = values.MEASUREMENTS(lead, map);
      double& mean = template_.MEAN(lead, map);
      const double delta = x - mean;
      mean += delta / n;
      template_.SD(lead, map) += delta * (x - mean);
    }
  }
}

NormTemplate TemplateBuilder::finish() const {
  NormTemplate norm = template_;
  const double divisor = static_cast<double>(norm.recordings.size()) - 1.0;
  // Continuing the example, the divisor is 2 - 1 = 1 and the SD is sqrt(2). With a single
  // recording the divisor would be 0, hence the need for count() >= 2. std::max keeps the root's
  // argument non-negative.
  for (double& sd : norm.sds) sd = std::sqrt(std::max(0.0, sd) / divisor);
  return norm;
}

std::string template_text(const NormTemplate& norm) {
  std::string text(title);
  text += ',';
  text += version;
  // The count comes before the names, so that parse_template knows how many recording records to
  // read.
  text += "\nrecordings," + std::to_string(norm.recordings.size()) + '\n';
  for (const std::string& recording : norm.recordings) {
    text += "recording,";
    platform::append_csv_field(text, recording);
    text += '\n';
  }
  text += column_header();
  text += '\n';
  for (int lead = 1; lead <= measure::lead_count; ++lead) {
    const std::string position = lead_position(lead);
    // For lead 16, lead_position gives "c4", so the record begins "16,c,4".
    text += std::to_string(lead) + ',' + position[0] + ',' + position[1];
    for (int map = 1; map <= measure::map_count; ++map) {
      text += ',';
      append_double(text, norm.MEAN(lead, map));
      text += ',';
      append_double(text, norm.SD(lead, map));
    }
    text += '\n';
  }
  return text;
}

NormTemplate parse_template(std::string_view text, std::string_view where) {
  RecordReader reader(text, where);
  NormTemplate norm;
  if (reader.at_end()) reader.fail_here("an empty file, not an emap template");
  std::vector<std::string> fields = reader.next();
  // next() always returns at least one field, so fields[0] exists even when the first line is
  // empty.
  if (fields.size() != 2 || fields[0] != title) {
    reader.fail(1, "not an emap template (it begins \"emap template,1\")", fields[0]);
  }
  expect_text(reader, fields, 1, version);

  if (reader.at_end()) reader.fail_here("the file ends before its recordings");
  fields = reader.next();
  expect_fields(reader, fields, 2, "the count of recordings");
  expect_text(reader, fields, 0, "recordings");
  std::size_t count = 0;
  const std::string& given = fields[1];
  // from_chars into an unsigned type accepts no sign, so "-5" and "+5" are both refused here.
  const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), count);
  if (given.empty() || error != std::errc() || end != given.data() + given.size() ||
      count > largest_group) {
    reader.fail(2, "not a count of recordings", given);
  }
  // Below template_minimum, finish()'s spread is refused as unusable, even though the header
  // parses.
  if (count < static_cast<std::size_t>(template_minimum)) {
    reader.fail(2, "a template needs at least " + std::to_string(template_minimum) + " recordings",
                given);
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (reader.at_end()) {
      reader.fail(0,
                  "the file ends after " + std::to_string(k) + " of its " + std::to_string(count) +
                      " recordings",
                  "");
    }
    fields = reader.next();
    expect_fields(reader, fields, 2, "a recording");
    expect_text(reader, fields, 0, "recording");
    norm.recordings.push_back(std::move(fields[1]));
  }

  if (reader.at_end()) reader.fail_here("the file ends before its column header");
  fields = reader.next();
  // 27 fields: lead, column, ring, then a mean and an SD for each of the 12 maps.
  const std::size_t columns = 3 + 2 * measure::map_count;
  expect_fields(reader, fields, columns, "the column header");
  {
    std::string joined;
    // The fields are joined with commas and compared as one text, so any difference in name, unit
    // or order is refused.
    for (const std::string& field : fields) joined += (joined.empty() ? "" : ",") + field;
    if (joined != column_header()) reader.fail(0, "not the template's column header", joined);
  }
  for (int lead = 1; lead <= measure::lead_count; ++lead) {
    if (reader.at_end()) {
      reader.fail_here("the file ends before lead " + std::to_string(lead) + " of 60");
    }
    fields = reader.next();
    expect_fields(reader, fields, columns, "lead " + std::to_string(lead));
    const std::string position = lead_position(lead);
    expect_text(reader, fields, 0, std::to_string(lead));
    expect_text(reader, fields, 1, position.substr(0, 1));
    expect_text(reader, fields, 2, position.substr(1, 1));
    for (int map = 1; map <= measure::map_count; ++map) {
      // Map 1's mean is field 4 and its SD field 5; map 12's mean is field 26 and its SD field 27.
      // Both are indexed from 0 as one less.
      const int mean_field = 2 + 2 * map;  // 1-based field of the map's mean
      norm.MEAN(lead, map) = number_field(reader, fields[mean_field - 1], mean_field);
      const double sd = number_field(reader, fields[mean_field], mean_field + 1);
      if (sd < 0.0)
        reader.fail(mean_field + 1, "a negative standard deviation", fields[mean_field]);
      norm.SD(lead, map) = sd;
    }
  }
  // Nothing may follow lead 60's record.
  if (!reader.at_end()) reader.fail_here("more after lead 60");
  return norm;
}

NormTemplate read_template(const std::string& path) {
  std::string text, reason;
  switch (platform::read_file(path, text, reason, largest_file + 1)) {
    case platform::ReadResult::ok:
      break;
    case platform::ReadResult::missing:
      platform::default_error(platform::kind::file_not_found, path);
    case platform::ReadResult::cannot_open:
    case platform::ReadResult::read_failed:
      platform::default_error(template_file_error, path, reason);
  }
  // Only a file of exactly largest_file + 1 bytes or more gets here; anything up to 1 GiB is
  // parsed.
  if (text.size() > largest_file)
    platform::default_error(template_file_error, path, "larger than 1 GiB");
  return parse_template(text, path);
}

void compute_departures(const measure::Measurements& values, const NormTemplate& norm,
                        measure::Measurements& departures) {
  // The whole table is reset, so rows 61 to 64, and every entry of an earlier recording, read 0.
  departures = measure::Measurements{};
  for (int map = 1; map <= measure::map_count; ++map) {
    for (int lead = 1; lead <= measure::lead_count; ++lead) {
      const double sd = norm.SD(lead, map);
      // For a value of 130 against a mean of 100 and an SD of 15, the departure is (130 - 100) /
      // 15 = 2.0.
      const double departure =
          sd > 0.0
              ? (static_cast<double>(values.MEASUREMENTS(lead, map)) - norm.MEAN(lead, map)) / sd
              : 0.0;
      // An SD of, say, 1e-300 would give a quotient beyond a float's range. Clamping to ±1e30
      // keeps the stored float finite.
      departures.MEASUREMENTS(lead, map) =
          static_cast<float>(std::clamp(departure, -largest_departure, largest_departure));
    }
  }
}

}  // namespace emap::norms
