// EDF+ and BDF+ files written here: the signals in data records, and the events as time-stamped
// annotation lists in an "EDF Annotations" ("BDF Annotations") signal, which libbiosig's own
// writer of these formats leaves out.
//
// edf_file_bytes: the whole file of a signal set, header and data records
// write_edf_file: the same, written whole or not at all
//
// Layout: a 256-byte header, 256 bytes per signal (the annotation signal last), then the data
// records, each holding every signal's samples of one record's duration (16-bit little-endian
// integers in EDF, 24-bit in BDF) and the annotation signal's bytes: the record's time-keeping
// list "+T\x14\x14\0" and one list "+ONSET\x14TEXT\x14\0" for each event that falls in it.
#pragma once

#include <string>

#include "formats/signal_set.hpp"

namespace emap::formats {

// The bytes of `set` as EDF+ (`bdf` false) or BDF+ (`bdf` true). Every channel has the same
// rate (set.rate_hz) and number of samples, and a `resolution`: its samples are stored as
// integers in steps of it, within +-32000 (EDF) or +-999936 (BDF); the physical range (range x
// resolution) is kept in 8 characters, exactly when it is a short decimal (as for steps of a
// raw unit), else to 7 significant digits. Records last one second when the rate is a whole
// number that divides the samples, else one record holds them all. An event's channel is not
// kept (the format has no place for it). A value outside the range, or a physical range too
// large for the header's 8-character fields, is a "file cannot be written" naming `path`.
std::string edf_file_bytes(const std::string& path, bool bdf, const SignalSet& set);

// Writes edf_file_bytes under a temporary name beside `path`, then renames it over `path`.
void write_edf_file(const std::string& path, bool bdf, const SignalSet& set);

}  // namespace emap::formats
