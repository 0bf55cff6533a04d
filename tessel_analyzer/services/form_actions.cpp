#include "tessel_analyzer/services/form_actions.hpp"

#include <chrono>
#include <string>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/services/page_lookup.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/replaced_element.hpp"
#include "tessel_analyzer/services/required_element.hpp"

namespace tessel::services {

namespace {

// The action of reading the field's live value, within `wait`.
auto field_value(Wait wait) {
    return [wait = std::move(wait)](const crawler::Element& field) { return field.value(wait); };
}

}  // namespace

bool clear_form(const crawler::Scope& scope, const Timings& timings, const Wait& wait) {
    for (int round = 0; round < timings.clear_form_rounds; ++round) {
        act_on_found(element_lookup(scope, RESET_BUTTON_TEXT, timings.lookup_timeout, wait),
                     click_element(wait));
        const auto value =
            act_on_found(element_lookup(scope, ID_INPUT_SELECTOR, timings.lookup_timeout, wait),
                         field_value(wait));
        if (value && value->empty()) {
            return true;
        }
    }
    return false;
}

bool type_id_number(const crawler::Element& form, const crawler::Element& id_field,
                    const std::string& id_number, const Timings& timings, const Wait& wait) {
    const auto find_field = element_lookup(form, ID_INPUT_SELECTOR, timings.lookup_timeout, wait);
    const crawler::Element typed_into =
        act_on(id_field, find_field, [&](const crawler::Element& field) {
            field.click(wait);
            field.type_text(id_number, wait);
            return field;
        });
    // The input of the field that was typed into; should the page render the field anew before
    // the input is read, the input of the field that it shows then.
    const crawler::Element input =
        required(find_element(typed_into, INPUT_TAG, timings.lookup_timeout, wait), "证件号输入框");
    const auto find_input = [&] {
        return find_element(find_field(), INPUT_TAG, timings.lookup_timeout, wait);
    };
    return act_on(input, find_input, field_value(wait)) == id_number;
}

void close_toast(const crawler::Element& toast, const Timings& timings, const Wait& wait) {
    // A close button rendered anew is looked for in the same toast again, never in another one.
    const auto find_close = element_lookup(toast, TOAST_CLOSE_BUTTON, timings.lookup_timeout, wait);
    act_on(required(find_close(), "提示的关闭按钮"), find_close, click_element(wait));
}

namespace {

// How often a closed toast is looked at while it fades out.
constexpr auto kGonePollInterval = std::chrono::milliseconds(50);

// Waits up to `timeout` until the element has left its document; each look may take the
// command time-out.
void wait_until_gone(const crawler::Element& element, Wait::Duration timeout, const Wait& wait) {
    wait.within(timeout).poll(kGonePollInterval, [&] {
        try {
            element.outer_html(wait);
            return false;
        } catch (const crawler::ElementGoneError&) {
            return true;
        }
    });
}

}  // namespace

// Toasts raised in the same moment lie over one another, each later one on top, so a click on
// an earlier toast's close button lands on a later toast. They are closed from the last in page
// order to the first, and each has faded out and left the page before the next one's click.
//
// The probe for toasts is short, as there are usually none, and may end on a look that failed
// where a later look would have worked (a busy page, a document being replaced). The page is
// asked once more with the time-out of every other lookup before it is taken for broken.
void close_error_msg_alert(const crawler::Tab& page, const Timings& timings, const Wait& wait) {
    auto toasts = find_elements(page, ERROR_TOAST, timings.probe_timeout, wait);
    if (!toasts) {
        toasts = find_elements(page, ERROR_TOAST, timings.lookup_timeout, wait);
    }
    if (!toasts) {
        throw PageStructureError("页面结构异常，无法查找错误提示");
    }
    for (auto toast = toasts->rbegin(); toast != toasts->rend(); ++toast) {
        close_toast(*toast, timings, wait);
        wait_until_gone(*toast, timings.lookup_timeout, wait);
    }
}

}  // namespace tessel::services
