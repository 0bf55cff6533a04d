#include "tessel_analyzer/crawler/tab.hpp"

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"
#include "tessel_analyzer/crawler/target_close.hpp"

namespace tessel::crawler {

using detail::Access;
using Json = nlohmann::json;

Tab::Tab(std::shared_ptr<detail::TabState> state) : state_(std::move(state)) {}

void Tab::navigate(const std::string& url, const Wait& wait) const {
    // Going to an address that differs from the shown one only in its fragment ("#/Home")
    // changes the document in place; to the very address the tab shows, it does nothing at all.
    // Like the address bar, the tab then loads the address again.
    const Json history = state_->call(wait, "Page.getNavigationHistory");
    const Json entries = history.value("entries", Json::array());
    const auto current = static_cast<std::size_t>(history.value("currentIndex", 0));
    const bool shown_already =
        current < entries.size() && entries[current].value("url", std::string()) == url;
    if (shown_already) {
        state_->call(wait, "Page.reload", Json::object(), detail::NAVIGATION_TIMEOUT);
        return;
    }
    const Json navigated =
        state_->call(wait, "Page.navigate", {{"url", url}}, detail::NAVIGATION_TIMEOUT);
    if (const auto error = navigated.find("errorText");
        error != navigated.end() && error->is_string() && !error->get<std::string>().empty()) {
        throw BrowserError("无法打开 " + url + "：" + error->get<std::string>());
    }
}

void Tab::close(const Wait& wait) const {
    // A closed tab is known by its ended session; the close returns once the session has ended,
    // or when the tab is still there after the last request. A tab whose page crashed is still
    // open, showing the browser's error page, and is closed as any other.
    if (const auto end = state_->ended->get(); end && *end != TabEnd::crashed) {
        throw ElementGoneError("标签页已关闭");
    }
    const detail::BrowserState& browser = *state_->browser;
    if (wait.stop_requested()) {
        browser.connection->send("Target.closeTarget", {{"targetId", state_->target_id}}, {});
        return;
    }
    try {
        detail::close_until_gone(browser, state_->target_id, wait, [this](const Wait& gone) {
            return state_->ended->wait_gone(gone);
        });
    } catch (const InterruptedError&) {
        // The close has been asked for; a stopped run does not wait for it.
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const BrowserError&) {
        throw ElementGoneError("标签页已关闭");
    }
}

std::optional<TabEnd> Tab::end() const {
    return state_->ended->get();
}

std::optional<TabEnd> Tab::confirm_alive(const Wait& wait) const {
    try {
        state_->call(wait, "Runtime.evaluate", {{"expression", "0"}});
    } catch (const ConnectionLostError&) {
        return TabEnd::browser_gone;
    } catch (const ElementGoneError&) {
        return end().value_or(TabEnd::closed);
    } catch (const BrowserError&) {
        // No answer within the command's time-out: a page that has stopped answering is as
        // good as crashed.
        return end().value_or(TabEnd::crashed);
    }
    return end();
}

Browser Tab::browser() const {
    return Access::browser(state_->browser);
}

const std::string& Tab::target_id() const {
    return state_->target_id;
}

void Tab::start_capture(const std::string& target, const Wait& wait) const {
    if (!state_->browser->connection->is_open()) {
        throw ConnectionLostError("与浏览器的连接已断开");
    }
    if (const auto end = state_->ended->get()) {
        if (*end == TabEnd::crashed) {
            throw PageCrashedError("标签页的页面已崩溃");
        }
        throw ElementGoneError("标签页已关闭");
    }
    state_->enable_network_once(wait);
    state_->capture->start(target);
}

std::optional<CapturedResponse> Tab::next_response(Wait::Duration timeout, const Wait& wait) const {
    return state_->capture->next(wait.within(timeout));
}

void Tab::stop_capture() const {
    state_->capture->stop();
}

std::uint64_t Tab::requests_sent() const {
    return state_->capture->requests_sent();
}

}  // namespace tessel::crawler
