#include "tessel_analyzer/services/live_page.hpp"

#include <exception>

#include "tessel_analyzer/errors.hpp"

namespace tessel::services {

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

QueryOutcome on_live_page(const crawler::Tab& page, const std::function<QueryOutcome()>& lookup) {
    QueryOutcome outcome;
    try {
        outcome = lookup();
    } catch (const InterruptedError&) {
        throw;
    } catch (const std::exception&) {
        if (const auto end = page.confirm_alive()) {
            return lost_page_fault(*end);
        }
        throw;
    }
    if (const auto end = page.confirm_alive()) {
        return lost_page_fault(*end);
    }
    return outcome;
}

}  // namespace tessel::services
