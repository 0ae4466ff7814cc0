// Any recording file the importer takes, by its kind: a WFDB header (.hea, with the record's
// annotation file), a MATLAB file (.mat), or a file libbiosig reads (EDF, EDF+, BDF, GDF, HL7
// aECG, SCP-ECG).
//
// read_source_file: the signal set of one recording file, whole or a stretch at a time
#pragma once

#include <string>

#include "formats/signal_set.hpp"

namespace emap::formats {

// `annotator`: for a WFDB record, the extension of the annotation file whose annotations become
// the events ("atr", "q1c", a lead name of a per-lead annotation file); empty for RECORD.atr
// when it exists and none otherwise. A named annotation file that is missing is a "file not
// found".
SignalSet read_source_file(const std::string& path, const std::string& annotator = "");

// The samples of the same file handed to `sink` a stretch at a time, so that a long recording
// need not be held whole: WFDB records and EDF and BDF files a stretch at a time, any other
// file read whole and handed on as one stretch. A WFDB record's annotations are not read.
void read_source_file(const std::string& path, const StretchSink& sink, SignalSet& set);

}  // namespace emap::formats
