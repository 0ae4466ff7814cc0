// The lead file: which source channel, or which weighted sum of source channels, feeds each of
// the 60 map positions.
//
// LeadTerm, LeadSource: one source channel with its weight; the sum that feeds one position
// LeadMap: the 60 positions, by lead number
// parse_lead_map: the CSV text of a lead file
// resolve_lead_map: the sources named in a lead map found among a recording's channels
//
// The file: one line per position, "position,source"; a position is the angular column a..j
// followed by the ring 1..6 ("a1" .. "j6"), which is lead 6(i - 1) + j; a source is a channel
// label as the recording spells it, a 1-based channel number, or a weighted sum
// "label:weight;label:weight" (each term a label or number, with an optional weight, 1 without
// one). Blanks around fields are ignored; empty lines, lines starting with '#' and a first line
// "position,source" are skipped. Every position must be given exactly once.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "formats/signal_set.hpp"

namespace emap::formats {

inline constexpr int map_leads = 60;

struct LeadTerm {
  std::string source;  // a label, or the decimal channel number when by_number
  bool by_number = false;
  double weight = 1.0;
  std::size_t channel = 0;  // 0-based index in the recording, set by resolve_lead_map
};

struct LeadSource {
  std::vector<LeadTerm> terms;
  int line = 0;  // the lead file's line, for error reports
};

struct LeadMap {
  std::string file;                         // the lead file, for error reports
  std::array<LeadSource, map_leads> leads;  // leads[lead - 1]
};

// Reads a lead file's text; every fault is a "lead file error" naming `where`, the line and the
// field: a position that is not a1..j6, given twice or never, an empty source, a weight that is
// not a finite number.
LeadMap parse_lead_map(std::string_view text, std::string_view where);

// Finds every term's channel in `set`: a label by exact match (or, when no channel matches
// exactly, by the one channel that matches ignoring case and blanks), a number within
// 1..channels. A source that does not exist is a "lead file error" naming the lead file, the
// line and the source, and the recording.
void resolve_lead_map(LeadMap& map, const SignalSet& set);

// "a1" for lead 1 .. "j6" for lead 60.
std::string position_name(int lead);

}  // namespace emap::formats
