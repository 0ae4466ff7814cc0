// marks_accuracy: the detected beat marks against the experts' on the real records.
//
// For the QT Database records, the reference is the first expert's .q1c file; for LUDB, the
// marks of the 12 leads' annotation files merged (earliest QRS onset, latest J point and T end).
// An annotated beat is found when a detected R peak lies within 150 ms of its label. The
// program prints, per record and per database, the mean and standard deviation of detected -
// annotated for each mark, and the share of annotated beats found; with --beats, every matched
// beat too.
//
// With --experts, how far the references themselves can be trusted, the floor of what any
// detector can reach against them: for the QT Database records with a second expert's .q2c,
// second - first on the same beats, detected - second, and each source's own scatter (first expert,
// second expert, detector) by the three-cornered hat; a mark the second file copies from the first
// (equal on every beat) is no second opinion and stays out of the pooled figures. For LUDB,
// how far the extreme lead's mark stands from the next lead's: the runner-up (second earliest
// onset, second latest J point and T end) - the extreme; the same for the middle lead (the
// sixth from the extreme), and the detected marks against the middle lead.
//
// With --one-lead, what a user with one lead gets: each QT Database record detected on its
// first lead alone and on its second alone, each LUDB record on lead II alone and on V5 alone,
// scored against the same references, with the share of each mark found; and each such
// detection against the all-leads one over every beat of the record (the share of the
// all-leads marks the one lead also finds, and one lead - all leads).
//
// Usage: marks_accuracy [--beats] [--experts] [--one-lead] [REALDATA_DIR]
//        (default: the shared real-data folder)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/wfdb_annotation.hpp"
#include "formats/wfdb_signal.hpp"
#include "marks/accuracy.hpp"
#include "marks/detector.hpp"
#include "marks/record_signals.hpp"
#include "platform/error.hpp"

