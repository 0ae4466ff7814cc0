// The beat-mark detector: every beat of a multi-lead record found, with its QRS onset, R peak,
// J point and T end, from all leads together.
//
// LeadSignals: the leads of a record as it comes, at its own rate and in its own units
// BeatMarks: the marks of one beat, in ms from the record's first sample
// Detection: the beats found, and notes on what could not be found and why
// Workspace: the buffers of a detection, kept from call to call
// Windows: how a long record is cut into windows
// detect_marks: the whole detection, step by step, each step in a file of its own:
//   check_leads            flat, clipped and wrongly scaled leads are set aside, clipped
//                          stretches remembered (lead_checks.hpp)
//   remove_pacing_spikes   a pacemaker's stimuli, runs of at most 4 ms, bridged on every lead
//                          (a paced complex's onset is never before its stimulus has ended,
//                          unless the complex was under way before the stimulus: a fusion
//                          beat) (pacing.hpp)
//   resample_to_working_rate  every lead to 1 kHz, in microvolts, and smoothed
//                          (working_leads.hpp, which also holds the notation of every step)
//   remove_mains           each lead's 50 or 60 Hz interference cancelled, where it carries a
//                          steady sine (mains.hpp)
//   combined_slope         the spatial velocity: the length of the vector of all leads' slopes
//   find_qrs_complexes     adaptive thresholds on the integrated squared spatial velocity
//                          (qrs_complexes.hpp)
//   remove_baseline        per beat, each lead's isoelectric line through the PR levels
//                          (baseline.hpp)
//   find_qrs_onset, find_j_point  where the spatial velocity leaves and regains the quiet level
//                          (the onset's walk stops at a trough after a P wave running into it)
//   find_qrs_onset_by_leads  the onset earlier where two leads' slopes rise out of their own
//                          noise before v's onset (a slow start that the noise of v hides)
//   find_j_point_by_leads  the J point as the latest of the leads' own ends of the complex
//   find_r_peak            the peak of the combined amplitude between onset and J point
//                          (qrs_bounds.hpp)
//   find_t_end             the tangent method on the combined T wave's last limb: is there one
//   find_t_end_by_leads    its end lead by lead (windowed area, followed on to where a slow
//                          tail settles), the latest of the large T leads, or of a smaller
//                          one that ends clearly after them (t_end.hpp)
//   the beat loop          every beat's T wave window and marks (detector.cpp)
//   the windows            a long record searched window by window, each owning the beats of
//                          its core (detector.cpp)
//
// A mark that cannot be found is left empty and a note says why; nothing is ever guessed.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace emap::marks {

// No electrode potential comes near 10 V: a lead reaching it is wrongly scaled (set aside), a
// sample reaching it is not a potential at all.
inline constexpr double largest_potential_uv = 1e7;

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

// A pacemaker's stimulus at the working rate of 1 kHz, in ms from the record's first sample:
// `end`, the first instant after it, and `reach`, the first instant whose slope it touches.
struct Stimulus {
  std::size_t reach = 0, end = 0;
};

// One lead's T wave: its largest distance from the isoelectric line, the sign of that distance
// and where it is.
struct LeadTWave {
  double height = 0.0;   // microvolts
  double sign = 1.0;     // +1 or -1
  std::size_t peak = 0;  // ms from the record's first sample
};

// One span's mains sine at one frequency (mains.hpp): its phasor `p` (cosine and sine parts,
// microvolts) at the span's middle block `centre`, turning by `turn` radians a block.
struct MainsSine {
  bool found = false;
  std::complex<double> p;
  double turn = 0.0, centre = 0.0;
};

// Buffers of one detection; reusing one workspace makes repeated detections allocate nothing
// but their result once it has grown to the largest record. Times at the working rate of 1 kHz
// are ms from the record's first sample.
struct Workspace {
  // The whole record.
  std::vector<float> smoothed;  // lead by lead, microvolts at 1 kHz
  std::vector<float> velocity;  // spatial velocity, microvolts per ms
  std::vector<float> energy;    // its square integrated over 100 ms
  std::vector<float> scratch;
  std::vector<float> anti_alias;  // taps of the low-pass of a record above 1 kHz, middle first
  std::vector<std::complex<double>> mains_phasors;  // one lead's mains, block by block, uV
  std::vector<double> mains_scratch;
  std::vector<MainsSine> mains_sines;       // span by span, 2 frequencies each
  std::vector<std::size_t> used_leads;      // indices into LeadSignals::leads
  std::vector<char> clipped;                // 1 where a used lead sits at its clipping limit
  std::vector<std::size_t> peaks;           // the QRS complexes: peaks of the energy, ms
  std::vector<std::size_t> velocity_peaks;  // each complex's peak of the spatial velocity, ms

  // The steps' own, from one detection to the next.
  LeadSignals window;   // a window of a long record's leads
  LeadSignals trimmed;  // the record's leads cut to one length
  std::vector<std::pair<std::size_t, std::size_t>> clip_runs;  // one lead's, [from, to) samples
  std::vector<char> spike_samples;  // 1 on a sample of a pacing spike, record samples
  std::vector<std::pair<std::size_t, std::size_t>> spikes;  // [first, end) in record samples
  std::vector<Stimulus> stimuli;                            // the spikes at the working rate
  std::vector<float> mended;            // one lead with its spikes bridged, as the record holds it
  std::vector<std::size_t> candidates;  // peaks of the energy that may be complexes, ms
  std::vector<double> rr;               // the last RR intervals, ms

  // One beat's delineation, from one beat to the next.
  std::vector<float> lead_slope;  // one lead's |slope| from its steepest point, microvolts per ms
  std::vector<float> steepest;    // each lead's steepest |slope| near the complex, same unit
  std::vector<std::size_t> steepest_at;  // and where, ms
  std::vector<double> level_first;       // each lead's isoelectric level at the first knot, uV
  std::vector<double> level_second;      // ... at the second knot
  std::vector<float> amplitude;    // the combined distance from the isoelectric lines, microvolts
  std::vector<float> lead_t;       // one lead's distance from its line, T wave positive, uV
  std::vector<LeadTWave> t_waves;  // each lead's T wave
  std::size_t t_window_cut = 0;    // where the T wave's window met the next wave, ms; 0 if not
};

// A record longer than `length_ms` is searched window by window, so that the working buffers
// hold one window, not the record: each window owns the beats whose R peak lies in its core,
// and reaches `overlap_ms` beyond it on either side, where the adaptive thresholds settle and
// the neighbouring beats are found as in the whole record. A shorter record is one window.
// The notes on a window as a whole (a lead set aside, no beat found) then name the time they
// hold for. The default window takes every record of 30 minutes or less whole.
struct Windows {
  std::size_t length_ms = 30 * 60 * 1000;
  std::size_t overlap_ms = 60 * 1000;
};

Detection detect_marks(const LeadSignals& signals, Workspace& workspace,
                       const Windows& windows = {});

}  // namespace emap::marks
