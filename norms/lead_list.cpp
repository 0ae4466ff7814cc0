// lead_position: the column letter and ring digit of a lead
// parse_lead_list: a list of lead items, from the argument or from the file it names
// parse_lead_text: a file's items
// add_lead_list: the union with earlier lists
#include "norms/lead_list.hpp"

#include <charconv>

#include "platform/files.hpp"

namespace emap::norms {

namespace {

constexpr int rings = 6;

bool is_separator(char ch) {
  return ch == ',' || ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

// A lead number 1..60, or 0 when `item` is none.
int lead_number(std::string_view item) {
  if (item.size() == 2 && item[0] >= 'a' && item[0] <= 'j' && item[1] >= '1' && item[1] <= '6') {
    return rings * (item[0] - 'a') + (item[1] - '0');
  }
  int value = 0;
  const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
  if (error != std::errc() || end != item.data() + item.size() || value < 1 ||
      value > measure::lead_count) {
    return 0;
  }
  return value;
}

// Adds one item (a lead or a range "first-last") to `set`; false when it is none.
bool add_item(std::string_view item, LeadSet& set) {
  const std::size_t dash = item.find('-');
  if (dash == std::string_view::npos) {
    const int lead = lead_number(item);
    if (lead == 0) return false;
    add_lead(set, lead);
    return true;
  }
  const int first = lead_number(item.substr(0, dash));
  const int last = lead_number(item.substr(dash + 1));
  if (first == 0 || last < first) return false;
  for (int lead = first; lead <= last; ++lead) add_lead(set, lead);
  return true;
}

// Every item of `text`; `where` names the file ("" for the argument) in a refusal.
LeadSet parse_items(std::string_view text, const std::string& where) {
  LeadSet set;
  int line = 1;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '#') {
      while (at < text.size() && text[at] != '\n') ++at;
      continue;
    }
    if (is_separator(text[at])) {
      if (text[at] == '\n') ++line;
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !is_separator(text[end]) && text[end] != '#') ++end;
    const std::string_view item = text.substr(at, end - at);
    if (!add_item(item, set)) {
      throw LeadListError((where.empty() ? "" : where + ": line " + std::to_string(line) + ": ") +
                          "'" + std::string(item.substr(0, 80)) +
                          "' is not a lead (1 to 60, a range such as 12-14, or a1 to j6)");
    }
    at = end;
  }
  if (set.none()) throw LeadListError((where.empty() ? "" : where + ": ") + "no lead listed");
  if (set.all()) {
    throw LeadListError((where.empty() ? "" : where + ": ") +
                        "every lead listed: no lead is left to take values from");
  }
  return set;
}

bool looks_like_list(std::string_view text) {
  for (const char ch : text) {
    const bool item = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'j') || ch == '-';
    if (!item && !is_separator(ch)) return false;
  }
  return true;
}

}  // namespace

std::string lead_position(int lead) {
  std::string position(1, static_cast<char>('a' + (lead - 1) / rings));
  position += static_cast<char>('1' + (lead - 1) % rings);
  return position;
}

LeadSet parse_lead_text(std::string_view text, const std::string& where) {
  return parse_items(text, where);
}

LeadSet parse_lead_list(const std::string& argument) {
  if (looks_like_list(argument)) {
    // A file whose name reads as a list is still taken as the list: its name would be a lead
    // list typed by mistake far more often than a file's.
    return parse_items(argument, "");
  }
  std::string text, reason;
  if (platform::read_file(argument, text, reason, 1 << 20) != platform::ReadResult::ok) {
    throw LeadListError("'" + argument.substr(0, 80) +
                        "' is neither a list of leads nor a file that can be read" +
                        (reason.empty() ? "" : ": " + reason));
  }
  return parse_items(text, argument);
}

void add_lead_list(const std::string& argument, LeadSet& set) {
  const LeadSet added = parse_lead_list(argument);
  if ((set | added).all()) {
    throw LeadListError(
        "with the leads listed before, every lead is listed: no lead is left to "
        "take values from");
  }
  set |= added;
}

}  // namespace emap::norms
