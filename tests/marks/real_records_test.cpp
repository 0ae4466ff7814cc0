// The detector against experts' marks on real records (tests/marks/data/README.md): a QT
// Database record with its first expert's marks, and LUDB records with the 12 leads' marks
// merged. The bounds are the figures the detector reaches on these records, with a little room;
// where that is within the accuracy aimed at (mean within 5 ms; SD 6.5, 8.5 and 18 ms; 99 % of
// beats found) the aim is the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/biosig_file.hpp"
#include "formats/wfdb_annotation.hpp"
#include "formats/wfdb_signal.hpp"
#include "marks/accuracy.hpp"
#include "marks/detector.hpp"
#include "marks/record_signals.hpp"
#include "tests/support/process.hpp"

namespace emap::marks {
namespace {

std::string data(const std::string& name) {
  return (test::source_dir() / "tests" / "marks" / "data" / name).string();
}

std::vector<BeatMarks> detect_record(const formats::SignalSet& set, const char* leads = "") {
  std::vector<std::size_t> chosen;
  EXPECT_FALSE(select_leads(set, leads, chosen));
  std::vector<std::vector<float>> storage;
  Workspace workspace;
  return detect_marks(record_signals(set, chosen, storage), workspace).beats;
}

struct Bounds {
  double mean, sd;
};

void expect_within(const Statistic& s, Bounds bounds, const char* mark) {
  EXPECT_LE(std::abs(s.mean), bounds.mean) << mark << ": mean " << s.mean;
  EXPECT_LE(s.sd, bounds.sd) << mark << ": SD " << s.sd;
  EXPECT_GT(s.count, 0u) << mark;
}

TEST(RealRecords, QtDatabaseRecordAgainstTheFirstExpert) {
  const formats::SignalSet set = formats::read_wfdb_record(data("sel100.hea"));
  const auto annotated =
      beats_of_annotator(formats::read_wfdb_annotation_file(data("sel100.q1c")), set.rate_hz);
  ASSERT_EQ(annotated.size(), 30u);
  MarkErrors errors;
  score_record(annotated, detect_record(set), errors);
  const Summary summary = summarise(errors);
  EXPECT_GE(summary.found_share, 0.99);
  // Reached: -2.6 +- 6.2, -0.5 +- 3.7, -8.9 +- 17.6 ms. The T end's mean falls short of the
  // aim.
  expect_within(summary.qrs_onset, {5.0, 6.5}, "QRS onset");
  expect_within(summary.j_point, {5.0, 8.5}, "J point");
  expect_within(summary.t_end, {10.0, 18.0}, "T end");
  EXPECT_EQ(summary.qrs_onset.count, 30u);
  EXPECT_EQ(summary.t_end.count, 30u);
}

// The same record on lead MLII alone. Its T wave is small, its TP level stands off its PR
// level, and at this rate the next P wave begins before the T wave's window ends: against the
// PR levels alone, 43 % of the beats had no T end. Now nearly every beat has one, and they agree
// with the expert's and with the ends both leads give as well as the ends found before did.
TEST(RealRecords, QtDatabaseRecordOnOneLead) {
  const formats::SignalSet set = formats::read_wfdb_record(data("sel100.hea"));
  const auto annotated =
      beats_of_annotator(formats::read_wfdb_annotation_file(data("sel100.q1c")), set.rate_hz);
  const auto one_lead = detect_record(set, "MLII");
  MarkErrors errors;
  score_record(annotated, one_lead, errors);
  EXPECT_EQ(summarise(errors).t_end.found_share, 1.0);  // was 0.73
  // The Q wave's own trough in one lead's slope no longer ends the onset's walk (11.8 +- 10.8
  // when it did; reached 1.7 +- 6.2, both leads -2.6 +- 6.2).
  EXPECT_LE(std::abs(summarise(errors).qrs_onset.mean), 3.0);
  EXPECT_LE(summarise(errors).qrs_onset.sd, 7.0);

  // Against both leads' ends over every beat of the 15 minutes: the share found (was 0.57) and
  // the share within 20 ms of both leads' end (0.945 of the ends found before; 0.932 now, 0.902
  // when ends are taken that do not settle before the next wave).
  const auto both = detect_record(set);
  std::vector<ReferenceBeat> reference;
  for (const BeatMarks& b : both) {
    reference.push_back({b.r_peak_ms, b.qrs_onset_ms, b.j_point_ms, b.t_end_ms});
  }
  MarkErrors against_both;
  score_record(reference, one_lead, against_both);
  const Summary summary = summarise(against_both);
  EXPECT_GE(summary.found_share, 0.99);
  EXPECT_GE(summary.t_end.found_share, 0.9);
  const auto close = std::count_if(against_both.t_end.begin(), against_both.t_end.end(),
                                   [](double d) { return std::abs(d) <= 20.0; });
  EXPECT_GE(static_cast<double>(close) / static_cast<double>(against_both.t_end.size()), 0.92);
}

// LUDB records with the 12 leads' marks merged: a STEMI (7), a left bundle branch block with a
// large P wave running into the wide complex (24) and a paced rhythm, whose stimuli stand in
// every lead just before each complex (34).
TEST(RealRecords, LudbRecordsAgainstTheLeadsMarksMerged) {
  const struct {
    const char* record;
    Bounds onset, j_point, t_end;
  } records[] = {
      // Reached: 3.2 +- 5.4, -4.4 +- 12.9, 11.9 +- 14.4 ms. A beat's T end moves by 30 ms as
      // one lead's late T end passes the scatter margin or not; the J point, the latest of the
      // leads' own, varies with the lead that ends last.
      {"7", {5.0, 6.5}, {5.0, 13.0}, {13.0, 16.0}},
      // Reached: 6.7 +- 13.4, 7.4 +- 8.0, 0.0 +- 2.4 ms (the onset 8.0 +- 13.8 from v alone).
      // Without the trough that ends the onset's walk, the onset ran into the P wave
      // (-27.3 +- 20.1). The T end is within the aim; it was -18.8 +- 2.9 where the slow tail's
      // bend was taken for its end.
      {"24", {7.5, 14.0}, {8.0, 8.5}, {4.0, 4.0}},
      // Reached: 0.5 +- 1.4, 5.6 +- 13.9, -39.7 +- 34.7 ms. With the stimuli left in, the
      // onset was -29.8 +- 38.2, and -10.3 +- 2.9 where it could begin on the stimulus's
      // step. The T end, latest of 12 leads, is far from the aim here: the annotated ends
      // themselves scatter over 80 ms from beat to beat.
      {"34", {5.0, 6.5}, {6.5, 15.0}, {42.0, 36.0}},
  };
  for (const auto& row : records) {
    SCOPED_TRACE(row.record);
    const formats::SignalSet set =
        formats::read_wfdb_record(data(std::string(row.record) + ".hea"));
    std::vector<std::vector<ReferenceBeat>> leads;
    for (const char* lead :
         {"i", "ii", "iii", "avr", "avl", "avf", "v1", "v2", "v3", "v4", "v5", "v6"}) {
      leads.push_back(beats_of_annotator(
          formats::read_wfdb_annotation_file(data(std::string(row.record) + "." + lead)),
          set.rate_hz));
    }
    const auto annotated = beats_over_leads(leads);
    ASSERT_GE(annotated.size(), 7u);
    MarkErrors errors;
    score_record(annotated, detect_record(set), errors);
    const Summary summary = summarise(errors);
    EXPECT_GE(summary.found_share, 0.99);
    expect_within(summary.qrs_onset, row.onset, "QRS onset");
    expect_within(summary.j_point, row.j_point, "J point");
    expect_within(summary.t_end, row.t_end, "T end");
  }
}

TEST(RealRecords, CommandPrintsEveryBeatOfARecord) {
  const test::RunResult result = test::emap({"marks", "--leads", "MLII", data("sel100")}, "");
  ASSERT_EQ(result.status, 1) << "some beats of 15 minutes lack a T end: " << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "record,beat,r_peak_ms,qrs_onset_ms,j_point_ms,t_end_ms");
  int rows = 0;
  while (std::getline(lines, line)) {
    ++rows;
    EXPECT_EQ(line.rfind(data("sel100") + "," + std::to_string(rows) + ",", 0), 0u) << line;
  }
  EXPECT_GT(rows, 1000);  // about 75 beats a minute over 15 minutes
  EXPECT_NE(result.err.find("no T end"), std::string::npos);

