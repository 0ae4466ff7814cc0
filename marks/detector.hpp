// The beat-mark detector: every beat of a multi-lead record found, with its QRS onset, R peak,
// J point and T end, from all leads together.
//
// LeadSignals: the leads of a record as it comes, at its own rate and in its own units
// BeatMarks: the marks of one beat, in ms from the record's first sample
// Detection: the beats found, and notes on what could not be found and why
// Workspace: the buffers of a detection, kept from call to call
// detect_marks: the whole detection, step by step:
//   check_leads            flat and clipped leads are set aside, clipped stretches remembered
//   remove_pacing_spikes   a pacemaker's stimuli, runs of at most 4 ms, bridged on every lead
//                          (a paced complex's onset is never before its stimulus has ended,
//                          unless the complex was under way before the stimulus: a fusion beat)
//   resample_to_working_rate  every lead to 1 kHz, in microvolts
//   remove_baseline        a smoothed copy of each lead, and per beat a line through the PR levels
//   combined_slope         the spatial velocity: the length of the vector of all leads' slopes
//   find_qrs_complexes     adaptive thresholds on the integrated squared spatial velocity
//   find_qrs_onset, find_j_point  where the spatial velocity leaves and regains the quiet level
//                          (the onset's walk stops at a trough after a P wave running into it)
//   find_j_point_by_leads  the J point as the latest of the leads' own ends of the complex
//   find_r_peak            the peak of the combined amplitude between onset and J point
//   find_t_end             the tangent method on the combined T wave's last limb: is there one
//   find_t_end_by_leads    its end lead by lead (windowed area, followed on to where a slow
//                          tail settles), the latest of the large T leads, or of a smaller
//                          one that ends clearly after them
//
// A mark that cannot be found is left empty and a note says why; nothing is ever guessed.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace emap::marks {

struct LeadSignals {
  double rate_hz = 1000.0;                    // samples per second, the same for every lead
  std::vector<std::span<const float>> leads;  // each lead's samples, all of one length
  double microvolts_per_unit = 1.0;           // what one unit of a sample is, in microvolts
};

struct BeatMarks {
  // Times in ms from the record's first sample (sample k at k x 1000 / rate_hz).
  double r_peak_ms = 0.0;
  std::optional<double> qrs_onset_ms;
  std::optional<double> j_point_ms;
  std::optional<double> t_end_ms;
  float peak_slope = 0.0f;  // the complex's largest spatial velocity, microvolts per ms
};

struct Detection {
  std::vector<BeatMarks> beats;  // in time order
  // One line each: a lead set aside, a beat with a mark left empty, a record with no beat.
  std::vector<std::string> notes;
};

// Buffers of one detection; reusing one workspace makes repeated detections allocate nothing
// once it has grown to the largest record.
struct Workspace {
  std::vector<float> smoothed;  // lead by lead, microvolts at 1 kHz
  std::vector<float> velocity;  // spatial velocity, microvolts per ms
  std::vector<float> energy;    // its square integrated over 100 ms
  std::vector<float> scratch;
  std::vector<std::size_t> used_leads;  // indices into LeadSignals::leads
  std::vector<char> clipped;            // 1 where a used lead sits at its clipping limit
  std::vector<std::size_t> peaks;
};

Detection detect_marks(const LeadSignals& signals, Workspace& workspace);

}  // namespace emap::marks
