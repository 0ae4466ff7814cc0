// The header file of a WFDB record (RECORD.hea): the record line and one line per signal.
//
// WfdbSignalLine: one signal line: file, storage format, gain, baseline, ADC zero, units, label
// WfdbHeader: the record line and its signals
// parse_wfdb_header: the header's text into a WfdbHeader
//
// Record line: name[/segments] signals [frequency[/counter[(base)]] [length [hh:mm:ss[.sss]
// [dd/mm/yyyy]]]]. Signal line: file format[xspf][:skew][+offset] [gain[(baseline)][/units]
// [resolution [adc_zero [initial [checksum [block [description...]]]]]]]. Lines starting with
// '#' and empty lines are comments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/signal_set.hpp"

namespace emap::formats {

struct WfdbSignalLine {
  std::string file_name;  // the signal file, relative to the header's folder
  int format = 0;         // 16, 212, 24, 32 or 80
  int samples_per_frame = 1;
  std::int64_t byte_offset = 0;  // bytes before the first sample
  double gain = 200.0;           // ADC units per physical unit (200 when the file gives 0)
  double baseline = 0.0;         // the ADC value of physical zero (ADC zero when not given)
  std::string units = "mV";
  int adc_resolution = 0;  // bits; 0 when not given
  std::int64_t adc_zero = 0;
  std::int64_t initial_value = 0;  // the ADC value of the first sample (0 when not given)
  std::int64_t checksum = 0;       // 16-bit sum of the signal's ADC values (0 when not given)
  std::string description;         // the signal's label
  int line = 0;                    // the header line, for error reports
};

struct WfdbHeader {
  std::string record_name;
  double frequency_hz = 250.0;  // frames per second
  std::int64_t length = -1;     // frames; -1 when not given; unknown (-1 or 0): from the file size
  StartTime start;
  std::vector<WfdbSignalLine> signals;
};

// Reads the header text; any fault is a default error naming `where`, the line and the field.
// Multi-segment records and unknown storage formats are "unsupported recording format"; a count
// of signal lines that differs from the record line's is an "inconsistent recording header"; a
// record without signals is an "empty recording".
WfdbHeader parse_wfdb_header(std::string_view text, std::string_view where);

}  // namespace emap::formats
