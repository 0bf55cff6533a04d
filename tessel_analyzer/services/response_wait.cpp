/*
 * Ties captured responses to one click by comparing request counts, handing out the later ones
 * until a fixed deadline.
 */
#include "tessel_analyzer/services/response_wait.hpp"

namespace tessel::services {

SearchStart click_search(const crawler::Tab& page, const crawler::Element& search_button) {
    const SearchStart search{.requests_before = page.requests_sent()};
    search_button.click();
    return search;
}

std::optional<crawler::CapturedResponse> ResponseWait::next() const {
    while (true) {
        const double remaining =
            std::chrono::duration<double>(deadline_ - std::chrono::steady_clock::now()).count();
        if (remaining <= 0) {
            return std::nullopt;
        }
        auto response = page_.next_response(remaining);
        // An empty response goes back too; with 5 requests before the click, order 5 is skipped
        // and 6 returned.
        if (!response || response->request_order > search_.requests_before) {
            return response;
        }
    }
}

}  // namespace tessel::services