  const test::RunResult wrong = test::emap({"marks", "--leads", "V9", data("sel100.hea")}, "");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("no signal 'V9'; the record's are MLII, V5"), std::string::npos)
      << wrong.err;
  EXPECT_EQ(test::emap({"marks", "--write", data("sel100")}, "").status, 2);
}

// The rows of `emap marks` output without the record's name: beat,r_peak,onset,J,T end.
std::vector<std::vector<std::string>> mark_rows(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    if (line.back() == ',') fields.emplace_back();
    fields.erase(fields.begin());
    rows.push_back(fields);
  }
  return rows;
}

// The LUDB record written as EDF, BDF and GDF (microvolts in the record's own steps) gives the
// beats and marks of the WFDB record itself, through the readers the importer uses.
TEST(RealRecords, CommandReadsEveryFormatTheImporterReads) {
  const test::RunResult wfdb = test::emap({"marks", data("7")}, "");
  ASSERT_EQ(wfdb.status, 1) << "the last beat's T wave runs into the record's end: " << wfdb.err;
  const auto expected = mark_rows(wfdb.out);
  ASSERT_GE(expected.size(), 8u);

  formats::SignalSet set = formats::read_wfdb_record(data("7.hea"));
  for (formats::Channel& channel : set.channels) {
    for (double& value : channel.values) value *= 1000.0;
    channel.unit = "uV";
    channel.resolution *= 1000.0;
  }
  test::ScratchFolder folder;
  const struct {
    formats::ExportFormat format;
    const char* name;
  } cases[] = {{formats::ExportFormat::edf, "7.edf"},
               {formats::ExportFormat::bdf, "7.bdf"},
               {formats::ExportFormat::gdf, "7.gdf"}};
  for (const auto& row : cases) {
    const std::string path = (folder.path() / row.name).string();
    formats::write_biosig_file(path, row.format, set);
    const test::RunResult result = test::emap({"marks", path}, "");
    EXPECT_EQ(result.status, wfdb.status) << row.name << ": " << result.err;
    EXPECT_EQ(result.out.rfind(
                  "record,beat,r_peak_ms,qrs_onset_ms,j_point_ms,t_end_ms\n" + path + ",1,", 0),
              0u)
        << result.out;
    const auto rows = mark_rows(result.out);
    ASSERT_EQ(rows.size(), expected.size()) << row.name;
    for (std::size_t b = 0; b < rows.size(); ++b) {
      ASSERT_EQ(rows[b].size(), 5u) << row.name;
      EXPECT_EQ(rows[b][0], expected[b][0]);
      for (std::size_t f = 1; f < 5; ++f) {
        ASSERT_EQ(rows[b][f].empty(), expected[b][f].empty()) << row.name << " beat " << b + 1;
        if (rows[b][f].empty()) continue;
        // The T end, where a tangent meets the quiet level, moves by a ms or two with the last
        // digit of the samples' scaling; the QRS marks hardly move.
        EXPECT_NEAR(std::stod(rows[b][f]), std::stod(expected[b][f]), f == 4 ? 2.5 : 0.5)
            << row.name << " beat " << b + 1 << " field " << f;
      }
    }
  }

  // A file no reader takes.
  const std::string junk = folder.write("junk.edf", "not a recording at all\n").string();
  const test::RunResult bad = test::emap({"marks", junk}, "");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unsupported recording format"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find(junk), std::string::npos) << bad.err;
}

