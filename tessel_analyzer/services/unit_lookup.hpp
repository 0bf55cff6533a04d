#pragma once

#include <string>

#include "tessel_analyzer/crawler/browser_handle.hpp"
#include "tessel_analyzer/crawler/tab.hpp"
#include "tessel_analyzer/services/batch_options.hpp"
#include "tessel_analyzer/services/query_outcome.hpp"

namespace tessel::services {

// What the unit lookup does when its tab shows the portal's login page.
enum class LoginPageInUnitTab {
    reload,  // loads the portal again (twice, with a pause), and gives a page fault when it stays
    report,  // gives the page fault of the lost login at once, without touching the tab, so
             // that a person logging in there is not disturbed
};

// Looks up the insurance unit of one ID number on the personal insurance information page,
// in the unit tab `page`, which it finds its way to from the portal's welcome view when
// needed. On success the only field is payment_unit. Page faults have code -1; a missing
// query container ends the batch with an error.
QueryOutcome handle_search_personal_info(const crawler::Browser& browser, const crawler::Tab& page,
                                         const std::string& id_number,
                                         const PortalSettings& portal = {},
                                         LoginPageInUnitTab login_page = LoginPageInUnitTab::reload,
                                         const Wait& wait = {});

}  // namespace tessel::services
