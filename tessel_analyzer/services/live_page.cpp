#include "tessel_analyzer/services/live_page.hpp"

#include <cstdint>
#include <exception>
#include <optional>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"

namespace tessel::services {
namespace {

// One look, without waiting: after a lookup the page has rendered whatever replaced it.
bool shows_login_page_now(const crawler::Tab& page) {
    return crawler::get_element(page, LOGIN_LABEL_TEXT, 0.0).has_value();
}

// Whether the outcome is one the login page in the tab replaces: an answer, a failure, or a
// fault of the page's own.
bool about_the_page(const QueryOutcome& outcome) {
    const LookupKind kind = outcome.kind();
    return kind != LookupKind::login_gone && kind != LookupKind::held_up &&
           kind != LookupKind::stopped;
}

}  // namespace

QueryOutcome lost_page_fault(crawler::TabEnd end) {
    switch (end) {
        case crawler::TabEnd::crashed:
            return QueryOutcome::page_fault(PageFault::tab_crashed);
        case crawler::TabEnd::closed:
            return QueryOutcome::page_fault(PageFault::tab_closed);
        case crawler::TabEnd::browser_gone:
            break;
    }
    return QueryOutcome::page_fault(PageFault::browser_gone);
}

QueryOutcome on_live_page(const crawler::Tab& page, const std::function<QueryOutcome()>& lookup) {
    const std::uint64_t unanswered_before = page.unanswered_commands();
    const auto went_silent = [&] { return page.unanswered_commands() != unanswered_before; };
    std::optional<QueryOutcome> outcome;
    try {
        outcome = lookup();
    } catch (const InterruptedError&) {
        return QueryOutcome::stopped();
    } catch (const HeldUpError&) {
        if (const auto end = page.confirm_alive()) {
            return lost_page_fault(*end);
        }
        return QueryOutcome::held_up();
    } catch (const crawler::BrowserError&) {
        if (const auto end = page.confirm_alive()) {
            return lost_page_fault(*end);
        }
        if (shows_login_page_now(page)) {
            return QueryOutcome::login_gone();
        }
        return QueryOutcome::page_fault();
    } catch (const std::exception&) {
        if (const auto end = page.confirm_alive()) {
            return lost_page_fault(*end);
        }
        if (shows_login_page_now(page)) {
            return QueryOutcome::login_gone();
        }
        if (went_silent()) {
            return QueryOutcome::page_fault();
        }
        throw;
    }
    if (const auto end = page.confirm_alive()) {
        return lost_page_fault(*end);
    }
    if (about_the_page(*outcome) && shows_login_page_now(page)) {
        return QueryOutcome::login_gone();
    }
    if (went_silent() && !outcome->is_fault()) {
        return QueryOutcome::page_fault();
    }
    return *std::move(outcome);
}

}  // namespace tessel::services
