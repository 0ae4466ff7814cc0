// suspicion_name: the table's words
// beat_window: the span of samples the measurements read
// find_suspect_leads: flat, saturated and clipped leads
// suspect_warnings: their warning lines
#include "norms/suspect_leads.hpp"

#include <algorithm>
#include <cmath>

#include "measure/measure_step.hpp"

namespace emap::norms {

namespace {

constexpr float raw_low = -32768.0f;  // the 16-bit limits of a raw sample
constexpr float raw_high = 32767.0f;
constexpr int st_reach = 280;      // ms after the J point of the last ST instant
constexpr int approach_steps = 3;  // steps before and after a held run that show the slope

Suspicion check_lead(const input::Recording& recording, int c, const BeatWindow& window) {
  // SAMPLES(window.first, c) onwards: a channel's samples lie in a row.
  const float* samples = recording.samples.data() +
                         static_cast<std::size_t>((c - 1) * input::sample_rows + window.first - 1);
  const int count = window.last - window.first + 1;
  float low = samples[0];
  float high = low;
  for (int k = 0; k < count; ++k) {
    const float value = samples[k];
    if (!std::isfinite(value) || value <= raw_low || value >= raw_high) {
      return Suspicion::saturated;
    }
    low = std::min(low, value);
    high = std::max(high, value);
  }
  if (low == high) return Suspicion::flat;
  // A held run needs clip_run samples at an extreme; most leads meet theirs once or twice.
  int at_low = 0, at_high = 0;
  for (int k = 0; k < count; ++k) {
    at_low += samples[k] == low ? 1 : 0;
    at_high += samples[k] == high ? 1 : 0;
  }
  if (at_low < clip_run && at_high < clip_run) return Suspicion::none;
  const auto step_at = [&](int k) {  // from sample k - 1 to sample k
    return std::abs(static_cast<double>(recording.SAMPLES(k, c)) -
                    static_cast<double>(recording.SAMPLES(k - 1, c)));
  };
  // The lead's smallest step from sample to sample: its quantum, one raw unit as a rule.
  double quantum = static_cast<double>(high) - low;
  for (int k = window.first + 1; k <= window.last; ++k) {
    if (step_at(k) > 0.0) quantum = std::min(quantum, step_at(k));
  }
  const double steep =
      std::max(clip_step_share * (static_cast<double>(high) - low), clip_step_quanta * quantum);
  for (int i = window.first; i <= window.last;) {
    const float value = recording.SAMPLES(i, c);
    int end = i;
    while (end <= window.last && recording.SAMPLES(end, c) == value) ++end;
    if ((value == low || value == high) && end - i >= clip_run) {
      // The step onto the held value can be any part of the last step, so the few steps
      // before the run (and after it) stand for the signal's slope there.
      bool steep_in = false, steep_out = false;
      for (int k = std::max(window.first + 1, i - approach_steps + 1); k <= i; ++k) {
        steep_in = steep_in || step_at(k) > steep;
      }
      for (int k = end; k <= std::min(window.last, end + approach_steps - 1); ++k) {
        steep_out = steep_out || step_at(k) > steep;
      }
      if (steep_in || steep_out) return Suspicion::clipped;
    }
    i = end;
  }
  return Suspicion::none;
}

std::string_view suspicion_text(Suspicion suspicion) {
  switch (suspicion) {
    case Suspicion::flat:
      return "flat over the beat";
    case Suspicion::saturated:
      return "at the 16-bit raw limits over the beat";
    case Suspicion::clipped:
      return "clipped over the beat";
    case Suspicion::none:
      break;
  }
  return "";
}

}  // namespace

std::string_view suspicion_name(Suspicion suspicion) {
  switch (suspicion) {
    case Suspicion::flat:
      return "flat";
    case Suspicion::saturated:
      return "saturated";
    case Suspicion::clipped:
      return "clipped";
    case Suspicion::none:
      break;
  }
  return "";
}

BeatWindow beat_window(const input::Recording& recording) {
  BeatWindow window;
  window.first =
      std::clamp(std::min(recording.QRS_ONSET, recording.J_POINT), 1, input::sample_rows);
  window.last = std::clamp(std::max(recording.T_END, recording.J_POINT + st_reach), window.first,
                           input::sample_rows);
  return window;
}

Suspicions find_suspect_leads(const input::Recording& recording) {
  const BeatWindow window = beat_window(recording);
  Suspicions suspicions{};
  for (int lead = 1; lead <= measure::lead_count; ++lead) {
    suspicions[static_cast<std::size_t>(lead - 1)] =
        check_lead(recording, measure::channel_of_lead(lead), window);
  }
  return suspicions;
}

std::string suspect_warnings(const Suspicions& suspicions, const LeadSet& bad,
                             const BeatWindow& window, std::string_view file) {
  std::string lines;
  for (int lead = 1; lead <= measure::lead_count; ++lead) {
    const Suspicion suspicion = suspicions[static_cast<std::size_t>(lead - 1)];
    if (suspicion == Suspicion::none || has_lead(bad, lead)) continue;
    lines += "emap: warning: suspect lead: ";
    lines += file;
    lines += ": lead " + std::to_string(lead) + " (" + lead_position(lead) + ", channel " +
             std::to_string(measure::channel_of_lead(lead)) + "): ";
    lines += suspicion_text(suspicion);
    lines +=
        " (samples " + std::to_string(window.first) + " to " + std::to_string(window.last) + ")\n";
  }
  return lines;
}

}  // namespace emap::norms
