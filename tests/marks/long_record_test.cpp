// Long records searched window by window: the same beats and marks as the whole record at once,
// and through the program, the marks of a record repeated four times are those of the record
// itself, each copy shifted by its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/wfdb_signal.hpp"
#include "marks/detector.hpp"
#include "marks/record_signals.hpp"
#include "tests/support/process.hpp"

namespace emap::marks {
namespace {

std::string data(const std::string& name) {
  return (test::source_dir() / "tests" / "marks" / "data" / name).string();
}

constexpr int copies = 4;               // of the 15-minute record: one hour
constexpr double copy_ms = 900'000.0;   // 225000 samples at 250 Hz
constexpr double seam_reach = 5'000.0;  // beats this close to a seam may differ from the copy's

// The QT Database record's two leads four times over, in microvolts.
struct HourRecord {
  std::vector<std::vector<float>> storage;
  LeadSignals signals;
  HourRecord() {
    const formats::SignalSet set = formats::read_wfdb_record(data("sel100.hea"));
    std::vector<std::size_t> chosen;
    EXPECT_FALSE(select_leads(set, "", chosen));
    std::vector<std::vector<float>> once;
    const LeadSignals one = record_signals(set, chosen, once);
    signals.rate_hz = one.rate_hz;
    storage.resize(once.size());
    for (std::size_t l = 0; l < once.size(); ++l) {
      for (int c = 0; c < copies; ++c) {
        storage[l].insert(storage[l].end(), once[l].begin(), once[l].end());
      }
      signals.leads.emplace_back(storage[l]);
    }
  }
};

// Every beat of `got` is the beat of `want` at the same place: the same marks found, each
// within a millionth of a ms (a window's times are the whole record's less its start, and
// adding the start back rounds in the last bit).
void expect_same_beats(const std::vector<BeatMarks>& got, const std::vector<BeatMarks>& want,
                       const char* how) {
  ASSERT_EQ(got.size(), want.size()) << how;
  for (std::size_t b = 0; b < got.size(); ++b) {
    const auto same = [&](std::optional<double> x, std::optional<double> y, const char* mark) {
      ASSERT_EQ(x.has_value(), y.has_value()) << how << ", beat " << b + 1 << ", " << mark;
      if (x) {
        EXPECT_NEAR(*x, *y, 1e-6) << how << ", beat " << b + 1 << ", " << mark;
      }
    };
    same(got[b].r_peak_ms, want[b].r_peak_ms, "R peak");
    same(got[b].qrs_onset_ms, want[b].qrs_onset_ms, "QRS onset");
    same(got[b].j_point_ms, want[b].j_point_ms, "J point");
    same(got[b].t_end_ms, want[b].t_end_ms, "T end");
  }
}

// The hour at once, in the default windows (cores of 20 minutes) and in windows of 4 minutes
// with 30 s of overlap (17 windows, edges all over the record): every beat and mark the same.
TEST(LongRecords, WindowsFindTheBeatsOfTheWholeRecord) {
  const HourRecord hour;
  Workspace workspace;
  const Detection whole = detect_marks(hour.signals, workspace, {2 * 3'600'000, 60'000});
  ASSERT_GT(whole.beats.size(), 4000u);
  const Detection windowed = detect_marks(hour.signals, workspace);
  expect_same_beats(windowed.beats, whole.beats, "default windows");
  EXPECT_EQ(windowed.notes, whole.notes);
  const Detection small = detect_marks(hour.signals, workspace, {240'000, 30'000});
  expect_same_beats(small.beats, whole.beats, "4-minute windows");
  EXPECT_EQ(small.notes, whole.notes);
}

// A lead flat for the first 25 minutes is set aside in the first window only, and the note
// says for which time; the beats there are found on the other lead. Flat for 30 minutes, it is
// set aside in the second window too, as clipped over half its time.
TEST(LongRecords, ALeadSetAsideInAWindowIsNotedWithItsTime) {
  HourRecord hour;
  std::fill(hour.storage[1].begin(), hour.storage[1].begin() + 25 * 60 * 250, 0.0f);
  Workspace workspace;
  const Detection detection = detect_marks(hour.signals, workspace);
  EXPECT_NE(std::find(detection.notes.begin(), detection.notes.end(),
                      "lead 2 set aside: flat (from 0.0 to 1200000.0 ms)"),
            detection.notes.end())
      << ::testing::PrintToString(detection.notes);
  const auto early = std::count_if(detection.beats.begin(), detection.beats.end(),
                                   [](const BeatMarks& b) { return b.r_peak_ms < 1'200'000.0; });
  EXPECT_GT(early, 1400);
  // Flat for 30 minutes: half of the second window (19 to 41 minutes) is, which sets the lead
  // aside there as clipped, for the share of that window's time.
  std::fill(hour.storage[1].begin(), hour.storage[1].begin() + 30 * 60 * 250, 0.0f);
  const Detection longer = detect_marks(hour.signals, workspace);
  EXPECT_NE(std::find(longer.notes.begin(), longer.notes.end(),
                      "lead 2 set aside: clipped over 50 % of the time (from 1200000.0 to "
                      "2400000.0 ms)"),
            longer.notes.end())
      << ::testing::PrintToString(longer.notes);
}

// `emap marks` rows by record beat: R peak and the marks, as printed.
std::map<std::string, std::string> rows_by_r_peak(const std::string& csv, double shift) {
  std::map<std::string, std::string> rows;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // the header line
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    if (fields.size() < 3) continue;
    const double r = std::stod(fields[2]) - shift;
    char key[32];
    std::snprintf(key, sizeof key, "%.1f", r);
    std::string marks;
    for (std::size_t f = 2; f < fields.size(); ++f) {
      char value[32];
      std::snprintf(value, sizeof value, "%.1f,",
                    fields[f].empty() ? -1.0 : std::stod(fields[f]) - shift);
      marks += value;
    }
    rows[key] = marks;
  }
  return rows;
}

// Through the program: a record four times as long as the QT Database record, made of it, is
// marked in windows; every beat of each copy away from the seams is the record's own beat, its
// marks shifted by the copy's start.
TEST(LongRecords, EachCopyOfARepeatedRecordHasTheRecordsMarks) {
  const test::ScratchFolder folder;
  const std::string bytes = test::read_file_bytes(data("sel100.dat"));
  std::string hour;
  for (int c = 0; c < copies; ++c) hour += bytes;
  folder.write("hour.dat", hour);
  folder.write("hour.hea",
               "hour 2 250 900000\n"
               "hour.dat 212 200(0) 11 1024 0 0 0 MLII\n"
               "hour.dat 212 200(0) 11 1024 0 0 0 V5\n");
  const test::RunResult once = test::emap({"marks", data("sel100.hea")}, "");
  ASSERT_LE(once.status, 1) << once.err;
  const test::RunResult long_run = test::emap({"marks", (folder.path() / "hour").string()}, "");
  ASSERT_LE(long_run.status, 1) << long_run.err;

  const auto own = rows_by_r_peak(once.out, 0.0);
  ASSERT_GT(own.size(), 1000u);
  for (int c = 0; c < copies; ++c) {
    const auto copy = rows_by_r_peak(long_run.out, c * copy_ms);
    int compared = 0;
    for (const auto& [r, marks] : own) {
      const double at = std::stod(r);
      if (at < seam_reach || at > copy_ms - seam_reach) continue;
      const auto found = copy.find(r);
      ASSERT_NE(found, copy.end()) << "copy " << c << ": no beat at " << r;
      EXPECT_EQ(found->second, marks) << "copy " << c << ", beat at " << r;
      ++compared;
    }
    EXPECT_GT(compared, 1000) << "copy " << c;
  }
}

}  // namespace
}  // namespace emap::marks
