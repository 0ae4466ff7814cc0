// parse_lead_map: lines of "position,source"
// parse_source: one source: terms separated by ';', each "name[:weight]"
// resolve_lead_map: labels and numbers found among the recording's channels
#include "formats/lead_map.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/error.hpp"

namespace emap::formats {

namespace {

using platform::default_error;

// Strips blanks and tabs at both ends, and a carriage return at the end only, so a file with CRLF
// line endings reads like one with LF endings.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Empty text is not a number, and a sign makes the text a label: "+3" and "-1" are looked up as
// labels.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

// Lead number of "a1" .. "j6", or 0.
int lead_of_position(std::string_view position) {
  // The column letter is accepted in either case, and the ring digit must be 1..6. Example: "C4"
  // gives i = 3 and j = 4, so lead 6 x 2 + 4 = 16. The results run from 1 (a1) to 60 (j6).
  if (position.size() != 2) return 0;
  const char column = static_cast<char>(std::tolower(static_cast<unsigned char>(position[0])));
  const char ring = position[1];
  if (column < 'a' || column > 'j' || ring < '1' || ring > '6') return 0;
  const int i = column - 'a' + 1, j = ring - '0';
  return 6 * (i - 1) + j;
}

// Drops every blank and tab and lowercases the rest, so "V 1", "v1" and "V1" all fold to "v1". It
// is used both for the heading line and for loose label matches.
std::string folded(std::string_view label) {
  std::string out;
  for (char ch : label) {
    if (ch != ' ' && ch != '\t')
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  }
  return out;
}

}  // namespace

std::string position_name(int lead) {
  // The inverse of lead_of_position: lead 16 gives i = 15 / 6 + 1 = 3 and j = 15 % 6 + 1 = 4, so
  // "c4". The lead is not checked, and only 1..60 give a valid name.
  const int i = (lead - 1) / 6 + 1, j = (lead - 1) % 6 + 1;
  return std::string(1, static_cast<char>('a' + i - 1)) + std::to_string(j);
}

LeadMap parse_lead_map(std::string_view text, std::string_view where) {
  LeadMap map;
  map.file = std::string(where);
  int line_number = 0;
  bool first_content = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline runs to the end of the text. Setting at past it then ends the
    // loop, so a final newline adds no empty line.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim(text.substr(at, end - at));
    at = end + 1;
    // Counted before the skip below, so the reported numbers stay equal to the file's own line
    // numbers, skipped lines included.
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    const std::string place = "line " + std::to_string(line_number);
    // Only the first comma splits the line; any later comma stays part of the source text.
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
      default_error(kind::lead_map, where, place, "no comma between position and source");
    }
    const std::string_view position = trim(line.substr(0, comma));
    const std::string_view source = trim(line.substr(comma + 1));
    // Comment and empty lines do not clear first_content, so the heading may follow them. Only the
    // position field is compared, ignoring case and blanks, and the source field is not looked at.
    if (first_content && folded(position) == "position") {
      first_content = false;
      continue;
    }
    first_content = false;
    const int lead = lead_of_position(position);
    if (lead == 0) {
      default_error(kind::lead_map, where, place + ", position (a1 to j6)", position);
    }
    LeadSource& entry = map.leads[lead - 1];
    // Line numbers start at 1, so 0 marks a position not yet given.
    if (entry.line != 0) {
      default_error(kind::lead_map, where, place + ", position",
                    std::string(position) + " given already on line " + std::to_string(entry.line));
    }
    entry.line = line_number;
    std::size_t from = 0;
    for (;;) {
      const std::size_t semicolon = source.find(';', from);
      const std::string_view term_text = trim(source.substr(
          from, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - from));
      LeadTerm term;
      std::string_view name = term_text;
      // The last colon separates the weight, so "A:B:2" is the label "A:B" with weight 2. "A:B"
      // alone reads "B" as a weight and is refused.
      if (const std::size_t colon = term_text.rfind(':'); colon != std::string_view::npos) {
        name = trim(term_text.substr(0, colon));
        const std::string_view weight = trim(term_text.substr(colon + 1));
        const char* begin = weight.data();
        // std::from_chars accepts a leading '-' but not '+', so a leading '+' is stepped over
        // here.
        if (!weight.empty() && weight.front() == '+') ++begin;
        const auto [stop, error] =
            std::from_chars(begin, weight.data() + weight.size(), term.weight);
        // The whole field must be the number, and the "inf" and "nan" that from_chars accepts are
        // refused by the finiteness test.
        if (weight.empty() || error != std::errc() || stop != weight.data() + weight.size() ||
            !std::isfinite(term.weight)) {
          default_error(kind::lead_map, where, place + ", weight", weight);
        }
      }
      // An empty term, as from "A;;B" or a trailing ';', is refused, and the report quotes the
      // whole source text.
      if (name.empty()) default_error(kind::lead_map, where, place + ", source", source);
      term.source = std::string(name);
      // Only the text decides this; whether that channel exists is checked by resolve_lead_map.
      term.by_number = all_digits(name);
      entry.terms.push_back(std::move(term));
      if (semicolon == std::string_view::npos) break;
      from = semicolon + 1;
    }
  }
  // Runs only after every line is read, so a missing position is found only once the whole file
  // has been taken in.
  for (int lead = 1; lead <= map_leads; ++lead) {
    if (map.leads[lead - 1].line == 0) {
      default_error(kind::lead_map, where, "position " + position_name(lead),
                    "not given (every position a1 to j6 needs a source)");
    }
  }
  return map;
}

// Fills term.channel, which stays 0 until this runs. It must therefore follow parse_lead_map
// before any term's channel is used.
void resolve_lead_map(LeadMap& map, const SignalSet& set) {
  for (LeadSource& entry : map.leads) {
    for (LeadTerm& term : entry.terms) {
      const std::string place = "line " + std::to_string(entry.line) + ", source";
      if (term.by_number) {
        std::size_t number = 0;
        const auto [stop, error] =
            std::from_chars(term.source.data(), term.source.data() + term.source.size(), number);
        // An overflow of size_t comes back as an error, and 0 is refused because numbers are
        // 1-based; "007" reads as channel 7.
        if (error != std::errc() || number < 1 || number > set.channels.size()) {
          default_error(kind::lead_map, map.file, place,
                        "channel " + term.source + " (" + set.source + " has " +
                            std::to_string(set.channels.size()) + " channels)");
        }
        term.channel = number - 1;
        continue;
      }
      // channels.size() serves as "not found" for both searches.
      std::size_t exact = set.channels.size(), loose = set.channels.size(), loose_count = 0;
      for (std::size_t c = 0; c < set.channels.size(); ++c) {
        // An exact match ends the search at once and wins over any loose matches, however many
        // there are.
        if (set.channels[c].label == term.source) {
          exact = c;
          break;
        }
        if (folded(set.channels[c].label) == folded(term.source)) {
          loose = c;
          ++loose_count;
        }
      }
      // Without an exact match, exactly one loose match is required. Two channels that fold to the
      // same text, such as "V1" and "v 1", make the label ambiguous.
      if (exact == set.channels.size() && loose_count != 1) {
        default_error(kind::lead_map, map.file, place,
                      loose_count > 1
                          ? "label " + term.source + " matches several channels of " + set.source
                          : "no channel labelled " + term.source + " in " + set.source);
      }
      term.channel = exact != set.channels.size() ? exact : loose;
    }
  }
}

}  // namespace emap::formats
