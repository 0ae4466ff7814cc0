// Recordings in the European and general data formats and in HL7 annotated ECG, through
// libbiosig: EDF, EDF+, BDF, GDF and HL7 aECG (and SCP-ECG) read; EDF, BDF and GDF written.
//
// read_biosig_file: a file's channels as physical values, its start time and events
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
SignalSet read_biosig_file(const std::string& path);

enum class ExportFormat { edf, bdf, gdf };

// Writes every channel of `set` (all at set.rate_hz, the same number of samples, unit "uV") as
// one data record. A channel's samples are stored as integers in steps of its `resolution`
// (which must be set), within the format's integer range: 16 bits for EDF, 24 for BDF, 32 for
// GDF. GDF keeps the events as free-text events; EDF and BDF as libbiosig writes them carry
// none. The start time is kept to the second. A value outside the range, or a file that
// cannot be written, is a default error naming `path`.
void write_biosig_file(const std::string& path, ExportFormat format, const SignalSet& set);

}  // namespace emap::formats
