#pragma once

#include <functional>

#include "tessel_analyzer/crawler/tab.hpp"
#include "tessel_analyzer/services/query_outcome.hpp"

namespace tessel::services {

// Runs a lookup in `page` and keeps its outcome only when the page lived through it. A page
// that crashed, was closed or lost its browser during the lookup gives a page fault, whatever
// the lookup had read before: what it could not read because the page died would otherwise
// pass for absent (no payment table, no unit), and what it read before may belong to a page
// that never finished. An error that the lookup met on such a page is that page fault too;
// on a page that lives, the error passes on.
QueryOutcome on_live_page(const crawler::Tab& page, const std::function<QueryOutcome()>& lookup);

// The page fault of a tab that has ended that way, with a message that says how.
QueryOutcome lost_page_fault(crawler::TabEnd end);

}  // namespace tessel::services
