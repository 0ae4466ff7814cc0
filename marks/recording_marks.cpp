// detect_recording_marks: the detector on the 64 channels of a recording
// mark_line: the mark file's line
#include "marks/recording_marks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "measure/measure_step.hpp"

namespace emap::marks {

namespace {

constexpr double microvolts_per_raw_unit = 0.3125;  // at GAIN 1

// A time in ms from the first sample as a sample number: sample i lies i - 1 ms after sample 1.
std::int32_t sample_number(double ms) {
  return static_cast<std::int32_t>(std::lround(ms)) + 1;
}

}  // namespace

RecordingMarks detect_recording_marks(const input::Recording& recording, Workspace& workspace) {
  LeadSignals signals;
  signals.rate_hz = 1000.0;
  signals.microvolts_per_unit = static_cast<double>(recording.GAIN) * microvolts_per_raw_unit;
  signals.leads.reserve(input::channels);
  for (int c = 1; c <= input::channels; ++c) {
    signals.leads.emplace_back(recording.samples.data() + (c - 1) * input::sample_rows,
                               input::sample_rows);
  }
  Detection detection = detect_marks(signals, workspace);

  RecordingMarks marks;
  // Notes name channels, which are the detector's leads in order. The four channels that carry
  // no lead are left empty by the import and by most systems: that they are flat goes unsaid.
  for (std::string& note : detection.notes) {
    if (note.rfind("lead ", 0) != 0) {
      marks.notes.push_back(std::move(note));
      continue;
    }
    note.replace(0, 4, "channel");
    const bool unmapped_flat = std::any_of(
        measure::unmapped_channels.begin(), measure::unmapped_channels.end(),
        [&](int c) { return note == "channel " + std::to_string(c) + " set aside: flat"; });
    if (!unmapped_flat) marks.notes.push_back(std::move(note));
  }
  if (detection.beats.empty()) return marks;
  // A window cut from a longer record may hold a beat cut at either edge: the largest beat
  // with every mark found is taken, or the largest of all when none is whole.
  const auto whole = [](const BeatMarks& b) {
    return b.qrs_onset_ms && b.j_point_ms && b.t_end_ms;
  };
  const BeatMarks* beat = &detection.beats.front();
  for (const BeatMarks& other : detection.beats) {
    const bool better =
        whole(other) != whole(*beat) ? whole(other) : other.peak_slope > beat->peak_slope;
    if (better) beat = &other;
  }
  if (detection.beats.size() > 1) {
    char text[112];
    std::snprintf(text, sizeof text,
                  "%zu beats found; the largest%s, R peak at sample %d, is taken",
                  detection.beats.size(), whole(*beat) ? " with every mark" : "",
                  sample_number(beat->r_peak_ms));
    marks.notes.emplace_back(text);
  }
  marks.MARK_2 = sample_number(beat->r_peak_ms);
  if (beat->qrs_onset_ms) marks.QRS_ONSET = sample_number(*beat->qrs_onset_ms);
  if (beat->j_point_ms) marks.J_POINT = sample_number(*beat->j_point_ms);
  if (beat->t_end_ms) marks.T_END = sample_number(*beat->t_end_ms);
  return marks;
}

std::string mark_line(const RecordingMarks& marks) {
  char line[64];
  const int n =
      std::snprintf(line, sizeof line, "%5d%5d%5d%5d\n", marks.QRS_ONSET.value_or(0),
                    marks.MARK_2.value_or(0), marks.J_POINT.value_or(0), marks.T_END.value_or(0));
  return std::string(line, static_cast<std::size_t>(n));
}

}  // namespace emap::marks
