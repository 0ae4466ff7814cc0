// Resampling to the program's rate of one sample a millisecond.
//
// resample: one channel's values from its rate to another, anti-aliased and linear-phase with
//           the filter delay taken out, so that a wave keeps its time
#pragma once

#include <vector>

namespace emap::formats {

// The values of a channel sampled at `from_hz`, at `to_hz`: round(n x to / from) values, value k
// at time k / to_hz. Equal rates give the values unchanged. libsoxr's very-high-quality filter.
std::vector<double> resample(const std::vector<double>& values, double from_hz, double to_hz);

}  // namespace emap::formats
