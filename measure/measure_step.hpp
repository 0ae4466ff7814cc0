// The measurement step: the twelve measurement maps of one recording.
//
// measure_recording: fills rows 1 to 60 of MEASUREMENTS from SAMPLES, the marks and GAIN
#pragma once

#include "input/recording.hpp"
#include "measure/measurements.hpp"

namespace emap::measure {

void measure_recording(const input::Recording& recording, Measurements& measurements);

}  // namespace emap::measure
