// read_header: the header's bytes, date-and-time text and amplifier code
// take_gain, take_no_header: GAIN with and without a header
// read_header_file: the header file, or the no-header path when it does not open
// unreadable_header_warning: the warning for a header that is there but does not open
#include "input/header_reader.hpp"

#include <algorithm>

#include "input/file_names.hpp"
#include "platform/error.hpp"

namespace emap::input {

namespace {

// HEADER_BYTES(k), the byte at file offset k - 1.
std::uint8_t header_byte(const Recording& recording, int k) {
  return recording.HEADER_BYTES[static_cast<std::size_t>(k - 1)];
}

char header_char(const Recording& recording, int offset) {
  return static_cast<char>(header_byte(recording, offset + 1));
}

}  // namespace

void read_header(std::string_view bytes, std::string_view where, Recording& recording) {
  if (bytes.size() < static_cast<std::size_t>(header_length)) {
    platform::default_error(platform::kind::end_of_file, where,
                            std::to_string(header_length) + " bytes needed, " +
                                std::to_string(bytes.size()) + " found");
  }
  for (int k = 1; k <= header_length; ++k) {
    recording.HEADER_BYTES[static_cast<std::size_t>(k - 1)] =
        static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(k - 1)]);
  }

  // "20" YY ":" MM ":" DD " time@" hh ":" mm: 21 characters, then blanks.
  std::string date_time = "20";
  const auto two = [&](int offset) {
    date_time += header_char(recording, offset);
    date_time += header_char(recording, offset + 1);
  };
  two(header_date_offset);
  date_time += ':';
  two(header_date_offset + 2);
  date_time += ':';
  two(header_date_offset + 4);
  date_time += " time@";
  two(header_date_offset + 6);
  date_time += ':';
  two(header_date_offset + 8);
  platform::assign_padded(recording.HEADER_DATE_TIME, date_time);

  recording.AMP_CODE = header_byte(recording, amp_code_offset + 1);
}

void take_gain(std::string_view where, Recording& recording) {
  if (recording.AMP_CODE >= GAIN_TABLE.size()) {
    platform::default_error(platform::kind::amplifier_code, where,
                            "offset " + std::to_string(amp_code_offset) + ": code " +
                                std::to_string(recording.AMP_CODE) + ", the gains are for 0 to " +
                                std::to_string(GAIN_TABLE.size() - 1));
  }
  recording.GAIN = GAIN_TABLE[recording.AMP_CODE];
}

void take_no_header(Recording& recording) {
  platform::assign_padded(recording.HEADER_DATE_TIME,
                          "unkown");  // as the area page shows it, spelling included
  recording.GAIN = 32.0f;
}

bool read_header_file(const platform::DataFolder& folder, Recording& recording, std::string& buffer,
                      std::string& unreadable) {
  const std::string_view name = platform::view(recording.ID_PATH);
  return read_header_file(platform::host_path(folder, name), report_name(folder, name), recording,
                          buffer, unreadable);
}

bool read_header_file(const std::string& path, std::string_view where, Recording& recording,
                      std::string& buffer, std::string& unreadable) {
  std::string reason;
  unreadable.clear();
  switch (platform::read_file(path, buffer, reason, static_cast<std::size_t>(header_length))) {
    case platform::ReadResult::ok:
      break;
    case platform::ReadResult::missing:
      return false;
    case platform::ReadResult::cannot_open:
      unreadable = reason;
      return false;
    case platform::ReadResult::read_failed:
      platform::default_error(platform::kind::end_of_file, where, "read failed: " + reason);
  }
  read_header(buffer, where, recording);
  return true;
}

std::string unreadable_header_warning(std::string_view where, std::string_view reason) {
  return "emap: warning: header file cannot be read, so the recording has none (gain 32): " +
         std::string(where) + ": " + std::string(reason) + "\n";
}

}  // namespace emap::input
