#include "tessel_analyzer/crawler/target_close.hpp"

#include <array>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"

namespace tessel::crawler::detail {

namespace {

// The wait after each request: short ones while a lost close is likely, then the time a slow
// page may take to unload (five seconds in all).
constexpr std::array<Wait::Duration, 3> WAITS_AFTER_REQUEST = {
    std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(3)};

}  // namespace

bool close_until_gone(const BrowserState& browser, const std::string& target_id, const Wait& wait,
                      const std::function<bool(const Wait&)>& gone_within) {
    bool first = true;
    for (const Wait::Duration wait_after_request : WAITS_AFTER_REQUEST) {
        nlohmann::json closed;
        try {
            closed = browser.call(wait, "Target.closeTarget", {{"targetId", target_id}});
        } catch (const ConnectionLostError&) {
            throw;
        } catch (const BrowserError&) {
            if (first) {
                throw;
            }
            return true;
        }
        if (!closed.value("success", true)) {
            throw BrowserError("浏览器拒绝关闭标签页");
        }
        first = false;
        if (gone_within(wait.within(wait_after_request))) {
            return true;
        }
    }
    return false;
}

}  // namespace tessel::crawler::detail
