// The measurement step: the twelve measurement maps of one recording.
//
// check_marks: refuses marks that would make the step read outside SAMPLES
// measure_recording: fills rows 1 to 60 of MEASUREMENTS from SAMPLES, the marks and GAIN
// channel_of_lead: the recording channel that carries a lead number
#pragma once

#include <string_view>

#include "input/recording.hpp"
#include "measure/measurements.hpp"

namespace emap::measure {

// The J point must lie in 1..744, so that its last ST instant (J + 280) is a sample, and every
// non-empty range (QRS onset..T end, QRS onset..J point, J point..T end) must lie in 1..1024.
// Otherwise a default error names `mark_file`, the four marks and the rule broken.
void check_marks(const input::Recording& recording, std::string_view mark_file);

// Checks the marks (a refusal names `mark_file`, the mark file as reports name it), then adds
// the area terms to columns 1 to 3, which the driver has zeroed, and overwrites columns 4 to 12
// of rows 1 to 60.
void measure_recording(const input::Recording& recording, Measurements& measurements,
                       std::string_view mark_file);

// Channels 25, 32, 39 and 46 are not mapped; the other 60 in channel order are leads 1 to 60.
int channel_of_lead(int lead);

}  // namespace emap::measure
