// The first step of a detection: which leads can be used at all.
//
// check_leads: flat leads, leads holding a value that is not a number or one beyond any
//   electrode potential, and leads clipped over much of the record are set aside, each with a
//   note; the clipped stretches of the others are marked at the working rate, so that no beat
//   is delineated across them
#pragma once

#include <cstddef>

#include "marks/detector.hpp"

namespace emap::marks {

// Fills workspace.used_leads (indices into signals.leads) and workspace.clipped (one flag per
// working-rate instant); every lead of `signals` must be of one length.
void check_leads(const LeadSignals& signals, std::size_t working_length, Workspace& workspace,
                 Detection& detection);

}  // namespace emap::marks
