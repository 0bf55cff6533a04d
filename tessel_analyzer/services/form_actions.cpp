#include "tessel_analyzer/services/form_actions.hpp"

#include <chrono>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/pause.hpp"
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
        pause_for(kGonePollSeconds);
    }
}

}  // namespace

// Toasts raised in the same moment lie over one another, each later one on top, so a click on
// an earlier toast's close button lands on a later toast. They are closed from the last in page
// order to the first, and each has faded out and left the page before the next one's click.
void close_error_msg_alert(const crawler::Tab& page, const Timings& timings) {
    const auto toasts = get_elements(page, ERROR_TOAST, timings.probe_timeout);
    if (!toasts) {
        throw PageStructureError("页面结构异常，无法查找错误提示");
    }
    for (auto toast = toasts->rbegin(); toast != toasts->rend(); ++toast) {
        required(get_element(*toast, TOAST_CLOSE_BUTTON, timings.lookup_timeout), "提示的关闭按钮")
            .click();
        wait_until_gone(*toast, timings.lookup_timeout);
    }
}

}  // namespace tessel::services
