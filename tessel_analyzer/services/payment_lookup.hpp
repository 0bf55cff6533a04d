#pragma once

#include <string>

#include "tessel_analyzer/crawler/browser_handle.hpp"
#include "tessel_analyzer/crawler/element.hpp"
#include "tessel_analyzer/crawler/tab.hpp"
#include "tessel_analyzer/services/batch_options.hpp"
#include "tessel_analyzer/services/query_outcome.hpp"

namespace tessel::services {

// Looks up one ID number on the payment query page of `page`, inside its query container
// `app_main`: resets the form, searches, awaits the portal's answers and reads the person's
// name, insurance place, status, identity and the scheme and time of the latest payment.
// Answers about the person are failed outcomes with a message; page faults have code -1.
QueryOutcome handle_single_person(const crawler::Browser& browser, const crawler::Tab& page,
                                  const crawler::Element& app_main, const std::string& id_number,
                                  const PortalSettings& portal = {}, const Wait& wait = {});

}  // namespace tessel::services
