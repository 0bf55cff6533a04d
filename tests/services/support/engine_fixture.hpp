#pragma once

#include <optional>
#include <string>

#include "support/portal_standin.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/services/batch_options.hpp"

namespace tessel::services::testing {

// Timings shrunk for tests: short lookups and waits, no pause between persons. Tests about
// a particular wait set it back themselves.
Timings fast_timings();

// Portal settings for the stand-in at `origin` with fast timings.
PortalSettings test_portal(const std::string& origin);

// A person scenario for the stand-in's control endpoint: {"<id>": scenario}.
std::string scenarios(const std::string& id_number, const std::string& scenario_json);

}  // namespace tessel::services::testing
