#include "tessel_analyzer/services/form_actions.hpp"

#include <chrono>
#include <string>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/replaced_element.hpp"
#include "tessel_analyzer/services/required_element.hpp"
#include "tessel_analyzer/stoppable_wait.hpp"

namespace tessel::services {

using crawler::get_element;
using crawler::get_elements;

namespace {

std::string field_value(const crawler::Element& field) {
    return field.value();
}

}  // namespace

bool clear_form(const crawler::Scope& scope, const Timings& timings) {
    for (int round = 0; round < timings.clear_form_rounds; ++round) {
        act_on_found(element_lookup(scope, RESET_BUTTON_TEXT, timings.lookup_timeout),
                     click_element);
        const auto value = act_on_found(
            element_lookup(scope, ID_INPUT_SELECTOR, timings.lookup_timeout), field_value);
        if (value && value->empty()) {
            return true;
        }
    }
    return false;
}

bool type_id_number(const crawler::Element& form, const crawler::Element& id_field,
                    const std::string& id_number, const Timings& timings) {
    const auto find_field = element_lookup(form, ID_INPUT_SELECTOR, timings.lookup_timeout);
    const crawler::Element typed_into =
        act_on(id_field, find_field, [&](const crawler::Element& field) {
            field.click();
            field.type_text(id_number);
            return field;
        });
    // The input of the field that was typed into; should the page render the field anew before
    // the input is read, the input of the field that it shows then.
    const crawler::Element input =
        required(get_element(typed_into, INPUT_TAG, timings.lookup_timeout), "证件号输入框");
    const auto find_input = [&] {
        return get_element(find_field(), INPUT_TAG, timings.lookup_timeout);
    };
    return act_on(input, find_input, field_value) == id_number;
}

void close_toast(const crawler::Element& toast, const Timings& timings) {
    // A close button rendered anew is looked for in the same toast again, never in another one.
    const auto find_close = element_lookup(toast, TOAST_CLOSE_BUTTON, timings.lookup_timeout);
    act_on(required(find_close(), "提示的关闭按钮"), find_close, click_element);
}

namespace {

// How often a closed toast is looked at while it fades out.
constexpr double kGonePollSeconds = 0.05;

// Waits up to timeout seconds for the element to leave its document.
void wait_until_gone(const crawler::Element& element, double timeout) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            element.outer_html();
        } catch (const crawler::ElementGoneError&) {
            return;
        }
        pause_for(kGonePollSeconds, element.tab().stop_token());
    }
}

}  // namespace

// Toasts raised in the same moment lie over one another, each later one on top, so a click on
// an earlier toast's close button lands on a later toast. They are closed from the last in page
// order to the first, and each has faded out and left the page before the next one's click.
//
// The probe for toasts is short, as there are usually none, and may end on a look that failed
// where a later look would have worked (a busy page, a document being replaced). The page is
// asked once more with the time-out of every other lookup before it is taken for broken.
void close_error_msg_alert(const crawler::Tab& page, const Timings& timings) {
    auto toasts = get_elements(page, ERROR_TOAST, timings.probe_timeout);
    if (!toasts) {
        toasts = get_elements(page, ERROR_TOAST, timings.lookup_timeout);
    }
    if (!toasts) {
        throw PageStructureError("页面结构异常，无法查找错误提示");
    }
    for (auto toast = toasts->rbegin(); toast != toasts->rend(); ++toast) {
        close_toast(*toast, timings);
        wait_until_gone(*toast, timings.lookup_timeout);
    }
}

}  // namespace tessel::services
