// detect_marks: the beat loop over the steps of marks/, and delineate, one beat's marks
//
// The steps, in order: check_leads (lead_checks.hpp); make_working_leads, with the pacing
// spikes bridged (working_leads.hpp, pacing.hpp); remove_mains (mains.hpp); combined_slope and
// find_qrs_complexes (qrs_complexes.hpp); then for every beat its PR segment and isoelectric line
// (baseline.hpp), its onset, J point and R peak (qrs_bounds.hpp) and its T end (t_end.hpp). The
// notation of working_leads.hpp holds throughout.
#include "marks/detector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "marks/baseline.hpp"
#include "marks/lead_checks.hpp"
#include "marks/mains.hpp"
#include "marks/pacing.hpp"
#include "marks/qrs_bounds.hpp"
#include "marks/qrs_complexes.hpp"
#include "marks/t_end.hpp"
#include "marks/working_leads.hpp"

namespace emap::marks {

namespace {

// The T wave's search window.
constexpr int qt_limit = 700;          // without a next beat, T ends within 700 ms of onset
constexpr double rr_fraction = 0.75;   // ... else within 0.75 RR of the R peak
constexpr int before_next_beat = 120;  // and this long before the next beat's peak
constexpr int post_t_from = 40, post_t_to = 80;  // the TP level after T, with no next beat
// A beat is not delineated when a lead is clipped this long before or after its v peak.
constexpr int clip_guard_before = 250, clip_guard_after = 600;

std::string format_ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", ms);
  return text;
}

struct Delineation {
  std::optional<double> onset, j_point, t_end;  // ms
  double r_peak = 0.0;
  // Why a mark is empty: at most the onset's, the J point's and the T end's.
  std::array<const char*, 3> missing{};
  std::size_t missing_count = 0;
  void miss(const char* why) { missing[missing_count++] = why; }
};

// delineate: one beat of `leads` around v's peak at `peak`; the T wave is looked for up to
// `limit`, and `next_knot` is the next beat's PR segment when `leads` holds it.
Delineation delineate(const WorkingLeads& leads, Workspace& workspace, std::size_t peak,
                      std::size_t limit, std::optional<std::size_t> next_knot) {
  Delineation result;
  const std::vector<float>& v = workspace.velocity;
  // Within `margin` of either end v is not known: the slope's step and the smoothing leave the
  // record there.
  const std::size_t margin = 2 * leads.step;
  const Quiet quiet = find_pr_segment(v, peak, margin);
  // v's onset, or earlier where two leads' complexes begin before it.
  std::optional<double> onset = find_qrs_onset(v, peak, quiet, margin, leads.count == 1);
  if (onset) onset = find_qrs_onset_by_leads(leads, peak, quiet, margin, *onset, workspace);
  // A paced complex's onset is at its stimulus's end, before the R peak is sought from it.
  result.onset = onset_after_stimulus(workspace.stimuli, peak, onset);
  result.j_point = find_j_point(v, peak, quiet, margin);
  if (result.j_point) {
    if (auto by_leads = find_j_point_by_leads(leads, peak, quiet, margin, workspace)) {
      result.j_point = by_leads;
    }
  }

  BaselineLine line{workspace.level_first, workspace.level_second};
  if (quiet.found) {
    line.first = quiet.at;
  } else if (result.onset) {
    line.first = static_cast<std::size_t>(std::max(0.0, *result.onset - iso_window));
  } else {
    line.first = peak > velocity_peak_search ? peak - velocity_peak_search : 0;
  }
  line.fit(leads);
  const std::size_t r_from = result.onset
                                 ? static_cast<std::size_t>(std::ceil(*result.onset))
                                 : (peak > velocity_peak_search ? peak - velocity_peak_search : 0);
  const std::size_t r_to = result.j_point ? static_cast<std::size_t>(*result.j_point)
                                          : std::min(leads.length - 1, peak + velocity_peak_search);
  result.r_peak = find_r_peak(leads, line, r_from, r_to);

  if (!result.onset) result.miss("no QRS onset: no quiet stretch before the complex");
  if (!result.j_point) result.miss("no J point: no quiet stretch after the complex");
  if (!result.onset || !result.j_point) {
    result.miss("no T end: the QRS complex is not delineated");
    return result;
  }
  limit = std::min({limit, static_cast<std::size_t>(*result.onset) + qt_limit, leads.length - 1});
  if (next_knot && static_cast<double>(*next_knot) > *result.j_point && *next_knot > line.first) {
    line.second = *next_knot;
    line.two = true;
    line.fit(leads);
  }
  const double quiet_level = quiet_amplitude(leads, line, workspace);

  TEnd t_end = find_t_end(leads, line, *result.j_point, limit, quiet_level, workspace);
  if (t_end.at && !line.two) {
    // No next beat: the line runs on to the TP level just after this T wave, if the window
    // holds it, and the T end is found again against that line.
    const double post = *t_end.at + (post_t_from + post_t_to) / 2.0;
    if (post + iso_window / 2.0 < static_cast<double>(leads.length - 1)) {
      line.second = static_cast<std::size_t>(post);
      line.two = line.second > line.first;
      line.fit(leads);
      if (line.two) {
        const std::size_t refit_end = std::min(limit, static_cast<std::size_t>(post) + iso_window);
        TEnd refit = find_t_end(leads, line, *result.j_point, refit_end, quiet_level, workspace);
        if (refit.at) t_end = refit;
      }
    }
  }
  if (t_end.at) {
    // The combined T wave stands out and comes down: its end is found lead by lead, and the
    // tangent's end is kept only where no lead's area peaks inside the window.
    if (auto by_leads =
            find_t_end_by_leads(leads, line, *result.j_point, limit, *t_end.at, workspace)) {
      t_end.at = by_leads;
    }
    result.t_end = t_end.at;
  } else {
    result.miss(t_end.why);
  }
  return result;
}

std::string beat_name(std::size_t number, double r_peak_ms) {
  return "beat " + std::to_string(number) + " (R peak at " + format_ms(r_peak_ms) + " ms)";
}

// Where a window lies in its record: its first instant, ms from the record's first sample (an
// instant of the working rate: whole ms), and the instants whose beats it owns, [from, to).
struct WindowPlace {
  double first_ms = 0.0;
  double core_from = -std::numeric_limits<double>::infinity();
  double core_to = std::numeric_limits<double>::infinity();
};

// Beats whose v peak lies this far outside a window's core are not delineated: their R peak,
// between onset and J point, is never this far from it.
constexpr double core_reach = 1000.0;

// detect_window: the beats of `signals` (one window of a record, or all of it) whose R peak
// lies in the core of `place`, appended to `detection` with their notes, times in ms from the
// record's first sample; the notes on the window as a whole (leads set aside, no beat found)
// go to `window_notes`.
void detect_window(const LeadSignals& signals, std::size_t input_length, const WindowPlace& place,
                   Workspace& workspace, Detection& detection, Detection& window_notes) {
  const auto working_length =
      static_cast<std::size_t>(
          std::floor(static_cast<double>(input_length - 1) * working_rate_hz / signals.rate_hz)) +
      1;

  // check_leads, on the leads cut to one length.
  LeadSignals& trimmed = workspace.trimmed;
  trimmed.rate_hz = signals.rate_hz;
  trimmed.microvolts_per_unit = signals.microvolts_per_unit;
  trimmed.leads.clear();
  for (const auto& lead : signals.leads) trimmed.leads.push_back(lead.first(input_length));
  check_leads(trimmed, working_length, workspace, window_notes);
  if (workspace.used_leads.empty()) {
    window_notes.notes.push_back("no beat found: no lead is usable");
    return;
  }

  // make_working_leads, with the pacing spikes bridged; combined_slope
  WorkingLeads leads = make_working_leads(trimmed, working_length, workspace);
  remove_mains(leads, trimmed.rate_hz,
               static_cast<std::size_t>(smoothing_half_width * time_scale(trimmed)), workspace);
  combined_slope(leads, workspace);

  // find_qrs_complexes
  find_qrs_complexes(workspace);
  if (workspace.peaks.empty()) {
    window_notes.notes.push_back("no beat found: no QRS complex stands out of the signal");
    return;
  }

  // The v peak of every beat first: the T wave's baseline runs to the next one's PR segment.
  const std::size_t beats = workspace.peaks.size();
  std::vector<std::size_t>& peaks = workspace.velocity_peaks;
  peaks.resize(beats);
  for (std::size_t b = 0; b < beats; ++b) {
    peaks[b] = velocity_peak_at(workspace.velocity, workspace.peaks[b]);
  }

  detection.beats.reserve(detection.beats.size() + beats);
  for (std::size_t b = 0; b < beats; ++b) {
    const std::size_t peak = peaks[b];
    const double peak_ms = place.first_ms + static_cast<double>(peak);
    if (peak_ms < place.core_from - core_reach || peak_ms >= place.core_to + core_reach) continue;
    BeatMarks marks;
    marks.peak_slope = workspace.velocity[peak];

    // A beat across a clipped stretch is not delineated.
    const std::size_t guard_from = peak > clip_guard_before ? peak - clip_guard_before : 0;
    const std::size_t guard_to = std::min(working_length, peak + clip_guard_after);
    const bool clipped =
        std::any_of(workspace.clipped.begin() + static_cast<std::ptrdiff_t>(guard_from),
                    workspace.clipped.begin() + static_cast<std::ptrdiff_t>(guard_to),
                    [](char c) { return c != 0; });

    // The T wave's search window: up to the next beat, or the QT limit.
    std::size_t limit = peak + qt_limit;
    if (b + 1 < beats) {
      const double rr = static_cast<double>(peaks[b + 1] - peak);
      limit = static_cast<std::size_t>(
          std::max(0.0, std::min(static_cast<double>(peak) + rr_fraction * rr,
                                 static_cast<double>(peaks[b + 1]) - before_next_beat)));
    }
    limit = std::min(limit, working_length - 1);

    Delineation found;
    if (clipped) {
      found.r_peak = static_cast<double>(peak);
      found.miss("no marks: a lead is clipped during the beat");
    } else {
      std::optional<std::size_t> next_knot;
      if (b + 1 < beats) {
        const Quiet next = find_pr_segment(workspace.velocity, peaks[b + 1], 2 * leads.step);
        if (next.found) next_knot = next.at;
      }
      found = delineate(leads, workspace, peak, limit, next_knot);
    }
    // Times at the working rate are ms from the window's first instant.
    marks.r_peak_ms = place.first_ms + found.r_peak;
    if (marks.r_peak_ms < place.core_from || marks.r_peak_ms >= place.core_to) continue;
    // An amplitude largest at the very edge is no peak (a step into a stray last sample): no
    // sample shows it come down.
    const auto edge = static_cast<double>(leads.step);
    if (found.r_peak < edge || found.r_peak + edge >= static_cast<double>(working_length)) continue;
    if (found.onset) marks.qrs_onset_ms = place.first_ms + *found.onset;
    if (found.j_point) marks.j_point_ms = place.first_ms + *found.j_point;
    if (found.t_end) marks.t_end_ms = place.first_ms + *found.t_end;
    for (std::size_t m = 0; m < found.missing_count; ++m) {
      detection.notes.push_back(beat_name(detection.beats.size() + 1, marks.r_peak_ms) + ": " +
                                found.missing[m]);
    }
    detection.beats.push_back(marks);
  }
}

// The first sample of every window is one at a whole ms from the record's first, when the rate
// has such samples within a second (360 Hz: every 9th), so that a window's instants are the
// record's own.
std::size_t whole_ms_samples(double rate_hz) {
  for (std::size_t q = 1; q <= static_cast<std::size_t>(std::max(1.0, rate_hz)); ++q) {
    const double ms = static_cast<double>(q) * working_rate_hz / rate_hz;
    if (std::abs(ms - std::round(ms)) < 1e-9 * std::max(1.0, ms)) return q;
  }
  return 1;
}

}  // namespace

