// Any recording file the importer takes, by its kind: a WFDB header (.hea, with the record's
// annotation file), a MATLAB file (.mat), or a file libbiosig reads (EDF, EDF+, BDF, GDF, HL7
// aECG, SCP-ECG).
//
// read_source_file: the signal set of one recording file, whole or a stretch at a time
// read_source_events: the events of a WFDB record, from its annotation file
// read_source_window: the samples of a recording file that one window is made of
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/recording_conversion.hpp"
#include "formats/signal_set.hpp"

namespace emap::formats {

// `annotator`: for a WFDB record, the extension of the annotation file whose annotations become
// the events ("atr", "q1c", a lead name of a per-lead annotation file); empty for RECORD.atr
// when it exists and none otherwise. A named annotation file that is missing is a "file not
// found".
SignalSet read_source_file(const std::string& path, const std::string& annotator = "");

// The samples of the same file handed to `sink` a stretch at a time, so that a long recording
// need not be held whole: WFDB records and EDF, BDF and GDF files a stretch at a time, any other
// file read whole and handed on as one stretch. A WFDB record's annotations are not read.
void read_source_file(const std::string& path, const StretchSink& sink, SignalSet& set);

// For a WFDB record, the events of its annotation file (chosen by `annotator`, as above) into
// set.events; the events of any other file come with its samples, and `set` is left as it is.
void read_source_events(const std::string& path, const std::string& annotator, SignalSet& set);

// The file read a stretch at a time, holding of each channel only the samples that
// map_channels reads for the window of 1024 ms from `start_ms` (window_source_samples), and its
// events as the whole read gives them: a long recording is never held whole. `held` gets each
// channel's part.
SignalSet read_source_window(const std::string& path, const std::string& annotator,
                             std::int64_t start_ms, std::vector<HeldPart>& held);

}  // namespace emap::formats
