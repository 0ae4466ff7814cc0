// apply_lead_norms: suspect leads, bad leads, departures, in that order
#include "norms/lead_norms.hpp"

#include "norms/bad_leads.hpp"

namespace emap::norms {

LeadFindings apply_lead_norms(const input::Recording& recording,
                              measure::Measurements& measurements, const NormSettings& settings,
                              measure::Measurements& departures) {
  LeadFindings findings;
  findings.window = beat_window(recording);
  findings.suspicions = find_suspect_leads(recording);
  // Bad leads are replaced before departures are computed, so a bad lead's departure compares its
  // neighbours' mean with the template; suspect leads are found from the recording alone.
  if (settings.bad_leads.any()) replace_bad_leads(measurements, settings.bad_leads);
  if (settings.departure_template != nullptr) {
    compute_departures(measurements, *settings.departure_template, departures);
    // Tells later steps that `departures` now holds this recording's values; without a template
    // the flag stays false and `departures` is left untouched.
    findings.departures = true;
  }
  return findings;
}

}  // namespace emap::norms
