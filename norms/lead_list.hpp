// Lists of leads, as --bad-leads gives them.
//
// LeadSet: leads 1..60, lead k at bit k - 1
// lead_position: a lead's angular column and ring, "c4" for lead 6(3 - 1) + 4 = 16
// parse_lead_list: a list of leads typed on the command line, or read from a file
// parse_lead_text: the items of a lead list file's text
// add_lead_list: a further list added to the leads of earlier ones (--bad-leads given twice)
// LeadListError: a list that names no lead, a lead outside 1..60 or a file that cannot be read
#pragma once

#include <bitset>
#include <stdexcept>
#include <string>
#include <string_view>

#include "measure/measurements.hpp"

namespace emap::norms {

using LeadSet = std::bitset<measure::lead_count>;

inline bool has_lead(const LeadSet& set, int lead) {
  return set.test(static_cast<std::size_t>(lead - 1));
}
inline void add_lead(LeadSet& set, int lead) {
  set.set(static_cast<std::size_t>(lead - 1));
}

// Column a..j (i = 1..10) and ring 1..6 (j) of lead 6(i - 1) + j.
std::string lead_position(int lead);

class LeadListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `argument` is a list when it holds only lead items, commas and blanks; else it names a file
// whose items are separated by commas, blanks or line ends, a '#' starting a comment to the end
// of its line. An item is a lead number 1..60, a range "12-14", or a position a1..j6. An empty
// list, or one holding all 60 leads (no lead is left to take values from), is refused too.
LeadSet parse_lead_list(const std::string& argument);

// The items of `text` as a file holds them; `where` names the file in a refusal, with the line.
LeadSet parse_lead_text(std::string_view text, const std::string& where);

// Adds the leads of parse_lead_list(argument) to `set`, refusing a union of all 60 leads.
void add_lead_list(const std::string& argument, LeadSet& set);

}  // namespace emap::norms
