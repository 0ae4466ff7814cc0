// edf_file_bytes: header fields, signal fields, then the data records with their annotations
// header_number: a number as an 8-character header field, exact or refused
// annotation_lists: the time-keeping and event lists of each data record
// write_edf_file: the bytes through platform::replace_file
#include "formats/edf_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/error.hpp"
#include "platform/replace_file.hpp"

namespace emap::formats {

namespace {

using platform::default_error;

// `text` cut or padded with blanks to `width` characters.
void put_field(std::string& out, std::string_view text, std::size_t width) {
  const std::size_t length = std::min(text.size(), width);
  out.append(text.substr(0, length));
  out.append(width - length, ' ');
}

// The shortest decimal text of at most `width` characters that reads back as `value`; with
// `exact` false, the longest one that fits when none does. Empty when none fits.
std::string header_number(double value, std::size_t width, bool exact) {
  std::string closest;
  for (int digits = 1; digits <= 17; ++digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strchr(text, 'e') != nullptr) continue;  // header fields hold plain decimals
    if (std::strlen(text) > width) break;
    if (std::strtod(text, nullptr) == value) return text;
    closest = text;
  }
  return exact ? "" : closest;
}

// `value` as a header field: exact when a short decimal holds it, else the closest text that
// fits; a value too large for the field is a "file cannot be written" naming `place`.
std::string checked_number(double value, std::size_t width, const std::string& path,
                           const std::string& place) {
  std::string text = header_number(value, width, false);
  if (text.empty()) {
    char found[40];
    std::snprintf(found, sizeof found, "%.17g", value);
    default_error(kind::cannot_write, path, place,
                  std::string(found) + " does not fit " + std::to_string(width) + " characters");
  }
  return text;
}

// Seconds as a time-stamped annotation list's onset: a sign and the shortest decimal that reads
// back as `seconds`.
std::string onset_text(double seconds) {
  char text[40];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, std::abs(seconds), std::chars_format::fixed);
  return (seconds < 0 ? "-" : "+") + std::string(text, error == std::errc() ? end : text);
}

// The annotation signal's bytes of each record: its time-keeping list, then the list of each
// event that falls in it (events before the first record go to the first, after the last to the
// last). Characters that end a list's parts are replaced by blanks in the texts.
std::vector<std::string> annotation_lists(const SignalSet& set, std::int64_t records,
                                          std::int64_t per_record) {
  std::vector<std::string> lists(static_cast<std::size_t>(records));
  const double seconds_per_record = static_cast<double>(per_record) / set.rate_hz;
  for (std::int64_t r = 0; r < records; ++r) {
    lists[static_cast<std::size_t>(r)] =
        onset_text(static_cast<double>(r) * seconds_per_record) + "\x14\x14" + '\0';
  }
  for (const Event& event : set.events) {
    const std::int64_t r = std::clamp<std::int64_t>(event.sample / per_record, 0, records - 1);
    std::string text = event.text;
    for (char& ch : text) {
      if (ch == '\x14' || ch == '\x15' || ch == '\0') ch = ' ';
    }
    lists[static_cast<std::size_t>(r)] +=
        onset_text(static_cast<double>(event.sample) / set.rate_hz) + '\x14' + text + '\x14' + '\0';
  }
  return lists;
}

// The record's start as EDF's two-digit year and EDF+'s recording field, "Startdate
// DD-MMM-YYYY X X X"; a recording without a date gets 01.01.85 and "Startdate X X X X".
struct StartFields {
  std::string date = "01.01.85", time = "00.00.00", recording = "Startdate X X X X";
};

StartFields start_fields(const StartTime& start) {
  StartFields fields;
  if (!start.known) return fields;
  static constexpr const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  char text[96];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", start.day % 100, start.month % 100,
                start.year % 100);
  fields.date = text;
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", start.hour % 100, start.minute % 100,
                static_cast<int>(start.second) % 100);
  fields.time = text;
  std::snprintf(text, sizeof text, "Startdate %02d-%s-%04d X X X", start.day % 100,
                months[(start.month + 11) % 12], start.year % 10000);
  fields.recording = text;
  return fields;
}

void put_sample(std::string& out, std::int32_t value, int width) {
  const auto bits = static_cast<std::uint32_t>(value);
  out.push_back(static_cast<char>(bits & 0xFF));
  out.push_back(static_cast<char>((bits >> 8) & 0xFF));
  if (width == 3) out.push_back(static_cast<char>((bits >> 16) & 0xFF));
}

}  // namespace