Detection detect_marks(const LeadSignals& signals, Workspace& workspace, const Windows& windows) {
  Detection detection;
  std::size_t input_length = signals.leads.empty() ? 0 : signals.leads.front().size();
  for (const auto& lead : signals.leads) input_length = std::min(input_length, lead.size());
  if (!(signals.rate_hz > 0.0) || !std::isfinite(signals.rate_hz)) {
    detection.notes.push_back("no beat found: the sampling rate is not a positive number");
    return detection;
  }
  if (!(signals.microvolts_per_unit > 0.0) || !std::isfinite(signals.microvolts_per_unit)) {
    detection.notes.push_back(
        "no beat found: the leads' unit is not a positive number of "
        "microvolts");
    return detection;
  }
  if (input_length < 2) {
    detection.notes.push_back("no beat found: the record holds no samples");
    return detection;
  }
  // The time the record spans, its last sample's own included.
  const double duration_ms = static_cast<double>(input_length) * working_rate_hz / signals.rate_hz;
  const auto window_ms = static_cast<double>(std::max<std::size_t>(windows.length_ms, 1));
  if (duration_ms <= window_ms) {
    detect_window(signals, input_length, WindowPlace{}, workspace, detection, detection);
    return detection;
  }

  // A long record, window by window: cores of equal length, each window its core with an
  // overlap on either side, in which the adaptive thresholds settle and the beats next to the
  // core are found, as they are in the whole record.
  const double overlap_ms =
      std::min(static_cast<double>(windows.overlap_ms), std::floor(window_ms / 4.0));
  const double cores = std::ceil(duration_ms / (window_ms - 2.0 * overlap_ms));
  const double core_ms = std::ceil(duration_ms / cores);
  const std::size_t align = whole_ms_samples(signals.rate_hz);
  const double samples_per_ms = signals.rate_hz / working_rate_hz;
  LeadSignals& window = workspace.window;
  window.rate_hz = signals.rate_hz;
  window.microvolts_per_unit = signals.microvolts_per_unit;
  // Notes on windows: the same note of consecutive windows is one, for the time they span.
  struct SpanNote {
    std::string text;
    double from = 0.0, to = 0.0;
  };
  std::vector<SpanNote> span_notes;
  std::vector<std::size_t> open, still_open;  // the notes of the previous window
  Detection window_notes;
  for (double core_from = 0.0; core_from < duration_ms; core_from += core_ms) {
    const double core_to = std::min(duration_ms, core_from + core_ms);
    const auto first_sample = static_cast<std::size_t>(
        std::floor(std::max(0.0, core_from - overlap_ms) * samples_per_ms) /
        static_cast<double>(align));
    const std::size_t first = first_sample * align;
    const std::size_t last =
        std::min(input_length,
                 static_cast<std::size_t>(std::ceil((core_to + overlap_ms) * samples_per_ms)) + 1);
    window.leads.clear();
    for (const auto& lead : signals.leads)
      window.leads.push_back(lead.subspan(first, last - first));
    WindowPlace place;
    place.first_ms = std::round(static_cast<double>(first) / samples_per_ms);
    if (std::abs(place.first_ms - static_cast<double>(first) / samples_per_ms) > 1e-6) {
      place.first_ms = static_cast<double>(first) / samples_per_ms;
    }
    if (core_from > 0.0) place.core_from = core_from;
    if (core_to < duration_ms) place.core_to = core_to;
    window_notes.notes.clear();
    detect_window(window, last - first, place, workspace, detection, window_notes);
    still_open.clear();
    for (std::string& text : window_notes.notes) {
      const auto same = std::find_if(open.begin(), open.end(),
                                     [&](std::size_t i) { return span_notes[i].text == text; });
      if (same != open.end()) {
        span_notes[*same].to = core_to;
        still_open.push_back(*same);
      } else {
        still_open.push_back(span_notes.size());
        span_notes.push_back({std::move(text), core_from, core_to});
      }
    }
    open.swap(still_open);
  }
  std::vector<std::string> notes;
  notes.reserve(span_notes.size() + detection.notes.size());
  for (const SpanNote& note : span_notes) {
    notes.push_back(note.text + " (from " + format_ms(note.from) + " to " + format_ms(note.to) +
                    " ms)");
  }
  for (std::string& note : detection.notes) notes.push_back(std::move(note));
  detection.notes = std::move(notes);
  return detection;
}

}  // namespace emap::marks
