// The lead file: positions, sources by label, number and weighted sum, and its faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/lead_map.hpp"
#include "platform/error.hpp"
#include "tests/support/failure_of.hpp"

namespace emap::formats {
namespace {

using test::failure_of;

// Every position fed by channel `lead` of a set, by number, after `first_lines`.
std::string full_map(const std::string& first_lines, int skip_lead = 0) {
  // Each position gets a line naming it and the source channel of the same number, so lead k reads
  // channel k. A nonzero `skip_lead` leaves that position out so that `first_lines` can give it
  // alone, without a duplicate; the default 0 matches no lead.
  std::string text = first_lines;
  for (int lead = 1; lead <= map_leads; ++lead) {
    if (lead != skip_lead) text += position_name(lead) + "," + std::to_string(lead) + "\n";
  }
  return text;
}

// Channels carry only a label, "uV" and 1000 Hz, with no samples, because resolving a map looks
// only at labels and the channel count. "rec.edf" is the name the errors quote.
SignalSet labelled_set(const std::vector<std::string>& labels) {
  SignalSet set;
  set.source = "rec.edf";
  for (const std::string& label : labels) set.channels.push_back({label, "uV", 1000, 0, {}});
  return set;
}

TEST(LeadMap, PositionsAndSources) {
  // Six positions to a letter: lead 7 starts b, and lead 60 is the sixth of the tenth letter, j6.
  EXPECT_EQ(position_name(1), "a1");
  EXPECT_EQ(position_name(6), "a6");
  EXPECT_EQ(position_name(7), "b1");
  EXPECT_EQ(position_name(60), "j6");
  // A header line, comments, blanks and CR LF; the lines below override nothing: each position
  // once. Lead 2 is a weighted sum, lead 3 a label.
  std::string text = "position,source\r\n# comment\n\n a1 , V1 \r\n";
  // Terms are split by ';' and a weight follows ':'. The second term, " 3 ", is a channel number
  // with blanks around it.
  text += "a2, V1:0.25; 3 :-0.75\n";
  text += "A3,ecg 2\n";
  // Positions 4 to 60 all read channel 1 by number, so each position is given exactly once.
  for (int lead = 4; lead <= map_leads; ++lead) text += position_name(lead) + ",1\n";
  LeadMap map = parse_lead_map(text, "m.csv");
  ASSERT_EQ(map.leads[0].terms.size(), 1u);
  EXPECT_EQ(map.leads[0].terms[0].source, "V1");
  ASSERT_EQ(map.leads[1].terms.size(), 2u);
  EXPECT_EQ(map.leads[1].terms[0].weight, 0.25);
  EXPECT_TRUE(map.leads[1].terms[1].by_number);
  EXPECT_EQ(map.leads[1].terms[1].weight, -0.75);
  // Line numbers count the header, comment and blank lines. "A3" is the sixth line, and its upper
  // case is accepted.
  EXPECT_EQ(map.leads[2].line, 6);

  // Resolution stores 0-based channel indices: label V1 is index 0, and number 3 is index 2.
  resolve_lead_map(map, labelled_set({"V1", "ECG 1", "ECG2"}));
  EXPECT_EQ(map.leads[0].terms[0].channel, 0u);
  EXPECT_EQ(map.leads[1].terms[1].channel, 2u);
  EXPECT_EQ(map.leads[2].terms[0].channel, 2u);  // "ecg 2" matches "ECG2" ignoring case, blanks
}

TEST(LeadMap, FaultsNameTheLineAndWhat) {
  struct Row {
    std::string text, expected;
  };
  // Channel 17 is position c5 (2 × 6 + 5). Skipping lead 1 leaves a1 to the first line alone, so
  // only that line's fault is reported.
  const std::vector<Row> rows = {
      {full_map("k1,1\n"), "lead file error: m.csv: line 1, position (a1 to j6): found \"k1\""},
      {full_map("a1,1\n"),
       "lead file error: m.csv: line 2, position: found \"a1 given already "
       "on line 1\""},
      {full_map("", 17), "lead file error: m.csv: position c5: found \"not given"},
      {full_map("a1\n", 1), "line 1: found \"no comma between position and source\""},
      {full_map("a1,V1:x\n", 1), "lead file error: m.csv: line 1, weight: found \"x\""},
      {full_map("a1,V1;\n", 1), "lead file error: m.csv: line 1, source"},
  };
  for (const Row& row : rows) {
    const std::string report = failure_of([&] { parse_lead_map(row.text, "m.csv"); });
    EXPECT_NE(report.find(row.expected), std::string::npos) << report;
  }

  struct Missing {
    std::string first_line, expected;
  };
  const std::vector<Missing> missing = {
      {"a1,V9\n",
       "lead file error: m.csv: line 1, source: found \"no channel labelled V9 in "
       "rec.edf\""},
      {"a1,0\n", "found \"channel 0 (rec.edf has 60 channels)\""},
      {"a1,61\n", "found \"channel 61 (rec.edf has 60 channels)\""},
      {"a1,e\n", "found \"label e matches several channels of rec.edf\""},
  };
  std::vector<std::string> labels;
  // Channels 1 and 2, "E" and "e ", both match "e" when case and blanks are ignored, so that label
  // is ambiguous. Channel numbers run 1 to 60, so 0 and 61 fall outside.
  for (int c = 1; c <= 60; ++c)
    labels.push_back(c <= 2 ? (c == 1 ? "E" : "e ") : "x" + std::to_string(c));
  labels[2] = "V1";
  for (const Missing& row : missing) {
    // Each file parses without fault. Unknown labels and out-of-range numbers show only when the
    // map is resolved against the set.
    LeadMap map = parse_lead_map(full_map(row.first_line, 1), "m.csv");
    const std::string report = failure_of([&] { resolve_lead_map(map, labelled_set(labels)); });
    EXPECT_NE(report.find(row.expected), std::string::npos) << report;
  }
}

}  // namespace
}  // namespace emap::formats
