#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "tessel_analyzer/crawler/captured_response.hpp"
#include "tessel_analyzer/crawler/element.hpp"
#include "tessel_analyzer/crawler/tab.hpp"

namespace tessel::services {

// The point of a search at which its requests begin: how many requests the tab had sent when
// the search button was clicked.
struct SearchStart {
    std::uint64_t requests_before = 0;
};

// Clicks the search button of a query page and gives the search's start.
//
// The count is taken before the click is sent: the page may send the search's first request,
// and the browser report it, before the browser answers the click command, so a count taken
// after that answer could already cover the search's own request and pass over its answer.
// Taken before the click, the count covers every request that the page reported before its
// answers to the lookup's last commands (finding the search button, which the page carries out
// after the number was typed). An earlier search's request went out while that search was still
// waiting for its answers, long before, so it counts as sent before this search and its answer,
// however late, is passed over. What the count cannot tell apart is a request of an earlier
// search that the page sends only after the click, in answer to a late reply (a page that goes
// on with a search it has left); only the ID number in the request would tell that one apart.
SearchStart click_search(const crawler::Tab& page, const crawler::Element& search_button,
                         const Wait& wait);

// The captured responses to a search's requests, one at a time, until a deadline that counts
// from the start of the wait: a stream of responses that the lookup passes over cannot make it
// wait longer than the portal is given to answer. A response to a request sent before the search
// (a late answer to the search before, or one whose request the capture did not see) is passed
// over here.
class ResponseWait {
  public:
    ResponseWait(const crawler::Tab& page, SearchStart search, Wait::Duration timeout,
                 const Wait& wait)
        : page_(page), search_(search), wait_(wait.within(timeout)) {}

    // The next response to one of the search's requests, or nothing once the deadline has
    // passed.
    std::optional<crawler::CapturedResponse> next() const;

  private:
    const crawler::Tab& page_;
    SearchStart search_;
    Wait wait_;
};

}  // namespace tessel::services
