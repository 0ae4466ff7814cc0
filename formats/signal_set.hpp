// A recording as another system stores it: channels of physical values with their labels, units
// and rates, the start date and time, and the events (beat labels, fiducial marks) it carries.
// Every reader of formats/ fills one; the conversion into the program's recording starts here.
//
// StartTime: the recording's start date and time, when the file gives them
// Channel: one signal: label, unit, sampling rate and its physical values
// Event: one annotation at a sample position, with its code and text
// SignalSet: the channels, start time and events of one recording
// StretchSink: takes a recording a stretch of samples at a time, as a reader hands them on
// format kinds: the kinds of failure a reader of outside recordings reports
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace emap::formats {

// The kinds of failure the readers report through platform::default_error, in addition to the
// program's own "file not found", "end of file during read" and "input conversion error".
namespace kind {
inline constexpr std::string_view unsupported = "unsupported recording format";
inline constexpr std::string_view inconsistent = "inconsistent recording header";
inline constexpr std::string_view empty = "empty recording";
inline constexpr std::string_view not_finite = "sample not a finite number";
inline constexpr std::string_view lead_map = "lead file error";
inline constexpr std::string_view too_short = "recording shorter than the window";
inline constexpr std::string_view no_marks = "no marks for the window";
inline constexpr std::string_view bad_option = "invalid option value";
inline constexpr std::string_view cannot_write = "file cannot be written";
}  // namespace kind

struct StartTime {
  bool known = false;  // false: the file gives no date; the fields are then 0
  int year = 0;        // four digits
  int month = 0, day = 0;
  int hour = 0, minute = 0;
  double second = 0.0;
};

struct Channel {
  std::string label;           // as the file spells it ("V1", "MLII", "a3")
  std::string unit;            // as the file spells it ("mV", "uV", "µV", "V"); "" when unstated
  double rate_hz = 0.0;        // samples per second of this channel
  double resolution = 0.0;     // `unit`s per step of the file's stored integers; 0 when the file
                               // stores no integers (floating-point samples) or does not say
  std::vector<double> values;  // physical values in `unit`; NaN where the file marks a sample
                               // invalid
};

struct Event {
  std::int64_t sample = 0;  // 0-based sample position at SignalSet::rate_hz
  int code = 0;             // the format's own code (a WFDB annotation code, a GDF event type)
  std::string text;         // its mnemonic or description ("N", "(", "QRS onset")
  int channel = 0;          // 0: every channel; otherwise the 1-based channel it belongs to
};

struct SignalSet {
  std::string source;    // the file it was read from, for error reports
  double rate_hz = 0.0;  // frames per second: the rate event positions count in
  std::vector<Channel> channels;
  StartTime start;
  std::vector<Event> events;  // in increasing sample order
};

// Takes a recording a stretch at a time: `set` holds every channel (label, unit, rate, ...)
// with the values of frames [first_frame, first_frame + n) only; `frames` is the recording's
// length as its header gives it (the gaps between a discontinuous file's records come on top).
// Stretches come in order, the first at frame 0; the events may come only once the reader has
// returned.
using StretchSink =
    std::function<void(const SignalSet& set, std::int64_t first_frame, std::int64_t frames)>;

}  // namespace emap::formats
