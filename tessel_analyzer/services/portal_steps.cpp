#include "tessel_analyzer/services/portal_steps.hpp"

#include <stdexcept>

#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/pause.hpp"

namespace tessel::services {

using crawler::get_element;

bool check_login_page(const crawler::Tab& page, const std::optional<std::string>& login_mobile,
                      const Timings& timings) {
    if (!get_element(page, LOGIN_LABEL_TEXT, timings.probe_timeout)) {
        return false;
    }
    const auto mobile_field = get_element(page, LOGIN_MOBILE_FIELD, timings.probe_timeout);
    if (mobile_field && login_mobile && !login_mobile->empty()) {
        mobile_field->click();
        mobile_field->clear();
        mobile_field->type_text(*login_mobile);
    }
    return true;
}

void open_query_page_from_menu(const crawler::Tab& page, const std::string& entry_text,
                               const Timings& timings) {
    if (const auto toggle = get_element(page, MENU_TOGGLE, timings.lookup_timeout)) {
        toggle->click();
        pause_for(timings.menu_toggle_pause);
    }
    if (const auto group = get_element(page, SEARCH_MENU_TEXT, timings.lookup_timeout)) {
        group->click();
    }
    pause_for(timings.menu_group_pause);
    if (const auto entry = get_element(page, entry_text, timings.lookup_timeout)) {
        entry->click();
    }
    pause_for(timings.menu_entry_pause);
    crawler::wait_for_element(page, ID_INPUT_SELECTOR, timings.id_field_poll_timeout,
                              timings.poll_tries);
}

crawler::Element query_container(const crawler::Tab& page, const Timings& timings) {
    const auto containers = crawler::get_elements(page, CONTENT_CONTAINER, timings.lookup_timeout);
    if (!containers || containers->size() < 2) {
        throw std::runtime_error("未找到 app-main 容器，无法继续查询");
    }
    return (*containers)[1];
}

}  // namespace tessel::services
