// The header file: the recording's date and time and its amplifier code, read by byte offsets.
//
// read_header: HEADER_BYTES, HEADER_DATE_TIME and AMP_CODE from the first 2047 bytes of a header
// take_gain: GAIN from GAIN_TABLE by AMP_CODE, refusing a code the table does not hold
// take_no_header: the date text "unkown" and GAIN 32, for a header file that does not open
// read_header_file: opens ID_PATH; true when it opened and was read, false for the no-header path
// unreadable_header_warning: the warning for a header file that is there but cannot be opened
#pragma once

#include <string>
#include <string_view>

#include "input/recording.hpp"
#include "platform/files.hpp"

namespace emap::input {

// Offsets in the header file, counted from 0.
inline constexpr int header_date_offset = 20;  // YYMMDDhhmm, ten characters
inline constexpr int amp_code_offset = 1696;

// Copies the first 2047 bytes of `bytes` into HEADER_BYTES, builds HEADER_DATE_TIME
// "20YY:MM:DD time@hh:mm" (the ten characters copied as they stand, then 5 blanks) and takes
// AMP_CODE. Fewer than 2047 bytes is a default error "end of file during read" naming `where`.
void read_header(std::string_view bytes, std::string_view where, Recording& recording);

// An AMP_CODE above 7 is a default error "amplifier code out of range" naming `where`.
void take_gain(std::string_view where, Recording& recording);

// HEADER_BYTES and AMP_CODE keep what they held; nothing reads them on this path.
void take_no_header(Recording& recording);

// Opens ID_PATH under `folder` and reads its first 2047 bytes into `buffer` and then the
// recording (read_header). False, with the recording untouched, when the file cannot be opened:
// `unreadable` is then empty if there is no such file, else the reason it would not open (a
// folder, a FIFO or device, no permission).
bool read_header_file(const platform::DataFolder& folder, Recording& recording, std::string& buffer,
                      std::string& unreadable);

// "emap: warning: header file cannot be read, so the recording has none (gain 32): <where>:
// <reason>", a line for standard error.
std::string unreadable_header_warning(std::string_view where, std::string_view reason);

// The same for the header file at host path `path`, named `where` in a failure report.
bool read_header_file(const std::string& path, std::string_view where, Recording& recording,
                      std::string& buffer, std::string& unreadable);

}  // namespace emap::input
