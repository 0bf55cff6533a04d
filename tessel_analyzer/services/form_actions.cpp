#include "tessel_analyzer/services/form_actions.hpp"

#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/required_element.hpp"

namespace tessel::services {

using crawler::get_element;
using crawler::get_elements;

bool clear_form(const crawler::Scope& scope, const Timings& timings) {
    for (int round = 0; round < timings.clear_form_rounds; ++round) {
        if (const auto reset = get_element(scope, RESET_BUTTON_TEXT, timings.lookup_timeout)) {
            reset->click();
        }
        const auto field = get_element(scope, ID_INPUT_SELECTOR, timings.lookup_timeout);
        if (field && field->value().empty()) {
            return true;
        }
    }
    return false;
}

void close_error_msg_alert(const crawler::Tab& page, const Timings& timings) {
    const auto toasts = get_elements(page, ERROR_TOAST, timings.probe_timeout);
    if (!toasts) {
        throw PageStructureError("页面结构异常，无法查找错误提示");
    }
    for (const auto& toast : *toasts) {
        required(get_element(toast, TOAST_CLOSE_BUTTON, timings.lookup_timeout), "提示的关闭按钮")
            .click();
    }
}

}  // namespace tessel::services
