// The norms routines on small fixtures: lead lists, the grid's neighbours and the replaced
// values of bad leads, flat, saturated and clipped leads, and the template's statistics, file
// and departures.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "norms/bad_leads.hpp"
#include "norms/lead_list.hpp"
#include "norms/norm_template.hpp"
#include "norms/suspect_leads.hpp"
#include "tests/support/failure_of.hpp"
#include "tests/support/process.hpp"

namespace emap::norms {
namespace {

using measure::Measurements;

// Checks every lead from 1 to lead_count in turn, so the result is always ascending and holds each
// lead once, whatever the order or repetition in the parsed text. That is why " 17, 3 ,3" compares
// equal to {3, 17}.
std::vector<int> leads_of(const LeadSet& set) {
  std::vector<int> leads;
  for (int lead = 1; lead <= measure::lead_count; ++lead) {
    if (has_lead(set, lead)) leads.push_back(lead);
  }
  return leads;
}

// Returns the LeadListError message, or an empty string when the argument parses. Any other
// exception passes through to the test.
std::string list_error(const std::string& argument) {
  try {
    parse_lead_list(argument);
  } catch (const LeadListError& error) {
    return error.what();
  }
  return "";
}

TEST(LeadList, NumbersRangesAndPositions) {
  const struct {
    std::string argument;
    std::vector<int> leads;
  } rows[] = {
      {"16", {16}},
      {"3,17,42", {3, 17, 42}},
      {" 17, 3 ,3", {3, 17}},
      {"12-14", {12, 13, 14}},
      {"a1,c4,j6", {1, 16, 60}},
      {"b1-b3,60", {7, 8, 9, 60}},
  };
  // Positional names give lead = 6 × column index + ring, with a as column 0. So a1 is 1, c4 is
  // 2·6 + 4 = 16, j6 is 9·6 + 6 = 60, and b1-b3 expands to 7, 8, 9.
  for (const auto& row : rows) {
    EXPECT_EQ(leads_of(parse_lead_list(row.argument)), row.leads) << row.argument;
  }
}

TEST(LeadList, FromAFile) {
  test::ScratchFolder folder;
  // The file form allows '#' comments and blank lines, and both commas and line ends separate
  // entries, so this file yields 5, 6 and c4 = 16.
  const std::string file =
      folder.write("bad.txt", "# electrodes off in the whole session\n5, 6\nc4  # fell off\n\n")
          .string();
  EXPECT_EQ(leads_of(parse_lead_list(file)), (std::vector<int>{5, 6, 16}));
  // The report names the file and the line of the refused entry: 61 is on the third line.
  const std::string broken = folder.write("broken.txt", "5\n6\n61\n").string();
  EXPECT_EQ(list_error(broken), broken +
                                    ": line 3: '61' is not a lead (1 to 60, a range such as "
                                    "12-14, or a1 to j6)");
  EXPECT_EQ(list_error(folder.write("empty.txt", "# none\n").string()),
            (folder.path() / "empty.txt").string() + ": no lead listed");
  const std::string missing = (folder.path() / "absent.txt").string();
  EXPECT_EQ(list_error(missing), "'" + missing +
                                     "' is neither a list of leads nor a file that can be read: "
                                     "No such file or directory");
}

// Each row's text is the exact message. The empty item in "3,,-1" draws no report, so only -1 is
// named. A reversed range is refused whole. A word with no column letter a to j is tried as a file
// name. Ring 7 does not exist, and listing all sixty leads leaves nothing to fill from.
TEST(LeadList, Refusals) {
  const std::string not_a_lead = "' is not a lead (1 to 60, a range such as 12-14, or a1 to j6)";
  const struct {
    std::string argument, error;
  } rows[] = {
      {"0", "'0" + not_a_lead},
      {"61", "'61" + not_a_lead},
      {"3,,-1", "'-1" + not_a_lead},
      {"14-12", "'14-12" + not_a_lead},
      {"k1",
       "'k1' is neither a list of leads nor a file that can be read: No such file or "
       "directory"},
      {"a7", "'a7" + not_a_lead},
      {"", "no lead listed"},
      {"1-60", "every lead listed: no lead is left to take values from"},
  };
  for (const auto& row : rows) EXPECT_EQ(list_error(row.argument), row.error) << row.argument;
}

// add_lead_list merges into the set it is given. After 1-59 the set holds 59 leads, and adding 60
// would leave no lead to take values from. So it throws, and the set still counts 59 afterwards.
TEST(LeadList, ListsGivenTwiceAddUp) {
  LeadSet set;
  add_lead_list("3", set);
  add_lead_list("c4,3", set);
  EXPECT_EQ(leads_of(set), (std::vector<int>{3, 16}));
  add_lead_list("1-59", set);
  try {
    add_lead_list("60", set);
    ADD_FAILURE() << "all 60 leads taken";
  } catch (const LeadListError& error) {
    EXPECT_STREQ(error.what(),
                 "with the leads listed before, every lead is listed: no lead is "
                 "left to take values from");
  }
  EXPECT_EQ(set.count(), 59u);
}

// Neighbours come in the order left column, right column, inner ring (lead − 1), outer ring (lead
// + 1). The columns are six leads apart and wrap between j and a. Ring 1 has no inner neighbour
// and ring 6 no outer one, so leads 1 and 60 get three each.
TEST(BadLeads, GridNeighboursWrapAcrossColumnsJAndA) {
  const struct {
    int lead;
    std::vector<int> neighbours;
  } rows[] = {
      {1, {55, 7, 2}},         // a1: j1 and b1 beside it, a2 outside; no ring inside ring 1
      {16, {10, 22, 15, 17}},  // c4
      {58, {52, 4, 57, 59}},   // j4: column a on its right
      {60, {54, 6, 59}},       // j6: the outermost ring
  };
  for (const auto& row : rows) EXPECT_EQ(grid_neighbours(row.lead), row.neighbours) << row.lead;
}

// Lead k's value in map m is 100 m + k, so every mean of neighbours is plain to state.
std::unique_ptr<Measurements> numbered_table() {
  auto table = std::make_unique<Measurements>();
  for (int m = 1; m <= measure::map_count; ++m) {
    for (int k = 1; k <= measure::lead_count; ++k) {
      // For example, lead 20 in map 1 holds 120, the value the good-lead check expects to survive
      // replacement.
      table->MEASUREMENTS(k, m) = static_cast<float>(100 * m + k);
    }
  }
  return table;
}

// A bad lead with only good neighbours takes their mean. A bad lead surrounded by bad leads waits
// until they are filled, then averages their filled values. In the last rows b4 (lead 10) ignores
// bad c4 and takes (4 + 9 + 11) / 3 = 8.
TEST(BadLeads, ValuesFromTheNearestValidLeads) {
  const struct {
    std::string bad;
    int lead;
    float base;  // the lead's value in map m is 100 m + base
  } rows[] = {
      {"16", 16, (10 + 22 + 15 + 17) / 4.0f},
      {"1", 1, (55 + 7 + 2) / 3.0f},
      {"58", 58, (52 + 4 + 57 + 59) / 4.0f},
      // Two bad neighbours: each takes only the other's valid neighbours.
      {"16,22", 16, (10 + 15 + 17) / 3.0f},
      {"16,22", 22, (28 + 21 + 23) / 3.0f},
      // Every neighbour of c4 bad: they are filled first, then c4 from them.
      {"10,15-17,22", 10, (4 + 9 + 11) / 3.0f},
      {"10,15-17,22", 16,
       ((4 + 9 + 11) / 3.0f + (28 + 21 + 23) / 3.0f + (9 + 21 + 14) / 3.0f +
        (11 + 23 + 18) / 3.0f) /
           4.0f},
  };
  for (const auto& row : rows) {
    auto table = numbered_table();
    replace_bad_leads(*table, parse_lead_list(row.bad));
    for (int m = 1; m <= measure::map_count; ++m) {
      // The tolerance absorbs the rounding of the float mean against the base written in the row.
      EXPECT_NEAR(table->MEASUREMENTS(row.lead, m), 100.0f * static_cast<float>(m) + row.base, 1e-3)
          << row.bad << " lead " << row.lead << " map " << m;
    }
    EXPECT_EQ(table->MEASUREMENTS(20, 1), 120.0f) << "a good lead keeps its value";
  }
}

// A recording whose leads all hold a smooth wave of a few hundred units, marks 100, 200, 500.
std::unique_ptr<input::Recording> smooth_recording() {
  auto rec = std::make_unique<input::Recording>();
  rec->QRS_ONSET = 100;
  rec->J_POINT = 200;
  rec->T_END = 500;
  for (int c = 1; c <= input::channels; ++c) {
    for (int i = 1; i <= input::sample_rows; ++i) {
      // Values stay within ±300 units, far from the 32767 and −32768 limits and never constant, so
      // only the channels altered in the test can look suspect.
      rec->SAMPLES(i, c) = std::round(300.0f * std::sin(static_cast<float>(i + c) / 40.0f));
    }
  }
  return rec;
}

TEST(SuspectLeads, FlatSaturatedAndClipped) {
  auto rec = smooth_recording();
  // Channels and leads part after channel 24: channel 31 is lead 30, 33 is lead 31, and 60 is lead
  // 56. Channel 2's ±3 wave still moves, so it is not flat. Channel 3 is constant only outside
  // samples 100 to 500, which the check does not read.
  for (int i = 1; i <= input::sample_rows; ++i) {
    rec->SAMPLES(i, 5) = 17.0f;                                   // lead 5: flat
    if (i == 300) rec->SAMPLES(i, 31) = 32767.0f;                 // lead 30
    if (i == 400) rec->SAMPLES(i, 33) = -32768.0f;                // lead 31
    rec->SAMPLES(i, 60) = std::min(rec->SAMPLES(i, 60), 200.0f);  // lead 56: clipped
    rec->SAMPLES(i, 2) = std::round(3.0f * std::sin(static_cast<float>(i) / 60.0f));  // small
    rec->SAMPLES(i, 3) = i < 100 || i > 480 ? 5.0f : rec->SAMPLES(i, 3);  // flat outside only
  }
  const Suspicions found = find_suspect_leads(*rec);
  for (int lead = 1; lead <= measure::lead_count; ++lead) {
    const Suspicion expected = lead == 5    ? Suspicion::flat
                               : lead == 30 ? Suspicion::saturated
                               : lead == 31 ? Suspicion::saturated
                               : lead == 56 ? Suspicion::clipped
                                            : Suspicion::none;
    EXPECT_EQ(found[static_cast<std::size_t>(lead - 1)], expected) << "lead " << lead;
  }
  // Leads already listed as bad draw no warning. Of the four suspects only lead 5 is reported,
  // with its grid name, its channel and the window searched.
  EXPECT_EQ(suspect_warnings(found, parse_lead_list("30,31,56"), beat_window(*rec), "x.ds"),
            "emap: warning: suspect lead: x.ds: lead 5 (a5, channel 5): flat over the beat "
            "(samples 100 to 500)\n");
}

TEST(SuspectLeads, TheWindowIsWhatTheMeasurementsRead) {
  auto rec = smooth_recording();
  // With J at 300 the last ST sample, J + 280 = 580, falls after the T end of 500, so the window
  // runs from the QRS onset to 580. Channel 1 is constant only inside that window, and channel 2
  // reaches 32767 only at its last sample. This shows both ends are read.
  rec->J_POINT = 300;  // ST-280 at 580, after the T end
  const BeatWindow window = beat_window(*rec);
  EXPECT_EQ(window.first, 100);
  EXPECT_EQ(window.last, 580);
  for (int i = 1; i <= input::sample_rows; ++i) {
    rec->SAMPLES(i, 1) = i >= 100 && i <= 580 ? 4.0f : static_cast<float>(i);
    rec->SAMPLES(i, 2) = i == 580 ? 32767.0f : 4.0f;
  }
  const Suspicions found = find_suspect_leads(*rec);
  EXPECT_EQ(found[0], Suspicion::flat);
  EXPECT_EQ(found[1], Suspicion::saturated);
}

TEST(NormTemplate, CopiesGiveTheirValueAndNoSpread) {
  // Ten equal tables give every cell a mean equal to its value and a spread of exactly 0. The
  // departures of that same table are then all 0.
  auto table = numbered_table();
  table->MEASUREMENTS(7, measure::ST_40) = 0.1f;
  TemplateBuilder builder;
  for (int k = 0; k < 10; ++k) builder.add("copy" + std::to_string(k), *table);
  const NormTemplate norm = builder.finish();
  for (int m = 1; m <= measure::map_count; ++m) {
    for (int k = 1; k <= measure::lead_count; ++k) {
      ASSERT_EQ(norm.MEAN(k, m), static_cast<double>(table->MEASUREMENTS(k, m))) << k << ' ' << m;
      ASSERT_EQ(norm.SD(k, m), 0.0) << k << ' ' << m;
    }
  }
  auto departures = std::make_unique<Measurements>();
  compute_departures(*table, norm, *departures);
  for (const float d : departures->values) ASSERT_EQ(d, 0.0f);
  // An SD of 0 gives 0 for any value: no spread is known to count a departure in.
  table->MEASUREMENTS(7, measure::ST_40) = 5.0f;
  compute_departures(*table, norm, *departures);
  EXPECT_EQ(departures->MEASUREMENTS(7, measure::ST_40), 0.0f);
}

TEST(NormTemplate, MeanSampleSdAndDepartures) {
  // Lead 1 of map 1 over the group 2, 4, 4, 4, 5, 5, 7, 9, 0, 10: mean 5, sample SD sqrt(82/9).
  const double group[] = {2, 4, 4, 4, 5, 5, 7, 9, 0, 10};
  TemplateBuilder builder;
  auto table = std::make_unique<Measurements>();
  for (const double value : group) {
    table->MEASUREMENTS(1, 1) = static_cast<float>(value);
    builder.add("r", *table);
  }
  const NormTemplate norm = builder.finish();
  EXPECT_DOUBLE_EQ(norm.MEAN(1, 1), 5.0);
  EXPECT_DOUBLE_EQ(norm.SD(1, 1), std::sqrt(82.0 / 9.0));
  // A value two sample SDs below the mean must give a departure of −2, so a departure is (value −
  // mean) / SD.
  table->MEASUREMENTS(1, 1) = static_cast<float>(5.0 - 2.0 * std::sqrt(82.0 / 9.0));
  auto departures = std::make_unique<Measurements>();
  compute_departures(*table, norm, *departures);
  EXPECT_NEAR(departures->MEASUREMENTS(1, 1), -2.0f, 1e-6);
}

NormTemplate sample_template() {
  // Ten recordings is the least the parser accepts. One name holds a comma, quotation marks and a
  // line end to exercise quoting. The means carry many digits, so the exact comparisons after
  // reading back need the file to keep every double bit for bit.
  NormTemplate norm;
  for (int k = 0; k < 10; ++k) norm.recordings.push_back("dir/n" + std::to_string(k) + ".ds");
  norm.recordings[3] = "odd, \"quoted\"\nname.ds";
  for (int m = 1; m <= measure::map_count; ++m) {
    for (int k = 1; k <= measure::lead_count; ++k) {
      norm.MEAN(k, m) = (k - 30) * 1234.5678901 / m;
      norm.SD(k, m) = 0.1 * k + m / 3.0;
    }
  }
  return norm;
}

TEST(NormTemplate, FileReadsBackExactly) {
  const NormTemplate norm = sample_template();
  const std::string text = template_text(norm);
  EXPECT_EQ(text.rfind("emap template,1\nrecordings,10\nrecording,dir/n0.ds\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nrecording,\"odd, \"\"quoted\"\"\nname.ds\"\n"), std::string::npos);
  EXPECT_NE(text.find("\nlead,column,ring,AQRST mean (uV*ms),AQRST SD (uV*ms),AQRS mean (uV*ms),"),
            std::string::npos);
  EXPECT_NE(text.find(",R mean (uV),R SD (uV)\n1,a,1,"), std::string::npos);
  // Means and SDs are compared exactly, with no tolerance, so any rounding in writing or reading
  // would fail here.
  const NormTemplate back = parse_template(text, "t.tpl");
  EXPECT_EQ(back.recordings, norm.recordings);
  EXPECT_EQ(back.means, norm.means);
  EXPECT_EQ(back.sds, norm.sds);
  // Line ends of another system read the same.
  std::string crlf;
  for (const char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  // ... except inside the quoted name, which keeps its own bytes.
  EXPECT_EQ(parse_template(crlf, "t.tpl").means, norm.means);
}

TEST(NormTemplate, MalformedFilesNameLineAndField) {
  const std::string good = template_text(sample_template());
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // lead_1 points at the start of lead 1's row. "1,a,1," is six characters, so the first mean
  // starts six further on and runs to the next comma.
  const std::size_t lead_1 = good.find("\n1,a,1,") + 1;
  const std::string first_mean = good.substr(lead_1 + 6, good.find(',', lead_1 + 6) - lead_1 - 6);
  const std::string error = "emap: error: template file error: t.tpl: ";
  const struct {
    std::string text, report;
  } rows[] = {
      {"", error + "line 1: an empty file, not an emap template"},
      {"lead,column\n", error + "line 1, field 1: not an emap template (it begins \"emap "
                                "template,1\"): found \"lead\""},
      {replaced("emap template,1", "emap template,2"),
       error + "line 1, field 2: expected \"1\": found \"2\""},
      {replaced("recordings,10", "recordings,9"),
       error + "line 2, field 2: a template needs at least 10 recordings: found \"9\""},
      {replaced("recordings,10", "recordings,ten"),
       error + "line 2, field 2: not a count of recordings: found \"ten\""},
      {replaced("recordings,10", "recordings,11"),
       error + "line 14: a recording: 27 fields, not 2"},
      {replaced("recording,dir/n1.ds", "recording,dir/n1.ds,x"),
       error + "line 4: a recording: 3 fields, not 2"},
      {replaced("AQRST SD (uV*ms)", "AQRST sd"),
       error.substr(0, error.size() - 2) + ": line 14: not the template's column header: found "
                                           "\"lead,column,ring,AQRST mean (uV*ms),AQRST sd,AQRS "
                                           "mean (uV*ms),AQRS SD (uV*ms),A\"..."},
      {replaced("\n1,a,1," + first_mean, "\n1,a,1,12x"),
       error + "line 15, field 4: not a finite number: found \"12x\""},
      {replaced("\n1,a,1," + first_mean, "\n1,a,1,inf"),
       error + "line 15, field 4: not a finite number: found \"inf\""},
      {replaced("\n2,a,2,", "\n2,a,3,"), error + "line 16, field 3: expected \"2\": found \"3\""},
      {replaced("\n1,a,1,", "\n2,a,1,"), error + "line 15, field 1: expected \"1\": found \"2\""},
      {good.substr(0, good.size() - 1),
       error + "line 74, field 27: the last record has no line end"},
      {good.substr(0, good.find("\n60,j,6,") + 1),
       error + "line 74: the file ends before lead 60 of 60"},
      {good + "\n", error + "line 75: more after lead 60"},
      {replaced("recording,\"odd", "recording,\"odd\"x"),
       error + "line 6, field 2: a quotation mark out of place: found \"odd\""},
  };
  // failure_of yields the report of the failure thrown, and each must equal its row's text in
  // full.
  for (const auto& row : rows) {
    EXPECT_EQ(test::failure_of([&] { parse_template(row.text, "t.tpl"); }), row.report)
        << row.text.substr(0, 200);
  }
  // A negative SD.
  const std::size_t sd_at = lead_1 + 7 + first_mean.size();
  std::string negative = good;
  negative.insert(sd_at, "-");
  EXPECT_NE(test::failure_of([&] {
              parse_template(negative, "t.tpl");
            }).find("line 15, field 5: a negative standard deviation"),
            std::string::npos);
}

}  // namespace
}  // namespace emap::norms
