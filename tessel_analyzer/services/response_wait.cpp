#include "tessel_analyzer/services/response_wait.hpp"

namespace tessel::services {

SearchStart click_search(const crawler::Tab& page, const crawler::Element& search_button,
                         const Wait& wait) {
    const SearchStart search{.requests_before = page.requests_sent()};
    search_button.click(wait);
    return search;
}

std::optional<crawler::CapturedResponse> ResponseWait::next() const {
    while (!wait_.expired()) {
        auto response = page_.next_response(wait_.remaining(), wait_);
        if (!response || response->request_order > search_.requests_before) {
            return response;
        }
    }
    return std::nullopt;
}

}  // namespace tessel::services
