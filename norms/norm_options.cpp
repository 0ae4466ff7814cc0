// take_bad_leads_option, take_departure_option: --bad-leads and --departure into the settings
#include "norms/norm_options.hpp"

#include <cstdio>
#include <memory>

#include "platform/error.hpp"

namespace emap::norms {

bool take_bad_leads_option(const char* list, NormSettings& settings, std::string& error) {
  try {
    // add_lead_list throws before it changes anything, so a wrong list, or one whose union with
    // earlier lists would cover all 60 leads, leaves the bad leads of earlier options in place.
    add_lead_list(list, settings.bad_leads);
  } catch (const LeadListError& refusal) {
    error = std::string("--bad-leads: ") + refusal.what();
    return false;
  }
  return true;
}

void take_departure_option(const char* file, NormSettings& settings) {
  try {
    // The template is assigned only when read_template returns; a Failure it raises is handed to
    // report_failure on standard output instead.
    settings.departure_template = std::make_shared<const NormTemplate>(read_template(file));
  } catch (const platform::Failure& failure) {
    platform::report_failure(failure, stdout);
  }
}

}  // namespace emap::norms
