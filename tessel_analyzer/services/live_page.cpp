#include "tessel_analyzer/services/live_page.hpp"

#include <exception>
#include <optional>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"

namespace tessel::services {
namespace {

// One look, without waiting: after a lookup the page has rendered whatever replaced it.
bool shows_login_page_now(const crawler::Tab& page, const Wait& wait) {
    return crawler::get_element(page, LOGIN_LABEL_TEXT, Wait::Duration::zero(), wait).has_value();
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

QueryOutcome on_live_page(const crawler::Tab& page, const std::function<QueryOutcome()>& lookup,
                          const Wait& wait) {
    std::optional<QueryOutcome> outcome;
    try {
        outcome = lookup();
    } catch (const InterruptedError&) {
        return QueryOutcome::stopped();
    } catch (const HeldUpError&) {
        if (const auto end = page.confirm_alive(wait)) {
            return lost_page_fault(*end);
        }
        return QueryOutcome::held_up();
    } catch (const crawler::BrowserError&) {
        // PageSilentError among them: a lookup under which the page left a look unanswered.
        if (const auto end = page.confirm_alive(wait)) {
            return lost_page_fault(*end);
        }
        if (shows_login_page_now(page, wait)) {
            return QueryOutcome::login_gone();
        }
        return QueryOutcome::page_fault();
    } catch (const std::exception&) {
        if (const auto end = page.confirm_alive(wait)) {
            return lost_page_fault(*end);
        }
        if (shows_login_page_now(page, wait)) {
            return QueryOutcome::login_gone();
        }
        throw;
    }
    if (const auto end = page.confirm_alive(wait)) {
        return lost_page_fault(*end);
    }
    if (about_the_page(*outcome) && shows_login_page_now(page, wait)) {
        return QueryOutcome::login_gone();
    }
    return *std::move(outcome);
}

}  // namespace tessel::services
