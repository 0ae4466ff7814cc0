// The command-line options of the lead norms, as the dialogue and `emap batch` take them.
//
// take_bad_leads_option: --bad-leads LIST, added to the bad leads of earlier ones
// take_departure_option: --departure FILE, the template read
#pragma once

#include <string>

#include "norms/lead_norms.hpp"

namespace emap::norms {

// False, with the refusal ("--bad-leads: ...") in `error`, for a wrong list.
bool take_bad_leads_option(const char* list, NormSettings& settings, std::string& error);

// A template that cannot be read ends the program with its default error report, status 2.
void take_departure_option(const char* file, NormSettings& settings);

}  // namespace emap::norms
