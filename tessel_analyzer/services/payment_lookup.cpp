#include "tessel_analyzer/services/payment_lookup.hpp"

#include <utility>

#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/form_actions.hpp"
#include "tessel_analyzer/services/live_page.hpp"
#include "tessel_analyzer/services/page_lookup.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/portal_api.hpp"
#include "tessel_analyzer/services/portal_reply.hpp"
#include "tessel_analyzer/services/replaced_element.hpp"
#include "tessel_analyzer/services/required_element.hpp"
#include "tessel_analyzer/services/response_wait.hpp"
#include "tessel_analyzer/services/utf8_prefix.hpp"

namespace tessel::services {
namespace {

using crawler::Element;

// Waits for the portal's answers to the search: nothing when the page is to be read next,
// otherwise the outcome that the answers decide. The payment details end the wait whether or
// not the first answer came before them.
std::optional<QueryOutcome> await_search_answer(const crawler::Tab& page, SearchStart search,
                                                const PortalSettings& portal, const Wait& wait) {
    const std::string first = portal.origin + PAYMENT_BASE_INFO_PATH;
    const std::string employee = portal.origin + EMPLOYEE_PAYMENT_DETAIL_PATH;
    const std::string resident = portal.origin + RESIDENT_PAYMENT_DETAIL_PATH;
    const ResponseWait answers(page, search, portal.timings.response_timeout, wait);
    while (const auto response = answers.next()) {
        if (response->url == first) {
            diagnostic_line("结束第一个请求 " + std::to_string(response->status));
            if (auto outcome = answer_without_body(*response)) {
                return outcome;
            }
            const PortalReply reply = read_portal_reply(response->body, PAYMENT_BASE_INFO_PATH);
            if (reply.code == 0) {
                continue;
            }
            if (reply.code == -1) {
                return reported_failure(reply);
            }
            return std::nullopt;
        }
        if (response->url == employee || response->url == resident) {
            diagnostic_line("结束第二个请求 " + std::to_string(response->status));
            return answer_without_body(*response);
        }
    }
    return QueryOutcome::page_fault();
}

// The person's name, insurance place, status and identity from the person block, or
// nothing when the block or its items are missing.
std::optional<PersonRecord> read_person_block(const Element& app_main, const Timings& timings,
                                              const Wait& wait) {
    const auto items =
        find_elements(find_element(app_main, PERSON_BLOCK, timings.lookup_timeout, wait),
                      FORM_ITEM_CONTENT, timings.lookup_timeout, wait);
    if (!items || items->size() < 5) {
        return std::nullopt;
    }
    const auto item_value = [&](std::size_t index) {
        return required(find_element((*items)[index], INPUT_TAG, timings.lookup_timeout, wait),
                        "人员信息的输入框")
            .value(wait);
    };
    return PersonRecord{{field::full_name, item_value(0)},
                        {field::insurance_place, item_value(1)},
                        {field::insurance_status, item_value(2)},
                        {field::insurance_identify, item_value(4)}};
}

// The first tab pane whose style does not hide it.
std::optional<Element> first_visible_pane(const std::vector<Element>& panes, const Wait& wait) {
    for (const auto& pane : panes) {
        if (pane.attribute("style", wait).value_or("") != "display: none;") {
            return pane;
        }
    }
    return std::nullopt;
}

// The scheme and time of the latest payment from the cells of the first data row.
void read_payment_row(const std::vector<Element>& cells, PersonRecord& fields, const Wait& wait) {
    std::string scheme;
    std::string time;
    if (cells.size() == 8) {
        scheme = cells[1].text(wait);
        time = cells[7].text(wait);
    } else {
        if (cells.size() > 3) {
            scheme = cells[3].text(wait);
        }
        if (cells.size() > 14) {
            time = utf8_prefix(cells[14].text(wait), 10);
        }
    }
    fields[field::insurance_type] = scheme;
    fields[field::payment_date] = time;
}

QueryOutcome read_result_page(const crawler::Tab& page, const Element& app_main,
                              const Timings& timings, const Wait& wait) {
    const auto find_toast = element_lookup(page, ERROR_TOAST, timings.probe_timeout, wait);
    if (const auto toast = find_toast()) {
        // The toast whose text was read is the one closed.
        const auto [shown, text] = act_on(*toast, find_toast, [&wait](const Element& candidate) {
            return std::pair{candidate, candidate.text(wait)};
        });
        close_toast(shown, timings, wait);
        return QueryOutcome::portal_failure(text);
    }
    page.stop_capture();

    const auto person = read_person_block(app_main, timings, wait);
    if (!person) {
        return QueryOutcome::not_found(NotFound::person_details);
    }
    const auto panes = find_elements(app_main, TAB_PANE, timings.lookup_timeout, wait);
    if (!panes || panes->empty()) {
        return QueryOutcome::not_found(NotFound::person_details, *person);
    }
    const auto pane = first_visible_pane(*panes, wait);
    if (!pane) {
        return QueryOutcome::not_found(NotFound::person_details, *person);
    }
    auto table = find_element(*pane, TABLE_SELECTOR, timings.lookup_timeout, wait);
    if (!table) {
        table = find_element(*pane, TABLE_SELECTOR2, timings.lookup_timeout, wait);
    }
    if (!table) {
        return QueryOutcome::not_found(NotFound::payment, *person);
    }
    const auto rows = find_elements(*table, ROW_TAG, timings.lookup_timeout, wait);
    if (!rows || rows->size() <= 1) {
        return QueryOutcome::not_found(NotFound::payment, *person);
    }
    const auto cells = find_elements((*rows)[1], CELL_TAG, timings.lookup_timeout, wait);
    if (!cells || cells->empty()) {
        return QueryOutcome::not_found(NotFound::payment, *person);
    }
    PersonRecord fields = *person;
    read_payment_row(*cells, fields, wait);
    return QueryOutcome::answer(std::move(fields));
}

QueryOutcome search_and_read(const crawler::Browser& browser, const crawler::Tab& page,
                             const crawler::Element& app_main, const std::string& id_number,
                             const PortalSettings& portal, const Wait& wait) {
    const Timings& timings = portal.timings;
    browser.bring_to_front(page, wait);
    page.start_capture(CAPTURE_TARGET, wait);

    if (!find_element(app_main, ID_INPUT_SELECTOR, timings.lookup_timeout, wait)) {
        return QueryOutcome::page_fault(PageFault::not_loaded);
    }
    if (!clear_form(app_main, timings, wait)) {
        return QueryOutcome::page_fault();
    }
    close_error_msg_alert(page, timings, wait);

    // Look the field up again after the reset: the form may have rendered it anew.
    const auto id_field = find_element(app_main, ID_INPUT_SELECTOR, timings.lookup_timeout, wait);
    if (!id_field) {
        return QueryOutcome::page_fault(PageFault::not_loaded);
    }
    if (!type_id_number(app_main, *id_field, id_number, timings, wait)) {
        return QueryOutcome::page_fault();
    }

    const auto find_search =
        element_lookup(app_main, SEARCH_BUTTON_SELECTOR, timings.lookup_timeout, wait);
    const auto search = find_search();
    if (!search) {
        return QueryOutcome::page_fault(PageFault::not_loaded);
    }
    const SearchStart started = act_on(*search, find_search, [&](const Element& button) {
        return click_search(page, button, wait);
    });
    wait.pause(timings.after_search_pause);

    if (find_element(app_main, ID_VALIDATION_MESSAGE, timings.probe_timeout, wait)) {
        return QueryOutcome::portal_failure("身份证号有误");
    }
    if (auto answer = await_search_answer(page, started, portal, wait)) {
        return *answer;
    }
    return read_result_page(page, app_main, timings, wait);
}

}  // namespace

QueryOutcome handle_single_person(const crawler::Browser& browser, const crawler::Tab& page,
                                  const crawler::Element& app_main, const std::string& id_number,
                                  const PortalSettings& portal, const Wait& wait) {
    return on_live_page(
        page, [&] { return search_and_read(browser, page, app_main, id_number, portal, wait); },
        wait);
}

}  // namespace tessel::services
