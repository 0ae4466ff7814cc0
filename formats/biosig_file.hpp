// Recordings in the European and general data formats and in HL7 annotated ECG, through
// libbiosig: EDF, EDF+, BDF, GDF and HL7 aECG (and SCP-ECG) read; GDF and aECG written (EDF and BDF
// through the program's own writer, formats/edf_writer.hpp).
//
// read_biosig_file: a file's channels as physical values, its start time and events (whole, or
//   a stretch at a time to a StretchSink)
// ExportFormat: the formats write_biosig_file writes
// write_biosig_file: a signal set of equal-rate channels as a new file
#pragma once

#include <string>
#include <string_view>

#include "formats/signal_set.hpp"

namespace emap::formats {

// Opens `path` with libbiosig and reads all its samples, scaled to physical values in each
// channel's unit. Events (GDF events, EDF+ annotations, aECG marks) come with their text and
// their sample positions at the file's rate. A file that does not open or that libbiosig does
// not take for one of the formats above is an "unsupported recording format" or "file not
// found" giving libbiosig's reason; a file shorter than its header says is an "end of file
// during read".
//
// The samples of EDF and BDF files, and of GDF files of 32-bit integers, come straight from
// their data records, decoded here as libbiosig scales them, which is several times faster than
// libbiosig's own reading; every other file (and `BiosigDecoding::library`, for comparing the
// two) is read by libbiosig.
enum class BiosigDecoding { direct_when_possible, library };
SignalSet read_biosig_file(const std::string& path,
                           BiosigDecoding decoding = BiosigDecoding::direct_when_possible);
// The same, the samples handed to `sink` a stretch at a time: EDF and BDF files decoded from
// their data records about 256 KiB of records at a time, GDF files 64 Ki samples of each
// channel at a time (wherever they lie in the records), so that a long one is never held whole;
// any other file read whole and handed on as one stretch. `set` is left with the events
// and the last stretch's values.
void read_biosig_file(const std::string& path, const StretchSink& sink, SignalSet& set);

// hl7_aecg: HL7 annotated ECG (XML), for test recordings; `emap export` offers the other three.
enum class ExportFormat { edf, bdf, gdf, hl7_aecg };

// Writes every channel of `set` (all at set.rate_hz, the same number of samples, unit "uV"). A
// channel's samples are stored as integers in steps of its `resolution` (which must be set),
// within the format's integer range: 16 bits for EDF, 24 for BDF, 32 for GDF and HL7 aECG. GDF
// and aECG are written by libbiosig, GDF as one data record with the events as free-text events
// (aECG as libbiosig writes it keeps none); EDF and BDF by
// write_edf_file, as EDF+ and BDF+ with the events as annotations (libbiosig's writers of those
// formats leave events out). The start time is kept to the second. A value outside the range,
// or a file that cannot be written, is a default error naming `path`.
void write_biosig_file(const std::string& path, ExportFormat format, const SignalSet& set);

}  // namespace emap::formats
