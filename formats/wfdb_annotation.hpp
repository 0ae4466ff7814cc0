// WFDB annotation files (RECORD.atr, RECORD.q1c, a lead's RECORD.ii ...): beat labels and
// waveform boundaries in the standard binary annotation format.
//
// Annotation: one annotation: sample, code, subtype, channel, number, auxiliary text
// parse_wfdb_annotations: the annotations of a file's bytes
// read_wfdb_annotation_file: the same, from a file
// annotation_mnemonic: the one- or two-character mnemonic of a code ("N", "(", ")", "t")
// annotation_events: annotations as the events of a SignalSet
//
// The format is a sequence of 16-bit little-endian words, each a 6-bit code A (high bits) and a
// 10-bit field I. A code 1..49 is an annotation I samples after the previous one; the words that
// follow it modify it: SKIP (59; the interval is the next 32-bit word, high half first), NUM
// (60), SUB (61), CHN (62) and AUX (63; I bytes of text, padded to an even count). A word 0 ends
// the file. NUM and CHN keep their value from one annotation to the next; SUB does not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/signal_set.hpp"

namespace emap::formats {

// Annotation codes the importer looks for.
namespace annotation_code {
inline constexpr int normal = 1;        // N: a normal beat
inline constexpr int p_wave = 24;       // p
inline constexpr int t_wave = 27;       // t
inline constexpr int wave_onset = 39;   // (
inline constexpr int wave_offset = 40;  // )
}  // namespace annotation_code

struct Annotation {
  std::int64_t sample = 0;  // 0-based sample number
  int code = 0;             // 1..49
  int subtype = 0;          // -128..127
  int channel = 0;          // 0..255
  int number = 0;           // -128..127
  std::string aux;          // auxiliary text, often a rhythm label; "" when none
};

// Reads every annotation of `bytes`. A file that ends inside a word, a SKIP or an AUX text, or
// without the closing word, is an "end of file during read"; a code of 50..58 is an "input
// conversion error"; either names `where` and the byte offset.
std::vector<Annotation> parse_wfdb_annotations(std::string_view bytes, std::string_view where);

std::vector<Annotation> read_wfdb_annotation_file(const std::string& path);

// The standard mnemonic of an annotation code, or "" for a code without one.
std::string_view annotation_mnemonic(int code);

// True for the codes of beats (N, L, R, V, A, ...), the marks that have a QRS complex.
bool is_beat_code(int code);

// The annotations as events: the sample, the code, the mnemonic (and aux text after a blank when
// there is one) and the channel + 1 when the annotator set one.
std::vector<Event> annotation_events(const std::vector<Annotation>& annotations);

}  // namespace emap::formats
