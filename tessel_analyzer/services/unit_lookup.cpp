#include "tessel_analyzer/services/unit_lookup.hpp"

#include <array>

#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/form_actions.hpp"
#include "tessel_analyzer/services/live_page.hpp"
#include "tessel_analyzer/services/page_lookup.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/portal_api.hpp"
#include "tessel_analyzer/services/portal_reply.hpp"
#include "tessel_analyzer/services/portal_steps.hpp"
#include "tessel_analyzer/services/replaced_element.hpp"
#include "tessel_analyzer/services/required_element.hpp"
#include "tessel_analyzer/services/response_wait.hpp"

namespace tessel::services {
namespace {

// The three answers to a unit search, in the order the page usually asks for them; a passing
// third ends the wait, with or without the first two (a page that has the person's details
// already asks only for the third).
struct WatchedReply {
    // Appended to the portal's origin and compared with the whole response URL, so a URL with a
    // query string does not match.
    const char* path;
    const char* diagnostic;
};
constexpr std::array<WatchedReply, 3> WATCHED = {{
    {UNIT_BASE_INFO_PATH, "结束第一个请求"},
    {UNIT_INSURANCE_LIST_PATH, "结束第二个请求"},
    {UNIT_TREATMENT_INFO_PATH, "结束第三个请求"},
}};

// Makes sure the tab is not on the login page: reloads the portal once when it is. False
// when the login page stays.
bool leave_login_page(const crawler::Tab& page, const PortalSettings& portal, const Wait& wait) {
    const Timings& timings = portal.timings;
    if (!find_element(page, LOGIN_LABEL_TEXT, timings.probe_timeout, wait)) {
        return true;
    }
    page.navigate(portal.base_url(), wait);
    wait.pause(timings.login_wait);
    if (!find_element(page, LOGIN_LABEL_TEXT, timings.probe_timeout, wait)) {
        return true;
    }
    page.navigate(portal.base_url(), wait);
    return false;
}

// Waits for the portal's answers to the search: nothing when the page is to be read next,
// otherwise the outcome that the answers decide.
std::optional<QueryOutcome> await_search_answer(const crawler::Tab& page, SearchStart search,
                                                const PortalSettings& portal, const Wait& wait) {
    const ResponseWait answers(page, search, portal.timings.response_timeout, wait);
    while (const auto response = answers.next()) {
        for (std::size_t index = 0; index < WATCHED.size(); ++index) {
            const WatchedReply& watched = WATCHED[index];
            if (response->url != portal.origin + watched.path) {
                continue;
            }
            diagnostic_line(std::string(watched.diagnostic) + " " +
                            std::to_string(response->status));
            if (auto outcome = answer_without_body(*response)) {
                return outcome;
            }
            const PortalReply reply = read_portal_reply(response->body, watched.path);
            if (reply.code != 0) {
                return reported_failure(reply);
            }
            if (index + 1 == WATCHED.size()) {
                return std::nullopt;
            }
        }
    }
    return QueryOutcome::page_fault();
}

QueryOutcome read_unit(const crawler::Element& app_main, const Timings& timings, const Wait& wait) {
    const auto tables = find_elements(app_main, TABLE_TAG, timings.lookup_timeout, wait);
    if (!tables || tables->size() < 2) {
        return QueryOutcome::not_found(NotFound::unit);
    }
    const auto rows = find_elements((*tables)[1], ROW_TAG, timings.lookup_timeout, wait);
    if (!rows || rows->empty()) {
        return QueryOutcome::not_found(NotFound::unit);
    }
    const auto cells = find_elements((*rows)[0], CELL_TAG, timings.lookup_timeout, wait);
    if (!cells || cells->size() < 6) {
        throw PageStructureError("页面结构异常，参保单位表格的单元格不足六个");
    }
    return QueryOutcome::answer({{field::payment_unit, (*cells)[5].text(wait)}});
}

QueryOutcome search_and_read(const crawler::Browser& browser, const crawler::Tab& page,
                             const std::string& id_number, const PortalSettings& portal,
                             LoginPageInUnitTab login_page, const Wait& wait) {
    const Timings& timings = portal.timings;
    browser.bring_to_front(page, wait);
    if (find_element(page, RESET_BUTTON_TEXT, timings.probe_timeout, wait)) {
        clear_form(page, timings, wait);
    }
    if (login_page == LoginPageInUnitTab::report &&
        find_element(page, LOGIN_LABEL_TEXT, timings.probe_timeout, wait)) {
        return QueryOutcome::login_gone();
    }
    if (!leave_login_page(page, portal, wait)) {
        return QueryOutcome::login_gone();
    }
    if (find_element(page, WELCOME_VIEW, timings.probe_timeout, wait)) {
        open_query_page_from_menu(page, PERSONAL_PAGE_SUB_MENU_TEXT, timings, wait);
    }
    const crawler::Element app_main = query_container(page, timings, wait);
    await_element(app_main, ID_INPUT_SELECTOR, timings.poll_timeout, timings.poll_tries, wait);

    page.start_capture(CAPTURE_TARGET, wait);
    const bool form_clear = clear_form(app_main, timings, wait);
    const auto id_field = find_element(app_main, ID_INPUT_SELECTOR, timings.lookup_timeout, wait);
    if (!id_field) {
        return QueryOutcome::page_fault(PageFault::not_loaded);
    }
    if (!form_clear) {
        return QueryOutcome::page_fault();
    }
    close_error_msg_alert(page, timings, wait);
    if (!type_id_number(app_main, *id_field, id_number, timings, wait)) {
        return QueryOutcome::page_fault();
    }
    const auto find_search = element_lookup(app_main, PERSONAL_PAGE_SEARCH_BUTTON_SELECTOR,
                                            timings.lookup_timeout, wait);
    const auto search = find_search();
    if (!search) {
        return QueryOutcome::page_fault(PageFault::not_loaded);
    }
    const SearchStart started = act_on(*search, find_search, [&](const crawler::Element& button) {
        return click_search(page, button, wait);
    });
    wait.pause(timings.after_search_pause);

    if (auto answer = await_search_answer(page, started, portal, wait)) {
        return *answer;
    }
    page.stop_capture();
    return read_unit(app_main, timings, wait);
}

}  // namespace

QueryOutcome handle_search_personal_info(const crawler::Browser& browser, const crawler::Tab& page,
                                         const std::string& id_number, const PortalSettings& portal,
                                         LoginPageInUnitTab login_page, const Wait& wait) {
    return on_live_page(
        page, [&] { return search_and_read(browser, page, id_number, portal, login_page, wait); },
        wait);
}

}  // namespace tessel::services
