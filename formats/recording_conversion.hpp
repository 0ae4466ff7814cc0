// From a signal set to the program's recording: the 64 channels by the lead map, in microvolts
// at 1 kHz; the window of 1024 samples; the amplifier code; the marks the file's events give.
//
// microvolts_per_unit: the factor from a voltage unit to microvolts
// MicrovoltChannels, map_channels: the 64 channels, each from one source channel or a sum
// SampleSpan, window_source_samples: the source samples a window is made of
// HeldPart: which samples of each channel a set read in part holds
// BeatPosition, annotated_beats: the beats the file's events mark, in ms
// window_start_for_beat: the window that puts beat N's QRS onset 100 ms in
// FoundMarks, marks_from_events: the four marks of the first beat the events mark completely
// choose_gain_code: the amplifier code the window is written with
// fill_recording: SAMPLES, the header (date, time, code) and GAIN of the program's recording
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/lead_map.hpp"
#include "formats/signal_set.hpp"
#include "input/recording.hpp"

namespace emap::formats {

inline constexpr double program_rate_hz = 1000.0;
inline constexpr double microvolts_per_raw_unit = 0.3125;  // at GAIN 1
inline constexpr int window_qrs_onset_ms = 100;  // where the QRS onset falls in a beat's window

// 1e6 for "V", 1e3 for "mV", 1 for "uV", "µV" or "μV", 1e-3 for "nV"; 0 for anything else.
double microvolts_per_unit(std::string_view unit);

struct MicrovoltChannels {
  std::size_t length = 0;     // samples at 1 kHz of the recording, the shortest fed channel's
  std::int64_t first_ms = 0;  // values[c - 1][i] is the sample at first_ms + i ms
  // values[c - 1]: channel c in microvolts, at most `length` - first_ms samples; empty for the
  // four unmapped channels of a lead map.
  std::array<std::vector<double>, input::channels> values;
  // Microvolts per stored step when the channel is one source channel, unscaled and not
  // resampled; otherwise 0.
  std::array<double, input::channels> resolution{};
  std::array<std::string, input::channels> source;  // what feeds it, for error reports
};

// Without a lead map the set must hold exactly 64 channels, taken in order; with one, lead
// 6(i - 1) + j goes to the channel the program's numbering gives it. Each source channel is
// converted to microvolts and resampled to 1 kHz. A unit that is not a voltage is an
// "unsupported recording format" naming the channel; another count of channels without a lead
// map is an "inconsistent recording header" that says to give --leads. With `window_start`,
// only the window of 1024 samples from there is kept (as far as the recording reaches), and
// channels at 1 kHz are converted only there.
MicrovoltChannels map_channels(const SignalSet& set, const LeadMap* map,
                               std::optional<std::int64_t> window_start = std::nullopt);

// Samples [first, last) of a channel at its own rate.
struct SampleSpan {
  std::int64_t first = 0, last = 0;
};

// The source samples of a channel at `rate_hz` that map_channels reads for the window from
// `start_ms` (with room to spare at the end, which may lie past the channel's): the window and
// the resampling's reach either side; every sample at a rate it resamples whole.
SampleSpan window_source_samples(double rate_hz, std::int64_t start_ms);

// Channel c of a set read in part holds its samples [held[c].first, held[c].first +
// values.size()) of held[c].total, the channel's whole length.
struct HeldPart {
  std::int64_t first = 0;
  std::int64_t total = 0;
};

// map_channels of a set whose channels hold window_source_samples(rate, window_start) (as far as
// they reach) of their samples: the same channels as from the whole set.
MicrovoltChannels map_channels(const SignalSet& set, const LeadMap* map, std::int64_t window_start,
                               const std::vector<HeldPart>& held);

struct BeatPosition {
  std::int64_t fiducial_ms = 0;    // the beat label's position
  std::int64_t qrs_onset_ms = -1;  // the QRS onset the events mark for it, or -1
};

// The beats of the set's events (labels N, L, R, V, A, ... and the other beat mnemonics, or
// "QRS onset" marks when there are no beat labels), at 1 kHz from the recording's start.
std::vector<BeatPosition> annotated_beats(const SignalSet& set);

// The start of the window for beat `beat` (1-based): 100 ms before its QRS onset, or 150 ms
// before its label when no onset is marked. A beat that is not there, or whose window would
// begin before the recording, is a default error naming `where`.
std::int64_t window_start_for_beat(const std::vector<BeatPosition>& beats, int beat,
                                   std::string_view where);

struct FoundMarks {
  std::int32_t qrs_onset = 0, mark_2 = 0, j_point = 0, t_end = 0;  // rows 1..1024
};

// The marks of the first beat inside the window [start, start + 1024) ms whose QRS onset, J
// point and T end the events give: events named "QRS onset", "J point" (or "QRS end"), "T end"
// and "mark 2" (or "R peak"), or waveform boundaries around beat labels: "(" before the beat is
// the QRS onset, ")" after it the J point, ")" after the following "t" the T end, the beat label
// itself mark 2. Empty when no beat is complete.
std::optional<FoundMarks> marks_from_events(const SignalSet& set, std::int64_t start_ms);

// --gain-code when given (a code whose raw values would exceed 16 bits is refused); else the
// code whose raw unit equals the stored step of every channel, when they share one and it fits
// (so that a file written from a recording gives its code back); else the most sensitive code
// at which the largest magnitude of the window still fits in 16 bits.
int choose_gain_code(const MicrovoltChannels& channels, std::int64_t start_ms,
                     std::optional<int> gain_code, std::string_view where);

// Fills SAMPLES with window [start, start + 1024) ms in raw units of `code` (rounded to
// integers), the header with the date and time and the code, and GAIN. A window that does not
// fit the recording is a "recording shorter than the window"; a NaN or infinite value a
// "sample not a finite number"; both name `where`, the channel and the time.
void fill_recording(const MicrovoltChannels& channels, std::int64_t start_ms, int code,
                    const StartTime& start, std::string_view where, input::Recording& recording);

}  // namespace emap::formats
