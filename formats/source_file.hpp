// Any recording file the importer takes, by its kind: a WFDB header (.hea, with the record's
// annotation file), a MATLAB file (.mat), or a file libbiosig reads (EDF, EDF+, BDF, GDF, HL7
// aECG, SCP-ECG).
//
// read_source_file: the signal set of one recording file
#pragma once

#include <string>

#include "formats/signal_set.hpp"

namespace emap::formats {

// `annotator`: for a WFDB record, the extension of the annotation file whose annotations become
// the events ("atr", "q1c", a lead name of a per-lead annotation file); empty for RECORD.atr
// when it exists and none otherwise. A named annotation file that is missing is a "file not
// found".
SignalSet read_source_file(const std::string& path, const std::string& annotator = "");

}  // namespace emap::formats