namespace {

using namespace emap;

const char* const qtdb_records[] = {"sel100", "sel103", "sel114", "sel116", "sel117", "sel16265"};
const char* const ludb_records[] = {"1", "7", "24", "33", "34"};
const char* const ludb_leads[] = {"i",  "ii", "iii", "avr", "avl", "avf",
                                  "v1", "v2", "v3",  "v4",  "v5",  "v6"};

bool print_beats = false;
bool print_experts = false;
bool one_lead = false;

std::vector<marks::BeatMarks> detect(const formats::SignalSet& set, marks::Workspace& workspace,
                                     const char* leads = "") {
  std::vector<std::size_t> chosen;
  if (auto why = marks::select_leads(set, leads, chosen)) {
    std::fprintf(stderr, "%s: %s\n", set.source.c_str(), why->c_str());
    return {};
  }
  std::vector<std::vector<float>> storage;
  const marks::LeadSignals signals = marks::record_signals(set, chosen, storage);
  return marks::detect_marks(signals, workspace).beats;
}

void show_beats(const char* record, const std::vector<marks::ReferenceBeat>& annotated,
                const std::vector<marks::BeatMarks>& detected) {
  if (!print_beats) return;
  auto field = [](std::optional<double> a, std::optional<double> b) {
    if (!a || !b) return std::string("     -");
    char text[16];
    std::snprintf(text, sizeof text, "%6.1f", *a - *b);
    return std::string(text);
  };
  for (const auto& beat : annotated) {
    const marks::BeatMarks* nearest = nullptr;
    for (const auto& d : detected) {
      if (std::abs(d.r_peak_ms - beat.r_ms) <= marks::match_window_ms &&
          (nearest == nullptr ||
           std::abs(d.r_peak_ms - beat.r_ms) < std::abs(nearest->r_peak_ms - beat.r_ms))) {
        nearest = &d;
      }
    }
    if (nearest == nullptr) {
      std::printf("%-9s R %9.1f  not found\n", record, beat.r_ms);
      continue;
    }
    std::printf("%-9s R %9.1f  on %s  J %s  T %s\n", record, beat.r_ms,
                field(nearest->qrs_onset_ms, beat.qrs_onset_ms).c_str(),
                field(nearest->j_point_ms, beat.j_point_ms).c_str(),
                field(nearest->t_end_ms, beat.t_end_ms).c_str());
  }
}

void report(const char* database, const marks::MarkErrors& errors) {
  const marks::Summary s = marks::summarise(errors);
  std::printf("%-8s beats %zu, found %.1f %%\n", database, errors.annotated, 100.0 * s.found_share);
  auto line = [](const char* name, const marks::Statistic& st) {
    std::printf("  %-10s mean %6.1f ms  SD %5.1f ms  (n %zu)\n", name, st.mean, st.sd, st.count);
  };
  line("QRS onset", s.qrs_onset);
  line("J point", s.j_point);
  line("T end", s.t_end);
}

// One line for a record: onset, J point and T end as mean +- SD, and the beats found; then the
// expert's own spread, the SD of each mark's distance from the beat label over the annotated
// beats. A detector whose QRS and QT durations stay constant from beat to beat cannot come
// below that spread, whatever its accuracy.
void report_record(const char* record, const marks::MarkErrors& errors,
                   const std::vector<marks::ReferenceBeat>& annotated) {
  const marks::Summary s = marks::summarise(errors);
  std::printf(
      "  %-9s found %3zu/%-3zu  onset %6.1f +- %4.1f  J %6.1f +- %4.1f  T end %6.1f +- %4.1f\n",
      record, errors.found, errors.annotated, s.qrs_onset.mean, s.qrs_onset.sd, s.j_point.mean,
      s.j_point.sd, s.t_end.mean, s.t_end.sd);
  marks::MarkErrors spread;
  for (const marks::ReferenceBeat& beat : annotated) {
    if (beat.qrs_onset_ms) spread.qrs_onset.push_back(*beat.qrs_onset_ms - beat.r_ms);
    if (beat.j_point_ms) spread.j_point.push_back(*beat.j_point_ms - beat.r_ms);
    if (beat.t_end_ms) spread.t_end.push_back(*beat.t_end_ms - beat.r_ms);
  }
  const marks::Summary e = marks::summarise(spread);
  std::printf("  %-9s expert's spread from the label: onset %4.1f  J %4.1f  T end %4.1f\n", "",
              e.qrs_onset.sd, e.j_point.sd, e.t_end.sd);
}

void pair_line(const char* what, const marks::MarkErrors& errors) {
  const marks::Summary s = marks::summarise(errors);
  std::printf("  %-9s %-26s onset %6.1f +- %4.1f  J %6.1f +- %4.1f  T end %6.1f +- %4.1f\n", "",
              what, s.qrs_onset.mean, s.qrs_onset.sd, s.j_point.mean, s.j_point.sd, s.t_end.mean,
              s.t_end.sd);
}

void scatter_line(const marks::MarkTriples& triples) {
  const marks::ThreeWay own = marks::own_scatter(triples);
  auto mark = [](const char* name, const marks::OwnScatter& o) {
    std::printf("  %s %5.1f / %5.1f / %5.1f (n %zu)", name, o.first, o.second, o.detected, o.count);
  };
  std::printf("  %-9s own SD first/second/detector:", "");
  mark("onset", own.qrs_onset);
  mark("J", own.j_point);
  mark("T end", own.t_end);
  std::printf("\n");
}

// A mark of `second` equal to `first`'s on every shared beat was copied, not set again.
bool copied(const std::vector<marks::MarkTriple>& marks) {
  for (const marks::MarkTriple& t : marks) {
    if (t[0] != t[1]) return false;
  }
  return !marks.empty();
}

// The second expert's marks against the first's and the detector's, for one record.
void compare_experts(const std::string& stem, const std::vector<marks::ReferenceBeat>& first,
                     const std::vector<marks::BeatMarks>& detected, double rate_hz,
                     marks::MarkErrors& pooled_pairs, marks::MarkErrors& pooled_detected,
                     marks::MarkTriples& pooled_triples) {
  if (!print_experts || !std::filesystem::exists(stem + ".q2c")) return;
  const auto second =
      marks::beats_of_annotator(formats::read_wfdb_annotation_file(stem + ".q2c"), rate_hz);
  marks::MarkErrors pairs;
  marks::score_record(first, marks::as_detected(second), pairs);
  pair_line("second expert - first:", pairs);
  marks::MarkErrors against_second;
  marks::score_record(second, detected, against_second);
  pair_line("detected - second expert:", against_second);
  marks::MarkTriples triples;
  marks::gather_triples(first, second, detected, triples);
  scatter_line(triples);
  const struct {
    std::vector<double> marks::MarkErrors::*pair;
    std::vector<marks::MarkTriple> marks::MarkTriples::*triple;
    const char* name;
  } marks_of_beat[] = {{&marks::MarkErrors::qrs_onset, &marks::MarkTriples::qrs_onset, "onset"},
                       {&marks::MarkErrors::j_point, &marks::MarkTriples::j_point, "J point"},
                       {&marks::MarkErrors::t_end, &marks::MarkTriples::t_end, "T end"}};
  for (const auto& m : marks_of_beat) {
    if (copied(triples.*m.triple)) {
      std::printf("  %-9s (the second expert's %s is the first's: left out of the pool)\n", "",
                  m.name);
      continue;
    }
    auto& to = pooled_pairs.*m.pair;
    to.insert(to.end(), (pairs.*m.pair).begin(), (pairs.*m.pair).end());
    auto& d = pooled_detected.*m.pair;
    d.insert(d.end(), (against_second.*m.pair).begin(), (against_second.*m.pair).end());
    auto& t = pooled_triples.*m.triple;
    t.insert(t.end(), (triples.*m.triple).begin(), (triples.*m.triple).end());
  }
}

// A detection on one lead scored three ways: against the database's reference, against the
// all-leads detection over every beat of the record, and (LUDB) against that lead's own marks.
struct OneLeadScores {
  marks::MarkErrors reference, all_leads, own_lead;
};

void add_errors(marks::MarkErrors& to, const marks::MarkErrors& from) {
  to.qrs_onset.insert(to.qrs_onset.end(), from.qrs_onset.begin(), from.qrs_onset.end());
  to.j_point.insert(to.j_point.end(), from.j_point.begin(), from.j_point.end());
  to.t_end.insert(to.t_end.end(), from.t_end.begin(), from.t_end.end());
  to.annotated += from.annotated;
  to.found += from.found;
  to.onsets_owed += from.onsets_owed;
  to.j_points_owed += from.j_points_owed;
  to.t_ends_owed += from.t_ends_owed;
}

void one_lead_line(const char* record, const char* lead, const OneLeadScores& scores) {
  auto line = [](const char* what, const marks::MarkErrors& errors) {
    const marks::Summary s = marks::summarise(errors);
    auto mark = [](const char* name, const marks::Statistic& st) {
      std::printf("  %s %5.1f %% %6.1f +- %4.1f", name, 100.0 * st.found_share, st.mean, st.sd);
    };
    std::printf("  %-10s found %4zu/%-4zu", what, errors.found, errors.annotated);
    mark("onset", s.qrs_onset);
    mark("J", s.j_point);
    mark("T end", s.t_end);
    std::printf("\n");
  };
  std::printf("  %-9s lead %s\n", record, lead);
  line("reference", scores.reference);
  line("all leads", scores.all_leads);
  if (scores.own_lead.annotated > 0) line("own lead", scores.own_lead);
}

// One record detected on each of `leads` alone, scored and pooled by lead into `pooled`;
// `own[i]`, when not empty, is lead i's own annotated beats.
void score_one_lead(const char* record, const formats::SignalSet& set,
                    const std::vector<marks::ReferenceBeat>& annotated,
                    const std::vector<marks::BeatMarks>& all_leads,
                    const std::vector<const char*>& leads,
                    const std::vector<std::vector<marks::ReferenceBeat>>& own,
                    marks::Workspace& workspace, std::vector<OneLeadScores>& pooled) {
  std::vector<marks::ReferenceBeat> reference;
  for (const marks::BeatMarks& b : all_leads) {
    reference.push_back({b.r_peak_ms, b.qrs_onset_ms, b.j_point_ms, b.t_end_ms});
  }
  for (std::size_t i = 0; i < leads.size(); ++i) {
    const auto detected = detect(set, workspace, leads[i]);
    OneLeadScores scores;
    marks::score_record(annotated, detected, scores.reference);
    marks::score_record(reference, detected, scores.all_leads);
    if (i < own.size()) marks::score_record(own[i], detected, scores.own_lead);
    one_lead_line(record, leads[i], scores);
    add_errors(pooled[i].reference, scores.reference);
    add_errors(pooled[i].all_leads, scores.all_leads);
    add_errors(pooled[i].own_lead, scores.own_lead);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = EMAP_SOURCE_DIR "/../shared/realdata";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--beats") == 0) {
      print_beats = true;
    } else if (std::strcmp(argv[i], "--experts") == 0) {
      print_experts = true;
    } else if (std::strcmp(argv[i], "--one-lead") == 0) {
      one_lead = true;
    } else {
      folder = argv[i];
    }
  }
  marks::Workspace workspace;
  try {
    marks::MarkErrors qtdb, expert_pairs, against_second;
    marks::MarkTriples expert_triples;
    const std::vector<const char*> qtdb_single = {"1", "2"}, ludb_single = {"ii", "v5"};
    std::vector<OneLeadScores> qtdb_one(2), ludb_one(2);
    for (const char* record : qtdb_records) {
      const std::string stem = folder + "/qtdb/" + record;
      const formats::SignalSet set = formats::read_wfdb_record(stem + ".hea");
      const auto annotated =
          marks::beats_of_annotator(formats::read_wfdb_annotation_file(stem + ".q1c"), set.rate_hz);
      const auto detected = detect(set, workspace);
      show_beats(record, annotated, detected);
      marks::score_record(annotated, detected, qtdb);
      marks::MarkErrors own;
      marks::score_record(annotated, detected, own);
      report_record(record, own, annotated);
      compare_experts(stem, annotated, detected, set.rate_hz, expert_pairs, against_second,
                      expert_triples);
      if (one_lead) {
        score_one_lead(record, set, annotated, detected, qtdb_single, {}, workspace, qtdb_one);
      }
    }
    report("QTDB", qtdb);
    if (one_lead) {
      std::printf("QTDB, one lead alone, pooled:\n");
      for (std::size_t i = 0; i < 2; ++i) one_lead_line("QTDB", qtdb_single[i], qtdb_one[i]);
    }
    if (print_experts) {
      std::printf("QTDB, the records with a second expert, pooled:\n");
      pair_line("second expert - first:", expert_pairs);
      pair_line("detected - second expert:", against_second);
      scatter_line(expert_triples);
    }

    marks::MarkErrors ludb, by_rank[2], detected_middle;
    for (const char* record : ludb_records) {
      const std::string stem = folder + "/ludb/" + record;
      const formats::SignalSet set = formats::read_wfdb_record(stem + ".hea");
      std::vector<std::vector<marks::ReferenceBeat>> leads;
      for (const char* lead : ludb_leads) {
        leads.push_back(marks::beats_of_annotator(
            formats::read_wfdb_annotation_file(stem + "." + lead), set.rate_hz));
      }
      const auto annotated = marks::beats_over_leads(leads);
      const auto detected = detect(set, workspace);
      show_beats(record, annotated, detected);
      marks::score_record(annotated, detected, ludb);
      marks::MarkErrors own;
      marks::score_record(annotated, detected, own);
      report_record(record, own, annotated);
      if (one_lead) {
        std::vector<std::vector<marks::ReferenceBeat>> own_leads;
        for (const char* lead : ludb_single) {
          own_leads.push_back(marks::beats_of_annotator(
              formats::read_wfdb_annotation_file(stem + "." + lead), set.rate_hz));
        }
        score_one_lead(record, set, annotated, detected, ludb_single, own_leads, workspace,
                       ludb_one);
      }
      if (print_experts) {
        // The runner-up, and the sixth lead from the extreme (the middle of 12).
        const struct {
          std::size_t rank;
          const char* what;
        } ranks[] = {{1, "next lead - extreme lead:"}, {5, "middle lead - extreme lead:"}};
        for (std::size_t r = 0; r < 2; ++r) {
          marks::MarkErrors own_rank;
          const auto other =
              marks::as_detected(marks::beats_over_leads(leads, 250.0, ranks[r].rank));
          marks::score_record(annotated, other, own_rank);
          marks::score_record(annotated, other, by_rank[r]);
          pair_line(ranks[r].what, own_rank);
        }
        marks::MarkErrors against_middle;
        const auto middle = marks::beats_over_leads(leads, 250.0, 5);
        marks::score_record(middle, detected, against_middle);
        marks::score_record(middle, detected, detected_middle);
        pair_line("detected - middle lead:", against_middle);
      }
    }
    report("LUDB", ludb);
    if (one_lead) {
      std::printf("LUDB, one lead alone, pooled:\n");
      for (std::size_t i = 0; i < 2; ++i) one_lead_line("LUDB", ludb_single[i], ludb_one[i]);
    }
    if (print_experts) {
      std::printf("LUDB, pooled:\n");
      pair_line("next lead - extreme lead:", by_rank[0]);
      pair_line("middle lead - extreme lead:", by_rank[1]);
      pair_line("detected - middle lead:", detected_middle);
    }
  } catch (const platform::Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 2;
  }
  return 0;
}
