// A pacemaker's stimuli: found, bridged on every lead, and kept out of the complex they start.
//
// find_pacing_spikes: the runs of a stimulus in the record's samples, found on any used lead
// bridge_pacing_spikes: a lead with every such run replaced by a straight line
// pacing_stimuli: the runs at the working rate, with the first instant whose slope they touch
// onset_after_stimulus: a paced complex's onset, never before its stimulus has ended
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "marks/detector.hpp"

namespace emap::marks {

// Fills workspace.spikes, [first, end) in the record's samples, in time order; spikes far denser
// than a pacemaker fires are left out.
void find_pacing_spikes(const LeadSignals& signals, Workspace& workspace);

// `lead` with every spike bridged, in `mended`; `lead` itself when there is no spike.
std::span<const float> bridge_pacing_spikes(
    std::span<const float> lead, const std::vector<std::pair<std::size_t, std::size_t>>& spikes,
    std::vector<float>& mended);

// Fills workspace.stimuli from workspace.spikes; `slope_step` is the working leads' half step.
void pacing_stimuli(const LeadSignals& signals, std::size_t slope_step, Workspace& workspace);

// The onset of the complex whose spatial velocity peaks at `peak`, moved to the end of the
// stimulus before it when only the stimulus reaches it.
std::optional<double> onset_after_stimulus(const std::vector<Stimulus>& stimuli, std::size_t peak,
                                           std::optional<double> onset);

}  // namespace emap::marks
