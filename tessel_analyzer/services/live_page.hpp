#pragma once

#include <functional>

#include "tessel_analyzer/crawler/tab.hpp"
#include "tessel_analyzer/services/query_outcome.hpp"

namespace tessel::services {

// Runs a lookup in `page` and keeps its outcome only when the page lived through it as the
// portal's page. A page that crashed, was closed or lost its browser during the lookup gives a
// page fault, whatever the lookup had read before: what it could not read because the page
// died would otherwise pass for absent (no payment table, no unit), and what it read before
// may belong to a page that never finished. A page that shows the portal's login page after
// the lookup gives the lost login (LookupKind::login_gone), whatever the lookup read: the login
// page replaced what it read, and a page fault of the lookup's own is the lost login then too.
//
// The browser layer's failures in the lookup are page faults: a command the browser did not
// answer in time, an element gone under a call, a failed command, and a wait that ran out
// while the program was held up (LookupKind::held_up). So is an element lookup under which the
// page left a look unanswered in time (PageSilentError, see page_lookup.hpp): what it did not
// find may have been there. A stop during the lookup is the outcome stopped. Any other error (a
// page without a part it must have, an answer that is not the portal's) is a page fault when the
// page has ended or shows the login page, and passes on on a page that lives and answered
// throughout. Every look at the page here is made within `wait`.
QueryOutcome on_live_page(const crawler::Tab& page, const std::function<QueryOutcome()>& lookup,
                          const Wait& wait);

// The page fault of a tab that has ended that way (PageFault says how).
QueryOutcome lost_page_fault(crawler::TabEnd end);

}  // namespace tessel::services
