#include "tessel_analyzer/services/portal_steps.hpp"

#include <stdexcept>

#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/services/page_lookup.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/replaced_element.hpp"

namespace tessel::services {

bool check_login_page(const crawler::Tab& page, const std::optional<std::string>& login_mobile,
                      const Timings& timings, const Wait& wait) {
    // Short looks of the login wait as well: a page that leaves one unanswered shows no login
    // page for now, and the wait goes on.
    if (!crawler::get_element(page, LOGIN_LABEL_TEXT, timings.probe_timeout, wait)) {
        return false;
    }
    const bool mobile_given = login_mobile && !login_mobile->empty();
    const auto find_mobile_field = [&] {
        return crawler::get_element(page, LOGIN_MOBILE_FIELD, timings.probe_timeout, wait);
    };
    act_on_found(find_mobile_field, [&](const crawler::Element& mobile_field) {
        if (mobile_given) {
            mobile_field.click(wait);
            mobile_field.clear(wait);
            mobile_field.type_text(*login_mobile, wait);
        }
    });
    return true;
}

bool open_query_page_from_menu(const crawler::Tab& page, const std::string& entry_text,
                               const Timings& timings, const Wait& wait) {
    if (act_on_found(element_lookup(page, MENU_TOGGLE, timings.lookup_timeout, wait),
                     click_element(wait))) {
        wait.pause(timings.menu_toggle_pause);
    }
    act_on_found(element_lookup(page, SEARCH_MENU_TEXT, timings.lookup_timeout, wait),
                 click_element(wait));
    wait.pause(timings.menu_group_pause);
    act_on_found(element_lookup(page, entry_text, timings.lookup_timeout, wait),
                 click_element(wait));
    wait.pause(timings.menu_entry_pause);
    return await_element(page, ID_INPUT_SELECTOR, timings.id_field_poll_timeout, timings.poll_tries,
                         wait)
        .has_value();
}

crawler::Element query_container(const crawler::Tab& page, const Timings& timings,
                                 const Wait& wait) {
    const auto containers = find_elements(page, CONTENT_CONTAINER, timings.lookup_timeout, wait);
    if (!containers || containers->size() < 2) {
        throw std::runtime_error("未找到 app-main 容器，无法继续查询");
    }
    return (*containers)[1];
}

}  // namespace tessel::services
