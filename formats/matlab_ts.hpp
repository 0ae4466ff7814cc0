// MATLAB body-surface time series in the "ts" structure layout, MAT v5 and v7.3, through
// libmatio.
//
// read_matlab_ts: the struct `ts` of a MAT file as a signal set
//
// The layout: a struct variable `ts` with `potvals` (leads x frames, numeric), `numleads` and
// `numframes` (their counts), `unit` (text: "mV", "uV" ...), optionally `samplefrequency` (Hz;
// 1000 without it), `leadinfo` (one flag a lead, non-zero for a bad lead) and `fids`, a struct
// array of fiducials with fields `type` (a number) and `value` (a 1-based frame number, or one a
// lead, of which the median is taken). Fiducial types: 2 QRS onset, 3 QRS end (the J point),
// 5 T end and 9 the R peak; the others are kept as events "fiducial N".
#pragma once

#include <string>

#include "formats/signal_set.hpp"

namespace emap::formats {

// Channels "lead 1" .. "lead N" (a bad lead "lead K (marked bad)", its values NaN), in `unit`,
// at the sample frequency; the fiducials as events named "QRS onset", "J point", "T end" and
// "R peak". A file that is not a MAT file, without `ts`, or with counts that disagree with
// `potvals` is a default error naming the file and the field.
SignalSet read_matlab_ts(const std::string& path);

}  // namespace emap::formats
