// The steps after measuring that weigh a recording's leads: suspect leads found, bad leads'
// values replaced, departures from a normal group. The dialogue and every batch worker run the
// same step.
//
// NormSettings: --bad-leads and --departure
// LeadFindings: what the step found, for the warnings and the tables
// apply_lead_norms: the step, on the driver's storage
#pragma once

#include <memory>

#include "input/recording.hpp"
#include "measure/measurements.hpp"
#include "norms/lead_list.hpp"
#include "norms/norm_template.hpp"
#include "norms/suspect_leads.hpp"

namespace emap::norms {

struct NormSettings {
  LeadSet bad_leads;                                       // --bad-leads; none without
  std::shared_ptr<const NormTemplate> departure_template;  // --departure; null without
};

struct LeadFindings {
  Suspicions suspicions{};
  BeatWindow window;
  bool departures = false;  // `departures` holds the recording's departures
};

// After measure_recording: finds the suspect leads of `recording`, replaces the bad leads'
// values in `measurements` with their neighbours', and with a template fills `departures` from
// the replaced values.
LeadFindings apply_lead_norms(const input::Recording& recording,
                              measure::Measurements& measurements, const NormSettings& settings,
                              measure::Measurements& departures);

}  // namespace emap::norms
