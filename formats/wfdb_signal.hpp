// The signal files of a WFDB record: the samples of every signal, as physical values.
//
// decode_wfdb_signals: the samples of a record whose signal files are given as bytes
// read_wfdb_record: a record by its header file's path: header, signal files, samples (whole,
//   or a stretch at a time to a StretchSink)
//
// Both fill a SignalSet, returned or given (its storage kept, for readers of many records).
//
// Storage formats: 16 (16-bit two's complement, little-endian), 212 (two 12-bit samples in three
// bytes), 24 and 32 (24- and 32-bit little-endian), 80 (8-bit offset binary). The signals that
// share a file are interleaved frame by frame, each with its samples per frame; a record may
// spread its signals over several files. A physical value is (ADC value - baseline) / gain in
// the signal's units; the format's lowest value marks an invalid sample and reads as NaN.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "formats/signal_set.hpp"
#include "formats/wfdb_header.hpp"

namespace emap::formats {

// Gives the bytes of a signal file by the name the header gives it.
using SignalFileBytes = std::function<std::string_view(const std::string& file_name)>;

// Decodes the record's samples: every signal of `header` becomes one channel. A file shorter
// than the record's length is an "end of file during read" naming the file and the frames it
// holds; signals of one file in different formats are an "inconsistent recording header".
// Without a length in the header, the first file's size gives it.
// Reports name a signal file by `folder` / its name.
SignalSet decode_wfdb_signals(const WfdbHeader& header, const SignalFileBytes& file_bytes,
                              std::string_view where, const std::string& folder = "");
// The same into `set`, whose storage is kept from call to call.
void decode_wfdb_signals(const WfdbHeader& header, const SignalFileBytes& file_bytes,
                         std::string_view where, const std::string& folder, SignalSet& set);

// Reads the header at `header_path` and the signal files beside it, each a stretch at a time. A
// missing file is a "file not found" naming it.
SignalSet read_wfdb_record(const std::string& header_path);
// The same into `set`, whose storage is kept from call to call.
void read_wfdb_record(const std::string& header_path, SignalSet& set);

// read_wfdb_record handing the samples to `sink` a stretch at a time, so that a long record is
// never held whole; every file is checked to hold the record before the first stretch.
void read_wfdb_record(const std::string& header_path, const StretchSink& sink, SignalSet& set);

}  // namespace emap::formats
