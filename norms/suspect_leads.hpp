// Suspect leads: leads whose samples over the beat look like a fault of the electrode or the
// amplifier rather than the heart. They are flagged, never left out unless listed as bad.
//
// Suspicion: why a lead is suspect
// beat_window: the samples the measurements read
// find_suspect_leads: each lead's suspicion over the beat window
// suspect_warnings: the warning lines for the suspect leads that are not listed as bad
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "input/recording.hpp"
#include "measure/measurements.hpp"
#include "norms/lead_list.hpp"

namespace emap::norms {

enum class Suspicion {
  none,
  flat,       // every sample of the beat window the same
  saturated,  // a sample at the 16-bit raw limits (-32768, 32767) or beyond, or not a number
  clipped,    // the lead's highest or lowest value held for clip_run samples, reached by a step
};

// The text of the batch table's suspect column: "", "flat", "saturated", "clipped".
std::string_view suspicion_name(Suspicion suspicion);

// A run of this many samples at a lead's extreme value, entered or left by a step of more than
// clip_step_share of the lead's range over the window and more than clip_step_quanta of its
// smallest step, is clipping: the signal was still moving fast when it was held. A smooth
// wave's flat top, which a recording's integer steps show on a small lead for tens of ms, is
// met by a step of one or two units.
inline constexpr int clip_run = 8;
inline constexpr double clip_step_share = 0.01;
inline constexpr double clip_step_quanta = 4.0;

struct BeatWindow {
  int first = 1;  // sample numbers, both included
  int last = 1;
};

// From the earlier of QRS onset and J point to the later of T end and J point + 280 ms, within
// 1..1024. The marks must have been checked (measure::check_marks).
BeatWindow beat_window(const input::Recording& recording);

using Suspicions = std::array<Suspicion, measure::lead_count>;  // lead k at k - 1

Suspicions find_suspect_leads(const input::Recording& recording);

// One line a suspect lead not in `bad`, each ending in a line feed:
// "emap: warning: suspect lead: FILE: lead 17 (c5, channel 18): flat over the beat (samples
// 100 to 500)". `file` names the recording's sample file.
std::string suspect_warnings(const Suspicions& suspicions, const LeadSet& bad,
                             const BeatWindow& window, std::string_view file);

}  // namespace emap::norms
