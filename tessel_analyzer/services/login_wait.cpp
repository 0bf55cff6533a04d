#include "tessel_analyzer/services/login_wait.hpp"

#include <stdexcept>

#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"

namespace tessel::services {

bool wait_for_login_back(const Wait& wait, std::unique_lock<std::mutex>& lock,
                         std::condition_variable_any& changed, const std::function<bool()>& woken,
                         const std::function<bool()>& login_back) {
    for (;;) {
        wait.throw_if_stopped();
        if (woken()) {
            return false;
        }
        lock.unlock();
        const bool back = login_back();
        lock.lock();
        if (back) {
            return true;
        }
        if (wait.expired()) {
            throw std::runtime_error(QUERY_PAGE_NOT_REACHED);
        }
        wait.within(LOGIN_LOOK_INTERVAL).until(changed, lock, woken);
    }
}

bool shows_login_page(const crawler::Tab& page, const Timings& timings, const Wait& wait) {
    return crawler::get_element(page, LOGIN_LABEL_TEXT, timings.probe_timeout, wait).has_value();
}

bool shows_portal_again(const crawler::Tab& page, const Timings& timings, const Wait& wait) {
    return !shows_login_page(page, timings, wait) &&
           crawler::get_element(page, SEARCH_MENU_TEXT, timings.probe_timeout, wait).has_value();
}

}  // namespace tessel::services
