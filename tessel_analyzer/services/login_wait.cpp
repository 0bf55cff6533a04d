#include "tessel_analyzer/services/login_wait.hpp"

#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"

namespace tessel::services {

bool shows_login_page(const crawler::Tab& page, const Timings& timings, const Wait& wait) {
    return crawler::get_element(page, LOGIN_LABEL_TEXT, timings.probe_timeout, wait).has_value();
}

bool shows_portal_again(const crawler::Tab& page, const Timings& timings, const Wait& wait) {
    return !shows_login_page(page, timings, wait) &&
           crawler::get_element(page, SEARCH_MENU_TEXT, timings.probe_timeout, wait).has_value();
}

}  // namespace tessel::services