// Mains on a record at 250 Hz: a 50 Hz sine is five samples a cycle there, and the curve of the
// waves spans few of them, so the fit of each block must take the curve as a trend and not as
// part of the sine. 200 microvolts of 50 Hz on both leads of the QT Database record leave every
// beat's R peak, QRS onset and J point where the clean record has them.
TEST(RealRecords, MainsOnARecordAt250HzLeavesTheQrsMarks) {
  const formats::SignalSet clean = formats::read_wfdb_record(data("sel100.hea"));
  formats::SignalSet noisy = clean;
  for (std::size_t c = 0; c < noisy.channels.size(); ++c) {
    formats::Channel& channel = noisy.channels[c];
    ASSERT_TRUE(channel.unit.empty() || channel.unit == "mV") << channel.unit;
    const double amplitude = 0.2;  // mV, WFDB's unit where the header names none
    for (std::size_t k = 0; k < channel.values.size(); ++k) {
      channel.values[k] += amplitude * std::sin(2.0 * std::numbers::pi * 50.0 *
                                                    static_cast<double>(k) / channel.rate_hz +
                                                static_cast<double>(c));
    }
  }
  const std::vector<BeatMarks> expected = detect_record(clean);
  const std::vector<BeatMarks> found = detect_record(noisy);
  ASSERT_EQ(found.size(), expected.size());
  std::size_t moved = 0;
  for (std::size_t b = 0; b < expected.size(); ++b) {
    const auto off = [](std::optional<double> a, std::optional<double> e) {
      return a.has_value() != e.has_value() || (a && std::abs(*a - *e) > 2.0);
    };
    if (std::abs(found[b].r_peak_ms - expected[b].r_peak_ms) > 2.0 ||
        off(found[b].qrs_onset_ms, expected[b].qrs_onset_ms) ||
        off(found[b].j_point_ms, expected[b].j_point_ms)) {
      ++moved;
    }
  }
  EXPECT_EQ(moved, 0u) << "of " << expected.size() << " beats";
}

}  // namespace
}  // namespace emap::marks
