#include "tessel_analyzer/services/live_page.hpp"

#include <exception>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"

namespace tessel::services {
namespace {

constexpr const char* FAULT = "发生异常";

// One look, without waiting: after a lookup the page has rendered whatever replaced it.
bool shows_login_page_now(const crawler::Tab& page, const Wait& wait) {
    return crawler::get_element(page, LOGIN_LABEL_TEXT, Wait::Duration::zero(), wait).has_value();
}

QueryOutcome login_gone_fault(std::optional<std::string> message) {
    return QueryOutcome::page_fault(std::move(message), FaultCause::login_gone);
}

}  // namespace

QueryOutcome lost_page_fault(crawler::TabEnd end) {
    switch (end) {
        case crawler::TabEnd::crashed:
            return QueryOutcome::page_fault("页面已崩溃");
        case crawler::TabEnd::closed:
            return QueryOutcome::page_fault("页面已被关闭");
        case crawler::TabEnd::browser_gone:
            break;
    }
    return QueryOutcome::page_fault("与浏览器的连接已断开");
}

QueryOutcome on_live_page(const crawler::Tab& page, const std::function<QueryOutcome()>& lookup,
                          const Wait& wait) {
    QueryOutcome outcome;
    try {
        outcome = lookup();
    } catch (const InterruptedError&) {
        throw;
    } catch (const HeldUpError&) {
        if (const auto end = page.confirm_alive(wait)) {
            return lost_page_fault(*end);
        }
        return QueryOutcome::page_fault(FAULT, FaultCause::held_up);
    } catch (const crawler::BrowserError&) {
        // PageSilentError among them: a lookup under which the page left a look unanswered.
        if (const auto end = page.confirm_alive(wait)) {
            return lost_page_fault(*end);
        }
        if (shows_login_page_now(page, wait)) {
            return login_gone_fault(FAULT);
        }
        return QueryOutcome::page_fault(FAULT);
    } catch (const std::exception&) {
        if (const auto end = page.confirm_alive(wait)) {
            return lost_page_fault(*end);
        }
        if (shows_login_page_now(page, wait)) {
            return login_gone_fault(FAULT);
        }
        throw;
    }
    if (const auto end = page.confirm_alive(wait)) {
        return lost_page_fault(*end);
    }
    if (outcome.fault_cause == FaultCause::page && shows_login_page_now(page, wait)) {
        return login_gone_fault(outcome.is_page_fault() ? outcome.message : FAULT);
    }
    return outcome;
}

}  // namespace tessel::services
