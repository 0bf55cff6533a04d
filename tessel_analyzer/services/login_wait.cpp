#include "tessel_analyzer/services/login_wait.hpp"

#include <cmath>

#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"

namespace tessel::services {

WaitClock::time_point login_wait_deadline(const BatchOptions& options) {
    const double limit = options.wait_for_login_seconds;
    const auto now = WaitClock::now();
    if (std::isinf(limit) ||
        limit >= std::chrono::duration<double>(WaitClock::time_point::max() - now).count()) {
        return WaitClock::time_point::max();
    }
    return now + seconds_to_duration(limit);
}

bool shows_login_page(const crawler::Tab& page, const Timings& timings) {
    return crawler::get_element(page, LOGIN_LABEL_TEXT, timings.probe_timeout).has_value();
}

bool shows_portal_again(const crawler::Tab& page, const Timings& timings) {
    return !shows_login_page(page, timings) &&
           crawler::get_element(page, SEARCH_MENU_TEXT, timings.probe_timeout).has_value();
}

}  // namespace tessel::services
