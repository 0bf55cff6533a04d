#include "tessel_analyzer/services/payment_lookup.hpp"

#include <utility>

#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/form_actions.hpp"
#include "tessel_analyzer/services/live_page.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/portal_api.hpp"
#include "tessel_analyzer/services/portal_reply.hpp"
#include "tessel_analyzer/services/replaced_element.hpp"
#include "tessel_analyzer/services/required_element.hpp"
#include "tessel_analyzer/services/response_wait.hpp"
#include "tessel_analyzer/services/utf8_prefix.hpp"
#include "tessel_analyzer/stoppable_wait.hpp"

namespace tessel::services {
namespace {

using crawler::Element;
using crawler::get_element;
using crawler::get_elements;

// Waits for the portal's answers to the search: nothing when the page is to be read next,
// otherwise the outcome that the answers decide. The payment details end the wait whether or
// not the first answer came before them.
std::optional<QueryOutcome> await_search_answer(const crawler::Tab& page, SearchStart search,
                                                const PortalSettings& portal) {
    const std::string first = portal.origin + PAYMENT_BASE_INFO_PATH;
    const std::string employee = portal.origin + EMPLOYEE_PAYMENT_DETAIL_PATH;
    const std::string resident = portal.origin + RESIDENT_PAYMENT_DETAIL_PATH;
    const ResponseWait wait(page, search, portal.timings.response_timeout);
    while (const auto response = wait.next()) {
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
std::optional<PersonRecord> read_person_block(const Element& app_main, const Timings& timings) {
    const auto items = get_elements(get_element(app_main, PERSON_BLOCK, timings.lookup_timeout),
                                    FORM_ITEM_CONTENT, timings.lookup_timeout);
    if (!items || items->size() < 5) {
        return std::nullopt;
    }
    const auto item_value = [&](std::size_t index) {
        return required(get_element((*items)[index], INPUT_TAG, timings.lookup_timeout),
                        "人员信息的输入框")
            .value();
    };
    return PersonRecord{{field::full_name, item_value(0)},
                        {field::insurance_place, item_value(1)},
                        {field::insurance_status, item_value(2)},
                        {field::insurance_identify, item_value(4)}};
}

// The first tab pane whose style does not hide it.
std::optional<Element> first_visible_pane(const std::vector<Element>& panes) {
    for (const auto& pane : panes) {
        if (pane.attribute("style").value_or("") != "display: none;") {
            return pane;
        }
    }
    return std::nullopt;
}

// The scheme and time of the latest payment from the cells of the first data row.
void read_payment_row(const std::vector<Element>& cells, PersonRecord& fields) {
    std::string scheme;
    std::string time;
    if (cells.size() == 8) {
        scheme = cells[1].text();
        time = cells[7].text();
    } else {
        if (cells.size() > 3) {
            scheme = cells[3].text();
        }
        if (cells.size() > 14) {
            time = utf8_prefix(cells[14].text(), 10);
        }
    }
    fields[field::insurance_type] = scheme;
    fields[field::payment_date] = time;
}

QueryOutcome read_result_page(const crawler::Tab& page, const Element& app_main,
                              const Timings& timings) {
    const auto find_toast = element_lookup(page, ERROR_TOAST, timings.probe_timeout);
    if (const auto toast = find_toast()) {
        // The toast whose text was read is the one closed.
        const auto [shown, text] = act_on(*toast, find_toast, [](const Element& candidate) {
            return std::pair{candidate, candidate.text()};
        });
        close_toast(shown, timings);
        return QueryOutcome::portal_failure(text);
    }
    page.stop_capture();

    const auto person = read_person_block(app_main, timings);
    if (!person) {
        return QueryOutcome::not_found(NotFound::person_details);
    }
    const auto panes = get_elements(app_main, TAB_PANE, timings.lookup_timeout);
    if (!panes || panes->empty()) {
        return QueryOutcome::not_found(NotFound::person_details, *person);
    }
    const auto pane = first_visible_pane(*panes);
    if (!pane) {
        return QueryOutcome::not_found(NotFound::person_details, *person);
    }
    auto table = get_element(*pane, TABLE_SELECTOR, timings.lookup_timeout);
    if (!table) {
        table = get_element(*pane, TABLE_SELECTOR2, timings.lookup_timeout);
    }
    if (!table) {
        return QueryOutcome::not_found(NotFound::payment, *person);
    }
    const auto rows = get_elements(*table, ROW_TAG, timings.lookup_timeout);
    if (!rows || rows->size() <= 1) {
        return QueryOutcome::not_found(NotFound::payment, *person);
    }
    const auto cells = get_elements((*rows)[1], CELL_TAG, timings.lookup_timeout);
    if (!cells || cells->empty()) {
        return QueryOutcome::not_found(NotFound::payment, *person);
    }
    PersonRecord fields = *person;
    read_payment_row(*cells, fields);
    return QueryOutcome::answer(std::move(fields));
}

QueryOutcome search_and_read(const crawler::Browser& browser, const crawler::Tab& page,
                             const crawler::Element& app_main, const std::string& id_number,
                             const PortalSettings& portal) {
    const Timings& timings = portal.timings;
    browser.bring_to_front(page);
    page.start_capture(CAPTURE_TARGET);

    if (!get_element(app_main, ID_INPUT_SELECTOR, timings.lookup_timeout)) {
        return QueryOutcome::page_fault(PageFault::not_loaded);
    }
    if (!clear_form(app_main, timings)) {
        return QueryOutcome::page_fault();
    }
    close_error_msg_alert(page, timings);

    // Look the field up again after the reset: the form may have rendered it anew.
    const auto id_field = get_element(app_main, ID_INPUT_SELECTOR, timings.lookup_timeout);
    if (!id_field) {
        return QueryOutcome::page_fault(PageFault::not_loaded);
    }
    if (!type_id_number(app_main, *id_field, id_number, timings)) {
        return QueryOutcome::page_fault();
    }

    const auto find_search =
        element_lookup(app_main, SEARCH_BUTTON_SELECTOR, timings.lookup_timeout);
    const auto search = find_search();
    if (!search) {
        return QueryOutcome::page_fault(PageFault::not_loaded);
    }
    const SearchStart started = act_on(
        *search, find_search, [&](const Element& button) { return click_search(page, button); });
    pause_for(timings.after_search_pause, page.stop_token());

    if (get_element(app_main, ID_VALIDATION_MESSAGE, timings.probe_timeout)) {
        return QueryOutcome::portal_failure("身份证号有误");
    }
    if (auto answer = await_search_answer(page, started, portal)) {
        return *answer;
    }
    return read_result_page(page, app_main, timings);
}

}  // namespace

QueryOutcome handle_single_person(const crawler::Browser& browser, const crawler::Tab& page,
                                  const crawler::Element& app_main, const std::string& id_number,
                                  const PortalSettings& portal) {
    return on_live_page(
        page, [&] { return search_and_read(browser, page, app_main, id_number, portal); });
}

}  // namespace tessel::services