std::string edf_file_bytes(const std::string& path, bool bdf, const SignalSet& set) {
  const std::size_t count = set.channels.size();
  const std::size_t samples = count == 0 ? 0 : set.channels[0].values.size();
  if (count == 0 || samples == 0) default_error(kind::empty, path, "", "nothing to write");
  if (!(set.rate_hz > 0.0) || !std::isfinite(set.rate_hz)) {
    default_error(kind::cannot_write, path, "sampling rate", std::to_string(set.rate_hz));
  }
  const int width = bdf ? 3 : 2;
  const double digital_max = bdf ? 999936.0 : 32000.0;
  const auto total = static_cast<std::int64_t>(samples);

  // One-second records when the rate is whole and divides the samples; else one record.
  std::int64_t per_record = total;
  if (set.rate_hz == std::floor(set.rate_hz) &&
      total % static_cast<std::int64_t>(set.rate_hz) == 0) {
    per_record = static_cast<std::int64_t>(set.rate_hz);
  }
  const std::int64_t records = total / per_record;
  const std::string duration =
      header_number(static_cast<double>(per_record) / set.rate_hz, 8, false);
  if (duration.empty()) {
    default_error(kind::cannot_write, path, "record duration",
                  std::to_string(static_cast<double>(per_record) / set.rate_hz) + " s");
  }

  const std::vector<std::string> lists = annotation_lists(set, records, per_record);
  std::size_t list_bytes = 0;
  for (const std::string& list : lists) list_bytes = std::max(list_bytes, list.size());
  // At least one zero byte after the last list of every record: libbiosig's reader looks for
  // one past the lists.
  const std::size_t annotation_samples = (list_bytes + 1 + width - 1) / width;

  std::string out;
  const std::size_t signals = count + 1;
  const std::size_t header_bytes = 256 * (signals + 1);
  out.reserve(header_bytes +
              static_cast<std::size_t>(records) *
                  (count * static_cast<std::size_t>(per_record) + annotation_samples) *
                  static_cast<std::size_t>(width));
  const StartFields start = start_fields(set.start);
  if (bdf) {
    out.push_back('\xFF');
    put_field(out, "BIOSEMI", 7);
  } else {
    put_field(out, "0", 8);
  }
  put_field(out, "X X X X", 80);
  put_field(out, start.recording, 80);
  put_field(out, start.date, 8);
  put_field(out, start.time, 8);
  put_field(out, std::to_string(header_bytes), 8);
  put_field(out, bdf ? "BDF+C" : "EDF+C", 44);
  put_field(out, std::to_string(records), 8);
  put_field(out, duration, 8);
  put_field(out, std::to_string(signals), 4);

  // The signal fields, each field for every signal in turn.
  std::vector<std::string> physical_max(count);
  for (std::size_t c = 0; c < count; ++c) {
    const Channel& channel = set.channels[c];
    if (channel.values.size() != samples || !(channel.resolution > 0.0)) {
      default_error(kind::cannot_write, path,
                    "channel " + std::to_string(c + 1) + " (" + channel.label + ")",
                    channel.values.size() != samples ? "a different number of samples"
                                                     : "no step to store its samples in");
    }
    physical_max[c] = checked_number(
        digital_max * channel.resolution, 7, path,
        "channel " + std::to_string(c + 1) + " (" + channel.label + "), physical maximum");
  }
  const std::string annotation_label = bdf ? "BDF Annotations" : "EDF Annotations";
  for (std::size_t c = 0; c < count; ++c) put_field(out, set.channels[c].label, 16);
  put_field(out, annotation_label, 16);
  out.append(80 * signals, ' ');  // transducer
  for (std::size_t c = 0; c < count; ++c) put_field(out, "uV", 8);
  put_field(out, "", 8);
  for (std::size_t c = 0; c < count; ++c) put_field(out, "-" + physical_max[c], 8);
  put_field(out, "-1", 8);
  for (std::size_t c = 0; c < count; ++c) put_field(out, physical_max[c], 8);
  put_field(out, "1", 8);
  const std::string digital = bdf ? "999936" : "32000";
  for (std::size_t c = 0; c < count; ++c) put_field(out, "-" + digital, 8);
  put_field(out, bdf ? "-8388608" : "-32768", 8);
  for (std::size_t c = 0; c < count; ++c) put_field(out, digital, 8);
  put_field(out, bdf ? "8388607" : "32767", 8);
  out.append(80 * signals, ' ');  // prefiltering
  for (std::size_t c = 0; c < count; ++c) put_field(out, std::to_string(per_record), 8);
  put_field(out, std::to_string(annotation_samples), 8);
  out.append(32 * signals, ' ');  // reserved

  for (std::int64_t r = 0; r < records; ++r) {
    for (std::size_t c = 0; c < count; ++c) {
      const Channel& channel = set.channels[c];
      for (std::int64_t k = r * per_record; k < (r + 1) * per_record; ++k) {
        const double value = channel.values[static_cast<std::size_t>(k)];
        const double step = std::round(value / channel.resolution);
        if (!(std::abs(step) <= digital_max)) {
          default_error(kind::cannot_write, path,
                        "channel " + std::to_string(c + 1) + " (" + channel.label + "), sample " +
                            std::to_string(k + 1),
                        "value outside the format's range: " + std::to_string(value));
        }
        put_sample(out, static_cast<std::int32_t>(step), width);
      }
    }
    const std::string& list = lists[static_cast<std::size_t>(r)];
    out += list;
    out.append(annotation_samples * static_cast<std::size_t>(width) - list.size(), '\0');
  }
  return out;
}

void write_edf_file(const std::string& path, bool bdf, const SignalSet& set) {
  const std::string bytes = edf_file_bytes(path, bdf, set);
  if (const int error = platform::replace_file(path, bytes); error != 0) {
    default_error(kind::cannot_write, path, "", std::strerror(error));
  }
}

}  // namespace emap::formats
