// The measurement step: the twelve measurement maps of one recording.
//
// check_marks: refuses marks that would make the step read outside SAMPLES
// measure_recording: fills rows 1 to 60 of MEASUREMENTS from SAMPLES, the marks and GAIN
// zero_first_six_maps: clears the columns the areas are accumulated onto, before a recording
// is_unmapped_channel: the four channels that carry no lead
// channel_of_lead: the recording channel that carries a lead number
#pragma once

#include <array>
#include <string_view>

#include "input/recording.hpp"
#include "measure/measurements.hpp"

namespace emap::measure {

// The J point must lie in 1..744, so that its last ST instant (J + 280) is a sample, and every
// non-empty range (QRS onset..T end, QRS onset..J point, J point..T end) must lie in 1..1024.
// Otherwise a default error names `mark_file`, the four marks and the rule broken.
void check_marks(const input::Recording& recording, std::string_view mark_file);

// Checks the marks (a refusal names `mark_file`, the mark file as reports name it), then adds
// the area terms to columns 1 to 3, which zero_first_six_maps has zeroed, and overwrites
// columns 4 to 12 of rows 1 to 60.
void measure_recording(const input::Recording& recording, Measurements& measurements,
                       std::string_view mark_file);

// Sets columns 1 to 6 of all 64 rows to 0.0, at the start of every cycle: the areas are
// accumulated onto this zero, so one recording's areas never include another's.
void zero_first_six_maps(Measurements& measurements);

// Channels 25, 32, 39 and 46 are not mapped; the other 60 in channel order are leads 1 to 60.
inline constexpr std::array<int, 4> unmapped_channels = {25, 32, 39, 46};

constexpr bool is_unmapped_channel(int c) {
  for (const int unmapped : unmapped_channels) {
    if (c == unmapped) return true;
  }
  return false;
}

int channel_of_lead(int lead);

}  // namespace emap::measure
